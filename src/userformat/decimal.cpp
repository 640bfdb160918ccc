// Decimal conversions of user fields.
#include "userformat/decimal.h"

#include <cstring>

#include "convert/ebcdic.h"
#include "userformat/user_format.h"

namespace {

// Converts decimal fields to text and from that text to integers. FormatDecimalField picks the
// builder for the field's kind; each builder finds the sign, brings the digits into ASCII and lets
// WriteDigits place the decimal point. Bad digits are copied into the text and refused by a later
// check, so a caller must look at the validity as well as the length. DecimalFieldValue works from
// the finished text, so shown text and computed value follow the same rules.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The point is not stored in the data: the first Precision digits are the integer part, the rest
// the fraction.
int DigitCount(const FieldDef &field) { return field.Precision + field.DecimalPlaces; }

// The nibble at `index` (0 = high nibble of the first byte).
int Nibble(const unsigned char *data, int index) {
  unsigned char b = data[index / 2];
  return (index & 1) ? (b & 0x0F) : (b >> 4);
}

// The field's bytes as ASCII characters.
void CopyAscii(const unsigned char *data, int length, bool ebcdic, char *out) {
  for (int i = 0; i < length; ++i) {
    out[i] = static_cast<char>(ebcdic ? EbcdicToAscii[data[i]] : data[i]);
  }
}

// Writes the integer digits (leading zeros dropped unless `lead`, the last
// always kept) and, when there are places, "." and the fraction digits.
int WriteDigits(const char *digits, int integers, int places, bool lead, char *out) {
  // With 3 integer digits and 2 places, "00123" gives "1.23" and "00005" gives "0.05". No
  // terminating zero is written; callers go by the returned length.
  int n = 0;
  int first = 0;
  if (!lead) {
    while (first < integers - 1 && digits[first] == '0') ++first;
  }
  // A field with no integer digits still gets a zero before the point, so "45" with 2 places gives
  // "0.45".
  if (integers == 0) out[n++] = '0';
  for (int i = first; i < integers; ++i) out[n++] = digits[i];
  if (places > 0) {
    out[n++] = '.';
    for (int i = 0; i < places; ++i) out[n++] = digits[integers + i];
  }
  return n;
}

}  // namespace

int FormatPackedText(const FieldDef &field, const unsigned char *data, char *out) {
  int digits = DigitCount(field);
  // The limit must be tested before the digits are copied, as the local buffer holds just
  // kMaxDecimalDigits characters.
  if (digits <= 0 || digits > kMaxDecimalDigits) return 0;
  int length = field.Length;
  int n = 0;
  // B and D are the negative signs; F is the sign of unsigned data and
  // counts as positive like A, C and E.
  int sign = Nibble(data, 2 * length - 1);
  // The bytes 12 34 5D with 3 integer digits and 2 places give "-123.45". An unsigned packed field
  // never gets a minus sign.
  if (field.Kind == kPacked && (sign == 0xB || sign == 0xD)) out[n++] = '-';
  // Digits are right-aligned before the sign nibble; an even digit count
  // leaves a filler nibble first.
  int firstNibble = 2 * length - 1 - digits;
  // The field is too short for its digits. Returning 0 also discards a minus sign already put into
  // `out`.
  if (firstNibble < 0) return 0;
  char text[kMaxDecimalDigits];
  for (int i = 0; i < digits; ++i) text[i] = static_cast<char>('0' + Nibble(data, firstNibble + i));
  n += WriteDigits(text, field.Precision, field.DecimalPlaces, (field.Flags & kFieldLeadZeros) != 0, out + n);
  return n;
}

bool PackedSignValid(const FieldDef &field, const unsigned char *data) {
  // The length is tested first, since a length of 0 would give a nibble index of -1.
  return field.Length > 0 && Nibble(data, 2 * field.Length - 1) >= 0xA;
}

char DecodeOverpunch(char c, bool &negative, bool &overpunch) {
  overpunch = true;
  negative = false;
  if (c == '{') return '0';
  if (c >= 'A' && c <= 'I') return static_cast<char>('1' + (c - 'A'));
  // Assumes the negative set for the next two tests and is taken back below when neither matches.
  // "C" gives "3" positive, "L" gives "3" negative.
  negative = true;
  if (c == '}') return '0';
  if (c >= 'J' && c <= 'R') return static_cast<char>('1' + (c - 'J'));
  negative = false;
  overpunch = false;
  return c;
}

