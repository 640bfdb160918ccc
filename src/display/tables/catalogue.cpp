// The catalogue's shared fields, its list of descriptors and its layout.
#include "display/tables/catalogue.h"

#include <iterator>
#include <mutex>

namespace catalogue {

// Serves as the field that the Format conditions point to. The header chain has no row for it, so
// it is not displayed there as a field of its own.
FieldDef FormatTest{.Label = "!Format", .Kind = kFormatName, .Length = 8};

FieldDef StrucId{.Label = "StrucId", .Kind = kChars, .Length = 4};
// The version conditions below hold the address of this very object, so they suit only structures
// whose version row uses it.
FieldDef Version{.Label = "Version", .Kind = kInt32, .Length = 4};
FieldDef StrucLength{.Label = "Struc Length", .Kind = kInt32, .Length = 4};
FieldDef Encoding{.Label = "MQEncoding", .Kind = kHex32, .Length = 4, .Table = TableId::Encoding};
// Most CCSIDs in use need no entry in the table, so the flag asks the naming not to mark a number
// without a name as unrecognised.
FieldDef Ccsid{.Label = "CCSID", .Kind = kInt32, .Length = 4, .Table = TableId::Ccsid, .Flags = kFieldNoUnrecognised};
// Eight characters, padded with blanks, as in every MQ Format field.
FieldDef Format{.Label = "Format", .Kind = kFormatName, .Length = 8, .Table = TableId::Format};
FieldDef Report{.Label = "Report", .Kind = kFlags32, .Length = 4, .Table = TableId::Report};
FieldDef MsgType{.Label = "Message Type", .Kind = kInt32, .Length = 4, .Table = TableId::MsgType};
// MQ counts expiry in tenths of a second; the interval flag sets this field apart from a plain
// integer.
FieldDef Expiry{.Label = "Expiry", .Kind = kInt32, .Length = 4, .Flags = kFieldInterval};
FieldDef Feedback{.Label = "Feedback", .Kind = kInt32, .Length = 4, .Table = TableId::Feedback};
FieldDef Priority{.Label = "Priority", .Kind = kInt32, .Length = 4, .Table = TableId::Priority};
FieldDef Persistence{.Label = "Persistence", .Kind = kInt32, .Length = 4, .Table = TableId::Persistence};
// MsgId and CorrelId have the identifier kind, while GroupId, also 24 bytes, is plain hex. A
// change to how identifiers are displayed therefore does not reach GroupId.
FieldDef MsgId{.Label = "Message Id", .Kind = kIdentifier, .Length = 24};
FieldDef CorrelId{.Label = "Correl. Id", .Kind = kIdentifier, .Length = 24};
FieldDef BackoutCount{.Label = "Backout Cnt.", .Kind = kInt32, .Length = 4};
FieldDef ReplyToQ{.Label = "ReplyToQ", .Kind = kChars, .Length = 48};
FieldDef ReplyToQMgr{.Label = "ReplyToQMgr", .Kind = kChars, .Length = 48};
FieldDef UserId{.Label = "UserId", .Kind = kChars, .Length = 12};
FieldDef AccountingToken{.Label = "AccountingTkn", .Kind = kHexBytes, .Length = 32};
FieldDef ApplIdentity{.Label = "ApplIdentity", .Kind = kChars, .Length = 32};
FieldDef PutApplType{.Label = "PutApplType", .Kind = kInt32, .Length = 4, .Table = TableId::ApplType};
FieldDef PutApplName{.Label = "PutApplName", .Kind = kChars, .Length = 28};
// Date and time are characters in the message, YYYYMMDD and HHMMSSTH, not binary values.
FieldDef PutDate{.Label = "Put Date", .Kind = kDate, .Length = 8};
FieldDef PutTime{.Label = "Put Time", .Kind = kTime, .Length = 8};
FieldDef ApplOriginData{.Label = "ApplOriginDat", .Kind = kChars, .Length = 4};
FieldDef GroupId{.Label = "Group Id", .Kind = kHexBytes, .Length = 24};
FieldDef MsgSeqNumber{.Label = "Msg Seq No.", .Kind = kInt32, .Length = 4};
FieldDef Offset{.Label = "Offset", .Kind = kInt32, .Length = 4};
FieldDef MsgFlags{.Label = "MsgFlags", .Kind = kFlags32, .Length = 4, .Table = TableId::MsgFlags};
FieldDef OriginalLength{.Label = "Original Len.", .Kind = kInt32, .Length = 4};
FieldDef PutMsgRecFields{.Label = "PutMsgRecFlds", .Kind = kFlags32, .Length = 4, .Table = TableId::PmrFields};
// Also the source of the record count for the companion rows of MQOD, so it has to stay an
// integer.
FieldDef RecsPresent{.Label = "Recs Present", .Kind = kInt32, .Length = 4};
FieldDef ObjectName{.Label = "Object Name", .Kind = kChars, .Length = 48};
FieldDef ObjectQMgrName{.Label = "Object QMgr", .Kind = kChars, .Length = 48};
FieldDef Reserved1{.Label = "Reserved", .Kind = kHexBytes, .Length = 1};
FieldDef Reserved4{.Label = "Reserved", .Kind = kHexBytes, .Length = 4};
FieldDef ReservedChars8{.Label = "Reserved", .Kind = kChars, .Length = 8};
FieldDef MessageToken{.Label = "Message Token", .Kind = kHexBytes, .Length = 16};
// One field object serves several structures at different places: Resolved Q starts at byte 248 of
// MQOD, 32 of MQPMO and 24 of MQGMO. A position can therefore belong only to a row, never to the
// field.
FieldDef ResolvedQ{.Label = "Resolved Q", .Kind = kChars, .Length = 48};
FieldDef ResolvedQMgr{.Label = "Resolved Qmgr", .Kind = kChars, .Length = 48};
FieldDef AltUserId{.Label = "Alt. UserId", .Kind = kChars, .Length = 12};
FieldDef AltSecurity{.Label = "Alt. Security", .Kind = kHexBytes, .Length = 40};
FieldDef ObjectString{.Label = "Object String", .Kind = kVarString, .Length = 0, .Struct = &kCharv};
FieldDef SelectionString{.Label = "Selection Str", .Kind = kVarString, .Length = 0, .Struct = &kCharv};
FieldDef ResolvedObjectString{.Label = "Rslv Obj Str", .Kind = kVarString, .Length = 0, .Struct = &kCharv};
// For this kind Length is the boundary to reach, not a number of bytes to skip: from byte 116 it
// moves on by 4 to 120, and from 168 it does not move.
FieldDef Align8{.Label = "!Align", .Kind = kAlign, .Length = 8};

// Each list holds one range, from n up to kAny, and ends with an empty entry. A version 3
// structure meets both the first and the second list, so a row names only the version that
// introduced it.
const Condition kIfVersion2[] = {{&Version, 2, kAny}, {}};
const Condition kIfVersion3[] = {{&Version, 3, kAny}, {}};
const Condition kIfVersion4[] = {{&Version, 4, kAny}, {}};

}  // namespace catalogue

