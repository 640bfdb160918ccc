// The user fields of the summary line (see summary_fields.h).
#include "userformat/summary_fields.h"

#include <cinttypes>
#include <cstring>
#include <ctime>
#include <string>

#include "common/byte_order.h"
#include "convert/ebcdic.h"
#include "display/const_naming.h"
#include "display/display_convert.h"
#include "display/struct_model.h"
#include "display/value_format.h"
#include "userformat/date_layout.h"
#include "userformat/decimal.h"
#include "userformat/selection.h"
#include "userformat/user_format.h"

namespace {

// Deepest nesting of structures the summary follows (a structure may name
// itself).
constexpr int kMaxDepth = 16;

// Most characters of a character value.
constexpr int kMaxText = 99;

// The data a structure's members are read from, with its byte order and
// character set.
struct SummaryData {
  const unsigned char *Bytes;
  long Length;
  int Encoding;
  int Ccsid;
  bool Ebcdic;
  bool Little() const { return byte_order::IsLittleEndian(Encoding); }
};

// How a member's bytes become its value text: integers with their printf
// form and width.
struct IntegerForm {
  std::uint16_t Kind;
  int Width;
  bool Signed;
  bool Flags;  // "0x%X"
};

constexpr IntegerForm kIntegerForms[] = {
    {kInt32, 4, true, false},      {kPcfInteger, 4, true, false}, {kUInt32, 4, false, false},
    {kUInt32Hex, 4, false, false}, {kInt16, 2, true, false},      {kInt16Hex, 2, true, false},
    {kUInt16, 2, false, false},    {kUInt16Hex, 2, false, false}, {kInt8, 1, true, false},
    {kInt8Hex, 1, true, false},    {kUInt8, 1, false, false},     {kUInt8Hex, 1, false, false},
    {kInt64, 8, true, false},      {kInt64Hex, 8, true, false},   {kUInt64, 8, false, false},
    {kUInt64Hex, 8, false, false}, {kFlags8, 1, false, true},     {kFlags16, 2, false, true},
    {kFlags32, 4, false, true},
};

const IntegerForm *FindIntegerForm(int kind) {
  for (const IntegerForm &form : kIntegerForms) {
    if (form.Kind == kind) return &form;
  }
  return nullptr;
}

// The integer of `width` bytes, sign-extended when signed.
std::int64_t ReadInteger(const unsigned char *at, const IntegerForm &form, bool little) {
  switch (form.Width) {
    case 1: return form.Signed ? static_cast<std::int8_t>(at[0]) : at[0];
    case 2: {
      std::uint16_t v = byte_order::Read16(at, little);
      return form.Signed ? static_cast<std::int16_t>(v) : v;
    }
    case 4: {
      std::uint32_t v = byte_order::Read32(at, little);
      return form.Signed ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
    }
    default: return static_cast<std::int64_t>(byte_order::Read64(at, little));
  }
}

// The name of the first enumeration row with this number, or null. The
// rows hold 32-bit values: the low 32 bits of narrower fields compare, and
// an 8-byte value only when it is one of them.
const char *EnumName(const FieldDef &field, std::int64_t value, int width) {
  if (field.Values == nullptr) return nullptr;
  std::int64_t wanted = width < 8 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value)) : value;
  for (const ConstRow &row : *field.Values) {
    if (row.Value.Number == wanted) return row.Name;
  }
  return nullptr;
}

// The name of the first character row that the field's bytes match.
const char *EnumTextName(const FieldDef &field, const unsigned char *bytes, long length, int ccsid) {
  if (field.Values == nullptr) return nullptr;
  std::span<const std::uint8_t> text(bytes, static_cast<std::size_t>(length));
  for (const ConstRow &row : *field.Values) {
    if (StringRowMatches(ccsid, text, row)) return row.Name;
  }
  return nullptr;
}

// The name of the first row whose value text equals the number as shown.
const char *EnumNumberTextName(const FieldDef &field, std::string_view shown) {
  if (field.Values == nullptr) return nullptr;
  for (const ConstRow &row : *field.Values) {
    if (!NameFloatValue(ConstTable(&row, 1), shown, kFieldNoUnrecognised).empty()) return row.Name;
  }
  return nullptr;
}

