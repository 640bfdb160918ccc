// The program driver: the order of a run from start-up to the exit status.
#include "run/driver.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/streams.h"
#include "display/api_display.h"
#include "mq/call_protocol.h"
#include "mq/connection.h"
#include "mq/mq_library.h"
#include "mq/mqi.h"
#include "platform/platform.h"
#include "run/help_views.h"
#include "run/option_scanner.h"
#include "run/option_support.h"
#include "run/option_checks.h"
#include "run/option_table.h"
#include "run/options_secrets.h"
#include "run/run_control.h"
#include "run/run_options.h"
#include "run/user_format_phase.h"
#include "transfer/delivery.h"
#include "transfer/get_loop.h"
#include "transfer/mq_structures.h"
#include "transfer/pubsub.h"
#include "transfer/put_path.h"
#include "transfer/run_state.h"
#include "transfer/message.h"

namespace {

// A decimal environment value with the usual conversion (0 when not a number).
bool EnvironmentNumber(const char *name, long &value) {
  const char *text = std::getenv(name);
  if (text == nullptr) return false;
  value = std::strtol(text, nullptr, 10);
  return true;
}

// Start-up: console size, screen height, performance limit and the size
// report, read before anything else is done.
void ReadEnvironment() {
  Streams().Banner = &WriteBanner;
  Streams().Stats = stdout;
  if (platform::IsTerminal(1)) {
    Options().ScreenWidth = 80;
    int columns = 0, rows = 0;
    if (platform::ConsoleSize(columns, rows)) {
      Options().ScreenWidth = columns - 3;
      Options().ScreenHeight = rows;
    }
  }
  long number = 0;
  if (EnvironmentNumber("PELK_SCREENHEIGHT", number))
    Options().ScreenHeight = number > INT_MAX ? INT_MAX : static_cast<int>(number);
  // A page of 3 rows or less would leave no room for a help line.
  if (Options().ScreenHeight <= 3) Options().ScreenHeight = 24;
  if (EnvironmentNumber("PELK_PERF_LIMIT", number))
    Options().PerfLimit = static_cast<int>(number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number);
  if (std::getenv("DRAVON_PELK_DEBUG") != nullptr) {
    std::printf("sizeof(int)    = %d\n", static_cast<int>(sizeof(int)));
    std::printf("sizeof(long)   = %d\n", static_cast<int>(sizeof(long)));
    std::printf("sizeof(char *) = %d\n", static_cast<int>(sizeof(char *)));
  }
}

// Trailing blanks and anything after a zero byte removed from a fixed field.
std::string FieldText(const char *field, std::size_t width) {
  std::size_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  while (length > 0 && field[length - 1] == ' ') --length;
  return std::string(field, length);
}

// Splits at runs of spaces, dropping leading and trailing ones.
void SplitWords(const std::string &text, std::vector<std::string> &words) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
}

// Dispatches one letter the scanner returned. Stop ends the run.
Flow DispatchOption(int letter) {
  OptionScanner &scanner = Scanner();
  const char *value = scanner.OptValue;
  const char *argument =
      scanner.LetterArgument < scanner.Argc ? scanner.Argv[scanner.LetterArgument] : "";

  // Help triggers come before the handler.
  if (letter != '?' || value != nullptr) {
    const OptionRow *row = FindOptionRow(static_cast<char>(letter));
    bool takesValue = row != nullptr && row->TakesValue;
    if (takesValue && value != nullptr && std::strchr(value, '?') != nullptr) {
      if (letter == '?')
        HelpPrompt(nullptr);
      else
        ShowUsage(static_cast<char>(letter));
      return Flow::Stop;
    }
    if (!takesValue && scanner.OptIndex < scanner.Argc) {
      const char *next = scanner.Argv[scanner.OptIndex];
      if (next[0] == '-' && next[1] == letter && next[2] == '?') {
        ShowUsage(static_cast<char>(letter));
        return Flow::Stop;
      }
    }
  }

  if (letter == '?') {
    if (scanner.OptLetter != 0 && scanner.OptLetter != '?') {
      WriteBanner();
      std::fprintf(Streams().Error, "-%c is not a valid parameter.\n\n", scanner.OptLetter);
    }
    if (value != nullptr)
      HelpPrompt(value);
    else
      ShowFullHelp();
    return Flow::Stop;
  }

  const OptionRow *row = FindOptionRow(static_cast<char>(letter));
  if (row == nullptr || row->Kind != OptionKind::Handled || row->Handler == nullptr) {
    WriteBanner();
    std::fprintf(Streams().Error, "Unrecognised parameter '%s'\n", argument);
    ShowUsage(0);
    return Flow::Stop;
  }
  OptionCall call{static_cast<char>(letter), value, argument};
  return row->Handler(call) == OptionOutcome::Accepted ? Flow::Continue : Flow::Stop;
}

