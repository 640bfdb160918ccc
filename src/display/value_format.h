// Value formatting: how the bytes of one field are read and how its value is
// written after the label column, for every value kind of the walker.
#pragma once

#include <cstdint>

#include "display/display_context.h"
#include "display/line_model.h"
#include "convert/ebcdic.h"
#include "display/struct_model.h"

// Bytes ReadFieldInteger takes for the kind (0 when it reads none).
int IntegerReadSize(int kind);

// The field's integer in the byte order of `encoding` (integer part 2 is
// little-endian, anything else big-endian); the low 32 bits for 8-byte kinds.
std::uint32_t ReadFieldInteger(const FieldDef &field, const unsigned char *bytes, int encoding, int ebcdic);
// The whole 8-byte value of the 64-bit kinds.
std::uint64_t ReadFieldInteger64(const unsigned char *bytes, int encoding);

// A 4- or 8-byte float in the float part of `encoding` (0x100 IEEE big-endian,
// 0x300 S/390 hexadecimal, else IEEE little-endian).
double ReadFieldFloat(const FieldDef &field, const unsigned char *bytes, int encoding);
// S/390 hexadecimal floating point, big-endian bytes, to the nearest IEEE value.
double S390ToDouble(const unsigned char *bytes, int length);

// "%.*e" / "%.*g" with the rounding-noise clean-up. Returns the characters
// written into `out` (at least 64 bytes).
int FormatFloat(double value, char *out, int precision);

// " (Never)", nothing, or " (1.5 Hours)" for tenths of a second.
void FormatInterval(LineBuilder &line, int value);

// Shifts an 8-character date (YYYYMMDD) and time (HHMMSSTH) by `minutes`.
// Does nothing unless all the characters are digits.
void AdjustPutDateTime(char *date8, char *time8, int minutes);


// Everything a value display needs about the field being shown.
struct FieldView {
  DisplayContext &Context;
  WalkFrame &Frame;
  const StructDef &Struct;
  const FieldRow &Row;
  const FieldDef &Field;
  const unsigned char *Bytes;  // first byte of the field
  int Size;                    // bytes of the field (never beyond the data)
  LineWriterFn Writer;
  void *User;
  LineBuilder &Line;           // holds the label column already
  int Column;                  // value column
  bool HasParameterId = false; // a PCF value named through its structure's parameter identifier
  std::int32_t ParameterId = 0;
};

// The PCF parameter whose values are shown as MQOO_ flag lines.
inline constexpr std::int32_t kOpenOptionsParameter = 1022;  // MQIACF_OPEN_OPTIONS

// Shows a value kind: appends the value text and writes the line(s).
// Returns false for a kind that is not a value kind.
bool DisplayValue(FieldView &view);

// Character field display: quoted text, cut at line breaks and the width.
void CharFieldDisplay(FieldView &view, int length, const unsigned char *bytes);
// Byte field display: hex on the label line, or a hex block when long.
void ByteFieldDisplay(FieldView &view, const unsigned char *bytes, int length);
// Hex block display with a character column; also used for remaining bytes.
void ByteBlockDisplay(DisplayContext &context, const unsigned char *origin, int kind, LineWriterFn writer,
                      void *user, LineBuilder &line, int column, const unsigned char *bytes, int length);

// " Override(...)" after a CCSID, Encoding or Format value.
void ShowOverride(const MessageContext &message, const DisplayContext &context, const FieldRow &row,
                  std::int64_t value, LineBuilder &line, int labelWidth);

