// The output line model: the shared line, the LineWriter, widening of
// message text, data lines and hex lines.
#include "display/line_model.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <clocale>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/wide_scan.h"
#include "display/display_convert.h"
#include "display/display_context.h"
#include "platform/platform.h"

namespace {

char16_t g_line[kDisplayLineCapacity + 16];  // the DisplayLine, with room for a terminator
std::FILE *g_stream = nullptr;               // the display stream; null is standard output

// Whether the locale's multibyte form is UTF-8 (or plain C), so that the
// writer can encode itself instead of calling the C library per character.
enum class OutputCode { Unknown, Utf8, Ascii, Other };
OutputCode g_code = OutputCode::Unknown;
const char *g_localeName = nullptr;

// The output code of the current locale, looked up again only when the locale changes.
OutputCode CurrentOutputCode() {
  const char *name = std::setlocale(LC_CTYPE, nullptr);
  if (g_code != OutputCode::Unknown && name == g_localeName) return g_code;
  g_localeName = name;
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    g_code = OutputCode::Ascii;
  } else if (std::strstr(name, "UTF-8") || std::strstr(name, "utf8") || std::strstr(name, "UTF8") ||
             std::strstr(name, "utf-8")) {
    g_code = OutputCode::Utf8;
  } else {
    g_code = OutputCode::Other;
  }
  return g_code;
}

// Printable in the current locale: letter, digit, punctuation or blank.
inline bool Printable(char16_t c, OutputCode code) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (code == OutputCode::Ascii) return false;
  wint_t w = static_cast<wint_t>(c);
  return std::iswalnum(w) || std::iswpunct(w) || std::iswblank(w);
}

// Appends one character in the output code; returns the new end.
inline char *EncodeOne(char16_t c, OutputCode code, char *out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (code == OutputCode::Utf8) {
    if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      *out++ = '?';
    } else {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  } else if (code == OutputCode::Other) {
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(c), &state);
    if (n == static_cast<size_t>(-1)) {
      *out++ = '?';
    } else {
      std::memcpy(out, buffer, n);
      out += n;
    }
  } else {
    *out++ = '?';
  }
  return out;
}

std::vector<char> g_encoded;  // reused output buffer of the writer

// Room for `count` characters in the output code and a newline.
char *OutputBuffer(int count) {
  size_t need = static_cast<size_t>(count) * MB_LEN_MAX + 2;
  if (g_encoded.size() < need) g_encoded.resize(need);
  return g_encoded.data();
}

}  // namespace

// The shared line buffer.
char16_t *DisplayLine() { return g_line; }

std::FILE *DisplayStream() { return g_stream != nullptr ? g_stream : stdout; }
void SetDisplayStream(std::FILE *stream) { g_stream = stream; }

// Encodes and writes the characters as they are.
void WriteWide(const char16_t *chars, int count) {
  if (count <= 0) return;
  OutputCode code = CurrentOutputCode();
  char *start = OutputBuffer(count);
  char *out = start;
  for (int i = 0; i < count; ++i) out = EncodeOne(chars[i], code, out);
  std::fwrite(start, 1, static_cast<size_t>(out - start), DisplayStream());
}