int FormatOverpunchText(const FieldDef &field, const unsigned char *data, bool ebcdic, char *out,
                        bool &valid) {
  int length = DigitCount(field);
  valid = false;
  if (length <= 0 || length > kMaxDecimalDigits) return 0;
  char bytes[kMaxDecimalDigits];
  CopyAscii(data, length, ebcdic, bytes);
  // The sign shares a byte with a digit, the first or the last one, so no extra byte is read for
  // it.
  int signAt = (field.Flags & kFieldSignLeft) ? 0 : length - 1;
  bool negative = false;
  bool overpunch = false;
  // Decoding in place leaves a plain digit string: "12L" becomes "123" with `negative` set and is
  // shown as "-123".
  bytes[signAt] = DecodeOverpunch(bytes[signAt], negative, overpunch);
  int n = 0;
  if (negative) out[n++] = '-';
  else if (field.Flags & kFieldPlus) out[n++] = '+';
  int written = WriteDigits(bytes, field.Precision, field.DecimalPlaces, (field.Flags & kFieldLeadZeros) != 0,
                            out + n);
  // A plain digit in the sign place makes the field invalid although its text is still returned.
  // The loop starts behind the written sign, so only digits and the point are checked.
  valid = overpunch;
  for (int i = n; i < n + written; ++i) {
    if (!IsDigit(out[i]) && out[i] != '.') valid = false;
  }
  return n + written;
}

int FormatDigitsText(const FieldDef &field, const unsigned char *data, bool ebcdic, char *out,
                     bool &valid) {
  int digits = DigitCount(field);
  valid = false;
  if (digits <= 0 || digits > kMaxDecimalDigits) return 0;
  char bytes[kMaxDecimalDigits + 1];
  // One byte more than the digits is read, for the sign position. The data must therefore hold
  // digits + 1 bytes.
  CopyAscii(data, digits + 1, ebcdic, bytes);
  bool signOk = true;
  int n = 0;
  const char *from = bytes;
  if (field.Flags & kFieldSignLeft) {
    // With a sign in front, the digits start at the second byte. Without one they start at the
    // first, and the last byte copied is not used.
    if (bytes[0] == '-' || bytes[0] == '+') {
      if (bytes[0] == '-') out[n++] = '-';
      else if (field.Flags & kFieldPlus) out[n++] = '+';
      from = bytes + 1;
    }
  } else {
    char sign = bytes[digits];
    if (sign == '-') out[n++] = '-';
    else if (field.Flags & kFieldPlus) out[n++] = '+';
    // With 3 digits, "123-" gives "-123", and "123 " is valid too; "123X" yields text but is
    // marked invalid.
    signOk = sign == '-' || sign == '+' || sign == ' ' || sign == '\0';
  }
  n += WriteDigits(from, field.Precision, field.DecimalPlaces, (field.Flags & kFieldLeadZeros) != 0, out + n);
  valid = signOk && CheckDecimalText(field, out, n);
  return n;
}

bool CheckDecimalText(const FieldDef &field, const char *text, int length) {
  if (length <= 0) return false;
  int i = 0;
  if (text[0] == '-' && field.Kind != kPackedUnsigned) ++i;
  else if (text[0] == '+' && (field.Kind == kOverpunched || field.Kind == kDigits)) ++i;
  int integers = 0;
  while (i < length && IsDigit(text[i])) { ++i; ++integers; }
  if (integers == 0) return false;
  // WriteDigits puts a "0" before the point when Precision is 0, so that single zero is allowed
  // beyond the digit limit: "0.45" passes, "1.45" does not.
  if (integers > field.Precision && !(field.Precision == 0 && integers == 1 && text[i - 1] == '0')) return false;
  if (i == length) return true;
  if (field.DecimalPlaces <= 0 || text[i] != '.') return false;
  ++i;
  int places = 0;
  while (i < length && IsDigit(text[i])) { ++i; ++places; }
  // A point with nothing behind it passes, while further characters after the fraction or too many
  // places fail.
  return i == length && places <= field.DecimalPlaces;
}

DecimalText FormatDecimalField(const FieldDef &field, const unsigned char *data, bool ebcdic) {
  DecimalText result;
  switch (field.Kind) {
    case kPacked:
    case kPackedUnsigned:
      result.Length = FormatPackedText(field, data, result.Text);
      result.Valid = PackedSignValid(field, data) && CheckDecimalText(field, result.Text, result.Length);
      break;
    case kOverpunched:
      result.Length = FormatOverpunchText(field, data, ebcdic, result.Text, result.Valid);
      break;
    case kDigits:
      result.Length = FormatDigitsText(field, data, ebcdic, result.Text, result.Valid);
      break;
    default:
      // Other kinds keep length 0 and stay invalid; Text is not set then, so it must not be read.
      break;
  }
  return result;
}

std::int64_t DecimalFieldValue(const FieldDef &field, const unsigned char *data, bool ebcdic, bool &valid) {
  DecimalText text = FormatDecimalField(field, data, ebcdic);
  valid = text.Valid;
  if (!valid) return 0;
  bool negative = false;
  std::int64_t value = 0;
  // Stopping at the point cuts the fraction off without rounding: an over-punched "-12.75" gives
  // -12, a packed one 12.
  for (int i = 0; i < text.Length && text.Text[i] != '.'; ++i) {
    char c = text.Text[i];
    if (c == '-') negative = true;
    if (IsDigit(c)) {
      // Beyond 18 digits the value no longer fits; counts never get there.
      if (value > (INT64_MAX - 9) / 10) { valid = false; return 0; }
      value = value * 10 + (c - '0');
    }
  }
  // Packed values count without their sign.
  if (field.Kind == kPacked || field.Kind == kPackedUnsigned) return value;
  return negative ? -value : value;
}
