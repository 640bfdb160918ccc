// Run control: banner, error-continue decision, refusals of sub-letters,
// and the handlers of -m, -v and -V.
#include "run/run_control.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/streams.h"
#include "mq/call_protocol.h"
#include "platform/platform.h"
#include "run/help_views.h"
#include "run/option_scanner.h"
#include "run/option_support.h"
#include "run/options_secrets.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

namespace {
ConsoleState gConsole;
}  // namespace

ConsoleState &Console() { return gConsole; }
void ResetConsole() { gConsole = ConsoleState{}; }

// Both quiet flags return before BannerWritten is set, so a suppressed banner is not counted as
// written and adds nothing to the line count.
void WriteBanner() {
  const RunOptions &o = Options();
  if (Console().BannerWritten || o.QuietBanner || o.VeryQuiet) return;
  Console().BannerWritten = true;
  std::fputs(kBannerTitle, Streams().Error);
  std::fprintf(Streams().Error, "  Version V%s Build date:%s\n", kBannerVersion, kBannerBuildDate);
  std::fputs(kBannerNotice, Streams().Error);
  std::fputs("\n", Streams().Error);
  // Title, version, notice and empty line make four lines, which count toward the help page being
  // filled.
  Console().HelpLineCount += 4;
}

// An empty line is an answer and returns true with `line` empty; false needs end of input at the
// very first character.
bool ReadUserLine(std::string &line, std::size_t maxChars) {
  std::FILE *in = Streams().Input;
  line.clear();
  int c = std::fgetc(in);
  if (c == EOF) return false;
  // Reading goes on past maxChars up to the newline, otherwise the tail of a long answer would be
  // taken for the next line of input.
  for (; c != EOF && c != '\n'; c = std::fgetc(in))
    if (line.size() < maxChars) line += static_cast<char>(c);
  return true;
}

// The level and the pause flag are copied as they stand now, so this has to run after the options
// have been handled.
void ApplyCallPolicy() {
  const RunOptions &o = Options();
  CallPolicy policy;
  policy.VerboseLevel = o.VerboseLevel;
  policy.Pause = o.Pause;
  policy.AfterFailure = &ErrorContinueDecision;
  SetCallPolicy(policy);
}

// Without -ve every failure stops the run and nothing is asked. With it, an answer whose first
// character is 'y' stops; any other answer, an empty one included, goes on.
Flow ErrorContinueDecision() {
  if (!Options().AskOnError) return Flow::Stop;
  std::fputs("Error: would you like to exit ? [y]\n", Streams().Error);
  std::fflush(Streams().Error);
  std::string answer;
  ReadUserLine(answer, kMaxAnswerLength);
  return !answer.empty() && answer[0] == 'y' ? Flow::Stop : Flow::Continue;
}

void ShowLetterHelp(char letter) { ShowUsage(letter); }

// `consumed` counts the characters of the value up to and including the refused one: for -v1x the
// caller passes 2 and the message names -v1x. A missing value has length 0, which brings
// `consumed` down to 0, so the null pointer is never formatted.
OptionOutcome RefuseSubLetter(const OptionCall &call, std::size_t consumed) {
  RunState &s = State();
  WriteBanner();
  std::size_t length = call.Value != nullptr ? std::strlen(call.Value) : 0;
  if (consumed > length) consumed = length;
  if (consumed == 0)
    std::fprintf(Streams().Error, "Unrecognised -%c parameter.\n\n", call.Letter);
  else
    std::fprintf(Streams().Error, "Unrecognised -%c%.*s parameter.\n\n", call.Letter,
                 static_cast<int>(consumed), call.Value);
  s.Reason = MQRC_OPTIONS_ERROR;
  ShowLetterHelp(call.Letter);
  return OptionOutcome::EndRun;
}

OptionOutcome RefuseMissingColon(const OptionCall &call, std::size_t consumed) {
  RunState &s = State();
  std::size_t length = call.Value != nullptr ? std::strlen(call.Value) : 0;
  if (consumed > length) consumed = length;
  // Unlike RefuseSubLetter this has one format for both cases, so an empty string replaces a null
  // value, which must not be given to %s.
  std::fprintf(Streams().Error, "Expected ':' after parameter -%c%.*s\n", call.Letter,
               static_cast<int>(consumed), call.Value != nullptr ? call.Value : "");
  s.Reason = MQRC_OPTIONS_ERROR;
  return OptionOutcome::EndRun;
}

void PrintCommandLine() {
  WriteBanner();
  const OptionScanner &scanner = Scanner();
  std::fputs("Command Line Parameters\n", stdout);
  // Arguments go through ArgumentForDisplay because argv holds readable copies of any -U value.
  // That call runs the same scanner and restores it, which this loop relies on: it reads Argc and
  // Argv from the live scanner each time round.
  for (int i = 0; i < scanner.Argc; ++i)
    std::printf("  argv[%d]='%s'\n", i, ArgumentForDisplay(scanner.Argc, scanner.Argv, i).c_str());
  std::fputs("-----------------------\n", stdout);
}