void AppendHexBytes(LineBuilder &line, const unsigned char *bytes, long count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (long i = 0; i < count; ++i) {
    line.Char(static_cast<char16_t>(kHex[bytes[i] >> 4]));
    line.Char(static_cast<char16_t>(kHex[bytes[i] & 15]));
  }
}

// Text of the data's CCSID: trailing blanks and zero bytes dropped, at most
// kMaxText characters, ending at a byte that does not convert.
void AppendText(LineBuilder &line, const unsigned char *bytes, long length, const SummaryData &data) {
  unsigned char blank = data.Ebcdic ? 0x40 : 0x20;
  while (length > 0 && (bytes[length - 1] == blank || bytes[length - 1] == 0)) --length;
  const unsigned char *pos = bytes;
  const unsigned char *end = bytes + length;
  for (int n = 0; pos < end && n < kMaxText; ++n) {
    char16_t c = 0;
    bool ok = true;
    const unsigned char *next = DecodeOne(pos, end, data.Ccsid, kDecodeQuiet, c, ok);
    if (!ok || next <= pos) break;
    line.Char(c);
    pos = next;
  }
}

// "hh:mm:ss dd/mm/yyyy (UTC)" or "(Local)" of seconds since the epoch.
void AppendEpochTime(LineBuilder &line, const FieldDef &field, std::int64_t seconds) {
  bool utc = (field.Precision & kTimeUtc) != 0;
  bool monthFirst = (field.Precision & kTimeMonthFirst) != 0;
  std::tm parts{};
  std::time_t t = static_cast<std::time_t>(seconds);
  bool ok = utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
  if (ok && parts.tm_year + 1900 >= 0 && parts.tm_year + 1900 <= 9999) {
    line.Printf("%2.2d:%2.2d:%2.2d %2.2d/%2.2d/%4.4d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                monthFirst ? parts.tm_mon + 1 : parts.tm_mday, monthFirst ? parts.tm_mday : parts.tm_mon + 1,
                parts.tm_year + 1900);
  } else {
    line.Ascii("00:00:00 00/00/0000");
  }
  line.Ascii(utc ? " (UTC)" : " (Local)");
}

// The date text of a field with a date layout, in the summary's quiet form.
void AppendDate(LineBuilder &line, const FieldDef &field, const unsigned char *bytes, long length,
                const SummaryData &data) {
  std::string text;
  DateDataInfo info{data.Ccsid, data.Ebcdic, HasCodePage(data.Ccsid)};
  FormatDateLayout(field, bytes, static_cast<int>(length), info, true, text);
  line.Ascii(text);
}

// A packed, over-punched or digit-string value; bytes that hold no number
// of the field are shown in hexadecimal, marked, never as a number.
void AppendDecimal(LineBuilder &line, const FieldDef &field, const unsigned char *bytes, const SummaryData &data) {
  DecimalText text = FormatDecimalField(field, bytes, data.Ebcdic);
  if (!text.Valid) {
    AppendHexBytes(line, bytes, field.Length);
    line.Ascii(" Invalid");
    return;
  }
  bool layout = field.DateLayout != nullptr && (field.Kind == kPacked || field.Kind == kPackedUnsigned);
  if (layout) {
    AppendDate(line, field, bytes, field.Length, data);
    return;
  }
  std::string_view shown(text.Text, static_cast<std::size_t>(text.Length));
  if (const char *name = EnumNumberTextName(field, shown)) line.Text850(name);
  else line.Ascii(shown);
}