namespace {

// Appends one character that is not printable ASCII as the writer shows
// it: a tab as a blank, other control characters as "."; beyond ASCII the
// locale decides, looked up at the first such character of a line.
char *ShowOther(char16_t c, OutputCode &code, char *out) {
  if (c == u'\t') {
    *out++ = ' ';
  } else if (c < 0x80) {
    *out++ = '.';  // a control character
  } else {
    if (code == OutputCode::Unknown) code = CurrentOutputCode();
    if (Printable(c, code)) {
      out = EncodeOne(c, code, out);
    } else {
      *out++ = '.';
    }
  }
  return out;
}

// Appends the characters as the writer shows them: line feeds dropped
// (joining the text on both sides, unless -dc), tabs as blanks and
// unprintable characters as "."; with raw output (-du) unchanged. Returns
// the new end.
char *ShowChars(const DisplayContext *context, const char16_t *chars, int count, char *out) {
  if (context != nullptr && context->RawOutput) {
    OutputCode code = CurrentOutputCode();
    for (int i = 0; i < count; ++i) out = EncodeOne(chars[i], code, out);
    return out;
  }
  OutputCode code = OutputCode::Unknown;
  bool splitLines = context != nullptr && (context->FlagsB & kBIgnoreCrLf) == 0;
  for (int i = 0; i < count; ++i) {
    char16_t c = chars[i];
    if (c >= 0x20 && c < 0x7F) {
      // The whole run of printable ASCII, the common case, at once.
      size_t run = wide_scan::NarrowPrintableAscii(chars + i, static_cast<size_t>(count - i), out);
      out += run;
      i += static_cast<int>(run) - 1;
    } else if (c != u'\n' || !splitLines) {
      out = ShowOther(c, code, out);
    }
  }
  return out;
}

// Shows chars[0, count) as ShowChars does, stopping before the first line
// feed or carriage return when `breaks` (without it they are control
// characters, as with -dc). Returns the characters taken: the search for
// the line's end and its showing are one pass.
int ShowToBreak(const char16_t *chars, int count, bool breaks, char *&out) {
  OutputCode code = OutputCode::Unknown;
  int i = 0;
  while (true) {
    size_t run = wide_scan::NarrowPrintableAscii(chars + i, static_cast<size_t>(count - i), out);
    out += run;
    i += static_cast<int>(run);
    if (i >= count) return i;
    char16_t c = chars[i];
    if (breaks && (c == u'\n' || c == u'\r')) return i;
    out = ShowOther(c, code, out);
    ++i;
  }
}

// Ends the line being encoded at `out` in the output buffer and writes it.
void WriteEncoded(char *out) {
  *out++ = '\n';
  // One writer per process (the main thread): the stream's lock is not needed per line.
  platform::WriteUnlocked(DisplayStream(), g_encoded.data(), static_cast<size_t>(out - g_encoded.data()));
}

}  // namespace

// Writes the line with line feeds dropped, tabs as blanks and unprintable
// characters as "."; then a newline. The characters themselves are left
// unchanged.
int LineWriter(void *, const DisplayContext *context, char16_t *chars, int count) {
  if (count < 0) count = 0;
  WriteEncoded(ShowChars(context, chars, count, OutputBuffer(count)));
  return 0;
}

// Appends 7-bit program text, as much as fits.
void LineBuilder::Ascii(std::string_view text) {
  int count = text.size() < static_cast<std::size_t>(Room()) ? static_cast<int>(text.size()) : Room();
  if (count <= 0) return;
  char16_t *out = Line_ + Length_;
  const auto *in = reinterpret_cast<const unsigned char *>(text.data());
  for (int i = 0; i < count; ++i) out[i] = in[i];
  Length_ += count;
}

// Program texts are held in CCSID 850: decode them the same way as data.
void LineBuilder::Text850(std::string_view text) {
  const auto *pos = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = pos + text.size();
  while (pos < end && Length_ < Capacity_) {
    // The 7-bit run, the common case, at once.
    int run = 0;
    int most = end - pos < Room() ? static_cast<int>(end - pos) : Room();
    char16_t *out = Line_ + Length_;
    for (; run + 8 <= most; run += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, pos + run, sizeof eight);
      if ((eight & 0x8080808080808080ULL) != 0) break;
      for (int i = 0; i < 8; ++i) out[run + i] = pos[run + i];
    }
    for (; run < most && pos[run] < 0x80; ++run) out[run] = pos[run];
    Length_ += run;
    pos += run;
    if (pos >= end || Length_ >= Capacity_) return;
    char16_t c = u' ';
    bool ok = true;
    pos = DecodeOne(pos, end, 850, kDecodeQuiet, c, ok);
    Line_[Length_++] = c;
  }
}

// Appends wide characters, as many as fit.
void LineBuilder::Wide(const char16_t *chars, int count) {
  if (count > Room()) count = Room();
  if (count <= 0) return;
  std::memcpy(Line_ + Length_, chars, static_cast<size_t>(count) * sizeof(char16_t));
  Length_ += count;
}

// Appends blanks, as many as fit.
void LineBuilder::Blanks(int count) {
  if (count > Room()) count = Room();
  if (count <= 0) return;
  std::fill_n(Line_ + Length_, count, u' ');
  Length_ += count;
}

void LineBuilder::PadTo(int column) { Blanks(column - Length_); }

