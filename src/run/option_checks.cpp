/*
 * Validates the scanned options as a whole, since a conflict shows only when all of them are
 * known. The checks run in a fixed order and the first conflict ends the run, so one message is
 * written even if several apply. The formatter structure check stands apart because it needs a
 * lookup into user formats.
 */
#include "run/option_checks.h"

#include <cstdio>

#include "common/streams.h"
#include "formatters/formatter_choice.h"
#include "run/option_support.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

namespace {

// PelkMain passes Reason to ExitStatusFor, so it must be set before Stop is returned.
Flow Refuse(const char *text) {
  WriteBanner();
  std::fputs(text, Streams().Error);
  State().Reason = MQRC_OPTIONS_ERROR;
  return Flow::Stop;
}

}  // namespace

Flow CheckFormatterStructure(UserStructureLookup exists) {
  const RunOptions &options = Options();
  if (options.Formatter != kFormatterUserStruct) return Flow::Continue;
  if (exists != nullptr && exists(options.FormatterStruct)) return Flow::Continue;
  WriteBanner();
  std::fprintf(Streams().Error, "Unrecognised user format structure name -dF:%s\n\n", options.FormatterStruct.c_str());
  State().Reason = MQRC_OPTIONS_ERROR;
  return Flow::Stop;
}

Flow CheckOptionCombinations() {
  RunOptions &options = Options();
  // Browse is set by -i only; -I and -S clear it.
  const bool browsing = options.Browse && !options.InputQueue.empty();
  if (options.Summary) {
    if (!browsing) return Refuse("Message Summary (-dy) should be used with Browse (-i)\n");
    // Set only after the browse test, and replaces any length chosen earlier.
    options.MaxMsgLength = kSummaryMaxMsgLength;
    options.AcceptTruncated = true;
  }
  if (options.FilterGiven && !browsing) return Refuse("Filtering message (-h) should be used with Browse (-i)\n");
  // A LimitStart of -1 means that no start index was given.
  if (options.LimitStart != -1 && !browsing)
    return Refuse("Message start index (-L<start>:) should be used with Browse (-i)\n");
  const bool topic = !options.PubTopicObject.empty() || options.PubTopicGiven;
  if (options.OutputCount > 0 && topic)
    return Refuse("Sorry, you cannot open a queue and a topic for output\nOnly use one of '-o' and '-T'\n");
  return Flow::Continue;
}