// The value of a count or length field of the structure, found by its
// FieldDef among the rows; false when it lies outside the data.
bool CountValue(const StructDef &def, const FieldDef *countField, long base, const SummaryData &data,
                std::int64_t &value) {
  for (const FieldRow *row = def.Rows; row->Field != nullptr; ++row) {
    if (row->Field != countField) continue;
    long at = base + row->Offset;
    const FieldDef &field = *row->Field;
    if (IsDecimalKind(field.Kind)) {
      if (at + field.Length > data.Length) return false;
      bool valid = false;
      value = DecimalFieldValue(field, data.Bytes + at, data.Ebcdic, valid);
      return valid;
    }
    const IntegerForm *form = FindIntegerForm(field.Kind);
    if (form == nullptr || at + form->Width > data.Length) return false;
    value = ReadInteger(data.Bytes + at, *form, data.Little());
    return true;
  }
  return false;
}

// The bytes a character or hex member holds: its length, the rest of the
// data for [*], or the value of its length field. -1 when unknown.
long MemberLength(const StructDef &def, const FieldDef &field, long base, long at, const SummaryData &data) {
  if (field.Kind == kCountedChars || field.Kind == kCountedBytes) {
    std::int64_t count = 0;
    if (field.CountField == nullptr || !CountValue(def, field.CountField, base, data, count) || count < 0) return -1;
    return static_cast<long>(count) + (field.Length > 0 ? field.Length : 0);
  }
  if (field.Length < 0) return data.Length - at;
  return field.Length;
}

// The value of one summary member (not a nested structure). A value that
// needs more bytes than the data holds is left empty.
void AppendValue(LineBuilder &line, const StructDef &def, const FieldDef &field, long base, long at,
                 const SummaryData &data) {
  const unsigned char *bytes = data.Bytes + at;
  long available = data.Length - at;
  if (const IntegerForm *form = FindIntegerForm(field.Kind)) {
    if (available < form->Width) return;
    std::int64_t value = ReadInteger(bytes, *form, data.Little());
    if (const char *name = EnumName(field, value, form->Width)) {
      line.Text850(name);
    } else if (form->Flags) {
      line.Printf("0x%" PRIX64, static_cast<std::uint64_t>(value));
    } else if (form->Signed || form->Width == 8) {
      line.Printf(form->Signed ? "%" PRId64 : "%" PRIu64, value);
    } else {
      line.Printf("%" PRIu64, static_cast<std::uint64_t>(value));
    }
    return;
  }
  switch (field.Kind) {
    case kHexBytes: case kCountedBytes: {
      long length = MemberLength(def, field, base, at, data);
      if (length < 0) return;
      AppendHexBytes(line, bytes, length < available ? length : available);
      return;
    }
    case kChars: case kCountedChars: {
      long length = MemberLength(def, field, base, at, data);
      if (length < 0 || length > available) return;
      if (field.DateLayout != nullptr && field.Kind == kChars) {
        AppendDate(line, field, bytes, length, data);
      } else if (const char *name = EnumTextName(field, bytes, length, data.Ccsid)) {
        line.Text850(name);
      } else {
        AppendText(line, bytes, length, data);
      }
      return;
    }
    case kFloat32: case kFloat64: {
      if (available < field.Length) return;
      char text[72];
      int n = FormatFloat(ReadFieldFloat(field, bytes, data.Encoding), text, field.Precision);
      std::string_view shown(text, static_cast<std::size_t>(n));
      if (const char *name = EnumNumberTextName(field, shown)) line.Text850(name);
      else line.Ascii(shown);
      return;
    }
    case kTime32: case kTime64: {
      if (available < field.Length) return;
      std::int64_t seconds = field.Kind == kTime32
                                 ? static_cast<std::int32_t>(byte_order::Read32(bytes, data.Little()))
                                 : static_cast<std::int64_t>(byte_order::Read64(bytes, data.Little()));
      AppendEpochTime(line, field, seconds);
      return;
    }
    case kPacked: case kPackedUnsigned: case kOverpunched: case kDigits:
      if (available >= field.Length) AppendDecimal(line, field, bytes, data);
      return;
    default:
      line.Char(u'?');
      return;
  }
}

