// The delimited layouts: CSV (cut after each comma, the comma kept) and FIX
// (cut at each SOH, the SOH dropped). Neither knows quoting.
#include "formatters/formatters.h"

#include "display/display_convert.h"

namespace formatters {

// See formatters.h.
int FormatDelimited(const FormatterCall &call, const unsigned char *bytes, int length, unsigned char separator,
                    bool shown) {
  if (bytes == nullptr || length <= 0) return 0;
  // Widening stops at the first character that does not convert.
  WidenedText text = WidenText(call.Frame.Ccsid, WideningOptions(call.Context, false), bytes, length);
  char16_t wanted = u' ';
  bool ok = true;
  DecodeOne(&separator, &separator + 1, 850, 0, wanted, ok);
  int status = 0;
  int at = 0;
  while (at < text.Count) {
    int next = at;
    while (next < text.Count && text.Chars[next] != wanted) ++next;
    bool found = next < text.Count;
    int count = next - at + (found && shown ? 1 : 0);
    status = WriteDataLines(call.Context, call.Writer, call.User, call.BaseOffset, 0, 1, text.Chars + at,
                            text.Offsets + at, count);
    at = found ? next + 1 : next;
  }
  return status;
}

}  // namespace formatters