namespace {

// A name for the -vm lines: "Unknown" when empty, at most 100 characters.
std::string MachineInfoName(std::string name) {
  if (name.empty()) return "Unknown";
  if (name.size() > 100) name.resize(100);
  return name;
}

}  // namespace

void PrintMachineInfo() {
  WriteBanner();
  std::fprintf(Streams().Error, "  User Identifier:%s\n", MachineInfoName(platform::UserName()).c_str());
  std::fprintf(Streams().Error, "  Machine Name   :%s\n", MachineInfoName(platform::HostName()).c_str());
  std::fputs("\n", Streams().Error);
}

int ExitStatusFor(MQLONG compCode, MQLONG reason, bool exitZero, bool fromCompCode) {
  // An empty queue is a normal end, so it gives 0 ahead of the -Vc mapping too.
  if (exitZero || reason == MQRC_NO_MSG_AVAILABLE) return 0;
  if (fromCompCode) {
    if (compCode == MQCC_OK) return 0;
    if (compCode == MQCC_WARNING) return 4;
    return 8;
  }
  // The process keeps 8 bits of the status: 2048, 2304 ... must not look
  // like success.
  int low = static_cast<int>(static_cast<std::uint32_t>(reason) & 0xFF);
  if (low == 0 && reason != 0) return 255;
  return low;
}

// -m: the first names the input connection, a second the output connection
// (and moves -l -u -U -x to it), a third is refused.
OptionOutcome OptionQmgrName(const OptionCall &call) {
  RunOptions &o = Options();
  ConnectionOptions *target = &o.Connections[o.CurrentConnection];
  // A non-empty name is what marks a record as taken, so an -m with an empty value leaves its
  // record free for the next -m.
  if (target->QmgrName[0] != '\0') {
    if (o.CurrentConnection != 0) {
      WriteBanner();
      std::fputs("The -m parameter can only be used twice.\n", Streams().Error);
      State().Reason = MQRC_OPTIONS_ERROR;
      return OptionOutcome::EndRun;
    }
    o.CurrentConnection = 1;
    o.TwoQmgrs = true;
    target = &o.Connections[1];
  }
  const char *value = call.Value != nullptr ? call.Value : "";
  std::size_t length = std::strlen(value);
  if (length > sizeof target->QmgrName - 1) length = sizeof target->QmgrName - 1;
  // Clearing the whole field first keeps the end zero in place, as at most 48 of its 49 bytes are
  // copied.
  std::memset(target->QmgrName, 0, sizeof target->QmgrName);
  std::memcpy(target->QmgrName, value, length);
  return OptionOutcome::Accepted;
}

// -v: a run of letters, each handled in turn.
OptionOutcome OptionVerbose(const OptionCall &call) {
  RunOptions &o = Options();
  RunState &s = State();
  const char *value = call.Value != nullptr ? call.Value : "";
  for (std::size_t i = 0; value[i] != '\0'; ++i) {
    char letter = value[i];
    switch (letter) {
      case '1': case '2': case '3': case '4': case '5':
        o.VerboseLevel = letter - '0';
        break;
      case 'd': break;  // accepted, no effect
      case 'e': o.AskOnError = true; break;
      case 'E': Streams().Stats = stderr; break;
      case 'N': Streams().Stats = nullptr; break;
      case 'l': o.PrintLocale = true; break;
      case 'm':
        PrintMachineInfo();
        s.Reason = MQRC_OPTIONS_ERROR;
        return OptionOutcome::EndRun;
      case 'p':
        o.Pause = true;
        // Pausing needs at least level 1; a higher level already chosen is kept, and a later digit
        // still replaces it.
        if (o.VerboseLevel < 1) o.VerboseLevel = 1;
        break;
      case 'P': PrintCommandLine(); break;
      case 'q': o.QuietBanner = true; break;
      case 'Q': o.VeryQuiet = true; break;
      case 'u': o.UserFormatDetails = true; break;
      default: return RefuseSubLetter(call, i + 1);
    }
  }
  return OptionOutcome::Accepted;
}

// -V: z forces a zero exit status, c maps the completion code to 0, 4, 8.
OptionOutcome OptionExitCode(const OptionCall &call) {
  RunOptions &o = Options();
  const char *value = call.Value != nullptr ? call.Value : "";
  for (std::size_t i = 0; value[i] != '\0'; ++i) {
    switch (value[i]) {
      // Both letters may be given; z then wins, since ExitStatusFor tests it first.
      case 'z': o.ExitZero = true; break;
      case 'c': o.ExitFromCompCode = true; break;
      default: return RefuseSubLetter(call, i + 1);
    }
  }
  return OptionOutcome::Accepted;
}