// After the options: the display width and height the display letters imply.
void SettleScreenSize() {
  bool formatted =
      Options().DisplayLetters.find_first_of("fhdDoOpPgGsSrR") != std::string::npos;
  if (formatted) {
    if (Options().ScreenWidth == 0) Options().ScreenWidth = kDefaultScreenWidth;
    if (Options().ScreenHeight == 0) Options().ScreenHeight = kDefaultScreenHeight;
  } else if (Options().ScreenWidth == 0) {
    Options().ScreenWidth = kUnlimitedWidth;
  }
  // The separator line has SeparatorWidth + 1 '=' characters. A negative
  // width (-dw:-5, or a terminal narrower than 3 columns) gives a line
  // without any, not a negative length.
  if (Options().ScreenWidth != kUnlimitedWidth) Options().SeparatorWidth = Options().ScreenWidth < -1 ? -1 : Options().ScreenWidth;
}

// After the options: the process locale, unless -dK.
void SetLocale() {
  if (Options().NoLocale) return;
  const char *name = std::setlocale(LC_ALL, "");
  if (Options().PrintLocale) std::printf("Locale is: %s\n\n", name != nullptr ? name : "C");
}

// Before connecting: structure versions the options need, then the chosen
// versions into the structures (never lowering one already higher).
void SettleStructureVersions() {
  RunOptions &o = Options();
  RunMqStructures &m = MqStructs();
  if (o.GetGroupIdSet || o.PutGroupIdSet || o.ZeroGroupId || o.CompleteMsg)
    o.MdVersion = o.MdVersion < 2 ? 2 : o.MdVersion;
  if (o.GetGroupIdSet) o.GmoVersion = o.GmoVersion < 2 ? 2 : o.GmoVersion;
  auto raise = [](MQLONG &version, MQLONG chosen) {
    if (version < chosen) version = chosen;
  };
  raise(m.Gmo.Version, o.GmoVersion);
  raise(m.Pmo.Version, o.PmoVersion);
  raise(m.InputOd.Version, o.OdVersion);
  raise(m.ReplyOd.Version, o.OdVersion);
  raise(m.OutputOd.Version, o.OdVersion);
  raise(RunMessage().Md.Version, o.MdVersion);
  raise(o.Connections[o.CurrentConnection].ConnectOptions.Version, o.CnoVersion);
}

bool HasOutputDestination() {
  const RunOptions &o = Options();
  return o.OutputCount > 0 || o.PubTopicGiven || !o.PubTopicObject.empty();
}

bool HasSubscription() {
  const RunOptions &o = Options();
  return (o.SubOptionLetters & kSubTopicGiven) != 0 || o.SubTopicGiven ||
         !o.SubTopicObject.empty() || o.SubNameGiven;
}

MqConnection &Side(int side) { return side == kInputSide ? InputConnection() : OutputConnection(); }

// Loads the MQ library of one side (its -l value or the default search)
// and fills that side's MqApi. Returns the loader's result: 0 when loaded.
int LoadConnectionLibrary(int side) {
  const ConnectionOptions &options = Options().Connections[side];
  return LoadMqLibrary(options.LibraryGiven ? std::string_view(options.LibraryName) : std::string_view(),
                       Side(side).Api);
}

// Connects one side with its MQCNO: the record takes the side's queue
// manager name and credentials first. Sets CompCode and Reason.
void ConnectSide(int side) {
  RunOptions &o = Options();
  ConnectionOptions &options = o.Connections[side];
  MqConnection &conn = Side(side);
  RunState &s = State();
  std::memcpy(conn.QmgrName, options.QmgrName, sizeof conn.QmgrName);
  conn.QmgrName[48] = '\0';
  conn.UserId = options.UserIdGiven ? options.UserId.c_str() : nullptr;
  if (options.PasswordGiven) conn.Password = options.Password.c_str();
  ConnectSettings settings;
  if (o.ApplNameSet) settings.ApplName = o.ApplName;
  settings.UseConnx = o.UseConnx;
  settings.VeryQuiet = o.VeryQuiet;
  settings.EventHandler = o.EventHandler;
  MQLONG cc = s.CompCode, rc = s.Reason;
  ConnectQmgr(conn, options.ConnectOptions, settings, cc, rc);
  s.CompCode = cc;
  s.Reason = rc;
}

