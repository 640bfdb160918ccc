// The content formatters a run can ask for with -dF; the display keeps the
// requested and the chosen one as these values.
#pragma once

// The formatter chosen with -dF (RunOptions Formatter).
enum FormatterChoice : int {
  kFormatterNone = -1,
  kFormatterAuto = 0,
  kFormatterCsv = 1,
  kFormatterFix = 2,
  kFormatterJson = 3,
  kFormatterText = 4,
  kFormatterXml = 5,
  kFormatterEdifact = 6,
  kFormatterUserStruct = 7,  // FormatterStruct names a user-format structure
};
