// Value formatting: reading field values and writing their texts.
#include "display/value_format.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "common/byte_order.h"
#include "common/wide_scan.h"
#include "display/display_convert.h"
#include "userformat/date_layout.h"
#include "userformat/decimal.h"

namespace {

using byte_order::Read32;
using byte_order::Read64;

bool LittleEndian(int encoding) { return byte_order::IsLittleEndian(encoding); }

}  // namespace

// See value_format.h.
int IntegerReadSize(int kind) {
  switch (kind) {
    case kInt32: case kInt32Plain: case kChars: case kHex32: case kFlags32: case kRecordOffset:
    case kInt32BigEndian: case kPcfInteger: case kUInt32: case kUInt32Hex: case kTime32:
      return 4;
    case kFlags8: case kUInt8: case kUInt8Hex: case kInt8: case kInt8Hex:
      return 1;
    case kInt16: case kFlags16: case kInt16Hex: case kUInt16: case kUInt16Hex:
      return 2;
    case kPointer: case kInt64Hex: case kInt64: case kUInt64: case kUInt64Hex: case kTime64:
      return 8;
    default:
      return 0;
  }
}

// kInt32Plain is a plain signed 32-bit integer and is read as one.
std::uint32_t ReadFieldInteger(const FieldDef &field, const unsigned char *bytes, int encoding, int) {
  bool little = LittleEndian(encoding);
  switch (IntegerReadSize(field.Kind)) {
    case 4:
      return field.Kind == kInt32BigEndian ? Read32(bytes, false) : Read32(bytes, little);
    case 1:
      if (field.Kind == kInt8 || field.Kind == kInt8Hex) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(bytes[0])));
      }
      return bytes[0];
    case 2:
      return byte_order::Read16(bytes, little);
    case 8:
      return static_cast<std::uint32_t>(Read64(bytes, little));
    default:
      return 0;
  }
}

// The 8 bytes of a 64-bit kind in the encoding's byte order.
std::uint64_t ReadFieldInteger64(const unsigned char *bytes, int encoding) {
  return Read64(bytes, LittleEndian(encoding));
}

// Sign, 7-bit base-16 exponent biased by 64, and the fraction, rounded once.
double S390ToDouble(const unsigned char *bytes, int length) {
  bool negative = (bytes[0] & 0x80) != 0;
  int exponent = (bytes[0] & 0x7F) - 64;
  std::uint64_t fraction = 0;
  for (int i = 1; i < length; ++i) fraction = fraction << 8 | bytes[i];
  int fractionBits = 8 * (length - 1);
  // value = 0.fraction (base 16) * 16^exponent; ldexp rounds once, to nearest.
  double value = std::ldexp(static_cast<double>(fraction), 4 * exponent - fractionBits);
  if (length == 4) value = static_cast<double>(static_cast<float>(value));
  return negative ? -value : value;
}

