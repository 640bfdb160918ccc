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

// Indentation stops growing at this share of the display width: deeper
// nesting keeps its lines but is laid out at that column, so text keeps at
// least two thirds of the line and the output stays a small multiple of the
// input however deep the nesting.
inline constexpr int kIndentShare = 3;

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

// Writes one of the formatters' own messages straight to the writer: no
// offset prefix, no indentation.
int WriteFormatterMessage(const FormatterCall &call, std::string_view text);

inline constexpr int kIndentMax = 100;  // also on a display without a width limit

// The deepest indentation shown on a display of `width` columns: an even
// number of blanks, at most a third of the width.
inline int IndentLimit(int width) {
  int limit = (width > 0 ? width : 80) / kIndentShare;
  if (limit > kIndentMax) limit = kIndentMax;
  return limit - limit % 2;
}

// The indentation a line is written with: never negative, at most IndentLimit.
inline int ShownIndent(const DisplayContext &context, long indent) {
  long limit = IndentLimit(context.Width);
  return static_cast<int>(indent < 0 ? 0 : indent > limit ? limit : indent);
}

}  // namespace formatters
