// The PCF descriptors: the header selectors that the header chain and the
// embedded PCF header share, the MQCFH variants, and the parameter
// structures of "!PCF Fields".
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace catalogue {

// Fields every PCF structure shares.
FieldDef PcfType{.Label = "Type", .Kind = kInt32, .Length = 4, .Table = TableId::PcfType};
// The identifier also decides which constants name an integer value: the rows of ParameterMapRow
// lead from an identifier, such as 20 for MQIA_Q_TYPE, to a value table. It therefore stands
// before the value in the parameter rows below.
FieldDef PcfParameterId{.Label = "Parameter Id", .Kind = kInt32, .Length = 4, .Table = TableId::ParameterId};
// In a header this counts the parameters that follow; in an MQCFGR it counts the members of the
// group.
FieldDef PcfParmCount{.Label = "Parm Count", .Kind = kInt32, .Length = 4};
FieldDef PcfCommand{.Label = "Command", .Kind = kInt32, .Length = 4, .Table = TableId::PcfCommand};

}  // namespace catalogue

namespace {

// ---- The MQCFH variants ----------------------------------------------------

FieldDef kSequence{.Label = "Sequence No.", .Kind = kInt32, .Length = 4};
FieldDef kControl{.Label = "Control", .Kind = kInt32, .Length = 4, .Table = TableId::PcfControl};
FieldDef kCompCode{.Label = "CompCode", .Kind = kInt32, .Length = 4, .Table = TableId::CompCode};
FieldDef kReason{.Label = "Reason", .Kind = kInt32, .Length = 4, .Table = TableId::PcfReason};
FieldDef kTraceVersion{.Label = "Version", .Kind = kInt32, .Length = 4};

// The header rows after Type, shared by every header but the trace route's.
FieldRow kCfhRows[] = {
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Version, 2 | kRowVersion),
    Row(PcfCommand, 1),
    Row(kSequence, 2),
    Row(kControl, 3),
    Row(kCompCode, 3),
    Row(kReason, 1),
    Row(PcfParmCount, 2),
    {},
};
// Type is missing from these rows because the header that continues here has already shown it.
// Eight 4-byte rows after the 4-byte Type give the 36 bytes of an MQCFH.
StructDef kCfhCommon{.Title = "!MQCFH", .Rows = kCfhRows};

// The trace-route header keeps its Version at level 3 and without the
// byte-order check.
FieldRow kTraceCfhRows[] = {
    Row(StrucLength, 3 | kRowStrucLength),
    Row(kTraceVersion, 3),
    Row(PcfCommand, 1),
    Row(kSequence, 2),
    Row(kControl, 3),
    Row(kCompCode, 3),
    Row(kReason, 1),
    Row(PcfParmCount, 2),
    {},
};
// The layout is the same as in kCfhCommon, so a field added to one list belongs in the other as
// well.
StructDef kTraceCfhCommon{.Title = "!MQCFH", .Rows = kTraceCfhRows};

// Type conditions of the selectors.
const Condition kIfCommand[] = {{&PcfType, 1, 2}, {}};
// The two numbers are the lowest and highest Type accepted, both included: 16, 17, 18 and 19 pass
// here. The empty entry ends the list.
const Condition kIfCommandXr[] = {{&PcfType, 16, 19}, {}};
const Condition kIfTraceRoute[] = {{&PcfType, 10, 12}, {}};
const Condition kIfEventType[] = {{&PcfType, 7, 7}, {}};

// The condition tests the very field the row describes, so Type has to be read before the row can
// be accepted. These one-row tables differ in the Type they accept; the rest of the header comes
// from the Continuation.
FieldRow kPcfHeaderRows[] = {Row(PcfType, 3 | kRowIdentifying, kIfCommand), {}};
FieldRow kPcfXrHeaderRows[] = {Row(PcfType, 3 | kRowIdentifying, kIfCommandXr), {}};
FieldRow kTraceHeaderRows[] = {Row(PcfType, 3 | kRowIdentifying, kIfTraceRoute), {}};
FieldRow kEventHeaderRows[] = {Row(PcfType, 3 | kRowIdentifying, kIfEventType), {}};
// With no condition this row takes whatever Type it finds. The three catch-all headers below share
// it and differ in their titles.
FieldRow kAnyHeaderRows[] = {Row(PcfType, 3 | kRowIdentifying), {}};

}  // namespace

StructDef kPcfHeader{.Title = "PCF Header (MQCFH)", .Flags = kStructPcfHeader, .Rows = kPcfHeaderRows,
                     .Continuation = &kCfhCommon};