// True when every instance of the structure occupies its laid-out size.
bool HasFixedSize(const StructDef &def, int depth) {
  if (def.Rows == nullptr || depth > kMaxDepth) return false;
  for (const FieldRow *row = def.Rows; row->Field != nullptr; ++row) {
    const FieldDef &field = *row->Field;
    if ((row->Flags & kRowVariable) != 0 || field.Kind == kArrayByField || field.Kind == kAlign) return false;
    if (field.Kind == kArrayFixed && field.Length < 0) return false;
    if (field.Kind == kNested && (field.Struct == nullptr || !HasFixedSize(*field.Struct, depth + 1))) return false;
  }
  return true;
}

// An array marker whose count the data decides.
bool CountedByData(const FieldDef &field) {
  return field.Kind == kArrayByField || (field.Kind == kArrayFixed && field.Length < 0);
}

// The summary members of a structure at `base`, while their offsets lie
// inside the data and are fixed; false when a nested structure among them
// gives no text.
bool AppendMembers(LineBuilder &line, const StructDef &def, long base, const SummaryData &data, int depth) {
  if (def.Rows == nullptr || depth > kMaxDepth) return false;
  bool lastFixed = false;  // the member before was the last one at a known offset
  for (const FieldRow *row = def.Rows; row->Field != nullptr; ++row) {
    const FieldDef &field = *row->Field;
    long at = base + row->Offset;
    if (at < 0 || at >= data.Length) break;
    if (CountedByData(field)) {
      // Its first element stands at a known offset, the rest does not.
      lastFixed = true;
      continue;
    }
    if ((row->Flags & kRowSummary) != 0) {
      if (field.Kind == kNested) {
        if (field.Struct == nullptr) return false;
        int before = line.Length();
        if (!AppendMembers(line, *field.Struct, at, data, depth + 1) || line.Length() == before) return false;
        line.Char(u' ');
      } else {
        line.Char(u' ');
        line.Text850(field.Label != nullptr ? field.Label : "");
        line.Char(u'(');
        AppendValue(line, def, field, base, at, data);
        line.Char(u')');
      }
    }
    bool variable = (row->Flags & kRowVariable) != 0 ||
                    (field.Kind == kNested && (field.Struct == nullptr || !HasFixedSize(*field.Struct, depth + 1)));
    if (lastFixed || variable) break;
  }
  return true;
}

// The structure that describes the message: the one -dF names, else the
// one the rules select (leaving their override in `message`).
const StructDef *SummaryStructure(const DisplayContext &context, std::span<const unsigned char> data,
                                  MessageContext &message) {
  if (const StructDef *forced = ForcedUserStructure()) return forced;
  if (context.UserStruct != nullptr) return context.UserStruct;
  std::string_view queue(context.SourceName, static_cast<std::size_t>(context.SourceNameLength));
  long length = data.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(data.size());
  return SelectStructure(queue, message, data.data(), static_cast<int>(length));
}

}  // namespace

int SummaryUserFields(LineBuilder &line, const DisplayContext &context, std::span<const unsigned char> data,
                      const MQMD &md) {
  if (!UserFormats().Enabled) return 0;
  MessageContext message;
  message.Encoding = md.Encoding;
  message.Ccsid = md.CodedCharSetId;
  message.Ebcdic = IsEbcdicCcsid(md.CodedCharSetId) ? 1 : 0;
  std::memcpy(message.Format, md.Format, 8);
  message.FormatLength = TrimmedFormatLength(message.Format);
  const StructDef *def = SummaryStructure(context, data, message);
  if (def == nullptr || (def->Flags & kRowSummary) == 0) return 0;
  SummaryData summary{data.data(), data.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(data.size()),
                      md.Encoding, md.CodedCharSetId, message.Ebcdic != 0};
  if (const OverrideRecord *o = message.Override) {
    if (o->Encoding != 0) summary.Encoding = o->Encoding;
    if (o->Ccsid != 0) {
      summary.Ccsid = o->Ccsid;
      summary.Ebcdic = o->Ebcdic != 0;
    }
  }
  int start = line.Length();
  if (!AppendMembers(line, *def, 0, summary, 0)) {
    line.Truncate(start);
    return 0;
  }
  return line.Length() - start;
}
