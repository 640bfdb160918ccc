// Packed decimal, over-punched (zoned) and digit-string numbers of user
// fields: their bytes as display text, the check of that text, and their
// values for counts, lengths and conditions.
#pragma once

#include <cstdint>

#include "display/struct_model.h"

// Most digits (integer and fraction together) a decimal field may have, so
// that its text (sign, digits, point) always fits kDecimalTextSize.
inline constexpr int kMaxDecimalDigits = 97;
inline constexpr int kDecimalTextSize = 104;

// The text of a packed (kPacked) or unsigned packed (kPackedUnsigned) field of
// Length bytes at `data`: sign, digits, decimal point. A nibble above 9 in
// a digit place is written as the character 48 + nibble (":" to "?"),
// which CheckDecimalText refuses. Returns the length; `out` holds
// kDecimalTextSize bytes.
int FormatPackedText(const FieldDef &field, const unsigned char *data, char *out);

// True when the sign nibble (the last one) of a packed field is one of A to
// F; a digit there means the bytes are no packed number.
bool PackedSignValid(const FieldDef &field, const unsigned char *data);

// The text of an over-punched field (kOverpunched) of Length bytes; `valid` is
// false when the sign byte is no over-punch character or another byte is
// no digit.
int FormatOverpunchText(const FieldDef &field, const unsigned char *data, bool ebcdic, char *out,
                        bool &valid);

// The text of a digit string (kDigits) of Length bytes: the digits and one
// sign position. `valid` as CheckDecimalText, and false also for a sign
// position that holds anything but "+", "-", a blank or a zero byte.
int FormatDigitsText(const FieldDef &field, const unsigned char *data, bool ebcdic, char *out,
                     bool &valid);

// True when the text reads as a number of the field: an optional sign ("-"
// except for upacked, "+" only for opunch and digits), 1 to N integer
// digits (a single "0" when N is 0), then, only when M > 0, optionally "."
// and at most M digits.
bool CheckDecimalText(const FieldDef &field, const char *text, int length);

// Over-punch characters: "{" and A to I are 0 to 9 positive, "}" and J to R
// 0 to 9 negative. Returns the digit character, or `c` itself with
// `overpunch` false.
char DecodeOverpunch(char c, bool &negative, bool &overpunch);

// The text of any of the four decimal kinds with its validity (packed:
// CheckDecimalText and a valid sign nibble).
struct DecimalText {
  char Text[kDecimalTextSize];
  int Length = 0;
  bool Valid = false;
};
DecimalText FormatDecimalField(const FieldDef &field, const unsigned char *data, bool ebcdic);

// The field's value as an integer: packed kinds their N integer digits
// without sign; over-punched and digit strings their text read as a signed
// number up to the decimal point. `valid` false (value 0) when the bytes do
// not hold a number of the field.
std::int64_t DecimalFieldValue(const FieldDef &field, const unsigned char *data, bool ebcdic, bool &valid);

// True for the four decimal kinds.
inline bool IsDecimalKind(int kind) {
  return kind == kPacked || kind == kPackedUnsigned || kind == kOverpunched || kind == kDigits;
}
