// Formatter selection: the formatter in force picks the routine that lays
// out the content; what no row names is shown as plain text.
#include "formatters/formatter_choice.h"
#include "formatters/formatters.h"

#include "display/display_convert.h"
#include "run/run_options.h"

namespace formatters {

namespace {

int RunXml(const FormatterCall &call, const unsigned char *bytes, int length) {
  return FormatXml(call, bytes, length, 0);
}
int RunCsv(const FormatterCall &call, const unsigned char *bytes, int length) {
  return FormatDelimited(call, bytes, length, ',', true);
}
int RunFix(const FormatterCall &call, const unsigned char *bytes, int length) {
  return FormatDelimited(call, bytes, length, 0x01, false);
}

// One formatter code and its routine; first match wins.
struct FormatterRow {
  std::uint8_t Code;                                               // the -dF or rule choice
  int (*Run)(const FormatterCall &, const unsigned char *, int);  // its layout
};

constexpr FormatterRow kFormatterRows[] = {
    {kFormatterXml, RunXml},   {kFormatterEdifact, FormatEdifact}, {kFormatterJson, FormatJson},
    {kFormatterCsv, RunCsv},   {kFormatterFix, RunFix},
};

}  // namespace

// See formatters.h.
int FormatContent(const FormatterCall &call, const unsigned char *bytes, int length) {
  std::uint8_t inForce = call.Frame.ChosenFormatter != 0 ? call.Frame.ChosenFormatter : call.Context.ChosenFormatter;
  for (const FormatterRow &row : kFormatterRows) {
    if (row.Code == inForce) return row.Run(call, bytes, length);
  }
  return FormatPlainText(call, bytes, length);
}

// See formatters.h.
int WideningOptions(const DisplayContext &context, bool goOn) {
  return (goOn ? kDecodeQuiet : 0) | ((context.FlagsB & kBEntities) ? kDecodeEntities : 0);
}

// See formatters.h.
int WriteFormatterMessage(const FormatterCall &call, std::string_view text) {
  LineBuilder line;
  line.Ascii(text);
  return call.Writer(call.User, &call.Context, line.Data(), line.Length());
}

}  // namespace formatters