StructDef kPcfXrHeader{.Title = "PCF Header XR (MQCFH)", .Flags = kStructPcfHeader, .Rows = kPcfXrHeaderRows,
                       .Continuation = &kCfhCommon};
// This is the one header that continues with kTraceCfhCommon; the other six use kCfhCommon.
StructDef kTraceHeader{.Title = "Trace Route (MQCFH)", .Flags = kStructPcfHeader, .Rows = kTraceHeaderRows,
                       .Continuation = &kTraceCfhCommon};
StructDef kEventHeader{.Title = "Event Header (MQCFH)", .Flags = kStructPcfHeader, .Rows = kEventHeaderRows,
                       .Continuation = &kCfhCommon};
StructDef kAdminHeader{.Title = "Admin Header (MQCFH)", .Flags = kStructPcfHeader, .Rows = kAnyHeaderRows,
                       .Continuation = &kCfhCommon};
StructDef kGenericEventHeader{.Title = "Generic Event Header (MQCFH)", .Flags = kStructPcfHeader,
                              .Rows = kAnyHeaderRows, .Continuation = &kCfhCommon};
StructDef kGenericPcfHeader{.Title = "Generic PCF Header (MQCFH)", .Flags = kStructPcfHeader,
                            .Rows = kAnyHeaderRows, .Continuation = &kCfhCommon};

