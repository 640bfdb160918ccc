// The CICS and IMS bridge headers (MQCIH, MQIIH).
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace {

// The MQCIH shows its identifier at level 1 through this field, while the MQIIH below uses the
// shared StrucId at level 3.
FieldDef kCihStrucId{.Label = "StrucId", .Kind = kChars, .Length = 4};
FieldDef kCihFlags{.Label = "Flags", .Kind = kInt32, .Length = 4};
// What CompCode and Reason mean depends on this return code. It has a table of symbolic names; the
// other two have no Table and are described as plain numbers.
FieldDef kReturnCode{.Label = "CIH RetCode", .Kind = kInt32, .Length = 4, .Table = TableId::CicsReturn};
FieldDef kCompCode{.Label = "CIH CompCode", .Kind = kInt32, .Length = 4};
FieldDef kReason{.Label = "CIH Reason", .Kind = kInt32, .Length = 4};
FieldDef kUowControl{.Label = "UOWControl", .Kind = kInt32, .Length = 4, .Table = TableId::CicsUow};
FieldDef kGetWait{.Label = "GetWaitIntval", .Kind = kInt32, .Length = 4};
FieldDef kLinkType{.Label = "Link Type", .Kind = kInt32, .Length = 4, .Table = TableId::CicsLinkType};
FieldDef kOutputLength{.Label = "OutputDataLen", .Kind = kInt32, .Length = 4};
FieldDef kKeepTime{.Label = "FacKeepTime", .Kind = kInt32, .Length = 4};
// The descriptor is a set of bits that can be combined, hence kFlags32, where the coded fields
// around it are kInt32 and hold one constant at a time.
FieldDef kAds{.Label = "ADS Descrptor", .Kind = kFlags32, .Length = 4, .Table = TableId::CicsAds};
FieldDef kConversational{.Label = "Conver. Task?", .Kind = kInt32, .Length = 4, .Table = TableId::CicsConversational};
FieldDef kTaskEnd{.Label = "TaskEndStatus", .Kind = kInt32, .Length = 4, .Table = TableId::CicsTaskEnd};
FieldDef kFacility{.Label = "Facility", .Kind = kChars, .Length = 8};
FieldDef kFunction{.Label = "Function", .Kind = kChars, .Length = 4};
FieldDef kAbendCode{.Label = "Abend Code", .Kind = kChars, .Length = 4};
FieldDef kAuthenticator{.Label = "Authenticator", .Kind = kChars, .Length = 8};
// This field and kAuthenticator are also rows of the MQIIH, so a new label or length here changes
// both headers.
FieldDef kReplyToFormat{.Label = "Reply To Fmt", .Kind = kChars, .Length = 8};
FieldDef kRemoteSysId{.Label = "Remote SysId", .Kind = kChars, .Length = 4};
FieldDef kRemoteTransId{.Label = "Remote TranId", .Kind = kChars, .Length = 4};
FieldDef kTransId{.Label = "TransId", .Kind = kChars, .Length = 4};
FieldDef kFacilityLike{.Label = "FacilityLike", .Kind = kChars, .Length = 4};
FieldDef kAttentionId{.Label = "Attn Id", .Kind = kChars, .Length = 4};
FieldDef kStartCode{.Label = "StartCode", .Kind = kChars, .Length = 4};
FieldDef kCancelCode{.Label = "Cancel Code", .Kind = kChars, .Length = 4};
FieldDef kNextTransId{.Label = "Next TransId", .Kind = kChars, .Length = 4};
FieldDef kCursor{.Label = "Cursor Posn", .Kind = kInt32, .Length = 4};
FieldDef kErrorOffset{.Label = "Error Offset", .Kind = kInt32, .Length = 4};
FieldDef kInputItem{.Label = "Input Item", .Kind = kInt32, .Length = 4};

// The rows follow the layout of the structure, so a row that is moved, dropped or given another
// length shifts the fields after it; reserved fields need rows for the same reason. Up to the last
// ReservedChars8 the lengths add up to 164 bytes, a version 1 header; the four rows under
// kIfVersion2 add 16 and make 180.
FieldRow kCihRows[] = {
    Row(kCihStrucId, 1),
    Row(Version, 2 | kRowVersion),
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Encoding, 2 | kRowEncoding),
    Row(Ccsid, 2 | kRowCcsid),
    Row(Format, 1),
    Row(kCihFlags, 3),
    Row(kReturnCode, 1),
    Row(kCompCode, 1),
    Row(kReason, 1),
    Row(kUowControl, 2),
    Row(kGetWait, 2),
    Row(kLinkType, 2),
    Row(kOutputLength, 2),
    Row(kKeepTime, 2),
    Row(kAds, 2),
    Row(kConversational, 2),
    Row(kTaskEnd, 2),
    Row(kFacility, 2),
    Row(kFunction, 2),
    Row(kAbendCode, 2),
    Row(kAuthenticator, 2),
    Row(ReservedChars8, 2),
    Row(kReplyToFormat, 2),
    Row(kRemoteSysId, 2),
    Row(kRemoteTransId, 2),
    Row(kTransId, 2),
    Row(kFacilityLike, 2),
    Row(kAttentionId, 2),
    Row(kStartCode, 2),
    Row(kCancelCode, 2),
    Row(kNextTransId, 2),
    Row(ReservedChars8, 3),
    Row(ReservedChars8, 3),
    Row(kCursor, 2, kIfVersion2),
    Row(kErrorOffset, 2, kIfVersion2),
    Row(kInputItem, 2, kIfVersion2),
    Row(Reserved4, 3, kIfVersion2),
    {},
};

