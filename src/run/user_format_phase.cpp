// The start-up phase that loads the user format definitions and settles a
// -dF structure name.
#include "run/user_format_phase.h"

#include "formatters/formatter_choice.h"
#include "run/option_checks.h"
#include "run/run_options.h"
#include "display/summary.h"
#include "userformat/loader.h"
#include "userformat/selection.h"
#include "userformat/summary_fields.h"
#include "userformat/user_format.h"

Flow LoadUserFormats() {
  const RunOptions &options = Options();
  LoadUserFormatFiles(options.UserFormatDetails);
  SetSummaryUserFields(SummaryUserFields);
  if (options.Formatter == kFormatterUserStruct) SetForcedUserStructure(FindUserStructure(options.FormatterStruct));
  return CheckFormatterStructure([](std::string_view name) { return FindUserStructure(name) != nullptr; });
}
