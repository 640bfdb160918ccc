// struct statements: structures and their fields.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/string_pool.h"
#include "display/const_naming.h"
#include "userformat/date_layout.h"
#include "userformat/decimal.h"
#include "userformat/diagnostics.h"
#include "userformat/parsers.h"
#include "userformat/token_checks.h"
#include "userformat/user_format.h"

namespace {

// Longest label a field description gives.
constexpr std::size_t kMaxLabel = 200;

// Highest precision of the floating-point kinds.
constexpr std::int64_t kMaxFloatPrecision = 30;

// One row of the keyword table. Length is the byte length a field starts with; a bracketed count,
// a field format or a nested structure may replace it later. A zero means the keyword alone gives
// no length.
struct FieldType {
  const char *Keyword;
  std::uint16_t Kind;
  int Length;
};

// FindFieldType scans these rows for an exact, case-sensitive match. The align keywords share
// kAlign and differ just in Length, which there holds the boundary, not a data size. A plain char
// or hex without brackets is a field of 1 byte.
constexpr FieldType kFieldTypes[] = {
    {"hex", kHexBytes, 1},       {"int", kInt32, 4},         {"flags8", kFlags8, 1},
    {"char", kChars, 1},         {"short", kInt16, 2},       {"struct", kNested, 0},
    {"flags", kFlags32, 4},      {"inth", kPcfInteger, 4},   {"int64h", kInt64Hex, 8},
    {"align2", kAlign, 2},       {"align4", kAlign, 4},      {"align8", kAlign, 8},
    {"align16", kAlign, 16},     {"flags16", kFlags16, 2},   {"charbp", kZeroCutChars, 0},
    {"uint", kUInt32, 4},        {"uinth", kUInt32Hex, 4},   {"int64", kInt64, 8},
    {"uint64", kUInt64, 8},      {"uint64h", kUInt64Hex, 8}, {"shorth", kInt16Hex, 2},
    {"ushort", kUInt16, 2},      {"ushorth", kUInt16Hex, 2}, {"int8", kInt8, 1},
    {"int8h", kInt8Hex, 1},      {"uint8", kUInt8, 1},       {"uint8h", kUInt8Hex, 1},
    {"desc", kDescription, 0},   {"float", kFloat32, 4},     {"double", kFloat64, 8},
    {"time32", kTime32, 4},      {"time64", kTime64, 8},     {"packed", kPacked, 4},
    {"upacked", kPackedUnsigned, 4}, {"opunch", kOverpunched, 1}, {"digits", kDigits, 1},
};

// What one option word adds to a field. RowFlags go to the row that places the field in its
// structure, FieldFlags to the field definition itself. NumericOnly makes ParseFieldOptions refuse
// the word on kinds that IsNumericKind rejects.
struct FieldOption {
  const char *Word;
  std::uint32_t RowFlags;
  std::uint32_t FieldFlags;
  bool NumericOnly;
};

constexpr FieldOption kFieldOptions[] = {
    {"low", 1, 0, false},          {"medium", 2, 0, false},        {"high", 3, 0, false},
    {"enc", kRowEncoding, 0, false}, {"ccsid", kRowCcsid, 0, false},
    {"struclen", kRowStrucLength, 0, true}, {"pad4", kRowPad4, 0, false},
    {"summary", kRowSummary, 0, false}, {"limval", 0, kFieldNoUnrecognised, false},
    {"defer", 0, kFieldDefer, false}, {"expert", 0, kFieldExpert, false},
};

// Decides which fields may serve as an array count, take an integer enumeration or carry struclen.
// Floating and time kinds are not listed here, so they are numeric only if they fall in the range
// below.
bool IsNumericKind(int kind) {
  switch (kind) {
    case kInt32: case kFlags8: case kInt16: case kFlags32: case kPcfInteger: case kInt64Hex: case kFlags16:
    case kPacked: case kPackedUnsigned: case kOverpunched: case kDigits:
      return true;
    default:
      // This test depends on the order of the kind constants: a new kind placed between kUInt32
      // and kUInt8Hex becomes numeric without being named here, and one placed outside must be
      // added to the cases above.
      return kind >= kUInt32 && kind <= kUInt8Hex;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The collected rows of the structure being parsed; emptied for the next.
std::vector<FieldRow> &WorkRows() {
  // One static vector serves each call, so two structures cannot be collected at the same time.
  // ParseStructure empties it at its start and after a failed field, and FinishStructure empties
  // it after copying the rows.
  static std::vector<FieldRow> rows;
  return rows;
}

// The state of one struct statement.
struct StructParse {
  FormatSource &Source;
  // Refers to the record held in the structure tree, so flags and rows set during parsing are at
  // once visible to a lookup by name.
  UserStructEntry &Entry;
  bool PositionNotFixed = false;  // a member before this one has no fixed length
};

// The state of one field statement.
struct FieldParse {
  FieldDef Def;
  std::uint32_t RowFlags = 0;
  // A view of a string local to ParseField, valid while that call runs. It stays empty for desc
  // and align statements, and AppendRow uses that to tell a named member from an unnamed one.
  std::string_view Name;
  const ConditionValue *Condition = nullptr;
  // Counts the bracket pairs read so far. ParseArraySpec needs it because the first pair on a hex
  // or char field gives its length, while a second pair makes an array of such fields.
  int Brackets = 0;
};

// The view shows the current token and may change with the next read, so text needed after another
// Next must be copied first.
std::string_view Token(const FormatSource &source) { return CurrentToken(source); }
bool TokenIs(const FormatSource &source, std::string_view text) { return Token(source) == text; }

// Reads the next token; always false, the token tells the caller what came.
void Next(FormatSource &source, bool terminatorMode) { ReadToken(source, terminatorMode); }

const FieldType *FindFieldType(std::string_view keyword) {
  for (const FieldType &type : kFieldTypes) {
    if (keyword == type.Keyword) return &type;
  }
  return nullptr;
}

UserFieldEntry *FindField(const UserStructEntry &entry, std::string_view name) {
  // The tree search takes a zero-terminated key, which a string_view does not promise, hence the
  // copy.
  std::string key(name);
  TreeNode *node = TreeFind(entry.Fields, key.c_str(), kNameKey);
  return node != nullptr ? static_cast<UserFieldEntry *>(TreeRecord(node)) : nullptr;
}

// N or N.M of a decimal kind: digit counts and the length they give.
bool DecimalDigits(FormatSource &source, FieldDef &def, std::string_view item) {
  std::size_t point = item.find('.');
  std::int64_t integers = 0;
  std::int64_t places = 0;
  // When there is no point, find gives npos and substr(0, npos) is the whole item, so "7" means
  // seven integer digits and no decimal places.
  if (!ParseNumber(source, item.substr(0, point), integers)) return false;
  if (point != std::string_view::npos && !ParseNumber(source, item.substr(point + 1), places)) return false;
  const char *name = def.Kind == kOverpunched ? "Over-punched" : def.Kind == kDigits ? "Digits" : "Packed";
  if (integers < 0 || places < 0) return ReportParseError(&source, kMsgInvalidNumber, item);
  // Rejecting a total of zero here keeps Length above zero for the decimal kinds, and
  // ParseFieldTail relies on a positive length before it accepts a conditional value.
  if (integers + places == 0) return ReportParseError(&source, "%.*s field of zero length is not supported.", name);
  if (integers + places > kMaxDecimalDigits)
    return ReportParseError(&source, "%.*s field of more than 97 digits is not supported.", name);
  // For decimal kinds Precision holds the digits before the point, not the total: 5.2 gives
  // Precision 5 and DecimalPlaces 2.
  def.Precision = static_cast<int>(integers);
  def.DecimalPlaces = static_cast<int>(places);
  int digits = def.Precision + def.DecimalPlaces;
  // The same 5.2, seven digits in all, takes 7 bytes over-punched, where the sign shares a byte
  // with a digit, and 8 bytes as a digit string. Packed takes (7 + 2) / 2 = 4 bytes, two digits to
  // a byte plus a half byte for the sign. Six packed digits also need 4, because a half byte is
  // left over.
  if (def.Kind == kOverpunched) def.Length = digits;
  else if (def.Kind == kDigits) def.Length = digits + 1;
  else def.Length = (digits + 2) / 2;
  return true;
}

bool DateLayoutItem(FormatSource &source, FieldDef &def, std::string_view item) {
  if (!ValidDateLayout(item)) return ReportParseError(&source, "Invalid date string format.");
  InternString(def.DateLayout, item.data(), static_cast<int>(item.size()));
  // A null result counts as a storage failure just when there was text to store; an empty layout
  // may leave the pointer null.
  if (def.DateLayout == nullptr && !item.empty()) return ReportParseError(&source, kMsgNoFormatStorage);
  return true;
}

// One item of a field format.
bool FieldFormatItem(FormatSource &source, FieldDef &def, std::string_view item) {
  // The same Precision field means different things by kind: significant digits for floating
  // kinds, a set of flag bits for times, and integer digits for decimals. Code that reads it must
  // therefore look at Kind first.
  switch (def.Kind) {
    case kFloat32: case kFloat64: {
      std::int64_t precision = 0;
      if (!ParseNumber(source, item, precision)) return false;
      if (precision < 0 || precision > kMaxFloatPrecision)
        return ReportParseError(&source, "The precision value '%.*s' is not a valid value.", item);
      def.Precision = static_cast<int>(precision);
      return true;
    }
    case kTime32: case kTime64:
      // The bits are added to each other, so UTC|MMDDYYYY sets both. Without UTC the summary shows
      // local time, and without MMDDYYYY it puts the day first.
      if (item == "UTC") def.Precision |= kTimeUtc;
      else if (item == "MMDDYYYY") def.Precision |= kTimeMonthFirst;
      else return ReportParseError(&source, "Unrecognised CTIME field format '%.*s'.", item);
      return true;
    case kPacked: case kPackedUnsigned: case kOverpunched: case kDigits: {
      bool signs = def.Kind == kOverpunched || def.Kind == kDigits;
      // The order of these tests decides the meaning: an item starting with a digit is a digit
      // count, then come the keywords, and what remains is taken as a date layout. A date layout
      // on a decimal field therefore cannot begin with a digit.
      if (!item.empty() && IsDigit(item[0])) return DecimalDigits(source, def, item);
      if (item == "lead") def.Flags |= kFieldLeadZeros;
      else if (signs && item == "plus") def.Flags |= kFieldPlus;
      else if (signs && item == "signleft") def.Flags |= kFieldSignLeft;
      else if (signs && item == "signright") def.Flags &= ~kFieldSignLeft;
      else return DateLayoutItem(source, def, item);
      return true;
    }
    case kChars:
      return DateLayoutItem(source, def, item);
    default:
      return ReportParseError(&source, "Field type does not support Field Format data.");
  }
}

// "(" item {"," or "|" item} ")", the opening parenthesis already read.
bool ParseFieldFormat(FormatSource &source, FieldDef &def) {
  for (;;) {
    Next(source, false);
    if (!FieldFormatItem(source, def, Token(source))) return false;
    Next(source, false);
    // Both separators mean the same, and each must be followed by another item, since the loop
    // goes straight back to FieldFormatItem.
    if (TokenIs(source, ",") || TokenIs(source, "|")) continue;
    return ExpectToken(source, ")", Token(source));
  }
}

// One bracketed count, the "[" already read; the token after "]" is read
// in terminator mode.
bool ParseArraySpec(StructParse &parse, FieldParse &field) {
  FormatSource &source = parse.Source;
  Next(source, false);
  std::string_view count = Token(source);
  std::int64_t number = 0;
  const FieldDef *countField = nullptr;
  if (!count.empty() && IsDigit(count[0])) {
    if (!ParseNumber(source, count, number)) return false;
    // The count is stored in an int Length below, so a larger number has to be refused before the
    // cast.
    if (number > INT_MAX) return ReportParseError(&source, kMsgNumberTooLarge, count);
  } else if (count == "*") {
    // Minus one stands for "as many as the data holds". It is stored as the Length of the field or
    // of the array marker, and the summary code tests for a negative Length to recognise it.
    number = -1;
  } else {
    if (!CheckName(source, "Array", count)) return false;
    // The search covers members already appended to this structure, so a count field must be
    // declared before the array that uses it, and a field cannot count itself.
    UserFieldEntry *named = FindField(parse.Entry, count);
    if (named == nullptr) return ReportParseError(&source, "Array field '%.*s' is not defined.", count);
    if (!IsNumericKind(named->Def.Kind)) return ReportParseError(&source, "Array field '%.*s' is not numeric.", count);
    // Keeps the address of the definition inside the field tree. The summary finds the count's
    // offset by comparing this address with the Field pointers of the rows, so a copy of the
    // definition would never match.
    countField = &named->Def;
  }
  Next(source, false);
  if (!ExpectToken(source, "]", Token(source))) return false;
  Next(source, true);
  FieldDef &def = field.Def;
  bool bytes = def.Kind == kHexBytes || def.Kind == kChars;
  // For hex and char the first brackets set the size of one value: char name[10] is one field of
  // 10 bytes, with no array marker. With a field name inside the brackets the kind changes to a
  // counted one, whose fixed Length is 0.
  if (field.Brackets == 0 && bytes) {
    if (countField == nullptr) {
      def.Length = static_cast<int>(number);
    } else {
      def.Kind = def.Kind == kHexBytes ? kCountedBytes : kCountedChars;
      def.CountField = countField;
      def.Length = 0;
    }
  } else {
    // An array is described by a separate marker row that comes before the row of its element. For
    // int v[3] the marker has Length 3 and the following int row keeps its element length of 4.
    FieldDef marker;
    marker.Label = "";
    marker.Kind = countField != nullptr ? kArrayByField : kArrayFixed;
    marker.Length = countField != nullptr ? 0 : static_cast<int>(number);
    marker.CountField = countField;
    FieldDef *pooled = FormatPoolNew(marker);
    if (pooled == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
    FieldRow row;
    row.Field = pooled;
    // The marker is pushed now and the element's row later by AppendRow. Nothing may add a row
    // between the two. If a later step of the field fails, ParseStructure drops the marker by
    // clearing the rows.
    WorkRows().push_back(row);
    // Elements counted by the data leave every later member without a
    // fixed position.
    if (countField != nullptr || number < 0) parse.PositionNotFixed = true;
  }
  ++field.Brackets;
  return true;
}

// The enumeration named in parentheses, the "(" already read.
bool ParseEnumReference(FormatSource &source, FieldDef &def) {
  Next(source, false);
  std::string_view name = Token(source);
  if (!CheckName(source, "Enumeration", name)) return false;
  const EnumEntry *entry = FindEnumeration(name);
  if (entry == nullptr || entry->Table == nullptr)
    return ReportParseError(&source, "Enumeration '%.*s' is not defined.", name);
  bool character = entry->Type == kEnumCharacter;
  switch (def.Kind) {
    case kFloat32: case kFloat64: case kPacked: case kPackedUnsigned: case kOverpunched: case kDigits:
      // Decimal and floating values are matched to names by their displayed text, not by a number,
      // so they need a character enumeration although they hold numbers.
      if (!character) return ReportParseError(&source, "Enumeration '%.*s' is not of suitable type.", name);
      break;
    case kChars: case kZeroCutChars: case kCountedChars:
      if (!character) return ReportParseError(&source, "Enumeration '%.*s' is not of character type.", name);
      break;
    default:
      // Kinds not named above must be numeric, which turns away plain hex fields, times and nested
      // structures.
      if (!IsNumericKind(def.Kind)) return ReportParseError(&source, "Enumerations are not supported for this field type");
      if (character) return ReportParseError(&source, "Enumeration '%.*s' is not of integer type.", name);
      break;
  }
  def.Values = entry->Table;
  Next(source, false);
  if (!ExpectToken(source, ")", Token(source))) return false;
  Next(source, true);
  return true;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Width in bytes of the stored value of a numeric conditional value, 0 for
// kinds that take none.
int ConditionWidth(int kind) {
  switch (kind) {
    case kFlags8: return 1;
    case kInt16: case kFlags16: case kInt16Hex: case kUInt16: case kUInt16Hex: return 2;
    case kInt32: case kFlags32: case kPcfInteger: case kUInt32: case kUInt32Hex: case kPacked: case kPackedUnsigned:
      return 4;
    case kInt64Hex: case kInt64: case kUInt64: case kUInt64Hex: return 8;
    default: return 0;
  }
}

// The value after "=", read in terminator mode.
bool ParseConditionValue(FormatSource &source, FieldParse &field) {
  Next(source, true);
  std::string_view value = Token(source);
  const FieldDef &def = field.Def;
  ConditionValue record;
  if (def.Kind == kHexBytes) {
    // Two hex digits fill one byte, so a 4-byte hex field takes at most 8 digits. A shorter value
    // is accepted, and record.Length then holds its own byte count, not that of the field.
    if (value.size() > 2 * static_cast<std::size_t>(def.Length))
      return ReportParseError(&source, "Conditional hex string is larger than actual hex field.");
    auto *bytes = static_cast<unsigned char *>(FormatPoolAlloc(value.size() / 2 + 1, false));
    if (bytes == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
    for (char c : value) {
      // The digits are checked before the conversion loop, because HexValue returns -1 for other
      // characters and shifting that into a byte would store a wrong value.
      if (HexValue(c) < 0) return ReportParseError(&source, "Conditional value '%.*s' should be in hex.", value);
    }
    // An odd last digit is ignored.
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
      bytes[i / 2] = static_cast<unsigned char>(HexValue(value[i]) << 4 | HexValue(value[i + 1]));
    }
    record.Length = static_cast<int>(value.size() / 2);
    record.Written = bytes;
  } else if (def.Kind == kChars) {
    if (value.size() > static_cast<std::size_t>(def.Length))
      return ReportParseError(&source, "Conditional string is larger than actual string field.");
    const char *text = FormatPoolText(value);
    // Room for the characters converted to a message's CCSID (up to four
    // bytes each).
    auto *room = static_cast<unsigned char *>(FormatPoolAlloc(value.size() * 4 + 1, false));
    if (text == nullptr || room == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
    record.Length = static_cast<int>(value.size());
    record.Written = reinterpret_cast<const unsigned char *>(text);
    record.Converted = room;
  } else {
    // A width of 0 also covers kinds that are numeric elsewhere, such as int8, uint8, over-punched
    // and digit strings, so being a valid array count does not mean that a field can have a
    // conditional value.
    int width = ConditionWidth(def.Kind);
    if (width == 0) return ReportParseError(&source, "Field type does not support conditional values.");
    std::int64_t number = 0;
    if (!ParseNumber(source, value, number)) return false;
    std::uint64_t bits = static_cast<std::uint64_t>(number);
    // Cuts the number to the field's width so that a negative value has the bit pattern of the
    // stored field: -1 on a short becomes 0xFFFF. Eight-byte values skip the mask, since shifting
    // a 64-bit one by 64 is undefined.
    if (width < 8) bits &= (std::uint64_t{1} << (8 * width)) - 1;
    record.Number = bits;
  }
  field.Condition = FormatPoolNew(record);
  if (field.Condition == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  Next(source, true);
  return true;
}

// The option list after ":", up to its ";" (left as the current token).
bool ParseFieldOptions(FormatSource &source, FieldParse &field) {
  for (;;) {
    Next(source, true);
    std::string_view word = Token(source);
    if (word.empty()) return ReportParseError(&source, "Expected field option.");
    const FieldOption *option = nullptr;
    for (const FieldOption &candidate : kFieldOptions) {
      if (word == candidate.Word) option = &candidate;
    }
    if (option == nullptr) return ReportParseError(&source, "Unrecognised field option '%.*s'.", word);
    if (option->NumericOnly && !IsNumericKind(field.Def.Kind))
      return ReportParseError(&source, "Field option '%.*s' can only be specified on numeric fields.", word);
    // Flags are added with OR, so options gather across the list and do not replace those set
    // earlier, such as kRowVariable or the flags taken from a nested structure.
    field.RowFlags |= option->RowFlags;
    field.Def.Flags |= option->FieldFlags;
    Next(source, true);
    // The semicolon is left unread for ParseFieldTail, which checks it and after which the rest of
    // the line is the description. A comma must be followed by another word.
    if (TokenIs(source, ";")) return true;
    if (!TokenIs(source, ","))
      return ReportParseError(&source, "'%.*s' found where ',' (comma) was expected.", Token(source));
  }
}

// Steps after the name and the arrays: enumeration, conditional value,
// options and the terminating semicolon.
bool ParseFieldTail(StructParse &parse, FieldParse &field, bool named) {
  FormatSource &source = parse.Source;
  // The parts are tested in a fixed order, each step leaving the next token current, so an
  // enumeration must come before "=" and both before ":". Statements without a name accept just
  // the options and the semicolon.
  if (named && TokenIs(source, "(") && !ParseEnumReference(source, field.Def)) return false;
  if (named && TokenIs(source, "=")) {
    // ParseConditionValue compares the value's size with Length after casting it to an unsigned
    // type; a length of -1 from [*] would turn into a huge limit and let any size through.
    if (field.Def.Length <= 0)
      return ReportParseError(&source, "Conditional values are not supported on variable length fields such as '%.*s'.",
                              field.Name);
    // This also refuses a condition on an array counted by the data, because ParseArraySpec sets
    // the flag for the field's own brackets before this point.
    if (parse.PositionNotFixed)
      return ReportParseError(&source, "A conditional value is not allowed on field '%.*s' because it's position is not fixed.",
                              field.Name);
    if (!ParseConditionValue(source, field)) return false;
    field.RowFlags |= kRowHasCondValue;
    parse.Entry.Def.Flags |= kRowHasCondValue;
  }
  if (TokenIs(source, ":") && !ParseFieldOptions(source, field)) return false;
  if (!TokenIs(source, ";")) return ReportParseError(&source, "'%.*s' found where ';' was expected.", Token(source));
  return true;
}

// Appends the row of a finished field statement.
bool AppendRow(StructParse &parse, FieldParse &field, std::string_view description) {
  FormatSource &source = parse.Source;
  FieldDef *def = nullptr;
  if (!field.Name.empty()) {
    UserFieldEntry record;
    record.Name = FormatPoolText(field.Name);
    // Without a description the field name is the label. A description is cut to kMaxLabel bytes,
    // while a name used as label is not cut.
    std::string_view label = description.empty() ? field.Name : description.substr(0, kMaxLabel);
    field.Def.Label = FormatPoolText(label);
    if (record.Name == nullptr || field.Def.Label == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
    record.Def = field.Def;
    TreeNode *node = TreeInsert(parse.Entry.Fields, &record, sizeof record,
                                kTreeNodeHeaderSize + sizeof record, kNameKey);
    if (node == nullptr) return ReportParseError(&source, "Can not allocate format field storage.");
    // The row must point at the definition stored in the tree, not at the local one: later count
    // fields refer to the tree's copy, and the two addresses have to be equal.
    def = &static_cast<UserFieldEntry *>(TreeRecord(node))->Def;
  } else {
    field.Def.Label = "";
    if (field.Def.Kind == kDescription) {
      field.Def.Text = FormatPoolText(description);
      if (field.Def.Text == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
    }
    // An unnamed field cannot be looked up, so its definition goes to the pool and not into the
    // field tree.
    def = FormatPoolNew(field.Def);
    if (def == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  }
  // A nested structure's conditions and summary members count as the
  // structure's own.
  parse.Entry.Def.Flags |= field.RowFlags & (kRowSummary | kRowHasCondValue);
  FieldRow row;
  row.Field = def;
  row.Flags = field.RowFlags;
  row.ConditionValue = field.Condition;
  WorkRows().push_back(row);
  return true;
}

// The nested structure of a struct member, found by name.
bool ResolveNested(StructParse &parse, FieldParse &field, std::string_view structName) {
  // The structure being parsed is already in the tree, so a member can name its own structure.
  // Size and Flags are then read as they stand at this moment, before LayoutStruct has run for it.
  UserStructEntry *nested = FindUserStructEntry(structName);
  if (nested == nullptr) return ReportParseError(&parse.Source, "Unknown structure '%.*s' specified.", structName);
  field.Def.Struct = &nested->Def;
  field.Def.Length = nested->Def.Size;
  field.RowFlags |= nested->Def.Flags & (kRowHasCondValue | kRowSummary);
  return true;
}

// One field statement; the type keyword is the current token.
bool ParseField(StructParse &parse) {
  FormatSource &source = parse.Source;
  std::string_view keyword = Token(source);
  if (keyword.empty()) return ReportParseError(&source, "Data type expected.");
  const FieldType *type = FindFieldType(keyword);
  if (type == nullptr) return ReportParseError(&source, "'%.*s' is not a valid field type.", keyword);
  FieldParse field;
  field.Def.Kind = type->Kind;
  field.Def.Length = type->Length;
  // Seven digits match the table's length of 4 bytes, as (7 + 2) / 2 = 4. A digit count in the
  // field format replaces both values.
  if (type->Kind == kPacked || type->Kind == kPackedUnsigned) field.Def.Precision = 7;
  // Significant digits of the floating kinds unless a field format says.
  if (type->Kind == kFloat32) field.Def.Precision = 7;
  if (type->Kind == kFloat64) field.Def.Precision = 16;
  // These two kinds have no name, brackets or field format. The text after the semicolon becomes
  // the shown Text of a desc; for an align it is not used.
  if (type->Kind == kDescription || type->Kind == kAlign) {
    Next(source, true);
    if (!ParseFieldTail(parse, field, false)) return false;
    return AppendRow(parse, field, RestOfLine(source));
  }
  Next(source, false);
  if (TokenIs(source, "(")) {
    if (!ParseFieldFormat(source, field.Def)) return false;
    Next(source, false);
  }
  std::string_view name = Token(source);
  if (!CheckName(source, "Field", name)) return false;
  // The token buffer changes as lines are read; keep the names.
  std::string nameCopy(name);
  std::string structName;
  Next(source, true);
  if (field.Def.Kind == kNested) {
    structName = nameCopy;
    std::string_view next = Token(source);
    // Tells "struct S;" from "struct S x;". If the token after the structure name already begins
    // the rest of the statement, the member takes the structure's name; otherwise that token is
    // the member's name.
    if (next != "[" && next != "(" && next != ";") {
      if (!CheckName(source, "Field", next)) return false;
      nameCopy = std::string(next);
      Next(source, true);
    }
  }
  // Set after the last change to nameCopy, since assigning to the string later could leave this
  // view pointing at released memory.
  field.Name = nameCopy;
  if (FindField(parse.Entry, field.Name) != nullptr)
    return ReportParseError(&source, "Field '%.*s' is already defined.", field.Name);
  if (field.Def.Kind == kNested && !ResolveNested(parse, field, structName)) return false;
  // The kind is tested anew on each pass because the first brackets may have turned hex or char
  // into a counted kind, which may still take a second pair. A third pair ends the loop and fails
  // at the semicolon check.
  while (TokenIs(source, "[") && field.Brackets < 2) {
    bool bytes = field.Def.Kind == kHexBytes || field.Def.Kind == kChars || field.Def.Kind == kCountedBytes ||
                 field.Def.Kind == kCountedChars;
    if (field.Brackets == 1 && !bytes) return ReportParseError(&source, "Multi-dimension arrays are not supported.");
    if (!ParseArraySpec(parse, field)) return false;
  }
  // Catches [*] with -1, counted kinds and charbp with 0, and nested structures without a positive
  // size. Nested members do not get kRowVariable; the summary works out for itself whether their
  // size is fixed.
  if (field.Def.Length <= 0) {
    if (field.Def.Kind != kNested) field.RowFlags |= kRowVariable;
    parse.PositionNotFixed = true;
  }
  if (!ParseFieldTail(parse, field, true)) return false;
  return AppendRow(parse, field, RestOfLine(source));
}

// Copies the collected rows, with the ending row, into the pool.
bool FinishStructure(StructParse &parse) {
  std::vector<FieldRow> &rows = WorkRows();
  // The ending row has no Field, and code walking the rows stops at that null pointer, so the
  // array needs no stored count. A structure without members still gets this one row.
  rows.push_back(FieldRow{});
  auto *copy = static_cast<FieldRow *>(FormatPoolAlloc(rows.size() * sizeof(FieldRow)));
  if (copy == nullptr) return ReportParseError(&parse.Source, kMsgNoFormatStorage);
  for (std::size_t i = 0; i < rows.size(); ++i) new (&copy[i]) FieldRow(rows[i]);
  rows.clear();
  parse.Entry.Def.Rows = copy;
  // Runs after Rows is set, because the layout works on the finished row list. Complete is set
  // last, so an entry whose parsing failed stays in the tree without this mark.
  LayoutStruct(parse.Entry.Def, true);
  parse.Entry.Complete = true;
  return true;
}

}  // namespace

bool ParseStructure(FormatSource &source) {
  WorkRows().clear();
  const char *token = "";
  int length = 0;
  if (source.Cursor != nullptr) NextRawToken(source.Cursor, token, length);
  std::string_view name(token, static_cast<std::size_t>(length));
  if (!CheckName(source, "Structure", name)) return false;
  if (FindUserStructEntry(name) != nullptr)
    return ReportParseError(&source, "Stucture '%.*s' is already defined.", name);
  UserStructEntry record;
  record.Name = FormatPoolText(name);
  if (record.Name == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  record.Def.Title = record.Name;
  // The entry goes into the tree before its body is read. It is not removed on a later error, so a
  // second statement with the same name is reported as already defined.
  TreeNode *node = TreeInsert(UserFormats().Structures, &record, sizeof record, kTreeNodeHeaderSize + sizeof record,
                              kNameKey);
  if (node == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  auto &entry = *static_cast<UserStructEntry *>(TreeRecord(node));
  Next(source, true);
  // The title is optional: "name; title" puts it on the rest of the line, with the opening brace
  // as the next token. An empty title keeps the structure's name.
  if (TokenIs(source, ";")) {
    std::string_view title = RestOfLine(source);
    if (!title.empty()) {
      entry.Def.Title = FormatPoolText(title);
      if (entry.Def.Title == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
    }
    Next(source, false);
  }
  if (!ExpectToken(source, "{", Token(source))) return false;
  StructParse parse{source, entry};
  for (;;) {
    Next(source, false);
    // Tests just the first character, so text directly after the brace does not hide the end of
    // the structure. An empty token goes on to ParseField, which reports it, and so a missing
    // brace ends the loop with an error.
    if (!Token(source).empty() && Token(source)[0] == '}') break;
    if (!ParseField(parse)) {
      WorkRows().clear();
      return false;
    }
  }
  return FinishStructure(parse);
}