// Loads the library of one side and connects it. Stop: the run ends.
Flow LoadAndConnect(int side) {
  RunState &s = State();
  const ConnectionOptions &connection = Options().Connections[side];
  int result = LoadConnectionLibrary(side);
  if (result != 0) {
    std::fprintf(Streams().Error, "Error loading MQ library %s RC(%d)\n", connection.LibraryName.c_str(),
                 result);
    s.CompCode = MQCC_FAILED;
    s.Reason = MQRC_ENVIRONMENT_ERROR;
    if (ErrorContinueDecision() == Flow::Stop) return Flow::Stop;
  }
  if (Options().VerboseLevel >= 2) {
    const char *type = std::getenv("MQ_CONNECT_TYPE");
    std::fprintf(Streams().Error, "MQ_CONNECT_TYPE=%s\n", type != nullptr ? type : "<NULL>");
  }
  ConnectSide(side);
  if (s.CompCode == MQCC_FAILED && ErrorContinueDecision() == Flow::Stop) return Flow::Stop;
  return Flow::Continue;
}

}  // namespace

void RunConnectPhase() {
  RunOptions &o = Options();
  RunState &s = State();
  ApplyCallPolicy();
  SettleStructureVersions();
  if (o.InputQueue.empty() && !HasOutputDestination() && !HasSubscription()) {
    std::fputs("No MQ source or target specified.\n", Streams().Error);
    s.CompCode = MQCC_FAILED;
    s.Reason = MQRC_OPTIONS_ERROR;
    return;
  }
  if (LoadAndConnect(kInputSide) == Flow::Stop) return;
  UseInputConnectionForConversion();
  if (o.TwoQmgrs) {
    if (LoadAndConnect(kOutputSide) == Flow::Stop) return;
  } else {
    ShareInputConnection();
  }
  // The structures of the transfer's calls, from the opening of its objects
  // on; connecting is not shown.
  InstallApiStructureDisplay();
  if (OpenRunObjects() == Flow::Stop) return;
  if (!HasOutputDestination() && s.UnloadFile == nullptr && !o.Quiet) o.ShowMessages = true;
  RunTransfer();
}

// The answer is read apart from the message buffer: that buffer still holds
// the fixed message of -M, -F or -X, which a repeated run needs intact.
bool AskConnectAgain() {
  const Message &message = RunMessage();
  if (!Options().Repeat || message.Buffer.empty()) return false;
  std::fputs("Do you want to connect again (y/n) ?\n", Streams().Error);
  std::fflush(Streams().Error);
  std::string answer;
  bool read = ReadUserLine(answer, message.Buffer.size() > 0 ? message.Buffer.size() - 1 : 0);
  return read && !answer.empty() && answer[0] == 'y';
}

namespace {

// The end of a run before the -* question: commit, then the connections.
void EndRun() {
  CommitAtEnd(CommitPoint);
  EndSubscription();
  if (!Options().NoDisconnect) {
    EndConnections(Options().TwoQmgrs);
    EndConversionConnection();
  }
}

}  // namespace

// End of run: commit what is pending. A failed commit answered with stop is
// tried again, at most kEndCommitRetries times; then the end of the run goes
// on (the connections are backed out next, so nothing stays half done).
// A run whose last call ended with a warning (a publication that no
// subscriber matched, 2550) did its work: its pending messages are committed
// too, since the backout that follows would silently throw them away.
void CommitAtEnd(bool (*commit)()) {
  RunState &s = State();
  bool succeeded = s.Reason == 0 || s.Reason == MQRC_NO_MSG_AVAILABLE || s.CompCode == MQCC_WARNING;
  // Only work done under syncpoint is pending: -p's, or the unit of one
  // message that a get feeding an output is made in.
  if (!succeeded || s.PendingCount == 0) return;
  for (int attempt = 0; attempt <= kEndCommitRetries; ++attempt) {
    if (commit()) return;
    // Output that failed sent the unit back to its queue: nothing is left.
    if (OutputFailed() || ErrorContinueDecision() == Flow::Continue) return;  // continue: go on with the next step
  }
}

