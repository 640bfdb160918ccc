// The plain text layout of message content.
#include "formatters/formatters.h"
#include "formatters/wide_text.h"

namespace formatters {

// See formatters.h. The text is widened in the message's CCSID (the one the
// header chain arrived at) and cut at line breaks and the display width.
int FormatPlainText(const FormatterCall &call, const unsigned char *bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  int ccsid = call.Context.Message != nullptr ? call.Context.Message->Ccsid : call.Frame.Ccsid;
  WideText text(ccsid, (call.Context.FlagsB & kBEntities) != 0, bytes, length);
  int count = text.Count();
  return WriteDataLines(call.Context, call.Writer, call.User, call.BaseOffset, 0, 1, text.Chars(0), text.Offsets(0),
                        count);
}

}  // namespace formatters
