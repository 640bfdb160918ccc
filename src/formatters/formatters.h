// The content formatters: the layouts of message bodies (plain text, CSV,
// FIX, XML, JSON, EDIFACT) and the dispatcher that picks one.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/display_context.h"
#include "display/line_model.h"

namespace formatters {

// What every formatter is handed: where its lines go and what is in force.
struct FormatterCall {
  DisplayContext &Context;  // display switches, width, the message context
  const WalkFrame &Frame;   // the walk frame of the content: its CCSID and chosen formatter
  LineWriterFn Writer;      // receives every finished line
  void *User;               // the writer's user data, passed through
  long BaseOffset;          // byte offset of the content's first byte in the displayed buffer
};

// Indentation stops growing here: deeper nesting keeps its structure but is
// laid out at this column, so text is never pushed out of the line.
inline constexpr long kMaxIndent = 512;

// Picks the formatter in force (the frame's, else the display's chosen one)
// and runs it over the content. Returns the writer's last status.
int FormatContent(const FormatterCall &call, const unsigned char *bytes, int length);

// The content as text lines in the message's CCSID; characters that do not
// convert are replaced and the text goes on.
int FormatPlainText(const FormatterCall &call, const unsigned char *bytes, int length);

// One field per line, cut after each `separator` byte (a CCSID 850 byte);
// `shown` keeps the separator at the end of its field (CSV) or drops it (FIX).
int FormatDelimited(const FormatterCall &call, const unsigned char *bytes, int length, unsigned char separator,
                    bool shown);

// XML, one tag per line indented by nesting (starting at `indent`).
int FormatXml(const FormatterCall &call, const unsigned char *bytes, int length, int indent);

// JSON, one member or element per line.
int FormatJson(const FormatterCall &call, const unsigned char *bytes, int length);

// EDIFACT, one segment per line.
int FormatEdifact(const FormatterCall &call, const unsigned char *bytes, int length);

// The widening options for a formatter: entity substitution with -de, and
// quiet conversion with `goOn`.
int WideningOptions(const DisplayContext &context, bool goOn);

// Widens like WidenText, but a byte that starts no character of the CCSID
// becomes a blank and the text goes on. The result lives in buffers of its
// own, reused by the next call.
WidenedText WidenGoingOn(int ccsid, int options, const unsigned char *bytes, int count);

// Writes one of the formatters' own messages straight to the writer: no
// offset prefix, no indentation.
int WriteFormatterMessage(const FormatterCall &call, std::string_view text);

// The indentation a line is written with: never negative, at most kMaxIndent.
inline int ShownIndent(long indent) {
  return static_cast<int>(indent < 0 ? 0 : indent > kMaxIndent ? kMaxIndent : indent);
}

}  // namespace formatters