namespace {

// ---- The parameter structures ------------------------------------------------

const Condition kIfInteger[] = {{&PcfType, 3, 3}, {}};
// The conditions from here on pick one parameter structure by a single Type, so both ends of the
// range are equal. No two of them overlap, and none accepts a Type that a header condition above
// accepts.
const Condition kIfIntegerList[] = {{&PcfType, 5, 5}, {}};
const Condition kIfStringList[] = {{&PcfType, 6, 6}, {}};
const Condition kIfString[] = {{&PcfType, 4, 4}, {}};
const Condition kIfBytes[] = {{&PcfType, 9, 9}, {}};
const Condition kIfIntegerFilter[] = {{&PcfType, 13, 13}, {}};
const Condition kIfStringFilter[] = {{&PcfType, 14, 14}, {}};
const Condition kIfBytesFilter[] = {{&PcfType, 15, 15}, {}};
const Condition kIfGroup[] = {{&PcfType, 20, 20}, {}};
const Condition kIfInteger64[] = {{&PcfType, 23, 23}, {}};
const Condition kIfInteger64List[] = {{&PcfType, 25, 25}, {}};

// There is no Table here because the meaning of the number depends on the parameter identifier
// that comes before it.
FieldDef kValue{.Label = "Value", .Kind = kPcfInteger, .Length = 4};
FieldDef kListCount{.Label = "Parm Count", .Kind = kInt32, .Length = 4};
// The array marker has length 0 and takes no bytes; it points at the count, and the row after it
// describes one element. A list therefore needs its rows in the order count, marker, element.
FieldDef kValues{.Label = "Values", .Kind = kArrayByField, .Length = 0, .CountField = &kListCount};
FieldDef kCcsid{.Label = "CCSID", .Kind = kInt32, .Length = 4, .Table = TableId::Ccsid, .Flags = kFieldNoUnrecognised};
FieldDef kStringLength{.Label = "String Length", .Kind = kInt32, .Length = 4};
// The text has no length of its own and takes it from kStringLength, so the row for that field
// must come first.
FieldDef kString{.Label = "Value", .Kind = kCountedChars, .Length = 0, .CountField = &kStringLength};
FieldDef kBytesLength{.Label = "Bytes Length", .Kind = kInt32, .Length = 4};
FieldDef kBytes{.Label = "Value", .Kind = kCountedBytes, .Length = 0, .CountField = &kBytesLength};
FieldDef kOperator{.Label = "Operator", .Kind = kInt32, .Length = 4, .Table = TableId::PcfOperator};
FieldDef kFilterValue{.Label = "Filter Value", .Kind = kPcfInteger, .Length = 4};
FieldDef kFilterLength{.Label = "Filter Length", .Kind = kInt32, .Length = 4};
// String and byte filters share kFilterLength, so its row has to precede either one.
FieldDef kStringFilter{.Label = "String Filter", .Kind = kCountedChars, .Length = 0, .CountField = &kFilterLength};
FieldDef kByteFilter{.Label = "Byte Filter", .Kind = kCountedBytes, .Length = 0, .CountField = &kFilterLength};
// These four bytes are used by the single 64-bit integer. They bring its value to offset 16, a
// multiple of 8.
FieldDef kReserved{.Label = "Reserved", .Kind = kHexBytes, .Length = 4};
FieldDef kValue64{.Label = "Value", .Kind = kInt64Hex, .Length = 8};
FieldDef kUnknownValue{.Label = "Value", .Kind = kUnknown, .Length = -1};

// Every parameter starts with Type (identifying) and its structure length.
#define PCF_START(condition) Row(PcfType, 3 | kRowIdentifying, condition), Row(StrucLength, 3 | kRowStrucLength)

// The condition given to PCF_START goes to the Type row alone. Four fields of 4 bytes make a
// structure of 16.
FieldRow kIntegerRows[] = {
    PCF_START(kIfInteger),
    Row(PcfParameterId, 1),
    Row(kValue, 1 | kRowPcfValue),
    {},
};
// The fixed part is 16 bytes and each value adds 4, so a list of three values has a structure
// length of 28.
FieldRow kIntegerListRows[] = {
    PCF_START(kIfIntegerList),
    Row(PcfParameterId, 1),
    Row(kListCount, 3),
    Row(kValues, 3),
    Row(kValue, 1 | kRowPcfValue),
    {},
};
// The strings have one common length and lie back to back, so the kString row has no kRowPad4,
// unlike the single string below. Three strings of 5 bytes take 15 bytes after the 24 fixed ones;
// the structure length, rounded up to a multiple of 4, is 40.
FieldRow kStringListRows[] = {
    PCF_START(kIfStringList),
    Row(PcfParameterId, 1),
    Row(kCcsid, 3 | kRowLocalCcsid),
    Row(kListCount, 3),
    Row(kStringLength, 2),
    Row(kValues, 3),
    Row(kString, 1),
    {},
};
// The value starts at offset 20 and is filled up to a multiple of 4. A string length of 5 thus
// occupies 8 bytes and gives a structure length of 28; without kRowPad4 the next parameter would
// be looked for 3 bytes too early.
FieldRow kStringRows[] = {
    PCF_START(kIfString),
    Row(PcfParameterId, 1),
    Row(kCcsid, 3 | kRowLocalCcsid),
    Row(kStringLength, 2),
    Row(kString, 1 | kRowPad4),
    {},
};
// Bytes have no character set, so there is no CCSID row and the value starts at offset 16, four
// bytes earlier than in a string.
FieldRow kBytesRows[] = {
    PCF_START(kIfBytes),
    Row(PcfParameterId, 1),
    Row(kBytesLength, 2),
    Row(kBytes, 1 | kRowPad4),
    {},
};
FieldRow kIntegerFilterRows[] = {
    PCF_START(kIfIntegerFilter),
    Row(PcfParameterId, 1),
    Row(kOperator, 1),
    Row(kFilterValue, 1),
    {},
};
// The operator comes before the CCSID, and the CCSID before the text it applies to. The text
// starts at offset 24.
FieldRow kStringFilterRows[] = {
    PCF_START(kIfStringFilter),
    Row(PcfParameterId, 1),
    Row(kOperator, 1),
    Row(kCcsid, 3 | kRowLocalCcsid),
    Row(kFilterLength, 1),
    Row(kStringFilter, 1 | kRowPad4),
    {},
};
FieldRow kBytesFilterRows[] = {
    PCF_START(kIfBytesFilter),
    Row(PcfParameterId, 1),
    Row(kOperator, 1),
    Row(kFilterLength, 1),
    Row(kByteFilter, 1 | kRowPad4),
    {},
};
// The group's own structure is 16 bytes and ends with the count. Its members follow as ordinary
// parameters, which the later passes over kPcfFieldsRows pick up.
FieldRow kGroupRows[] = {
    PCF_START(kIfGroup),
    Row(PcfParameterId, 1),
    Row(PcfParmCount, 2),
    {},
};
FieldRow kInteger64Rows[] = {
    PCF_START(kIfInteger64),
    Row(PcfParameterId, 1),
    Row(kReserved, 3),
    Row(kValue64, 1),
    {},
};
// The count already fills the word before offset 16, so this list needs no reserved field. Two
// values give 16 + 16 = 32 bytes.
FieldRow kInteger64ListRows[] = {
    PCF_START(kIfInteger64List),
    Row(PcfParameterId, 1),
    Row(kListCount, 3),
    Row(kValues, 3),
    Row(kValue64, 1),
    {},
};
// The null condition lets any Type through, so this structure would also match the known ones if
// it were tried before them.
FieldRow kUnrecognisedRows[] = {
    PCF_START(nullptr),
    Row(PcfParameterId, 1),
    Row(kUnknownValue, 1),
    {},
};

#undef PCF_START

}  // namespace

