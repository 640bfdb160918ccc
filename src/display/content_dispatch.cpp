// The walker's entries into the content formatters (src/formatters/): the
// content dispatcher, the XML and the EDIFACT formatter.
#include "display/content_dispatch.h"

#include "formatters/formatters.h"
#include "formatters/xml_encoding.h"

// See content_dispatch.h.
int FormatContent(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
                  const unsigned char *bytes, int length, const unsigned char *origin) {
  // The difference turns the address into the offset of the content, so both pointers must lie in
  // the same buffer: content 36 bytes past origin gets 36. The file content_seam.cpp defines this
  // function, FormatXml and FormatEdifact with the same signatures, so a program can link only one
  // of the two.
  formatters::FormatterCall call{context, frame, writer, user, bytes - origin};
  return formatters::FormatContent(call, bytes, length);
}

// See content_dispatch.h.
int FormatXml(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
              const unsigned char *bytes, int length, const unsigned char *origin, int indent) {
  // The indent travels as an argument of its own, since the call bundle carries only the walk's
  // state and the offset.
  formatters::FormatterCall call{context, frame, writer, user, bytes - origin};
  return formatters::FormatXml(call, bytes, length, indent);
}

// See content_dispatch.h.
int FormatEdifact(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
                  const unsigned char *bytes, int length, const unsigned char *origin) {
  formatters::FormatterCall call{context, frame, writer, user, bytes - origin};
  return formatters::FormatEdifact(call, bytes, length);
}

// See content_dispatch.h.
bool LooksLikeEncodedXml(const unsigned char *bytes, int length) { return formatters::XmlSignature(bytes, length); }
