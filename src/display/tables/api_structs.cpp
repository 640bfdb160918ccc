// The MQI structures shown around calls: MQOD, MQPMO, MQGMO, MQSD, MQSRO.
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace {

// A field gives only label, kind, length and table; where it lies in a structure follows from the
// order of the rows below. Moving or dropping a row shifts everything after it, even when the row
// is rarely displayed.
FieldDef kObjectType{.Label = "Object Type", .Kind = kInt32, .Length = 4, .Table = TableId::ObjectType};
FieldDef kDynamicQName{.Label = "DynamicQName", .Kind = kChars, .Length = 48};
// The three destination counts are rows of both MQOD and MQPMO, so a change to one of these fields
// shows in both displays.
FieldDef kKnownDest{.Label = "Known Dest", .Kind = kInt32, .Length = 4};
FieldDef kUnknownDest{.Label = "Unknown Dest", .Kind = kInt32, .Length = 4};
FieldDef kInvalidDest{.Label = "Invalid Dest", .Kind = kInt32, .Length = 4};
// Takes no bytes of the structure (Length 0). It follows each record offset and pointer row in
// kOdRows and supplies the number of records from RecsPresent.
FieldDef kRecsCount{.Label = "", .Kind = kCountCompanion, .Length = 0, .CountField = &RecsPresent};
// MQ lets a program give the records either by an offset from the start of the structure or by a
// pointer, so each record array has two fields, both naming the same record layout in Struct.
FieldDef kObjectRecOffset{.Label = "ObjectRec Off", .Kind = kRecordOffset, .Length = 4, .Struct = &kOr};
FieldDef kResponseRecOffset{.Label = "Resp. Rec Off", .Kind = kRecordOffset, .Length = 4, .Struct = &kRr};
FieldDef kObjectRecPtr{.Label = "ObjectRec Ptr", .Kind = kPointer, .Length = kPointerSize, .Struct = &kOr};
FieldDef kResponseRecPtr{.Label = "Resp. Rec Ptr", .Kind = kPointer, .Length = kPointerSize, .Struct = &kRr};
FieldDef kResolvedType{.Label = "Resolved Type", .Kind = kInt32, .Length = 4, .Table = TableId::ObjectType};

// The rows must add up to the published lengths. Version 1 ends at byte 168, version 2 at 208 and
// version 3 at 344, all multiples of 8. Version 4 adds three 24-byte string descriptors and a
// 4-byte type, which gives 420, and the closing Align8 rounds that up to 424. The pointers need no
// alignment row because the first starts at byte 192.
FieldRow kOdRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kObjectType, 1),
    Row(ObjectName, 1),
    Row(ObjectQMgrName, 1),
    Row(kDynamicQName, 2),
    Row(AltUserId, 2),
    Row(RecsPresent, 3, kIfVersion2),
    Row(kKnownDest, 3, kIfVersion2),
    Row(kUnknownDest, 3, kIfVersion2),
    Row(kInvalidDest, 3, kIfVersion2),
    Row(kObjectRecOffset, 3, kIfVersion2),
    Row(kRecsCount, 3, kIfVersion2),
    Row(kResponseRecOffset, 3, kIfVersion2),
    Row(kRecsCount, 3, kIfVersion2),
    Row(kObjectRecPtr, 3, kIfVersion2),
    Row(kRecsCount, 3, kIfVersion2),
    Row(kResponseRecPtr, 3, kIfVersion2),
    Row(kRecsCount, 3, kIfVersion2),
    Row(AltSecurity, 3, kIfVersion3),
    Row(ResolvedQ, 3, kIfVersion3),
    Row(ResolvedQMgr, 3, kIfVersion3),
    Row(ObjectString, 1, kIfVersion4),
    Row(SelectionString, 1, kIfVersion4),
    Row(ResolvedObjectString, 1, kIfVersion4),
    Row(kResolvedType, 1, kIfVersion4),
    Row(Align8, 0),  // the structure ends on its pointers' alignment
    {},
};