// A float field in the float part of the encoding.
double ReadFieldFloat(const FieldDef &field, const unsigned char *bytes, int encoding) {
  int length = field.Kind == kFloat64 ? 8 : 4;
  int floatPart = encoding & byte_order::kFloatMask;
  if (floatPart == byte_order::kFloatS390) return S390ToDouble(bytes, length);
  bool little = floatPart != byte_order::kFloatIeeeNormal;
  if (length == 4) {
    std::uint32_t bits = Read32(bytes, little);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::uint64_t bits = Read64(bytes, little);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

namespace {

// Rounds the text up at digit `at` (skipping the point), carrying left
// through nines; a fraction digit ends the text, an integer digit drops the
// fraction. The exponent part stays. Returns the new length.
int RoundUpAt(char *text, int length, int at, int point, int exponentAt) {
  char exponent[64];
  int exponentLength = length - exponentAt;
  std::memcpy(exponent, text + exponentAt, static_cast<size_t>(exponentLength));
  int i = at;
  while (i >= 0 && text[i] != '-' && text[i] != '+') {
    if (text[i] == '.') {
      --i;
      continue;
    }
    if (text[i] != '9') break;
    text[i--] = '0';
  }
  int end = at > point ? at + 1 : point;
  char result[72];
  int n = 0;
  int first = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (first) result[n++] = text[0];
  if (i < first) {
    result[n++] = '1';  // carry out of the first digit
  } else {
    ++text[i];
  }
  for (int k = first; k < end; ++k) result[n++] = text[k];
  for (int k = 0; k < exponentLength; ++k) result[n++] = exponent[k];
  std::memcpy(text, result, static_cast<size_t>(n));
  return n;
}

}  // namespace

// The number text with the rounding noise of its last digits removed.
int FormatFloat(double value, char *out, int precision) {
  if (precision <= 0) precision = 7;
  if (precision > 40) precision = 40;
  // The text printf's "%.*e" and "%.*g" give, without the cost of printf.
  std::chars_format form =
      value >= 1e10 || value <= -1e10 ? std::chars_format::scientific : std::chars_format::general;
  std::to_chars_result written = std::to_chars(out, out + 63, value, form, precision);
  if (written.ec != std::errc()) return 0;
  int length = static_cast<int>(written.ptr - out);
  out[length] = 0;
  char *point = std::strchr(out, '.');
  if (point == nullptr) return length;
  int pointAt = static_cast<int>(point - out);
  int exponentAt = length;
  for (int i = pointAt + 1; i < length; ++i) {
    if (out[i] == 'e' || out[i] == 'E') {
      exponentAt = i;
      break;
    }
  }
  int p = precision < 2 ? 2 : precision;
  char runDigit = 0;
  int runStart = 0;
  for (int i = pointAt + 1; i < exponentAt; ++i) {
    int d = i - pointAt;
    char c = out[i];
    if (c != '9' && c != '0') {
      runDigit = 0;
      continue;
    }
    if (runDigit != c) {
      runDigit = c;
      runStart = d;
      continue;
    }
    if (d - runStart < p - d) continue;
    int runIndex = pointAt + runStart;  // index of the run's first digit
    if (c == '9') {
      int before = runIndex - 1;
      if (before == pointAt) --before;
      length = RoundUpAt(out, length, before, pointAt, exponentAt);
    } else {
      std::memmove(out + runIndex, out + exponentAt, static_cast<size_t>(length - exponentAt));
      length = runIndex + (length - exponentAt);
    }
    break;
  }
  out[length] = 0;
  return length;
}

// A time interval in tenths of a second, in its largest whole unit.
void FormatInterval(LineBuilder &line, int value) {
  if (value < 0) {
    line.Ascii(" (Never)");
    return;
  }
  if (value == 0) return;
  struct Unit { int Tenths; const char *Name; };
  static constexpr Unit kUnits[] = {{6048000, "Week"}, {864000, "Day"}, {36000, "Hour"},
                                    {600, "Minute"}, {10, "Second"}, {1, "Tenth"}};
  const Unit *unit = &kUnits[5];
  for (const Unit &u : kUnits) {
    if (u.Tenths <= value) {
      unit = &u;
      break;
    }
  }
  double n = static_cast<double>(value) / unit->Tenths;
  bool whole = n == std::floor(n);
  line.Printf(whole ? " (%.0f %s%s)" : " (%.1f %s%s)", n, unit->Name, n == 1.0 ? "" : "s");
}

namespace {

// Whether all characters are decimal digits.
bool AllDigits(const char *text, int count) {
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The decimal value of a run of digits.
int Number(const char *text, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

// Gregorian leap years.
bool LeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days in a month of a year.
int MonthLength(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[(month - 1) % 12];
}

}  // namespace

// Shifts hours and minutes by the time zone, carrying into the date.
void AdjustPutDateTime(char *date8, char *time8, int minutes) {
  if (!AllDigits(time8, 8)) return;
  int hours = Number(time8, 2);
  int mins = Number(time8 + 2, 2) + minutes;
  while (mins >= 60) {
    mins -= 60;
    ++hours;
  }
  while (mins < 0) {
    mins += 60;
    --hours;
  }
  int dayCarry = 0;
  while (hours >= 24) {
    hours -= 24;
    ++dayCarry;
  }
  while (hours < 0) {
    hours += 24;
    --dayCarry;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%2.2d%2.2d", hours, mins);
  std::memcpy(time8, buffer, 4);
  if (date8 == nullptr || !AllDigits(date8, 8) || dayCarry == 0) return;
  int year = Number(date8, 4);
  int month = Number(date8 + 4, 2);
  int day = Number(date8 + 6, 2);
  if (month < 1 || month > 12) return;
  day += dayCarry;
  while (day > MonthLength(year, month)) {
    day -= MonthLength(year, month);
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  while (day < 1) {
    if (--month < 1) {
      month = 12;
      --year;
    }
    day += MonthLength(year, month);
  }
  if (year < 0 || year > 9999) return;
  std::snprintf(buffer, sizeof buffer, "%4.4d%2.2d%2.2d", year, month, day);
  std::memcpy(date8, buffer, 8);
}


// The override note after a CCSID or Encoding value.
void ShowOverride(const MessageContext &message, const DisplayContext &, const FieldRow &row, std::int64_t value,
                  LineBuilder &line, int labelWidth) {
  auto pad = [&] {
    if (line.Length() < labelWidth + 25) {
      line.PadTo(labelWidth + 25);
    } else {
      line.Char(u' ');
    }
  };
  if ((row.Flags & (kRowCcsid | kRowLocalCcsid)) && message.OverrideCcsid != 0 && message.OverrideCcsid != value) {
    pad();
    line.Printf(" Override(%d)", message.OverrideCcsid);
  } else if ((row.Flags & kRowEncoding) && message.OverrideEncoding != 0 && message.OverrideEncoding != value) {
    pad();
    line.Printf(" Override(0x'%X')", static_cast<unsigned>(message.OverrideEncoding));
  }
}

namespace {

// Writes the field's line as built.
void WriteLine(FieldView &view) { view.Writer(view.User, &view.Context, view.Line.Data(), view.Line.Length()); }

// The value-table name of an integer value.
void AppendName(FieldView &view, std::int64_t value) {
  char16_t name[kItemMax + 1];
  int n = AppendValueName(view.Field, value, name);
  view.Line.Wide(name, n);
}

// Decodes field bytes into the line, at most `limit` characters.
void AppendDecoded(LineBuilder &line, const unsigned char *bytes, int length, int ccsid, int limit) {
  if (const char16_t *table = SingleByteChars(ccsid); table != nullptr) {
    int count = length < limit ? length : limit;
    if (count > line.Room()) count = line.Room();
    if (count <= 0) return;
    char16_t *out = line.Claim(count);
    for (int i = 0; i < count; ++i) out[i] = table[bytes[i]];
    return;
  }
  const unsigned char *pos = bytes;
  const unsigned char *end = bytes + length;
  int n = 0;
  while (pos < end && n < limit) {
    char16_t c;
    bool ok = true;
    const unsigned char *next = DecodeOne(pos, end, ccsid, kDecodeQuiet, c, ok);
    if (!ok || next <= pos) break;
    line.Char(c);
    ++n;
    pos = next;
  }
}

// The date and time fields share 16 characters: the date's 8 and the time's 8.
void DisplayDateTime(FieldView &view) {
  const unsigned char *date = view.Field.Kind == kDate ? view.Bytes : view.Bytes - 8;
  const unsigned char *time = date + 8;
  const DisplayContext &c = view.Context;
  bool haveDate = date >= c.BufferStart && c.BufferEnd - date >= 8;
  bool haveTime = time >= c.BufferStart && c.BufferEnd - time >= 8;
  char dateText[8];
  char timeText[8];
  auto decode = [&](const unsigned char *b, char *out) {
    for (int i = 0; i < 8; ++i) {
      unsigned char x = ByteTo850(view.Frame.Ccsid, b[i]);
      out[i] = static_cast<char>(x);
    }
  };
  if (haveDate) decode(date, dateText);
  if (haveTime) decode(time, timeText);
  if ((c.FlagsA & kATimeZone) && haveTime) {
    AdjustPutDateTime(haveDate ? dateText : nullptr, timeText, c.TimeZoneMinutes);
  }
  view.Line.Char(u'\'');
  if (view.Field.Kind == kDate) {
    if (haveDate && (c.FlagsA & kATimeZone) && haveTime) {
      view.Line.Ascii(std::string_view(dateText, 8));
    } else {
      AppendDecoded(view.Line, view.Bytes, view.Size < 8 ? view.Size : 8, view.Frame.Ccsid, 8);
    }
  } else {
    if ((c.FlagsA & kATimeZone) && haveTime) {
      view.Line.Ascii(std::string_view(timeText, 8));
    } else {
      AppendDecoded(view.Line, view.Bytes, view.Size < 8 ? view.Size : 8, view.Frame.Ccsid, 8);
    }
  }
  view.Line.Char(u'\'');
  WriteLine(view);
}

// Seconds since the Unix epoch as a UTC or local time.
void DisplayEpochTime(FieldView &view) {
  std::int64_t seconds = view.Field.Kind == kTime32
                             ? static_cast<std::int64_t>(static_cast<std::int32_t>(
                                   ReadFieldInteger(view.Field, view.Bytes, view.Frame.Encoding, 0)))
                             : static_cast<std::int64_t>(ReadFieldInteger64(view.Bytes, view.Frame.Encoding));
  bool utc = (view.Field.Precision & 1) != 0;
  bool monthFirst = (view.Field.Precision & 2) != 0;
  std::tm parts{};
  std::time_t t = static_cast<std::time_t>(seconds);
  bool ok = utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
  if (ok && parts.tm_year + 1900 <= 9999 && parts.tm_year + 1900 >= 0) {
    view.Line.Printf("%2.2d:%2.2d:%2.2d %2.2d/%2.2d/%4.4d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                     monthFirst ? parts.tm_mon + 1 : parts.tm_mday, monthFirst ? parts.tm_mday : parts.tm_mon + 1,
                     parts.tm_year + 1900);
  } else {
    view.Line.Ascii("00:00:00 00/00/0000");
  }
  view.Line.Ascii(utc ? " (UTC)" : " (Local)");
  WriteLine(view);
}

// A float value with its table name.
void DisplayFloat(FieldView &view) {
  double value = ReadFieldFloat(view.Field, view.Bytes, view.Frame.Encoding);
  char text[72];
  int n = FormatFloat(value, text, view.Field.Precision);
  int start = view.Line.Length();
  view.Line.Ascii(std::string_view(text, n));
  char16_t name[kItemMax + 1];
  int m = AppendFloatName(view.Field, view.Line.Data() + start, n, name);
  view.Line.Wide(name, m);
  WriteLine(view);
}

// The date text of a field with a date layout, at the label width + 25.
void AppendDateText(FieldView &view) {
  // Reused, so that a date costs no allocation per line.
  thread_local std::string text;
  text.clear();
  DateDataInfo info{view.Frame.Ccsid, view.Frame.Ebcdic != 0, HasCodePage(view.Frame.Ccsid)};
  FormatDateLayout(view.Field, view.Bytes, view.Size, info, false, text);
  if (text.empty()) return;
  if (view.Line.Length() < view.Column + 25) view.Line.PadTo(view.Column + 25); else view.Line.Char(u' ');
  view.Line.Ascii(text);
}

// A packed, over-punched or digit-string value: its decimal text with the
// enumeration's name and the date layout. Bytes that hold no number of the
// field are shown in hexadecimal with a warning line, never as a number.
void DisplayDecimal(FieldView &view) {
  const FieldDef &f = view.Field;
  if (view.Size < f.Length) {
    ByteFieldDisplay(view, view.Bytes, view.Size);
    return;
  }
  DecimalText text = FormatDecimalField(f, view.Bytes, view.Frame.Ebcdic != 0);
  if (!text.Valid) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < f.Length && i < kItemMax / 2; ++i) {
      view.Line.Char(static_cast<char16_t>(kHex[view.Bytes[i] >> 4]));
      view.Line.Char(static_cast<char16_t>(kHex[view.Bytes[i] & 15]));
    }
    WriteLine(view);
    LineBuilder warning;
    const char *kind = f.Kind == kOverpunched ? "Over-punched " : f.Kind == kDigits ? "Digits " : "Packed ";
    warning.Ascii("** Invalid ");
    warning.Ascii(kind);
    warning.Ascii("field '");
    warning.Text850(f.Label);
    warning.Ascii("' **");
    view.Writer(view.User, &view.Context, warning.Data(), warning.Length());
    return;
  }
  int start = view.Line.Length();
  view.Line.Ascii(std::string_view(text.Text, static_cast<std::size_t>(text.Length)));
  char16_t name[kItemMax + 1];
  int n = AppendFloatName(f, view.Line.Data() + start, text.Length, name);
  view.Line.Wide(name, n);
  if (f.DateLayout != nullptr) AppendDateText(view);
  WriteLine(view);
}

// Characters in quotes with their string-table name.
void DisplayQuotedText(FieldView &view) {
  view.Line.Char(u'\'');
  AppendDecoded(view.Line, view.Bytes, view.Size, view.Frame.Ccsid, kItemMax);
  view.Line.Char(u'\'');
  if (view.Field.Kind != kCountedChars) {
    char16_t name[kItemMax + 1];
    int n = AppendStringName(view.Frame.Ccsid, view.Field, view.Bytes, view.Size, name);
    view.Line.Wide(name, n);
  }
  if (view.Field.DateLayout != nullptr) AppendDateText(view);
  WriteLine(view);
}

// A flag word in hexadecimal, then its flag lines.
void DisplayFlags(FieldView &view, int width) {
  std::uint32_t value = ReadFieldInteger(view.Field, view.Bytes, view.Frame.Encoding, view.Frame.Ebcdic);
  view.Line.Hex(value, 2 * width);
  WriteLine(view);
  WriteFlagLines(view.Writer, view.User, view.Context, view.Field, value, width, view.Column);
}

// The hex block (kHexBlock): lines of FormatHexLine replace the label line.
void DisplayHexBlock(FieldView &view) {
  ComputeHexLayout(view.Context);
  int perLine = view.Context.Hex.BytesPerLine;
  int options = (view.Context.FlagsA & kAGroupedHex) ? kHexGrouped : 0;
  for (int at = 0; at < view.Size; at += perLine) {
    LineBuilder line;
    if (view.Context.Offsets()) AppendOffsetPrefix(line, view.Context, view.Bytes + at - view.Frame.Origin);
    int count = view.Size - at < perLine ? view.Size - at : perLine;
    FormatHexLine(view.Bytes + at, view.Bytes + view.Size, count, perLine, line, view.Context.Hex.Gap,
                  view.Frame.Ccsid, options);
    view.Writer(view.User, &view.Context, line.Data(), line.Length());
  }
}

}  // namespace

namespace {

// The integer kinds shown as a number, optionally its hexadecimal form, and
// the name of the value in the field's table.
struct IntegerKindRow {
  std::uint16_t Kind;
  std::uint8_t Bytes;  // 1, 2, 4 or 8
  bool Signed;         // read sign-extended, shown with a sign
  bool Hex;            // " [0x'...']" of the stored bits after the number
  bool Named;          // the value table's name after that
};

constexpr IntegerKindRow kIntegerKinds[] = {
    {kInt32Plain, 4, true, false, true},   {kInt32BigEndian, 4, true, false, true},
    {kRecordOffset, 4, true, false, false}, {kInt16, 2, true, false, true},
    {kInt16Hex, 2, true, true, true},      {kUInt16, 2, false, false, true},
    {kUInt16Hex, 2, false, true, true},    {kInt8, 1, true, false, true},
    {kInt8Hex, 1, true, true, true},       {kUInt8, 1, false, false, true},
    {kUInt8Hex, 1, false, true, true},     {kUInt32, 4, false, false, true},
    {kUInt32Hex, 4, false, true, true},    {kPcfInteger, 4, true, true, true},
    {kInt64, 8, true, false, true},        {kInt64Hex, 8, true, true, true},
    {kUInt64, 8, false, false, true},      {kUInt64Hex, 8, false, true, true},
};

// Index + 1 of each kind's row in kIntegerKinds (0: not an integer kind), for
// the kinds below kIntegerIndexSize; looked up for every field shown.
constexpr int kIntegerIndexSize = 64;
constexpr auto kIntegerIndex = [] {
  std::array<std::uint8_t, kIntegerIndexSize> index{};
  for (std::size_t i = 0; i < std::size(kIntegerKinds); ++i) {
    if (kIntegerKinds[i].Kind < kIntegerIndexSize && index[kIntegerKinds[i].Kind] == 0) {
      index[kIntegerKinds[i].Kind] = static_cast<std::uint8_t>(i + 1);
    }
  }
  return index;
}();
static_assert([] {
  for (const IntegerKindRow &row : kIntegerKinds) {
    if (row.Kind >= kIntegerIndexSize) return false;
  }
  return true;
}(), "every integer kind has its place in the index");

const IntegerKindRow *IntegerKind(int kind) {
  if (kind < 0 || kind >= kIntegerIndexSize || kIntegerIndex[static_cast<std::size_t>(kind)] == 0) return nullptr;
  return &kIntegerKinds[kIntegerIndex[static_cast<std::size_t>(kind)] - 1];
}

// One integer kind by its row: number, hexadecimal form, name.
void DisplayInteger(FieldView &view, const IntegerKindRow &kind) {
  const WalkFrame &frame = view.Frame;
  std::uint64_t bits = kind.Bytes == 8 ? ReadFieldInteger64(view.Bytes, frame.Encoding)
                                       : ReadFieldInteger(view.Field, view.Bytes, frame.Encoding, frame.Ebcdic);
  int shift = 64 - 8 * kind.Bytes;
  if (shift > 0) bits &= ~std::uint64_t{0} >> shift;
  // The value as the kind reads it: sign-extended from its width, or not.
  std::int64_t value = kind.Signed ? static_cast<std::int64_t>(bits << shift) >> shift : static_cast<std::int64_t>(bits);
  if (kind.Signed) {
    view.Line.Decimal(value);
  } else {
    view.Line.Printf("%" PRIu64, bits);
  }
  if (kind.Hex) {
    view.Line.Ascii(" [0x'");
    view.Line.Hex(bits);
    view.Line.Ascii("']");
  }
  if (view.HasParameterId) {
    view.Line.Text850(NameParameterValue(view.ParameterId, value));
  } else if (kind.Named) {
    AppendName(view, value);
  }
  WriteLine(view);
}

// MQIACF_OPEN_OPTIONS: the options in hexadecimal and one line per option.
void DisplayOpenOptions(FieldView &view) {
  std::uint32_t value = ReadFieldInteger(view.Field, view.Bytes, view.Frame.Encoding, view.Frame.Ebcdic);
  view.Line.Printf("%8.8X", value);
  WriteLine(view);
  FieldDef options{.Label = "", .Kind = kFlags32, .Length = 4, .Values = ResolveTable(TableId::OpenOptions)};
  WriteFlagLines(view.Writer, view.User, view.Context, options, value, 4, view.Column);
}

}  // namespace

// The value text of every value kind.
bool DisplayValue(FieldView &view) {
  const FieldDef &f = view.Field;
  const WalkFrame &frame = view.Frame;
  if (f.Kind == kPcfInteger && view.HasParameterId && view.ParameterId == kOpenOptionsParameter) {
    DisplayOpenOptions(view);
    return true;
  }
  if (const IntegerKindRow *kind = IntegerKind(f.Kind)) {
    DisplayInteger(view, *kind);
    return true;
  }
  auto u32 = [&] { return ReadFieldInteger(f, view.Bytes, frame.Encoding, frame.Ebcdic); };
  switch (f.Kind) {
    case kInt32: {
      auto v = static_cast<std::int32_t>(u32());
      view.Line.Decimal(v);
      if (f.Flags & kFieldInterval) FormatInterval(view.Line, v);
      AppendName(view, v);
      ShowOverride(*view.Context.Message, view.Context, view.Row, v, view.Line, view.Column);
      WriteLine(view);
      return true;
    }
    case kFlags8: DisplayFlags(view, 1); return true;
    case kFlags16: DisplayFlags(view, 2); return true;
    case kFlags32: DisplayFlags(view, 4); return true;
    case kHex32: {
      std::uint32_t v = u32();
      view.Line.Ascii("0x'");
      view.Line.Hex(v);
      view.Line.Char(u'\'');
      AppendName(view, static_cast<std::int32_t>(v));
      ShowOverride(*view.Context.Message, view.Context, view.Row, static_cast<std::int32_t>(v), view.Line,
                   view.Column);
      WriteLine(view);
      return true;
    }
    case kFormatName: {
      view.Line.Char(u'\'');
      AppendDecoded(view.Line, view.Bytes, 8, frame.Ccsid, 8);
      view.Line.Char(u'\'');
      char16_t name[kItemMax + 1];
      int n = AppendFormatName(frame.Ccsid, f, view.Bytes, name);
      view.Line.Wide(name, n);
      const MessageContext &m = *view.Context.Message;
      if (m.OverrideFormat[0] != 0) {
        char shown[8];
        for (int i = 0; i < 8; ++i) shown[i] = static_cast<char>(ByteTo850(frame.Ccsid, view.Bytes[i]));
        if (std::memcmp(shown, m.OverrideFormat, 8) != 0) {
          if (view.Line.Length() < view.Column + 25) view.Line.PadTo(view.Column + 25); else view.Line.Char(u' ');
          view.Line.Ascii(" Override('");
          view.Line.Ascii(std::string_view(m.OverrideFormat, 8));
          view.Line.Ascii("')");
        }
      }
      WriteLine(view);
      return true;
    }
    case kDate: case kTime: DisplayDateTime(view); return true;
    case kFloat32: case kFloat64: DisplayFloat(view); return true;
    case kTime32: case kTime64: DisplayEpochTime(view); return true;
    case kChars: case kCountedChars: case kZeroCutChars:
      if (f.Values != nullptr || f.DateLayout != nullptr) {
        DisplayQuotedText(view);
      } else {
        CharFieldDisplay(view, view.Size, view.Bytes);
      }
      return true;
    case kCharCoded: CharFieldDisplay(view, view.Size, view.Bytes); return true;
    case kHexBytes: case kIdentifier: case kCountedBytes:
      ByteFieldDisplay(view, view.Bytes, view.Size);
      return true;
    case kPacked: case kPackedUnsigned: case kOverpunched: case kDigits: DisplayDecimal(view); return true;
    case kHexBlock: DisplayHexBlock(view); return true;
    default:
      return false;
  }
}

// Quoted text lines, cut at the width and at line breaks.
void CharFieldDisplay(FieldView &view, int length, const unsigned char *bytes) {
  int options = (view.Context.FlagsB & kBEntities) ? kDecodeEntities : 0;
  // The characters are kept apart from the widened buffers, which nested
  // calls reuse: most fields fit the buffer on the stack, and a single-byte
  // set without entities decodes straight into it.
  char16_t local[512];
  std::u16string heap;
  const char16_t *chars = local;
  int count = 0;
  const char16_t *table = options == 0 && length > 0 ? SingleByteChars(view.Frame.Ccsid) : nullptr;
  if (table != nullptr && length <= static_cast<int>(std::size(local))) {
    for (int i = 0; i < length; ++i) local[i] = table[bytes[i]];
    count = length;
  } else {
    WidenedText text = WidenText(view.Frame.Ccsid, options, bytes, length);
    count = text.Count;
    if (count <= static_cast<int>(std::size(local))) {
      if (count > 0) std::memcpy(local, text.Chars, static_cast<std::size_t>(count) * sizeof(char16_t));
    } else {
      heap.assign(text.Chars, static_cast<std::size_t>(count));
      chars = heap.data();
    }
  }
  if (count == 0) return;
  long perLine = static_cast<long>(view.Context.Width) - view.Column - 2;
  long room = kDisplayLineCapacity - view.Column - 2 - kItemMax - 4;
  if (perLine > room) perLine = room;
  if (perLine < 1) perLine = 1;
  int at = 0;
  bool first = true;
  while (at < count) {
    int take = static_cast<int>(count - at < perLine ? count - at : perLine);
    int found = static_cast<int>(wide_scan::FindLineBreak(chars + at, static_cast<std::size_t>(take)));
    bool broke = found < take;
    take = found;
    if (!first) {
      view.Line.Truncate(0);
      view.Line.Blanks(view.Column);
    }
    view.Line.PadTo(view.Column);
    view.Line.Char(u'\'');
    view.Line.Wide(chars + at, take);
    view.Line.Char(u'\'');
    if (view.Field.Kind == kCharCoded) {
      // The tables hold character codes, so an EBCDIC 'C' is named as 'C'.
      unsigned code = chars[0];
      char16_t name[kItemMax + 1];
      int n = AppendValueName(view.Field, code, name);
      view.Line.Wide(name, n);
    }
    WriteLine(view);
    first = false;
    at += take;
    if (broke) {
      bool crlf = chars[at] == u'\r' && at + 1 < count && chars[at + 1] == u'\n';
      at += crlf ? 2 : 1;
    }
  }
}

namespace {

// The character a byte stands for on the character lines under hex digits.
char16_t ByteChar(unsigned char b) { return b < 0x20 || b == 0x7F ? u'.' : static_cast<char16_t>(b); }

}  // namespace

// Short byte fields in hex on the label line, long ones as a block.
void ByteFieldDisplay(FieldView &view, const unsigned char *bytes, int length) {
  long available = static_cast<long>(view.Context.Width) - (view.Context.Offsets() ? 10 : 0) - view.Column;
  if (length >= available / 2) {
    ByteBlockDisplay(view.Context, view.Frame.Origin, view.Field.Kind, view.Writer, view.User, view.Line,
                     view.Column, bytes, length);
    return;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  view.Line.PadTo(view.Column);
  for (int i = 0; i < length; ++i) {
    view.Line.Char(static_cast<char16_t>(kDigits[bytes[i] >> 4]));
    view.Line.Char(static_cast<char16_t>(kDigits[bytes[i] & 15]));
  }
  WriteLine(view);
  if (view.Field.Kind == kIdentifier || (view.Context.FlagsA & kAHexAsChars)) {
    LineBuilder chars;
    chars.Blanks(view.Column);
    for (int i = 0; i < length; ++i) {
      chars.Char(ByteChar(bytes[i]));
      chars.Char(u' ');
    }
    view.Writer(view.User, &view.Context, chars.Data(), chars.Length());
  }
}

// Hex lines with a character column, or with character lines under them.
void ByteBlockDisplay(DisplayContext &context, const unsigned char *origin, int kind, LineWriterFn writer,
                      void *user, LineBuilder &line, int column, const unsigned char *bytes, int length) {
  if (length <= 0) return;
  bool offsets = context.Offsets();
  bool charLines = kind == kIdentifier || (context.FlagsA & kAHexAsChars);
  long g = static_cast<long>(context.Width) - column - (offsets ? 10 : 0);
  long cap = kDisplayLineCapacity - column - 12;
  if (g > cap) g = cap;
  long h = charLines ? g / 9 : (g - 2) / 13;
  if (h < 1) h = 1;
  int perLine = static_cast<int>(4 * h);
  int hexWidth = static_cast<int>(9 * h - 1);
  static const char kDigits[] = "0123456789ABCDEF";
  for (int at = 0; at < length; at += perLine) {
    if (at > 0) {
      line.Truncate(0);
      line.Blanks(column);
    }
    line.PadTo(column);
    if (offsets) AppendOffsetPrefix(line, context, bytes + at - origin);
    int count = length - at < perLine ? length - at : perLine;
    int hexStart = line.Length();
    for (int i = 0; i < count; ++i) {
      const unsigned char b = bytes[at + i];
      line.Char(static_cast<char16_t>(kDigits[b >> 4]));
      line.Char(static_cast<char16_t>(kDigits[b & 15]));
      if (i % 4 == 3 && i != count - 1) line.Char(u' ');
    }
    if (!charLines) {
      line.PadTo(hexStart + hexWidth);
      line.Ascii("| ");
      for (int i = 0; i < count; ++i) {
        unsigned char b = bytes[at + i];
        line.Char(b >= 0x20 && b < 0x7F ? static_cast<char16_t>(b) : u'.');
      }
    }
    writer(user, &context, line.Data(), line.Length());
    if (charLines) {
      LineBuilder chars;
      chars.Blanks(column + (offsets ? 10 : 0));
      for (int i = 0; i < count; ++i) {
        chars.Char(ByteChar(bytes[at + i]));
        chars.Char(u' ');
        if (i % 4 == 3) chars.Char(u' ');
      }
      writer(user, &context, chars.Data(), chars.Length());
    }
  }
}
