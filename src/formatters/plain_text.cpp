// The plain text layout of message content.
#include "formatters/formatters.h"

namespace formatters {

// See formatters.h. The text is widened in the message's CCSID (the one the
// header chain arrived at) and cut at line breaks and the display width.
int FormatPlainText(const FormatterCall &call, const unsigned char *bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  int ccsid = call.Context.Message != nullptr ? call.Context.Message->Ccsid : call.Frame.Ccsid;
  WidenedText text = WidenGoingOn(ccsid, WideningOptions(call.Context, true), bytes, length);
  return WriteDataLines(call.Context, call.Writer, call.User, call.BaseOffset, 0, 1, text.Chars, text.Offsets,
                        text.Count);
}

}  // namespace formatters
