// Get control and display options: -w -W -L -= -p -h -H -# -d.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "common/streams.h"
#include "formatters/formatter_choice.h"
#include "run/option_handlers.h"
#include "run/option_support.h"
#include "run/options_common.h"
#include "run/run_options.h"
#include "transfer/mq_structures.h"
#include "transfer/run_state.h"
#include "transfer/message.h"
#include "transfer/strip_list.h"

namespace {

// Waits above this many seconds are unlimited.
constexpr int kLongestWaitSeconds = 999999;

// ---- -# ----

// The versions that "current" (-#c) stands for.
void SetCurrentVersions(RunOptions &options) {
  // CnoVersion is set here although VersionFor has no letter for it, so in OptionVersions only c,
  // C and x reach it.
  options.PmoVersion = 3;
  options.GmoVersion = 4;
  options.OdVersion = 4;
  options.MdVersion = 2;
  options.CnoVersion = 8;
}

// The structure a -# letter followed by a digit sets.
MQLONG RunOptions::*VersionFor(char letter) {
  // Returning a member pointer lets OptionVersions write any of the four fields with one
  // statement. A null result sends it on to its c, x and digit cases, so those characters must not
  // gain a case here.
  switch (letter) {
    case 'm': return &RunOptions::MdVersion;
    case 'o': return &RunOptions::OdVersion;
    case 'g': return &RunOptions::GmoVersion;
    case 'p': return &RunOptions::PmoVersion;
    default: return nullptr;
  }
}

// ---- -d ----

// Letters stored for the display engine as they stand.
constexpr std::string_view kStoredLetters = "123ABcdDefgGhklLNoOpPrRsStTxX";

// Letters with an effect of their own, setting one flag.
struct DisplayFlagRow {
  char Letter;
  bool RunOptions::*Field;
};

// A row can only switch its flag on, so repeating a letter changes nothing and no letter undoes
// another. These letters take no place in DisplayLetters. Keep them apart from kStoredLetters,
// which OptionDisplay searches first and which would hide a row with the same letter.
constexpr DisplayFlagRow kDisplayFlags[] = {
    {'a', &RunOptions::AllProperties}, {'n', &RunOptions::NoProperties},
    {'H', &RunOptions::ForceRfh2},     {'C', &RunOptions::IgnoreConversionErrors},
    {'y', &RunOptions::Summary},       {'K', &RunOptions::NoLocale},
    {'u', &RunOptions::RawOutput},     {'z', &RunOptions::PutTimeUtc},
};

// The formatters -dF can name, compared without regard to case.
struct FormatterRow {
  std::string_view Name;
  int Choice;
};

constexpr FormatterRow kFormatters[] = {
    {"AUTO", kFormatterAuto}, {"CSV", kFormatterCsv},   {"FIX", kFormatterFix},         {"JSON", kFormatterJson},
    {"TEXT", kFormatterText}, {"XML", kFormatterXml},   {"EDIFACT", kFormatterEdifact},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter where plain char is signed: std::toupper is undefined for negative values
  // other than EOF.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Stores one letter for the display engine (the caller has checked the
// limit of 29).
void StoreDisplayLetter(char letter) { Options().DisplayLetters.push_back(letter); }

OptionOutcome RefuseTooManyLetters() {
  WriteBanner();
  std::fprintf(Streams().Error, "Too many display format parameters.\n\n");
  ShowLetterHelp('d');
  return OptionOutcome::EndRun;
}

// The ":<value>" letters of -d: w, E, F, U. `text` follows the ':'.
OptionOutcome ApplyDisplayValue(char letter, std::string_view text) {
  RunOptions &options = Options();
  switch (letter) {
    case 'w':
      options.DisplayWidth = ParseDecimal(text);
      Options().ScreenWidth = options.DisplayWidth;
      break;
    case 'E':
      options.EndOfStructLevel = ParseDecimal(text);
      break;
    case 'F': {
      // F is recorded as the stored letter 'f' and so uses up one of the limited places.
      // OptionDisplay has checked for room just before the call.
      StoreDisplayLetter('f');
      // The user structure is assumed until a row matches. "json" ends as kFormatterJson with
      // FormatterStruct emptied, while "MYFMT" matches no row and is kept as the structure name.
      // The clearing matters when F is given twice: a name from the first use would otherwise stay
      // beside a formatter from the table.
      options.Formatter = kFormatterUserStruct;
      for (const FormatterRow &row : kFormatters)
        if (SameIgnoringCase(row.Name, text)) options.Formatter = row.Choice;
      if (options.Formatter == kFormatterUserStruct) {
        if (!StoreText(options.FormatterStruct, text)) return OptionOutcome::EndRun;
      } else {
        options.FormatterStruct.clear();
      }
      break;
    }
    case 'U':
      if (!StoreText(options.StripHeaders, text)) return OptionOutcome::EndRun;
      options.StripGiven = true;
      if (!CheckStripList(text)) return OptionOutcome::EndRun;
      break;
    default:
      break;
  }
  return OptionOutcome::Accepted;
}

}  // namespace

OptionOutcome OptionWait(const OptionCall &call) {
  const int seconds = ParseDecimal(OptionValue(call));
  RunOptions &options = Options();
  // Zero is taken apart from the other values because it must not request MQGMO_WAIT.
  if (seconds == 0) {
    options.WaitMs = 0;
    return OptionOutcome::Accepted;
  }
  // Seconds become milliseconds, so 5 gives 5000. The upper bound also protects the
  // multiplication: the largest product is 999,999,000, which fits a 32-bit int. Negative values
  // mean an unlimited wait.
  options.WaitMs = (seconds < 0 || seconds > kLongestWaitSeconds) ? MQWI_UNLIMITED : seconds * 1000;
  MqStructs().Gmo.Options |= MQGMO_WAIT;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionSleep(const OptionCall &call) {
  Options().SleepBeforeGet = true;
  // The number is stored as typed, without the scaling by 1000 that OptionWait applies.
  Options().SleepMs = ParseDecimal(OptionValue(call));
  return OptionOutcome::Accepted;
}

OptionOutcome OptionLimit(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  const std::size_t colon = value.find(':');
  // Without a colon the value is a count alone, and LimitStart keeps what it had.
  if (colon == std::string_view::npos) {
    options.LimitCount = ParseDecimal(value);
    return OptionOutcome::Accepted;
  }
  options.LimitStart = ParseDecimal(value.substr(0, colon));
  const int count = ParseDecimal(value.substr(colon + 1));
  // With "10:5" the start is 10 and the count 5. A count of zero or less falls back to the start,
  // so "10:0" gives 10 for both.
  options.LimitCount = count <= 0 ? options.LimitStart : count;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionMaxLength(const OptionCall &call) {
  RunOptions &options = Options();
  std::string_view value = OptionValue(call);
  // A leading t is a switch in front of the number: "t100" accepts truncated messages and sets the
  // length to 100.
  if (!value.empty() && value[0] == 't') {
    options.AcceptTruncated = true;
    value.remove_prefix(1);
  }
  options.MaxMsgLength = ParseDecimal(value);
  Message &message = RunMessage();
  // The buffer is only ever grown here, never shrunk. ErrorContinueDecision is consulted only
  // after a failed resize, because && stops at the first false operand.
  if (options.MaxMsgLength > 0 && static_cast<std::size_t>(options.MaxMsgLength) > message.Buffer.size()) {
    // The contents are kept, so a -M message given earlier survives.
    if (!ResizeMessageBuffer(message, static_cast<std::size_t>(options.MaxMsgLength), true) && ErrorContinueDecision() == Flow::Stop)
      return OptionOutcome::EndRun;
  }
  return OptionOutcome::Accepted;
}

OptionOutcome OptionCommit(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  std::size_t end = 0;
  const int interval = ParseDecimal(value, &end);
  // The sign carries a second meaning and is removed from the stored interval. "-50/2000" gives an
  // interval of 50, turns on CommitIfPersistent and sets MaxTxnMs to 2000.
  options.CommitInterval = interval < 0 ? -interval : interval;
  if (interval < 0) options.CommitIfPersistent = true;
  if (end < value.size() && value[end] == '/') options.MaxTxnMs = ParseDecimal(value.substr(end + 1));
  return OptionOutcome::Accepted;
}

OptionOutcome OptionFilter(const OptionCall &call) {
  // FilterGiven is raised only once the text is stored, so the flag never announces a filter that
  // failed to store. OptionSelection keeps the same order.
  if (!StoreText(Options().FilterText, OptionValue(call))) return OptionOutcome::EndRun;
  Options().FilterGiven = true;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionSelection(const OptionCall &call) {
  if (!StoreText(Options().SelectionString, OptionValue(call))) return OptionOutcome::EndRun;
  Options().SelectionGiven = true;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionVersions(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // "m2g4" sets MdVersion to 2 and GmoVersion to 4. The ++i below consumes the digit, which
    // would otherwise come round again as a bare digit and overwrite all four versions.
    if (MQLONG RunOptions::*version = VersionFor(c)) {
      // The letter's version is the character that follows; a letter at the
      // very end has none and changes nothing.
      if (i + 1 < value.size()) options.*version = value[++i] - '0';
    } else if (c == 'c' || c == 'C') {
      SetCurrentVersions(options);
    } else if (c == 'x') {
      // The character after x is skipped unread, so that it is not taken for an option of its own.
      if (i + 1 < value.size()) ++i;
      SetCurrentVersions(options);
    } else {
      // A digit without a letter applies to all four structures: "2" sets each of them to 2.
      options.MdVersion = options.OdVersion = options.GmoVersion = options.PmoVersion = c - '0';
    }
  }
  return OptionOutcome::Accepted;
}

OptionOutcome OptionDisplay(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The limit is tested before the letter is looked at, so once the store is full even a letter
    // that only sets a flag is refused. DisplayLetters is not cleared here, so letters from an
    // earlier call count too.
    if (options.DisplayLetters.size() >= static_cast<std::size_t>(kMaxDisplayLetters)) return RefuseTooManyLetters();
    const char letter = value[i];
    if (kStoredLetters.find(letter) != std::string_view::npos) {
      StoreDisplayLetter(letter);
      continue;
    }
    if (letter == 'Z') {
      options.PutTimeUtc = options.PutTimeLocal = true;
      continue;
    }
    bool flagged = false;
    for (const DisplayFlagRow &row : kDisplayFlags)
      if (row.Letter == letter) {
        options.*(row.Field) = true;
        flagged = true;
      }
    if (flagged) continue;
    if (letter == 'w' || letter == 'E' || letter == 'F' || letter == 'U') {
      // The size test must come first, since a letter at the end of the value has no next
      // character to read.
      if (i + 1 >= value.size() || value[i + 1] != ':') {
        if (letter != 'U') return RefuseMissingColon(call, i + 1);
        std::fprintf(Streams().Error, "Expected ':' after -dU parameter");
        return OptionOutcome::EndRun;
      }
      // Everything after the colon belongs to the letter, so it must come last: "Bcw:80" stores B
      // and c, then sets the width to 80.
      return ApplyDisplayValue(letter, value.substr(i + 2));
    }
    // Letters before the unknown one have already taken effect by now; nothing is rolled back.
    return RefuseSubLetter(call, i + 1);
  }
  return OptionOutcome::Accepted;
}
