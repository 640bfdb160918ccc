// Message content until the content formatters are in the tree: the bytes
// are shown as text lines in the CCSID of the data.
#include "display/content_seam.h"

namespace {

// Content as text lines in the CCSID of the message.
int TextLines(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
              const unsigned char *bytes, int length, const unsigned char *origin, int indent) {
  if (length <= 0) return 0;
  int ccsid = context.Message != nullptr && context.Message->Ccsid != 0 ? context.Message->Ccsid : frame.Ccsid;
  int options = 2 | ((context.FlagsB & kBEntities) ? 1 : 0);
  WidenedText text = WidenText(ccsid, options, bytes, length);
  WriteDataLines(context, writer, user, bytes - origin, indent, 20, text.Chars, text.Offsets, text.Count);
  return 0;
}

}  // namespace

// See content_seam.h.
int FormatContent(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
                  const unsigned char *bytes, int length, const unsigned char *origin) {
  return TextLines(context, frame, writer, user, bytes, length, origin, 0);
}

// See content_seam.h.
int FormatXml(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
              const unsigned char *bytes, int length, const unsigned char *origin, int indent) {
  return TextLines(context, frame, writer, user, bytes, length, origin, indent);
}

// See content_seam.h.
int FormatEdifact(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
                  const unsigned char *bytes, int length, const unsigned char *origin) {
  return TextLines(context, frame, writer, user, bytes, length, origin, 0);
}