// Appends one formatted item of at most kItemMax characters.
void LineBuilder::Printf(const char *format, ...) {
  char buffer[kItemMax + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > kItemMax) n = kItemMax;
  Ascii(std::string_view(buffer, static_cast<size_t>(n)));
}

// Appends a decimal number right-aligned in `width` columns.
void LineBuilder::Decimal(long long value, int width) {
  char digits[24];
  int n = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  Blanks(width - n);
  while (n > 0) Char(static_cast<char16_t>(digits[--n]));
}

// Appends a number in upper-case hexadecimal with at least `digits` digits.
void LineBuilder::Hex(unsigned long long value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char text[20];
  int n = 0;
  do {
    text[n++] = kDigits[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n < digits && n < 16) text[n++] = '0';
  while (n > 0) Char(static_cast<char16_t>(text[--n]));
}

// The 10-character offset prefix of a line.
void AppendOffsetPrefix(LineBuilder &line, const DisplayContext &context, long offset) {
  line.Char(u'+');
  if (context.FlagsB & kBHexOffsets) {
    line.Hex(static_cast<unsigned long>(offset) & 0xFFFFFFFFUL, 8);
  } else {
    line.Decimal(offset, 8);
  }
  line.Char(u' ');
}

namespace {
std::vector<char16_t> g_widened;  // WidenText's characters, reused by the next call
std::vector<int> g_offsets;       // and the byte offset of each
}  // namespace

// Decodes message bytes into the process-wide widened text and its offset map.
WidenedText WidenText(int ccsid, int options, const unsigned char *bytes, int count) {
  WidenedText result;
  if (bytes == nullptr || count <= 0) return result;
  size_t need = static_cast<size_t>(count);
  if (g_widened.size() < need) {
    size_t grown = (need + 4095) / 4096 * 4096;
    g_widened.resize(grown);
    g_offsets.resize(grown);
  }
  const unsigned char *pos = bytes;
  const unsigned char *end = bytes + count;
  int n = 0;
  // Fast path for the ASCII range of ASCII-based code pages.
  bool asciiBased = AsciiCompatible(ccsid);
  bool entities = (options & kDecodeEntities) != 0;
  char16_t *chars = g_widened.data();
  int *offsets = g_offsets.data();
  // Single-byte sets by their table; an "&" that may start an entity is decoded on its own.
  if (const char16_t *table = SingleByteChars(ccsid); table != nullptr) {
    if (!entities) {
      for (; n < count; ++n) {
        chars[n] = table[bytes[n]];
        offsets[n] = n;
      }
      pos = end;
    }
    for (; pos < end; ++pos, ++n) {
      char16_t c = table[*pos];
      if (c == u'&') break;
      chars[n] = c;
      offsets[n] = static_cast<int>(pos - bytes);
    }
  }
  while (pos < end) {
    if (asciiBased) {
      // A run of ASCII bytes is taken as it stands.
      const unsigned char *run = pos;
      while (run < end && *run < 0x80 && !(entities && *run == '&')) ++run;
      for (; pos < run; ++pos, ++n) {
        chars[n] = *pos;
        offsets[n] = static_cast<int>(pos - bytes);
      }
      if (pos >= end) break;
    }
    char16_t c = 0;
    bool ok = true;
    const unsigned char *next = DecodeOne(pos, end, ccsid, options, c, ok);
    if (!ok || next <= pos) break;
    offsets[n] = static_cast<int>(pos - bytes);
    chars[n++] = c;
    pos = next;
  }
  result.Chars = g_widened.data();
  result.Offsets = g_offsets.data();
  result.Count = n;
  return result;
}

namespace {

// The line of WriteDataLines that starts at `at`: it ends at the piece
// length or before a line break; a break that follows it is passed over.
// `broke` tells whether a break ended it.
struct PieceEnd {
  int Next;   // where the next line starts
  bool Broke;
};
inline PieceEnd PassBreak(const char16_t *chars, int count, int at, bool ignoreBreaks, bool broke) {
  if (!ignoreBreaks) {
    int before = at;
    if (at < count && chars[at] == u'\r') ++at;
    if (at < count && chars[at] == u'\n') ++at;
    if (at != before) broke = true;
  }
  return {at, broke};
}

// The byte offset shown before the line that starts at `at` (just past the
// last character for the final empty line).
long LineOffset(long baseOffset, const int *offsets, int count, int at) {
  if (offsets == nullptr) return baseOffset;
  if (at < count) return baseOffset + offsets[at];
  return count > 0 ? baseOffset + offsets[count - 1] + 1 : baseOffset;
}

// WriteDataLines for the display's own writer: each line is shown straight
// into the writer's output, prefix and indentation first, the text in the
// same pass that finds where the line ends.
int WriteShownLines(const DisplayContext &context, long baseOffset, int indent, long piece, const char16_t *chars,
                    const int *offsets, int count) {
  bool offsetsOn = context.Offsets();
  bool ignoreBreaks = (context.FlagsB & kBIgnoreCrLf) != 0;
  auto begin = [&](int at, int length) {
    char *out = OutputBuffer(10 + indent + length);
    if (offsetsOn) {
      char16_t prefix[16];
      LineBuilder line(prefix, 16);
      AppendOffsetPrefix(line, context, LineOffset(baseOffset, offsets, count, at));
      for (int i = 0; i < line.Length(); ++i) *out++ = static_cast<char>(prefix[i]);  // ASCII
    }
    // Blanks eight at a time: the buffer has room for several bytes a
    // character, so the last eight may run past the indent.
    for (int i = 0; i < indent; i += 8) std::memcpy(out + i, "        ", 8);
    return out + indent;
  };
  int at = 0;
  bool brokeLast = false;
  while (at < count || brokeLast) {
    int take = static_cast<int>(count - at < piece ? count - at : piece);
    char *out = begin(at, take);
    int shown = ShowToBreak(chars + at, take, !ignoreBreaks, out);
    WriteEncoded(out);
    PieceEnd next = PassBreak(chars, count, at + shown, ignoreBreaks, shown < take);
    at = next.Next;
    brokeLast = next.Broke && at >= count;
    if (brokeLast) {
      // The text ended with a line break: one final empty line.
      WriteEncoded(begin(at, 0));
      brokeLast = false;
    }
  }
  return 0;
}

}  // namespace

// Cuts the text into pieces of the display width (and at line breaks), each
// written as one line with optional offset prefix and indentation.
int WriteDataLines(const DisplayContext &context, LineWriterFn writer, void *user, long baseOffset,
                   int indent, int minimumWidth, const char16_t *chars, const int *offsets, int count) {
  bool offsetsOn = context.Offsets();
  bool ignoreBreaks = (context.FlagsB & kBIgnoreCrLf) != 0;
  long piece = static_cast<long>(context.Width) - (offsetsOn ? 12 : 2) - indent;
  if (piece < minimumWidth) piece = minimumWidth;
  // A line never exceeds the shared line's capacity.
  long room = kDisplayLineCapacity - (offsetsOn ? 10 : 0) - indent;
  if (room < 1) return 0;
  if (piece > room) piece = room;
  if (writer == LineWriter && !context.RawOutput) {
    return WriteShownLines(context, baseOffset, indent, piece, chars, offsets, count);
  }
  int status = 0;
  int at = 0;
  bool brokeLast = false;
  while (at < count || brokeLast) {
    int take = static_cast<int>(count - at < piece ? count - at : piece);
    bool broke = false;
    if (!ignoreBreaks) {
      int found = static_cast<int>(wide_scan::FindLineBreak(chars + at, static_cast<size_t>(take)));
      if (found < take) {
        take = found;
        broke = true;
      }
    }
    LineBuilder line;
    if (offsetsOn) AppendOffsetPrefix(line, context, LineOffset(baseOffset, offsets, count, at));
    line.Blanks(indent);
    line.Wide(chars + at, take);
    status = writer(user, &context, line.Data(), line.Length());
    // The break that follows the piece ends this line, also when the piece
    // filled the whole width (it would otherwise give an empty line).
    PieceEnd next = PassBreak(chars, count, at + take, ignoreBreaks, broke);
    at = next.Next;
    brokeLast = next.Broke && at >= count;
    if (brokeLast) {
      // The text ended with a line break: one final empty line.
      LineBuilder last;
      if (offsetsOn) AppendOffsetPrefix(last, context, LineOffset(baseOffset, offsets, count, at));
      last.Blanks(indent);
      status = writer(user, &context, last.Data(), last.Length());
      brokeLast = false;
    }
  }
  return status;
}

// Bytes per hex line, character gap and spare columns for the width.
void ComputeHexLayout(DisplayContext &context) {
  HexLayout &hex = context.Hex;
  if (hex.Computed) return;
  if (context.Width == 0) context.Width = 80;
  if (context.Width < 20) context.Width = 20;
  // Very wide displays (no width limit) are laid out at the line's capacity.
  long width = context.Width > kDisplayLineCapacity / 2 ? kDisplayLineCapacity / 2 : context.Width;
  long available = context.Offsets() ? width - 10 : width;
  long perGroup = 8 + ((context.FlagsA & kAGroupedHex) ? 1 : 0);
  bool charColumn = (context.FlagsA & kANoCharColumn) == 0;
  if (charColumn) {
    if (hex.Gap == 0) hex.Gap = 2;
    available -= hex.Gap;
    perGroup += 4;
  }
  long groups = available / perGroup;
  if (groups < 1) groups = 1;
  hex.BytesPerLine = static_cast<int>(4 * groups);
  if (!charColumn) {
    hex.Gap = 0;
    hex.Spare = 0;
  } else {
    long spare = available - groups * perGroup;
    hex.Spare = static_cast<int>(spare < hex.Gap ? hex.Gap : spare);
  }
  hex.Computed = true;
}

void FormatHexLine(const unsigned char *bytes, const unsigned char *end, int count, int bytesPerLine,
                   LineBuilder &line, int gap, int ccsid, int options) {
  static const char kDigits[] = "0123456789ABCDEF";
  bool grouped = (options & kHexGrouped) != 0;
  int hexWidth = 2 * bytesPerLine + (grouped && bytesPerLine > 7 ? bytesPerLine / 4 - 1 : 0);
  if (count > bytesPerLine) count = bytesPerLine;
  if (end - bytes < count) count = static_cast<int>(end - bytes);
  if (count < 0) count = 0;
  int total = hexWidth + (gap > 0 ? gap + bytesPerLine : 0);
  char16_t *out = line.Claim(total);
  if (out == nullptr) return;  // wider than the line: nothing is shown
  // The hex area, padded to its full width.
  char16_t *p = out;
  for (int i = 0; i < count; ++i) {
    if (grouped && i > 0 && i % 4 == 0) *p++ = u' ';
    *p++ = static_cast<char16_t>(kDigits[bytes[i] >> 4]);
    *p++ = static_cast<char16_t>(kDigits[bytes[i] & 15]);
  }
  for (char16_t *stop = out + total; p < stop; ++p) *p = u' ';
  if (gap <= 0) return;
  // The character column: a multi-byte character stands in the column of
  // its first byte; its continuation bytes show blanks.
  char16_t *column = out + hexWidth + gap;
  const unsigned char *pos = bytes;
  const unsigned char *stop = bytes + count;
  bool asciiBased = AsciiCompatible(ccsid);
  while (pos < stop) {
    char16_t c;
    const unsigned char *next;
    if (asciiBased && *pos < 0x80) {
      c = *pos;
      next = pos + 1;
    } else {
      bool ok = true;
      next = DecodeOne(pos, stop, ccsid, kDecodeQuiet, c, ok);
      if (next <= pos) next = pos + 1;
      if (next > stop) next = stop;
    }
    column[pos - bytes] = c == u'\n' || c == 0 ? u' ' : c;
    pos = next;
  }
}

// The whole message as grouped hex lines with hexadecimal offsets.
void HexDumpMessage(const unsigned char *bytes, int length, DisplayContext &context) {
  ComputeHexLayout(context);
  int perLine = context.Hex.BytesPerLine;
  if (perLine > 153) perLine = 153;
  int ccsid = context.Message != nullptr ? context.Message->Ccsid : 850;
  int options = (context.FlagsA & kAGroupedHex) ? kHexGrouped : 0;
  for (int at = 0; at < length; at += perLine) {
    LineBuilder line;
    if (context.Offsets()) {
      line.Char(u'+');
      line.Hex(static_cast<unsigned>(at), 8);
      line.Char(u' ');
    }
    int count = length - at < perLine ? length - at : perLine;
    FormatHexLine(bytes + at, bytes + length, count, perLine, line, context.Hex.Gap, ccsid, options);
    LineWriter(nullptr, &context, line.Data(), line.Length());
  }
}
