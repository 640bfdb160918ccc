// The EDIFACT formatter: one segment per line, cut at the segment
// terminator, which a leading UNA service string advice may redefine. Line
// breaks between segments are the writer's layout, not data: they are
// passed over. A segment whose tag is not three letters or digits ends the
// layout with the verdict, and the rest is shown as text.
#include <cstdio>

#include "display/display_convert.h"
#include "formatters/formatters.h"
#include "formatters/wide_text.h"

namespace formatters {

namespace {

constexpr int kUnaLength = 9;  // "UNA" and the six delimiters

// The delimiters in UNA order: component and data element separators,
// decimal mark, release character, reserved, segment terminator.
struct EdifactDelimiters {
  char16_t Roles[6] = {u':', u'+', u'.', u'?', u' ', u'\''};
  char16_t Component() const { return Roles[0]; }
  char16_t Element() const { return Roles[1]; }
  char16_t Release() const { return Roles[3]; }
  char16_t Terminator() const { return Roles[5]; }
};

bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
bool IsLineSpace(char16_t c) { return IsLineBreak(c) || c == u' ' || c == u'\t'; }
bool IsTagChar(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

// Whether the segment at `at` starts with a tag of three letters or digits
// followed by a separator or the terminator.
bool TagIsSound(WideText &t, int at, const EdifactDelimiters &d) {
  if (t.Has(at + 3)) {
    const char16_t *c = t.Chars(at);
    return IsTagChar(c[0]) && IsTagChar(c[1]) && IsTagChar(c[2]) &&
           (c[3] == d.Element() || c[3] == d.Component() || c[3] == d.Terminator());
  }
  for (int k = 0; k < 3; ++k) {
    if (!t.Has(at + k) || !IsTagChar(t[at + k])) return false;
  }
  if (!t.Has(at + 3)) return true;
  char16_t after = t[at + 3];
  return after == d.Element() || after == d.Component() || after == d.Terminator();
}

}  // namespace

// See formatters.h. Characters that do not convert are shown as
// unprintable and the text goes on, as in the plain text display.
int FormatEdifact(const FormatterCall &call, const unsigned char *bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  WideText t(call.Frame.Ccsid, (call.Context.FlagsB & kBEntities) != 0, bytes, length);
  int status = 0;
  auto write = [&](int at, int count) {
    if (count <= 0) return;
    t.Has(at + count - 1);
    status = WriteDataLines(call.Context, call.Writer, call.User, call.BaseOffset, 0, 1, t.Chars(at), t.Offsets(at),
                            count);
  };
  EdifactDelimiters delimiters;
  int at = 0;
  // Only the third character tells a UNA; data too short to hold one keeps
  // the default delimiters.
  if (t.Has(2) && t[2] == u'A' && length >= kUnaLength) {
    int ccsid = call.Context.Message != nullptr ? call.Context.Message->Ccsid : call.Frame.Ccsid;
    for (int i = 0; i < 6; ++i) {
      bool ok = true;
      char16_t c = u' ';
      DecodeOne(bytes + 3 + i, bytes + 4 + i, ccsid, kDecodeQuiet, c, ok);
      delimiters.Roles[i] = c;
    }
    at = t.Has(kUnaLength - 1) ? kUnaLength : t.Count();
    write(0, at);
  }
  char16_t terminator = delimiters.Terminator();
  char16_t release = delimiters.Release();
  while (true) {
    t.Release(at);
    while (t.Has(at) && IsLineBreak(t[at])) ++at;
    if (!t.Has(at)) break;
    // The terminator, passing over every character that the release
    // character releases.
    int next = at;
    while (true) {
      next = t.FindEither(next, terminator, release);
      if (!t.Has(next) || t[next] == terminator) break;
      next += 2;
    }
    bool terminated = t.Has(next);
    if (!terminated) {
      // Blanks after the last terminator end the interchange; anything else
      // is a segment without its terminator.
      int rest = at;
      while (t.Has(rest) && IsLineSpace(t[rest])) ++rest;
      if (!t.Has(rest)) break;
    }
    if (!TagIsSound(t, at, delimiters)) {
      char verdict[120];
      std::snprintf(verdict, sizeof verdict,
                    "** EDIFACT Not well-formed ** Byte %ld: the segment tag is not three letters or digits",
                    call.BaseOffset + static_cast<long>(t.ByteOffset(at)));
      status = WriteFormatterMessage(call, verdict);
      write(at, t.Count() - at);
      break;
    }
    if (terminated) {
      write(at, next - at + 1);
      at = next + 1;
      continue;
    }
    int end = t.Count();
    write(at, end - at);
    status = WriteFormatterMessage(call, "** EDIFACT Segment not terminated **");
    break;
  }
  return status;
}

}  // namespace formatters