// The variable-length string descriptor of the MQI structures (kVarString):
// the walker reads its members through these rows.
namespace {

// Inside this unnamed namespace these fields hide the enumerators of the same names from
// catalogue.h, so Row() below receives the field and not the number. The rows and VarStringMember
// must keep the same order, since the enumerators serve as row indexes.
FieldDef kVsPtr{.Label = "VSPtr", .Kind = kPointer, .Length = kPointerSize};
FieldDef kVsOffset{.Label = "VSOffset", .Kind = kInt32, .Length = 4};
FieldDef kVsBufSize{.Label = "VSBufSize", .Kind = kInt32, .Length = 4};
FieldDef kVsLength{.Label = "VSLength", .Kind = kInt32, .Length = 4};
FieldDef kVsCcsid{.Label = "VSCCSID", .Kind = kInt32, .Length = 4};

// In the order of VarStringMember.
FieldRow kCharvRows[] = {
    catalogue::Row(kVsPtr, 0),
    catalogue::Row(kVsOffset, 0),
    catalogue::Row(kVsBufSize, 0),
    catalogue::Row(kVsLength, 0),
    catalogue::Row(kVsCcsid, 0),
    {},
};

}  // namespace

// With 8-byte pointers the five members take 8 + 4 * 4 = 24 bytes.
StructDef kCharv{.Title = "!MQCHARV", .Rows = kCharvRows};