FieldDef kIihStrucLength{.Label = "Struc Length", .Kind = kInt32, .Length = 4};
FieldDef kIihFlags{.Label = "IIHFlags", .Kind = kFlags32, .Length = 4, .Table = TableId::IihFlags};
FieldDef kLTermOverride{.Label = "LTermOverride", .Kind = kChars, .Length = 8};
FieldDef kMfsMapName{.Label = "MFSMapName", .Kind = kChars, .Length = 8};
FieldDef kTranInstanceId{.Label = "TranInst.Id", .Kind = kHexBytes, .Length = 16};
// Three one-byte codes stand side by side; with Reserved1 they fill the last four bytes of the
// header.
FieldDef kTranState{.Label = "TranState", .Kind = kCharCoded, .Length = 1, .Table = TableId::ImsTranState};
FieldDef kCommitMode{.Label = "CommitMode", .Kind = kCharCoded, .Length = 1, .Table = TableId::ImsCommitMode};
FieldDef kSecurityScope{.Label = "SecurityScope", .Kind = kCharCoded, .Length = 1, .Table = TableId::ImsSecurityScope};

// The layout adds up to 84 bytes: 28 up to Format, 4 of flags, four 8-byte names, the 16-byte
// instance id and four single bytes.
FieldRow kIihRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kIihStrucLength, 2),
    Row(Encoding, 3 | kRowEncoding),
    Row(Ccsid, 3 | kRowLocalCcsid),
    Row(Format, 1),
    Row(kIihFlags, 3),
    Row(kLTermOverride, 1),
    Row(kMfsMapName, 1),
    Row(kReplyToFormat, 1),
    Row(kAuthenticator, 1),
    Row(kTranInstanceId, 1),
    Row(kTranState, 1),
    Row(kCommitMode, 1),
    Row(kSecurityScope, 1),
    Row(Reserved1, 3),
    {},
};

}  // namespace

// These two definitions have external linkage, while their fields and rows stay private to this
// file through the unnamed namespace. That is why pcf.cpp can have a kCompCode and a kReason of
// its own.
StructDef kCih{.Title = "CICS Information Header (MQCIH)", .Flags = 1, .Rows = kCihRows};
StructDef kIih{.Title = "IMS Information Header (MQIIH)", .Flags = 1, .Rows = kIihRows};
