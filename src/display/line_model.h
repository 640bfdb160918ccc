// The output line model: one shared wide-character line, the writer that
// makes a line safe for a terminal and writes it, the offset prefix, the
// cutting of long texts into lines and the hex-dump line layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

struct DisplayContext;

// Capacity of the shared DisplayLine in characters. Every producer bounds its
// line by this; a single formatted item is at most kItemMax characters.
inline constexpr int kDisplayLineCapacity = 16384;
inline constexpr int kItemMax = 99;

// The shared line under construction: the one line every LineBuilder that
// is given no buffer of its own builds in. A line is written before the
// next one is begun.
char16_t *DisplayLine();

// Writes one finished line to the display stream: line feeds split it into
// segments (unless -dc), tabs become blanks, unprintable characters ".";
// then a newline. With raw output (the context's -du) the characters are
// written unchanged. Returns 0.
using LineWriterFn = int (*)(void *user, const DisplayContext *context, char16_t *chars, int count);
int LineWriter(void *user, const DisplayContext *context, char16_t *chars, int count);

// Writes the characters to the display stream in the locale's multibyte
// encoding, without any checking.
void WriteWide(const char16_t *chars, int count);

// The stream the line writer writes to: standard output unless a test or a
// benchmark redirects it. Never null.
std::FILE *DisplayStream();
void SetDisplayStream(std::FILE *stream);

// Appends text to a line being built, never beyond the line's capacity.
class LineBuilder {
 public:
  explicit LineBuilder(char16_t *line = DisplayLine(), int capacity = kDisplayLineCapacity)
      : Line_(line), Capacity_(capacity) {}
  void Ascii(std::string_view text);               // 7-bit program text
  void Text850(std::string_view text);             // program text held in CCSID 850
  void Wide(const char16_t *chars, int count);
  void Char(char16_t c) {
    if (Length_ < Capacity_) Line_[Length_++] = c;
  }
  void Blanks(int count);
  void PadTo(int column);                          // blanks up to `column`
  void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));  // one item, at most 99 chars
  void Decimal(long long value, int width = 0);         // "%*lld": right-aligned in `width`
  void Hex(unsigned long long value, int digits = 1);   // upper-case, at least `digits` digits
  // Claims `count` characters at the end of the line for the caller to fill;
  // null when they do not fit.
  char16_t *Claim(int count) {
    if (count < 0 || count > Room()) return nullptr;
    char16_t *at = Line_ + Length_;
    Length_ += count;
    return at;
  }
  int Length() const { return Length_; }
  void Truncate(int length) { if (length < Length_) Length_ = length; }
  char16_t *Data() { return Line_; }
  int Room() const { return Capacity_ - Length_; }

 private:
  char16_t *Line_;
  int Capacity_;
  int Length_ = 0;
};

// Appends the 10-character offset prefix "+%8d " or "+%8.8X " (-dT).
void AppendOffsetPrefix(LineBuilder &line, const DisplayContext &context, long offset);

// Decodes `count` bytes of `ccsid` into the process-wide widened text, with
// the byte offset at which each character starts. Options: kDecodeEntities,
// kDecodeQuiet (display_convert.h). Returns the number of characters; conversion stops at the first
// character that cannot be decoded.
struct WidenedText {
  const char16_t *Chars = nullptr;  // the characters
  const int *Offsets = nullptr;     // byte offset of each character in the source
  int Count = 0;
};
WidenedText WidenText(int ccsid, int options, const unsigned char *bytes, int count);

// Writes a wide text as lines cut at the piece length and at CR, LF, CR LF.
// `offsets` may be null (offset prefix then shows the base offset).
int WriteDataLines(const DisplayContext &context, LineWriterFn writer, void *user, long baseOffset,
                   int indent, int minimumWidth, const char16_t *chars, const int *offsets, int count);

// Fills the context's hex layout once.
void ComputeHexLayout(DisplayContext &context);

// Layout options of FormatHexLine.
inline constexpr int kHexGrouped = 2;      // a blank after every 4 bytes
inline constexpr int kHexNoTerminate = 8;  // do not end the line

// Writes one hex line of up to `count` bytes (bytes per line wide) into `line`.
// `gap` 0 means no character column. Characters are decoded with `ccsid`.
void FormatHexLine(const unsigned char *bytes, const unsigned char *end, int count, int bytesPerLine,
                   LineBuilder &line, int gap, int ccsid, int options);

// The -dh display: the whole message as hex lines with offsets.
void HexDumpMessage(const unsigned char *bytes, int length, DisplayContext &context);