FieldDef kPmoOptions{.Label = "PMO Options", .Kind = kFlags32, .Length = 4, .Table = TableId::PmoOptions};
FieldDef kTimeout{.Label = "Timeout (res)", .Kind = kInt32, .Length = 4};
FieldDef kContext{.Label = "Context", .Kind = kInt32, .Length = 4};
// MQPMO has a count field of its own because a companion finds its number through CountField.
// kRecsCount points to RecsPresent, which is not a row of kPmoRows.
FieldDef kPmoRecsPresent{.Label = "Recs Present", .Kind = kInt32, .Length = 4};
FieldDef kPmoRecsCount{.Label = "", .Kind = kCountCompanion, .Length = 0, .CountField = &kPmoRecsPresent};
// The put message records have no fixed size: the PutMsgRecFields flags, whose row comes before
// this one, tell which members each record contains.
FieldDef kPutMsgRecOffset{.Label = "PutMsgRecOff", .Kind = kRecordOffset, .Length = 4, .Struct = &kPmr};
FieldDef kPutMsgRecPtr{.Label = "PutMsgRecPtr", .Kind = kPointer, .Length = kPointerSize, .Struct = &kPmr};
FieldDef kOrigMsgHandle{.Label = "OrigMsgHandle", .Kind = kInt64Hex, .Length = 8};
FieldDef kNewMsgHandle{.Label = "NewMsgHandle", .Kind = kInt64Hex, .Length = 8};
FieldDef kAction{.Label = "Action", .Kind = kInt32, .Length = 4};
FieldDef kPubLevel{.Label = "Pub Level", .Kind = kInt32, .Length = 4};

// Version 1 ends at byte 128, version 2 at 160 and version 3 at 184. The pointers start at 144 and
// the 8-byte handles at 160, so both are aligned without an Align8 row.
FieldRow kPmoRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kPmoOptions, 1),
    Row(kTimeout, 3),
    Row(kContext, 2),
    Row(kKnownDest, 3),
    Row(kUnknownDest, 3),
    Row(kInvalidDest, 3),
    Row(ResolvedQ, 1),
    Row(ResolvedQMgr, 1),
    Row(kPmoRecsPresent, 1, kIfVersion2),
    Row(PutMsgRecFields, 3, kIfVersion2),
    Row(kPutMsgRecOffset, 3, kIfVersion2),
    Row(kPmoRecsCount, 3, kIfVersion2),
    Row(kResponseRecOffset, 3, kIfVersion2),
    Row(kPmoRecsCount, 3, kIfVersion2),
    Row(kPutMsgRecPtr, 3, kIfVersion2),
    Row(kPmoRecsCount, 3, kIfVersion2),
    Row(kResponseRecPtr, 3, kIfVersion2),
    Row(kPmoRecsCount, 3, kIfVersion2),
    Row(kOrigMsgHandle, 3, kIfVersion3),
    Row(kNewMsgHandle, 3, kIfVersion3),
    Row(kAction, 3, kIfVersion3),
    Row(kPubLevel, 3, kIfVersion3),
    {},
};

FieldDef kGmoOptions{.Label = "GMO Options", .Kind = kFlags32, .Length = 4, .Table = TableId::GmoOptions};
FieldDef kWaitInterval{.Label = "Wait Interval", .Kind = kInt32, .Length = 4};
// Signal 1 is named from the event code table, while Signal 2 has no table and stays a plain
// number.
FieldDef kSignal1{.Label = "Signal 1", .Kind = kInt32, .Length = 4, .Table = TableId::EventCode};
FieldDef kSignal2{.Label = "Signal 2", .Kind = kInt32, .Length = 4};
FieldDef kMatchOptions{.Label = "Match Options", .Kind = kFlags32, .Length = 4, .Table = TableId::MatchOptions};
// The three status fields are single characters, each with its own table. Together with the
// Reserved1 row they fill four bytes, from 76 to 80.
FieldDef kGroupStatus{.Label = "Group Status", .Kind = kCharCoded, .Length = 1, .Table = TableId::GroupStatus};
FieldDef kSegmentStatus{.Label = "Segment Stat.", .Kind = kCharCoded, .Length = 1, .Table = TableId::SegmentStatus};
FieldDef kSegmentation{.Label = "Segmentation", .Kind = kCharCoded, .Length = 1, .Table = TableId::Segmentation};
FieldDef kReturnedLength{.Label = "Returned Len", .Kind = kInt32, .Length = 4};
FieldDef kMsgHandle{.Label = "MsgHandle", .Kind = kInt64Hex, .Length = 8};

