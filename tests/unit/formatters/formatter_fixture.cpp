// Helpers of the formatter unit tests (see formatter_fixture.h).
#include "formatter_fixture.h"

#include "../display/display_fixture.h"

namespace formattertest {

// Everything the formatter works on is local to this call. The context points at message and the
// writer fills capture, so both must outlive the formatter call; the collected lines are returned
// by value.
Lines Lay(Formatter which, const std::string &data, const Settings &settings) {
  DisplayContext context;
  // The two low bits are set in every run, so a test cannot switch them off through Settings.
  context.FlagsA = settings.FlagsA | 3;
  context.FlagsB = settings.FlagsB;
  context.Width = settings.Width;
  context.ChosenFormatter = settings.ChosenFormatter;
  MessageContext message;
  message.Ccsid = settings.Ccsid;
  context.Message = &message;
  WalkFrame frame;
  // Message and frame get the same character set, so no test here can tell which one a formatter
  // reads.
  frame.Ccsid = settings.Ccsid;
  frame.ChosenFormatter = settings.FrameFormatter;
  displaytest::Capture capture;
  formatters::FormatterCall call{context, frame, displaytest::CaptureWriter, &capture, settings.BaseOffset};
  const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
  int length = static_cast<int>(data.size());
  // CSV and FIX share FormatDelimited: with true the comma stays in the line, with false the 0x01
  // is dropped.
  switch (which) {
    case Formatter::Content: formatters::FormatContent(call, bytes, length); break;
    case Formatter::Plain: formatters::FormatPlainText(call, bytes, length); break;
    case Formatter::Csv: formatters::FormatDelimited(call, bytes, length, ',', true); break;
    case Formatter::Fix: formatters::FormatDelimited(call, bytes, length, 0x01, false); break;
    case Formatter::Xml: formatters::FormatXml(call, bytes, length, 0); break;
    case Formatter::Json: formatters::FormatJson(call, bytes, length); break;
    case Formatter::Edifact: formatters::FormatEdifact(call, bytes, length); break;
  }
  return capture.Lines;
}

}  // namespace formattertest