StructDef kCfin{.Title = "Integer (MQCFIN)", .Flags = kStructPcfParameter, .Rows = kIntegerRows};
StructDef kCfil{.Title = "Integer List (MQCFIL)", .Flags = kStructPcfParameter, .Rows = kIntegerListRows};
StructDef kCfsl{.Title = "String List (MQCFSL)", .Flags = kStructPcfParameter, .Rows = kStringListRows};
StructDef kCfst{.Title = "String (MQCFST)", .Flags = kStructPcfParameter, .Rows = kStringRows};
StructDef kCfbs{.Title = "Bytes (MQCFBS)", .Flags = kStructPcfParameter, .Rows = kBytesRows};
StructDef kCfif{.Title = "Integer Filter (MQCFIF)", .Flags = kStructPcfParameter, .Rows = kIntegerFilterRows};
StructDef kCfsf{.Title = "String Filter (MQCFSF)", .Flags = kStructPcfParameter, .Rows = kStringFilterRows};
StructDef kCfbf{.Title = "Byte String Filter (MQCFBF)", .Flags = kStructPcfParameter, .Rows = kBytesFilterRows};
// The group carries kStructPcfGroup where the other parameter structures carry
// kStructPcfParameter.
StructDef kCfgr{.Title = "PCF Group (MQCFGR)", .Flags = kStructPcfGroup, .Rows = kGroupRows};
StructDef kCfin64{.Title = "Integer 64 (MQCFIN64)", .Flags = kStructPcfParameter, .Rows = kInteger64Rows};
StructDef kCfil64{.Title = "Integer List 64 (MQCFIL64)", .Flags = kStructPcfParameter, .Rows = kInteger64ListRows};
StructDef kCfUnknown{.Title = "Unrecognised (MQCF?)", .Flags = kStructPcfParameter, .Rows = kUnrecognisedRows};

namespace {

// A row refers to a FieldDef, so each structure needs a kNested field like this one before it can
// be a row of kPcfFieldsRows. A new parameter type needs a condition, rows, a StructDef, such a
// field and a row in that table.
FieldDef kCfinRef{.Label = "!MQCFIN", .Kind = kNested, .Struct = &kCfin};
FieldDef kCfilRef{.Label = "!MQCFIL", .Kind = kNested, .Struct = &kCfil};
FieldDef kCfslRef{.Label = "!MQCFSL", .Kind = kNested, .Struct = &kCfsl};
FieldDef kCfstRef{.Label = "!MQCFST", .Kind = kNested, .Struct = &kCfst};
FieldDef kCfbsRef{.Label = "!MQCFBS", .Kind = kNested, .Struct = &kCfbs};
FieldDef kCfifRef{.Label = "!MQCFIF", .Kind = kNested, .Struct = &kCfif};
FieldDef kCfsfRef{.Label = "!MQCFSF", .Kind = kNested, .Struct = &kCfsf};
FieldDef kCfbfRef{.Label = "!MQCFBF", .Kind = kNested, .Struct = &kCfbf};
FieldDef kCfgrRef{.Label = "!MQCFGR", .Kind = kNested, .Struct = &kCfgr};
FieldDef kCfin64Ref{.Label = "!MQCFIN64", .Kind = kNested, .Struct = &kCfin64};
FieldDef kCfil64Ref{.Label = "!MQCFIL64", .Kind = kNested, .Struct = &kCfil64};
FieldDef kCfUnknownRef{.Label = "!MQCF?", .Kind = kNested, .Struct = &kCfUnknown};

// One pass shows the first parameter whose Type matches and tries the rows
// after it at the new position; a parameter of no known Type is shown only
// when nothing else of the pass applied.
FieldRow kPcfFieldsRows[] = {
    Row(kCfinRef, 0),
    Row(kCfilRef, 0),
    Row(kCfslRef, 0),
    Row(kCfstRef, 0),
    Row(kCfbsRef, 0),
    Row(kCfifRef, 0),
    Row(kCfsfRef, 0),
    Row(kCfbfRef, 0),
    Row(kCfgrRef, 0),
    Row(kCfin64Ref, 0),
    Row(kCfil64Ref, 0),
    Row(kCfUnknownRef, kRowStartOnly),
    {},
};

// kParameters runs this table as a chain, one pass after another, which is how a list of mixed
// parameters is worked through.
StructDef kPcfFields{.Title = "!PCF Fields", .Rows = kPcfFieldsRows};

// ---- The selectors -------------------------------------------------------------

FieldDef kParameters{.Label = "!PCF Fields", .Kind = kHeaderChain, .Struct = &kPcfFields};

FieldDef kPcfHeaderRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kPcfHeader};
FieldDef kPcfXrHeaderRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kPcfXrHeader};
FieldDef kTraceHeaderRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kTraceHeader};
FieldDef kEventHeaderRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kEventHeader};
FieldDef kAdminHeaderRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kAdminHeader};
FieldDef kGenericEventHeaderRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kGenericEventHeader};
FieldDef kGenericPcfHeaderRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kGenericPcfHeader};