TriggerStart ReadTriggerStart(int argc, const char *const *argv) {
  TriggerStart start;
  if (argc != 2 || argv[1] == nullptr || std::strncmp(argv[1], "TMC ", 4) != 0) return start;
  // Copy what the argument holds into a zeroed MQTMC2: a short argument
  // leaves the rest empty instead of being read past its end.
  MQTMC2 trigger;
  std::memset(&trigger, 0, sizeof trigger);
  std::size_t length = std::strlen(argv[1]);
  std::memcpy(&trigger, argv[1], length < sizeof trigger ? length : sizeof trigger);
  start.Triggered = true;
  start.QueueName = FieldText(trigger.QName, sizeof trigger.QName);
  start.QmgrName = FieldText(trigger.QMgrName, sizeof trigger.QMgrName);
  std::size_t dataLength = 0;
  while (dataLength < sizeof trigger.TriggerData && trigger.TriggerData[dataLength] != '\0') ++dataLength;
  std::size_t userLength = 0;
  while (userLength < sizeof trigger.UserData && trigger.UserData[userLength] != '\0') ++userLength;
  std::string words = std::string(trigger.TriggerData, dataLength) + " " +
                      std::string(trigger.UserData, userLength);
  start.Args.push_back(argv[0] != nullptr ? argv[0] : "pelk");
  SplitWords(words, start.Args);
  return start;
}

Flow ScanCommandLine(int argc, const char *const *argv) {
  for (;;) {
    int letter = NextOption(argc, argv);
    if (letter == -1) break;
    if (DispatchOption(letter) == Flow::Stop) return Flow::Stop;
  }
  if (Scanner().OptIndex != argc || argc <= 1) {
    ShowUsage(0);
    State().Reason = MQRC_OPTIONS_ERROR;
    return Flow::Stop;
  }
  SettleScreenSize();
  SetLocale();
  if (CheckOptionCombinations() == Flow::Stop) return Flow::Stop;
  ComputeOutputOpenOptions();
  return LoadUserFormats();
}

int PelkMain(int argc, char **argv) {
  RunState &s = State();
  ReadEnvironment();
  bool proceed = ResizeMessageBuffer(RunMessage(), kStartBufferSize, false) || ErrorContinueDecision() == Flow::Continue;

  TriggerStart trigger = ReadTriggerStart(argc, argv);
  std::vector<const char *> triggerArgv;
  const char *const *scanArgv = argv;
  int scanArgc = argc;
  if (proceed && trigger.Triggered) {
    std::fputs("Program Triggered\n", Streams().Error);
    for (const std::string &word : trigger.Args) triggerArgv.push_back(word.c_str());
    triggerArgv.push_back(nullptr);
    scanArgv = triggerArgv.data();
    scanArgc = static_cast<int>(trigger.Args.size());
    OptionCall queue{'I', trigger.QueueName.c_str(), argv[1]};
    OptionCall qmgr{'m', trigger.QmgrName.c_str(), argv[1]};
    proceed = OptionGetQueue(queue) == OptionOutcome::Accepted &&
              OptionQmgrName(qmgr) == OptionOutcome::Accepted;
  }
  // A triggered start is complete with its trigger data alone.
  if (proceed) {
    if (trigger.Triggered && scanArgc == 1) {
      SettleScreenSize();
      SetLocale();
      proceed = CheckOptionCombinations() == Flow::Continue &&
                (ComputeOutputOpenOptions(), LoadUserFormats() == Flow::Continue);
    } else {
      proceed = ScanCommandLine(scanArgc, scanArgv) == Flow::Continue;
    }
  }

  // A run that ended before connecting (an option refused) is not repeated:
  // the options as they stand were never accepted.
  bool connectPhaseReached = proceed;
  for (;;) {
    if (proceed) RunConnectPhase();
    EndRun();
    if (!connectPhaseReached || !AskConnectAgain()) break;
    proceed = true;
  }
  CloseRunOutputs();
  const RunOptions &o = Options();
  return ExitStatusFor(s.CompCode, s.Reason, o.ExitZero, o.ExitFromCompCode);
}
