// Date layouts of user fields.
#include "userformat/date_layout.h"

#include <cstring>

#include "convert/ebcdic.h"
#include "display/display_convert.h"

namespace {

// Turns a field's digits into readable date and time text by laying a layout string over the data,
// position for position. FormatDateLayout picks the layout, ReadParts collects the numbers through
// DatePositions into a DateParts, and WriteParts checks and writes them, time before date. Reading
// must finish first, because the day of the year and the all-zero test need several parts at once.
// ValidDateLayout and ReadParts both split a layout with TokenAt, so they agree on what a token
// is.
enum DatePart { kYear4, kYear2, kYearQuoted, kMonth, kDay, kHour, kMinute, kSecond, kHundredths, kDayOfYear };

struct LayoutToken {
  const char *Text;
  int Length;
  DatePart Part;
};

// First match wins at each position, so the longer year token comes first.
constexpr LayoutToken kTokens[] = {
    {"YYYY", 4, kYear4}, {"YY", 2, kYear2}, {"yy", 2, kYearQuoted}, {"MM", 2, kMonth},
    {"DD", 2, kDay},     {"hh", 2, kHour},  {"mm", 2, kMinute},     {"ss", 2, kSecond},
    {"xx", 2, kHundredths}, {"JJJ", 3, kDayOfYear},
};

constexpr const char *kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Matching depends on case: "MM" is the month, "mm" the minute. In "YYYYY" the first four letters
// form one token and the lone fifth gives nullptr, which the callers treat as a bad layout.
const LayoutToken *TokenAt(std::string_view layout, std::size_t at) {
  if (at >= layout.size()) return nullptr;
  for (const LayoutToken &token : kTokens) {
    if (layout[at] == token.Text[0] && layout.substr(at).starts_with(std::string_view(token.Text, token.Length))) {
      return &token;
    }
  }
  return nullptr;
}

// 11 to 13 must be caught before the last digit decides: 11 gives "th", but 21 and 31 give "st".
const char *OrdinalSuffix(int day) {
  if (day >= 11 && day <= 13) return "th";
  switch (day % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The parts read from the data, one presence bit each.
struct DateParts {
  // Indexed by DatePart, so another part needs a larger array. Parts that were not read stay 0,
  // and the all-zero test in WriteParts relies on that.
  int Value[10] = {};
  unsigned Present = 0;
  bool Has(DatePart part) const { return (Present >> part) & 1; }
};

// The data a layout position refers to.
class DatePositions {
 public:
  // The field and the info are kept as references and the data as a pointer, so all three must
  // outlive this object.
  DatePositions(const FieldDef &field, const unsigned char *data, int length, const DateDataInfo &info)
      : Field_(field), Data_(data), Length_(length), Info_(info) {
    Packed_ = field.Kind == kPacked || field.Kind == kPackedUnsigned;
    if (Packed_) {
      // The digits end just before the sign nibble, so an even digit count leaves a filler nibble
      // in front. With 8 digits in 5 bytes, position 0 is nibble 1, position 7 is nibble 8, and
      // nibble 9 is the sign.
      int digits = field.Precision + field.DecimalPlaces;
      NibbleShift_ = digits % 2 == 0 ? 1 : 0;
    }
  }

  bool Packed() const { return Packed_; }
  bool Inside(std::size_t position) const {
    if (Packed_) return static_cast<long>(position) + NibbleShift_ < 2L * Length_;
    return static_cast<long>(position) < Length_;
  }
  // The data byte (ASCII) or the nibble at a position.
  int At(std::size_t position) const {
    if (Packed_) {
      long nibble = static_cast<long>(position) + NibbleShift_;
      unsigned char b = Data_[nibble / 2];
      return (nibble & 1) ? (b & 0x0F) : (b >> 4);
    }
    unsigned char b = Data_[position];
    return Info_.Ebcdic ? EbcdicToAscii[b] : b;
  }
  unsigned char Raw(std::size_t position) const { return Data_[position]; }

  // Adds the digit a position holds; false for a byte that is no digit.
  bool AddDigit(std::size_t position, int &value) const {
    int c = At(position);
    if (Packed_) {
      value = value * 10 + c;
      return true;
    }
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      return true;
    }
    // The sign carried by an over-punched digit is dropped here: "C" and "L" both add 3.
    if (Field_.Kind == kOverpunched) {
      if (c == '{' || c == '}') { value = value * 10; return true; }
      if (c >= 'A' && c <= 'I') { value = value * 10 + (c - 'A' + 1); return true; }
      if (c >= 'J' && c <= 'R') { value = value * 10 + (c - 'J' + 1); return true; }
    }
    // A blank or zero byte is accepted and leaves the value as it was, so " 7" reads as 7.
    return c == ' ' || c == 0;
  }

 private:
  const FieldDef &Field_;
  const unsigned char *Data_;
  int Length_;
  const DateDataInfo &Info_;
  bool Packed_ = false;
  int NibbleShift_ = 0;
};

// True when the data of the field holds nothing to show.
bool EmptyData(const FieldDef &field, const unsigned char *data, int length, bool ebcdic) {
  bool chars = field.Kind == kChars || field.Kind == kDate || field.Kind == kTime;
  bool packed = field.Kind == kPacked || field.Kind == kPackedUnsigned;
  if (!chars && !packed) return false;
  for (int i = 0; i < length; ++i) {
    unsigned char b = ebcdic && chars ? EbcdicToAscii[data[i]] : data[i];
    // In packed fields only zero bytes count as empty. A packed zero with a sign nibble, ending in
    // 0x0C for example, is not empty here; WriteParts leaves out its all-zero date instead.
    if (b == 0) continue;
    if (chars && b == ' ') continue;
    return false;
  }
  return true;
}

// Reads the parts; false when the data does not fit the layout.
bool ReadParts(std::string_view layout, const DatePositions &data, const FieldDef &field, const DateDataInfo &info,
               DateParts &parts) {
  // One index serves both layout and data: a token at layout position 4 reads the data from
  // position 4. Data beyond the end of the layout is not looked at.
  std::size_t at = 0;
  while (at < layout.size()) {
    char c = layout[at];
    if (IsLetter(c)) {
      const LayoutToken *token = TokenAt(layout, at);
      if (token == nullptr) return false;
      int value = 0;
      for (int i = 0; i < token->Length; ++i) {
        if (!data.Inside(at + i) || !data.AddDigit(at + i, value)) return false;
      }
      // When a layout has the same token twice, the later value replaces the earlier one.
      parts.Value[token->Part] = value;
      parts.Present |= 1u << token->Part;
      at += token->Length;
      continue;
    }
    // Separators are compared in character fields only, after the data byte is converted by
    // ByteTo850; "?" accepts whatever stands there. In the other kinds a separator just skips one
    // position.
    if (c != '?' && field.Kind == kChars) {
      if (!data.Inside(at)) return false;
      if (ByteTo850(info.Ccsid, data.Raw(at)) != static_cast<unsigned char>(c)) return false;
    }
    ++at;
  }
  return true;
}

// Turns the day of the year into month and day.
bool ApplyDayOfYear(DateParts &parts, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Whole months are taken off until the rest fits. Day 60 of 2024 leaves 29 after January, which
  // is 29 February; in 2023 February has 28 days, so it becomes 1 March.
  int day = parts.Value[kDayOfYear];
  int month = 0;
  while (month < 12) {
    int days = kDays[month] + (month == 1 && LeapYear(year) ? 1 : 0);
    if (day <= days) break;
    day -= days;
    ++month;
  }
  // The day lies beyond the end of the year, such as 366 in 2023. Day 0 gets through as day 0 of
  // January and is refused by the day check in WriteParts.
  if (month == 12) return false;
  parts.Value[kMonth] = month + 1;
  parts.Value[kDay] = day;
  // Marking both parts as present is what makes WriteParts print them for a JJJ layout.
  parts.Present |= (1u << kMonth) | (1u << kDay);
  return true;
}

// "%2.2d" of a value from 0 to 99.
void AppendTwoDigits(std::string &out, int value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// "%d" of a value that is not negative.
void AppendNumber(std::string &out, int value) {
  char digits[12];
  int n = 0;
  // The digits are produced last first and then copied out in reverse. The loop body runs at least
  // once, so 0 gives "0".
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 12);
  while (n > 0) out.push_back(digits[--n]);
}

// Writes the parts; false when one is out of range.
bool WriteParts(DateParts &parts, std::string &out) {
  bool dateParts = parts.Has(kYear4) || parts.Has(kYear2) || parts.Has(kYearQuoted) || parts.Has(kMonth) ||
                   parts.Has(kDay) || parts.Has(kDayOfYear);
  int year = parts.Has(kYear4) ? parts.Value[kYear4] : parts.Has(kYear2) ? parts.Value[kYear2] : parts.Value[kYearQuoted];
  // Must look at the year before the century is added: otherwise year 00 would be 2000 and an
  // all-zero date would no longer be left out. The time parts are still written in that case.
  bool showDate = dateParts && !(year == 0 && parts.Value[kMonth] == 0 && parts.Value[kDay] == 0 &&
                                 parts.Value[kDayOfYear] == 0);
  // The two-digit years are split at 50: 49 becomes 2049 and 50 becomes 1950.
  if (parts.Has(kYear2)) year += year < 50 ? 2000 : 1900;
  bool anyYear = parts.Has(kYear4) || parts.Has(kYear2) || parts.Has(kYearQuoted);
  // Without a year, 3 serves as a year that is not a leap year, so day 60 is 1 March and day 366
  // fails. The step comes before the day and month are written because it supplies both.
  if (showDate && parts.Has(kDayOfYear) && !ApplyDayOfYear(parts, anyYear ? year : 3)) return false;
  bool timeWritten = false;
  if (parts.Has(kHour)) {
    // Each part is checked just before it is written, so a failure can leave earlier parts in
    // `out`. FormatDateLayout decides what becomes of them.
    if (parts.Value[kHour] > 23) return false;
    AppendTwoDigits(out, parts.Value[kHour]);
    timeWritten = true;
  }
  if (parts.Has(kMinute)) {
    if (parts.Value[kMinute] > 59) return false;
    // A separator is written only after the part it follows, so "mmss" gives "12:34" without a
    // leading colon.
    if (parts.Has(kHour)) out.push_back(':');
    AppendTwoDigits(out, parts.Value[kMinute]);
    timeWritten = true;
  }
  if (parts.Has(kSecond)) {
    if (parts.Value[kSecond] > 59) return false;
    if (parts.Has(kMinute)) out.push_back(':');
    AppendTwoDigits(out, parts.Value[kSecond]);
    timeWritten = true;
  }
  if (parts.Has(kHundredths)) {
    if (parts.Value[kHundredths] > 99) return false;
    if (parts.Has(kSecond)) out.push_back('.');
    AppendTwoDigits(out, parts.Value[kHundredths]);
  }
  if (timeWritten) out.push_back(' ');
  if (!showDate) return true;
  if (parts.Has(kDay)) {
    int day = parts.Value[kDay];
    if (day < 1 || day > 31) return false;
    AppendNumber(out, day);
    out.append(OrdinalSuffix(day)).push_back(' ');
  }
  if (parts.Has(kMonth)) {
    int month = parts.Value[kMonth];
    if (month < 1 || month > 12) return false;
    out.append(kMonthNames[month - 1]).push_back(' ');
  }
  if (parts.Has(kYear4) || parts.Has(kYear2) || parts.Has(kYearQuoted)) {
    // Only a year read through yy alone gets the apostrophe; no century was added to it, so 24
    // appears as "'24".
    if (!parts.Has(kYear4) && !parts.Has(kYear2)) out.push_back('\'');
    AppendNumber(out, year);
    out.push_back(' ');
  }
  return true;
}

}  // namespace

// Characters other than letters are skipped, so a layout without letters passes, the empty one
// included.
bool ValidDateLayout(std::string_view layout) {
  std::size_t at = 0;
  while (at < layout.size()) {
    if (!IsLetter(layout[at])) {
      ++at;
      continue;
    }
    const LayoutToken *token = TokenAt(layout, at);
    if (token == nullptr) return false;
    at += token->Length;
  }
  return true;
}

bool FormatDateLayout(const FieldDef &field, const unsigned char *data, int length, const DateDataInfo &info,
                      bool quiet, std::string &out) {
  if (!info.HaveCharset) return true;
  if (length <= 0 || EmptyData(field, data, length, info.Ebcdic)) return true;
  std::string_view layout;
  // The date and time kinds have fixed layouts; a DateLayout set on such a field is ignored.
  if (field.Kind == kDate) layout = "YYYYMMDD";
  else if (field.Kind == kTime) layout = "hhmmssxx";
  else if (field.DateLayout != nullptr) layout = field.DateLayout;
  if (layout.empty()) return true;
  // Marks where this field's text begins, so that neither "Invalid" nor the removal of the
  // trailing blank touches what `out` held before.
  std::size_t start = out.size();
  DatePositions positions(field, data, length, info);
  DateParts parts;
  bool ok = ReadParts(layout, positions, field, info, parts) && WriteParts(parts, out);
  if (!ok) {
    // With layout "hhmm" and data 1275 the hour is written before the minute fails: the quiet form
    // keeps "12", the display form shows "Invalid".
    if (!quiet) {
      out.resize(start);
      out.append("Invalid");
    }
    return false;
  }
  if (quiet && out.size() > start && out.back() == ' ') out.pop_back();
  return true;
}