// The reserved rows carry the layout even though they say little to the user. Version 3 ends at
// byte 100; Reserved4 moves the next row to 104, a multiple of 8, so that the message handle ends
// at the published 112.
FieldRow kGmoRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kGmoOptions, 1),
    Row(kWaitInterval, 1),
    Row(kSignal1, 3),
    Row(kSignal2, 3),
    Row(ResolvedQ, 1),
    Row(kMatchOptions, 1, kIfVersion2),
    Row(kGroupStatus, 2, kIfVersion2),
    Row(kSegmentStatus, 2, kIfVersion2),
    Row(kSegmentation, 2, kIfVersion2),
    Row(Reserved1, 3, kIfVersion2),
    Row(MessageToken, 1, kIfVersion3),
    Row(kReturnedLength, 2, kIfVersion3),
    Row(Reserved4, 3, kIfVersion4),
    Row(kMsgHandle, 3, kIfVersion4),
    {},
};

FieldDef kSdOptions{.Label = "SD Options", .Kind = kFlags32, .Length = 4, .Table = TableId::SdOptions};
FieldDef kSubExpiry{.Label = "Sub Expiry", .Kind = kInt32, .Length = 4};
// Length is 0 because the string is described by the members of kCharv, an 8-byte pointer and four
// 4-byte integers, 24 bytes in the structure.
FieldDef kSubName{.Label = "Sub Name", .Kind = kVarString, .Length = 0, .Struct = &kCharv};
FieldDef kSubUserData{.Label = "Sub User Data", .Kind = kVarString, .Length = 0, .Struct = &kCharv};
FieldDef kSubCorrelId{.Label = "Sub CorrelId", .Kind = kHexBytes, .Length = 24};
FieldDef kPubPriority{.Label = "Pub Priority", .Kind = kInt32, .Length = 4};
FieldDef kPubAccountingToken{.Label = "Pub Acct Tkn", .Kind = kHexBytes, .Length = 32};
FieldDef kPubApplIdentity{.Label = "Pub Appl Iden", .Kind = kChars, .Length = 32};
FieldDef kSubLevel{.Label = "Sub Level", .Kind = kInt32, .Length = 4};
// Separate from the shared Version field, which is the one kIfVersion2 to kIfVersion4 test. A row
// of MQSD or MQSRO that depends on the version would need conditions on this field instead.
FieldDef kSdVersion{.Label = "Version", .Kind = kInt32, .Length = 4};

// Each Align8 row does real work here. Sub Expiry ends at byte 116 and Object String starts at
// 120; Pub Appl Iden ends at 284 and the selection string starts at 288; Sub Level ends at 316 and
// the last string starts at 320, ending at the published 344.
FieldRow kSdRows[] = {
    Row(StrucId, 3),
    Row(kSdVersion, 3 | kRowVersion),
    Row(kSdOptions, 1),
    Row(ObjectName, 1),
    Row(AltUserId, 2),
    Row(AltSecurity, 3),
    Row(kSubExpiry, 3),
    Row(Align8, 0),  // each MQCHARV starts on its pointer's alignment
    Row(ObjectString, 1),
    Row(kSubName, 1),
    Row(kSubUserData, 2),
    Row(kSubCorrelId, 2),
    Row(kPubPriority, 3),
    Row(kPubAccountingToken, 3),
    Row(kPubApplIdentity, 3),
    Row(Align8, 0),
    Row(SelectionString, 1),
    Row(kSubLevel, 1),
    Row(Align8, 0),
    Row(ResolvedObjectString, 1),
    {},
};

FieldDef kSroOptions{.Label = "SRO Options", .Kind = kFlags32, .Length = 4, .Table = TableId::SroOptions};
FieldDef kNumPubs{.Label = "Num Pubs", .Kind = kInt32, .Length = 4};

// Four 4-byte fields, 16 bytes in all, with no conditions and no padding.
FieldRow kSroRows[] = {
    Row(StrucId, 3),
    Row(kSdVersion, 3 | kRowVersion),
    Row(kSroOptions, 1),
    Row(kNumPubs, 1),
    {},
};

}  // namespace

// The descriptors stand outside the unnamed namespace because catalogue.h declares them extern and
// the catalogue list takes their addresses.
StructDef kOd{.Title = "Object Descriptor (MQOD)", .Rows = kOdRows};
StructDef kPmo{.Title = "Put Options (MQPMO)", .Rows = kPmoRows};
StructDef kGmo{.Title = "Get Options (MQGMO)", .Rows = kGmoRows};
StructDef kSd{.Title = "Subscription Descriptor (MQSD)", .Rows = kSdRows};
StructDef kSro{.Title = "Sub Request Options (MQSRO)", .Rows = kSroRows};
