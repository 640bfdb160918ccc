// The entries through which the walker hands message content to the content
// formatters.
#pragma once

#include "display/display_context.h"
#include "display/line_model.h"

// Formats `length` bytes of content at `bytes`; `origin` is where offsets
// count from. Returns the walk status (0 continue).
int FormatContent(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
                  const unsigned char *bytes, int length, const unsigned char *origin);

// The XML section of an RFH2 (and XML content found by detection).
int FormatXml(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
              const unsigned char *bytes, int length, const unsigned char *origin, int indent);

// EDIFACT content.
int FormatEdifact(DisplayContext &context, WalkFrame &frame, LineWriterFn writer, void *user,
                  const unsigned char *bytes, int length, const unsigned char *origin);

// Whether the bytes begin like XML in a character set of their own (a byte
// order mark, UTF-16, or EBCDIC "<?xml"), which the message's CCSID would
// not show as "<".
bool LooksLikeEncodedXml(const unsigned char *bytes, int length);