// A selector: its header, tested on the header's own Type before anything
// is shown, then the parameter loop.
constexpr std::uint32_t kSelect = kRowLookAhead | kRowIdentifying;

// The selector repeats the condition of the header it points to, so the two have to be changed
// together. If Type were tested only inside the header, the choice would come after the nested
// structure had been entered.
FieldRow kPcfSelectRows[] = {Row(kPcfHeaderRef, kSelect, kIfCommand), Row(kParameters, 0), {}};
FieldRow kPcfXrSelectRows[] = {Row(kPcfXrHeaderRef, kSelect, kIfCommandXr), Row(kParameters, 0), {}};
FieldRow kTraceSelectRows[] = {Row(kTraceHeaderRef, kSelect, kIfTraceRoute), Row(kParameters, 1), {}};
FieldRow kEventSelectRows[] = {Row(kEventHeaderRef, kSelect, kIfEventType), Row(kParameters, 1), {}};
// Neither a condition nor kSelect is given, so this selector takes an MQCFH of any Type. It relies
// on the dispatch table to try the trace-route selector first.
FieldRow kAdminSelectRows[] = {Row(kAdminHeaderRef, 0), Row(kParameters, 1), {}};
FieldRow kGenericEventSelectRows[] = {Row(kGenericEventHeaderRef, 0), Row(kParameters, 0), {}};
FieldRow kGenericPcfSelectRows[] = {Row(kGenericPcfHeaderRef, 0), Row(kParameters, 0), {}};

}  // namespace

// These two selectors have external linkage, unlike the five below, which are reached through
// kPcfDispatchRows alone.
StructDef kPcfHeaderSelector{.Title = "!MQCFH", .Rows = kPcfSelectRows};
StructDef kTraceRouteSelector{.Title = "!MQRTE", .Rows = kTraceSelectRows};

namespace {

StructDef kPcfXrSelector{.Title = "!MQCFH", .Rows = kPcfXrSelectRows};
StructDef kEventSelector{.Title = "!MQCFH", .Rows = kEventSelectRows};
StructDef kAdminSelector{.Title = "!MQCFH", .Rows = kAdminSelectRows};
StructDef kGenericEventSelector{.Title = "!MQCFH", .Rows = kGenericEventSelectRows};
StructDef kGenericPcfSelector{.Title = "!MQCFH", .Rows = kGenericPcfSelectRows};

// These conditions compare text instead of a range. A Format is eight characters padded with
// blanks, so the blanks inside the quotes are part of the value.
const Condition kIfPcf[] = {{&FormatTest, 0, 0, "MQPCF   "}, {}};
const Condition kIfAdmin[] = {{&FormatTest, 0, 0, "MQADMIN "}, {}};
const Condition kIfEvent[] = {{&FormatTest, 0, 0, "MQEVENT "}, {}};

FieldDef kPcfRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kPcfHeaderSelector};
FieldDef kPcfXrRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kPcfXrSelector};
FieldDef kTraceRouteRef{.Label = "!MQTRTE", .Kind = kNested, .Struct = &kTraceRouteSelector};
FieldDef kEventRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kEventSelector};
FieldDef kAdminRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kAdminSelector};
FieldDef kGenericEventRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kGenericEventSelector};
// This catches a Type that the other MQPCF entries turn down. With Format MQPCF and Type 21, the
// ranges 1 to 2 and 16 to 19 both fail, and this entry takes the header if it is the first of the
// chain.
FieldDef kGenericPcfRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kGenericPcfSelector};

// The PCF headers by Format, in the order they are tried; the last two only
// for the first header of a chain.
FieldRow kPcfDispatchRows[] = {
    Row(kPcfRef, 0, kIfPcf),
    Row(kPcfXrRef, 0, kIfPcf),
    Row(kTraceRouteRef, 0, kIfAdmin),
    Row(kEventRef, 0, kIfEvent),
    Row(kAdminRef, 0, kIfAdmin),
    Row(kGenericEventRef, kRowChainStartOnly, kIfEvent),
    Row(kGenericPcfRef, kRowChainStartOnly, kIfPcf),
    {},
};

}  // namespace

// The continuation of the header chain and of the MQEPH.
StructDef kPcfDispatch{.Title = "!PCF", .Rows = kPcfDispatchRows};
