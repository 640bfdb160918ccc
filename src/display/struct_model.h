// The structure descriptor model: a StructDef with its ordered FieldRows,
// each pointing at a FieldDef (label, kind, length, reference). The same
// records describe the built-in IBM MQ structures, the PCF parameters, the
// message content containers and the structures of user format files.
#pragma once

#include <cstdint>

#include "display/table_naming.h"

struct DisplayContext;
struct WalkFrame;
struct StructDef;

// Field kinds: how the walker reads, shows and advances over a field.
enum FieldKind : std::uint16_t {
  kHexBytes = 1,        // bytes shown in hexadecimal
  kInt32 = 2,           // signed 32-bit, value table and overrides
  kInt32Plain = 3,      // signed 32-bit, plain (read as one unsigned byte)
  kFlags8 = 4,          // 8-bit flags
  kChars = 5,           // characters
  kHex32 = 6,           // 32-bit shown as 0x'hex' (encodings)
  kInt16 = 7,           // signed 16-bit
  kNested = 8,          // nested structure
  kFlags32 = 9,         // 32-bit flags
  kArrayByField = 10,   // next row repeats as many times as another field's value
  kCountedChars = 11,   // characters whose length is another field's value
  kRecordOffset = 13,   // offset of an array of structures (next row: kCountCompanion)
  kPointer = 14,        // 64-bit pointer (next row: kCountCompanion)
  kCountCompanion = 15, // count of kRecordOffset and kPointer
  kInt32BigEndian = 16, // 32-bit always big-endian
  kFormatName = 17,     // 8-character Format; sets the current format
  kHexBlock = 18,       // bytes shown as a multi-line hex block
  kHeaderChain = 19,    // walk the referenced structure while it consumes data
  kText = 20,           // text shown as data lines
  kPcfInteger = 21,     // PCF integer named by its parameter identifier
  kMessageData = 22,    // message data (content formatting)
  kXmlSection = 23,     // XML section of the declared length
  kXmlContent = 24,     // XML content from here
  kInt64Hex = 25,       // signed 64-bit with hex
  kArrayFixed = 26,     // next row repeats Length times
  kDate = 27,           // YYYYMMDD
  kTime = 28,           // HHMMSSTH
  kVarString = 29,      // MQCHARV: pointer, offset, buffer size, length, CCSID
  kAlign = 30,          // alignment to a multiple of Length
  kFlags16 = 31,        // 16-bit flags
  kIdentifier = 34,     // bytes in hexadecimal and as characters
  kCharCoded = 35,      // characters, named by character code
  kUnknown = 36,        // "<Unknown format %d bytes>"
  kZeroCutChars = 37,   // like kCountedChars; without a length field the rest, cut at a trailing zero
  kRepeated = 38,       // repeated structure over the rest of the declared length
  kEdifact = 39,        // EDIFACT content
  kUInt32 = 40, kUInt32Hex = 41, kInt64 = 42, kUInt64 = 43, kUInt64Hex = 44,
  kInt16Hex = 45, kUInt16 = 46, kUInt16Hex = 47, kInt8 = 48, kInt8Hex = 49,
  kUInt8 = 50, kUInt8Hex = 51,
  kDescription = 52,    // description line, no data
  kFloat32 = 53, kFloat64 = 54,
  kTime32 = 55, kTime64 = 56,   // seconds since the Unix epoch
  kPacked = 57, kPackedUnsigned = 58,
  kNameValueSections = 59,      // RFH2 name/value sections
  kOverpunched = 60, kDigits = 61,
  kCountedBytes = 1025,         // bytes whose length is another field's value
};

// Row flags (the low byte is the row's detail level).
inline constexpr std::uint32_t kRowEncoding = 0x200;          // value becomes the encoding of what follows
inline constexpr std::uint32_t kRowCcsid = 0x800;             // value becomes the CCSID of what follows
inline constexpr std::uint32_t kRowIdentifying = 0x1000;      // failed condition: not this structure
inline constexpr std::uint32_t kRowStrucLength = 0x2000;      // value is the declared length
inline constexpr std::uint32_t kRowPcfValue = 0x4000;         // PCF value named by parameter identifier
inline constexpr std::uint32_t kRowLocalCcsid = 0x8000;       // CCSID for the rest of this structure
inline constexpr std::uint32_t kRowChainStartOnly = 0x80000;  // only at the start of the header chain
inline constexpr std::uint32_t kRowVariable = 0x100000;       // variable-length member (informative)
inline constexpr std::uint32_t kRowStartOnly = 0x200000;      // only at the very start of the structure
inline constexpr std::uint32_t kRowLengthPlus4 = 0x400000;    // declared length = value + 4
inline constexpr std::uint32_t kRowLookAhead = 0x2000000;     // conditions tested inside the nested structure
inline constexpr std::uint32_t kRowNameValueCcsid = 0x4000000;  // CCSID of the name/value sections
inline constexpr std::uint32_t kRowHasCondValue = 0x8000000;  // user rows: has a condition value
inline constexpr std::uint32_t kRowPad4 = 0x20000000;         // advance rounded up to 4
inline constexpr std::uint32_t kRowSummary = 0x40000000;      // user rows: shown in the summary
inline constexpr std::uint32_t kRowVersion = 0x80000000;      // Version field: byte-order check