// IBM MQ's published lengths of the longest version (64-bit pointers),
// checked by the catalogue test (MQTM with the queue manager name of its
// version 2 form). Descriptors with variable parts have 0.
const CatalogueEntry kCatalogue[] = {
    {&kMqmd, 364}, {&kMqmde, 72}, {&kXqh, 428}, {&kDlh, 172}, {&kRfh2, 0}, {&kXmlSectionDef, 0}, {&kRfh, 0},
    {&kCih, 180}, {&kIih, 84}, {&kDh, 48}, {&kOr, 96}, {&kRr, 8}, {&kPmr, 0}, {&kTm, 732}, {&kSaph, 0},
    {&kWih, 120}, {&kEph, 0}, {&kOd, 424}, {&kPmo, 184}, {&kGmo, 112}, {&kSd, 344}, {&kSro, 16}, {&kCharv, kVarStringSize},
    // The PCF structures with their fixed lengths (MQCFH_STRUC_LENGTH, MQCF*_STRUC_LENGTH[_FIXED]);
    // the integer lists lay out one element of their values and have 0.
    {&kPcfHeader, 36}, {&kPcfXrHeader, 36}, {&kTraceHeader, 36}, {&kEventHeader, 36}, {&kAdminHeader, 36},
    {&kGenericEventHeader, 36}, {&kGenericPcfHeader, 36}, {&kCfin, 16}, {&kCfil, 0}, {&kCfsl, 24},
    {&kCfst, 20}, {&kCfbs, 16}, {&kCfif, 20}, {&kCfsf, 24}, {&kCfbf, 20}, {&kCfgr, 16}, {&kCfin64, 24},
    {&kCfil64, 0}, {&kCfUnknown, 0},
    {&kMessageContent, 0}, {&kEdifactContent, 0}, {&kHeaderChainDef, 0}, {&kPcfHeaderSelector, 0},
    {&kTraceRouteSelector, 0},
};
// Other files see kCatalogue as an array of unknown bound and cannot take its size, so the count
// is exported from here and follows the list by itself.
const int kCatalogueCount = static_cast<int>(std::size(kCatalogue));

// See catalogue.h.
void LayoutCatalogue() {
  // Callers that arrive during the first layout wait until it is finished. Should it throw, the
  // flag stays unset and the next call tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    // The loop starts from the listed descriptors only, so a new built-in descriptor needs an
    // entry in kCatalogue as well as its extern declaration.
    for (const CatalogueEntry &entry : kCatalogue) LayoutStruct(*entry.Struct, false);
  });
}

// These functions hand out the shared, modifiable descriptors and lay out nothing themselves, so
// LayoutCatalogue() has to run before the descriptors are used for display.
StructDef &MessageDescriptorStruct() { return kMqmd; }
StructDef &MessageContentStruct() { return kMessageContent; }
StructDef &EdifactStruct() { return kEdifactContent; }
StructDef &HeaderChainStruct() { return kHeaderChainDef; }
StructDef &ObjectDescriptorStruct() { return kOd; }
StructDef &PutOptionsStruct() { return kPmo; }
StructDef &GetOptionsStruct() { return kGmo; }
StructDef &SubDescriptorStruct() { return kSd; }
StructDef &SubRequestOptionsStruct() { return kSro; }
StructDef &VarStringStruct() { return kCharv; }
