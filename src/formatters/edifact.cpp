// The EDIFACT formatter: one segment per line, cut at the segment
// terminator, which a leading UNA service string advice may redefine.
#include "formatters/formatters.h"

#include "display/convert_seam.h"

namespace formatters {

namespace {

constexpr int kUnaLength = 9;  // "UNA" and the six delimiters

// The delimiters in UNA order: component and data element separators,
// decimal mark, release character, reserved, segment terminator.
struct EdifactDelimiters {
  char16_t Roles[6] = {u':', u'+', u'.', u'?', u' ', u'\''};
  char16_t Terminator() const { return Roles[5]; }
};

bool IsLineSpace(char16_t c) { return c == u'\n' || c == u'\r' || c == u' ' || c == u'\t'; }

}  // namespace

// See formatters.h. Characters that do not convert are replaced and the
// text goes on, as in the plain text display.
int FormatEdifact(const FormatterCall &call, const unsigned char *bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  WidenedText text = WidenGoingOn(call.Frame.Ccsid, WideningOptions(call.Context, true), bytes, length);
  auto write = [&](int at, int count) {
    return WriteDataLines(call.Context, call.Writer, call.User, call.BaseOffset, 0, 1, text.Chars + at,
                          text.Offsets + at, count);
  };
  EdifactDelimiters delimiters;
  int status = 0;
  int at = 0;
  // Only the third character tells a UNA; data too short to hold one keeps
  // the default delimiters.
  if (text.Count >= 3 && text.Chars[2] == u'A' && length >= kUnaLength) {
    int ccsid = call.Context.Message != nullptr ? call.Context.Message->Ccsid : call.Frame.Ccsid;
    for (int i = 0; i < 6; ++i) {
      bool ok = true;
      char16_t c = u' ';
      DecodeOne(bytes + 3 + i, bytes + 4 + i, ccsid, kDecodeQuiet, c, ok);
      delimiters.Roles[i] = c;
    }
    at = text.Count < kUnaLength ? text.Count : kUnaLength;
    status = write(0, at);
  }
  char16_t terminator = delimiters.Terminator();
  while (at < text.Count) {
    int next = at;
    while (next < text.Count && text.Chars[next] != terminator) ++next;
    if (next < text.Count) {
      status = write(at, next - at + 1);
      at = next + 1;
      continue;
    }
    // Line breaks after the last terminator end the interchange; anything
    // else is a segment without its terminator.
    int rest = at;
    while (rest < text.Count && IsLineSpace(text.Chars[rest])) ++rest;
    if (rest < text.Count) {
      status = write(at, text.Count - at);
      status = WriteFormatterMessage(call, "** EDIFACT Segment not terminated **");
    }
    break;
  }
  return status;
}

}  // namespace formatters