// StructDef flags (the low byte is the heading's detail level).
inline constexpr std::uint32_t kStructPcfHeader = 0x10000;
inline constexpr std::uint32_t kStructPcfGroup = 0x20000;
inline constexpr std::uint32_t kStructPcfParameter = 0x40000;
inline constexpr std::uint32_t kStructContainer = 0x100000;
inline constexpr std::uint32_t kStructHeadingAtChainStart = 0x800000;
inline constexpr std::uint32_t kStructParentByteOrder = 0x1000000;

// StructDef state flags.
inline constexpr std::uint32_t kStateUserDefined = 1;
inline constexpr std::uint32_t kStateLaidOut = 2;
inline constexpr std::uint32_t kStateNoEndLine = 4;

// FieldDef flags.
inline constexpr std::uint32_t kFieldConditionTarget = 0x100;  // another row's condition tests it
// kFieldNoUnrecognised (0x800, no " (Unrecognised)") comes with the naming look-ups.
inline constexpr std::uint32_t kFieldInterval = 0x40000;       // tenths of a second

// One field: label, kind, length and what it refers to.
struct FieldDef {
  const char *Label = "";             // label column text (CCSID 850); "!" = internal
  std::uint16_t Kind = 0;             // FieldKind
  int Length = 0;                     // bytes; alignment; fixed count; -1 = rest of the data
  TableId Table = TableId::None;      // built-in value table, resolved on layout
  const ConstTable *Values = nullptr; // value table (set on layout, or by user formats)
  StructDef *Struct = nullptr;        // nested-structure kinds, record offsets, pointers
  const FieldDef *CountField = nullptr;  // counted kinds: the field holding the count or length
  const char *Text = nullptr;         // description line text (kDescription)
  std::uint32_t Flags = 0;            // kField... flags
  int Precision = 0;                  // float digits; decimal digit count; time flags
  int DecimalPlaces = 0;              // decimal kinds
  const char *DateLayout = nullptr;   // date layout of user fields, or null
  int LabelLength = -1;               // set by LayoutStruct
};

// One condition: the tested field and its range (or a Format name).
struct Condition {
  const FieldDef *Field = nullptr;  // null ends the list; a kind-17 field tests the current Format
  int Low = 0;
  int High = 0;
  const char *FormatName = nullptr;  // 8 characters, or null
};

// One member of a structure.
struct FieldRow {
  int Offset = 0;                        // set by LayoutStruct
  FieldDef *Field = nullptr;             // null ends the rows
  const Condition *Conditions = nullptr; // all must match; null = always
  std::uint32_t Flags = 0;               // kRow... flags, detail level in the low byte
  const void *ConditionValue = nullptr;  // user rows only
};

// One structure.
struct StructDef {
  const char *Title = "";          // heading; empty or "!..." never shown
  std::uint32_t Flags = 0;         // kStruct... flags, heading level in the low byte
  FieldRow *Rows = nullptr;        // ended by a row without FieldDef
  StructDef *Continuation = nullptr;  // rows taken up after the last row
  int Size = 0;                    // set by LayoutStruct
  std::uint32_t State = 0;         // kState... flags
  int LabelWidth = 0;              // label column width, computed on first use
};

// The sizes of the MQI's 64-bit members: a pointer, and an MQCHARV (its
// pointer, offset, buffer size, length and CCSID, laid out as the rows of
// the catalogue's "!MQCHARV" descriptor).
inline constexpr int kPointerSize = 8;
inline constexpr int kVarStringSize = 24;

// The bytes one member occupies: the one size rule of the layout, the
// walker and arrays. Nested structures take their laid-out size, pointers
// and MQCHARVs their MQI sizes, kinds sized by other fields or by the data
// their Length (0 for the rest of the data).
int MemberSize(const FieldDef &field);

// Lays the structure out once: offsets, size, label lengths, condition marks.
void LayoutStruct(StructDef &def, bool userDefined);

// The label column width: longest label + 1, at least 14.
int LabelWidth(StructDef &def);

// Condition results.
inline constexpr int kConditionMatch = 100;
inline constexpr int kConditionNoMatch = 0;
inline constexpr int kConditionOutside = 200;

// Evaluates a condition list against the walk frames (innermost first).
int EvaluateConditions(const DisplayContext &context, const WalkFrame *frame, const Condition *list);

// Trimmed length of an 8-byte Format: without trailing blanks, zeros, tabs, line feeds.
int TrimmedFormatLength(const char *format8);
