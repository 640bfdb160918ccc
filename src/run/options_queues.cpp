// Sources, targets and run switches: -i -I -k -o -O -$ -r -f -F -X -M -1 -e
// -E -N -R -* -s -q -t.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/fixed_field.h"
#include "common/object_names.h"
#include "common/streams.h"
#include "platform/platform.h"
#include "run/option_handlers.h"
#include "run/option_support.h"
#include "run/options_common.h"
#include "run/run_options.h"
#include "transfer/mq_structures.h"
#include "transfer/run_state.h"
#include "transfer/load_files.h"
#include "transfer/message.h"

namespace {

std::string_view Cut(std::string_view text, std::size_t width) {
  return text.size() > width ? text.substr(0, width) : text;
}

// Copies a name into a zero-padded C string of 48 characters plus its end.
void CopyName(char (&field)[kMaxNameLength + 1], std::string_view name) {
  CopyPadded(field, kMaxNameLength + 1, Cut(name, kMaxNameLength), '\0');
}

// The distance in bytes from an MQI structure to a record array, for the
// offset form of distribution lists (both live in the process's records).
template <typename From, typename To>
MQLONG OffsetBetween(const From &from, const To *to) {
  return static_cast<MQLONG>(reinterpret_cast<std::intptr_t>(to) - reinterpret_cast<std::intptr_t>(&from));
}

// The second destination turns the outputs into a distribution list: the
// output MQOD and the MQPMO carry the object and response records.
void AttachDistributionList() {
  RunOptions &options = Options();
  RunMqStructures &mq = MqStructs();
  if (mq.OutputOd.Version < 2) mq.OutputOd.Version = 2;
  if (mq.Pmo.Version < 2) mq.Pmo.Version = 2;
  const bool responses = !options.NoResponseRecords;
  if (options.UseOffsets) {
    mq.OutputOd.ObjectRecOffset = OffsetBetween(mq.OutputOd, options.Outputs);
    if (responses) {
      mq.OutputOd.ResponseRecOffset = OffsetBetween(mq.OutputOd, mq.ResponseRecs);
      mq.Pmo.ResponseRecOffset = OffsetBetween(mq.Pmo, mq.ResponseRecs);
    }
  } else {
    mq.OutputOd.ObjectRecPtr = options.Outputs;
    if (responses) {
      mq.OutputOd.ResponseRecPtr = mq.ResponseRecs;
      mq.Pmo.ResponseRecPtr = mq.ResponseRecs;
    }
  }
}

// Appends one output destination (-o, -O).
OptionOutcome AddOutput(const OptionCall &call) {
  RunOptions &options = Options();
  if (options.OutputCount == kMaxOutputs) {
    WriteBanner();
    std::fprintf(Streams().Error, "Sorry Pelk only supports %d output destinations.\n", kMaxOutputs);
    State().Reason = MQRC_OPTIONS_ERROR;
    // A continue answer keeps the ten destinations and drops this one.
    return ErrorContinueDecision() == Flow::Stop ? OptionOutcome::EndRun : OptionOutcome::Accepted;
  }
  if (options.OutputCount == 1 && !options.IndividualQueues) AttachDistributionList();
  const ObjectNames names = SplitObjectName(options.QueueSeparator, OptionValue(call));
  MQOR &record = options.Outputs[options.OutputCount++];
  CopyPadded(record.ObjectQMgrName, sizeof record.ObjectQMgrName, names.QmgrName, '\0');
  CopyPadded(record.ObjectName, sizeof record.ObjectName, names.QueueName, '\0');
  return OptionOutcome::Accepted;
}

OptionOutcome SetInputQueue(const OptionCall &call, bool browse) {
  Options().InputQueue = std::string(Cut(OptionValue(call), kMaxQueueTextLength));
  Options().Browse = browse;
  return OptionOutcome::Accepted;
}

// Opens a file with the C library; the stream closes when the holder dies.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// The message of a file that cannot be opened.
OptionOutcome RefuseOpen(const char *what, const char *name) {
  return RefuseWithBanner("Can not open %s file '%s'\n", what, name);
}

// Opens a file to read messages from. The C library opens a directory for
// reading as well, and every read of it then fails: it would be taken for an
// empty file (-f), or its bogus size would be allocated (-F, -X). A
// directory is therefore a file that cannot be opened.
std::FILE *OpenForReading(const char *name, const char *mode) {
  std::error_code error;
  if (std::filesystem::is_directory(name, error)) return nullptr;
  return std::fopen(name, mode);
}

// Loads a whole file as the fixed message (-F with an output queue).
OptionOutcome LoadFile(const char *name) {
  std::FILE *raw = OpenForReading(name, "rb");
  if (raw == nullptr) return RefuseOpen("input", name);
  const std::unique_ptr<std::FILE, FileCloser> file(raw);
  const MQLONG rc = LoadWholeFile(RunMessage(), name, file.get());
  if (rc != 0) {
    // A file that cannot be read is an option error; a buffer that cannot be
    // had keeps its own reason.
    if (rc != MQRC_STORAGE_NOT_AVAILABLE) State().Reason = MQRC_OPTIONS_ERROR;
    return OptionOutcome::EndRun;
  }
  Options().FixedMessage = true;
  Options().NoHashCommands = true;
  return OptionOutcome::Accepted;
}

// Opens the unload file (-F with an input queue).
OptionOutcome OpenUnloadFile(const char *name) {
  // Message data is private: a new unload file is readable by its owner
  // only, whatever the umask.
  std::FILE *file = platform::CreatePrivateStream(name);
  if (file == nullptr) return RefuseOpen("output", name);
  RunState &state = State();
  if (state.UnloadFile != nullptr) std::fclose(state.UnloadFile);
  state.UnloadFile = file;
  state.UnloadFileName = name;
  state.UnloadCommittedSize = 0;
  return OptionOutcome::Accepted;
}

OptionOutcome SetFlag(bool RunOptions::*field) {
  Options().*field = true;
  return OptionOutcome::Accepted;
}

}  // namespace

OptionOutcome OptionBrowseQueue(const OptionCall &call) { return SetInputQueue(call, true); }
OptionOutcome OptionGetQueue(const OptionCall &call) { return SetInputQueue(call, false); }
OptionOutcome OptionBrowseLock(const OptionCall &) { return SetFlag(&RunOptions::BrowseLock); }
OptionOutcome OptionOutput(const OptionCall &call) { return AddOutput(call); }

// A destination refused as the eleventh (and dropped on a continue answer)
// changes no open option either.
OptionOutcome OptionOutputBindOnOpen(const OptionCall &call) {
  RunOptions &options = Options();
  const int before = options.OutputCount;
  const OptionOutcome outcome = AddOutput(call);
  if (options.OutputCount > before)
    options.OutputOpenOptions = (options.OutputOpenOptions & ~MQOO_BIND_NOT_FIXED) | MQOO_BIND_ON_OPEN;
  return outcome;
}

OptionOutcome OptionQueueSeparator(const OptionCall &call) {
  const std::string_view value = OptionValue(call);
  char separator = value.empty() ? 0 : value[0];
  // "-$:" chooses ':' although the scanner drops a ':' right after the
  // letter; only an empty value of its own restores the default separators.
  if (separator == 0 && call.Argument != nullptr) {
    const std::string_view argument(call.Argument);
    if (argument.size() >= 2 && argument.substr(argument.size() - 2) == "$:") separator = ':';
  }
  Options().QueueSeparator = separator;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionReplyQueue(const OptionCall &call) {
  RunOptions &options = Options();
  std::string_view value = OptionValue(call);
  options.ReplyGiven = true;
  if (!value.empty() && value[0] == '+') {
    options.AwaitReply = true;
    value.remove_prefix(1);
  }
  const ObjectNames names = SplitObjectName(options.QueueSeparator, value);
  CopyName(options.ReplyToQMgr, names.QmgrName);
  CopyName(options.ReplyToQ, names.QueueName);
  return OptionOutcome::Accepted;
}

OptionOutcome OptionInputFile(const OptionCall &call) {
  const char *name = call.Value != nullptr ? call.Value : "";
  std::FILE *file = OpenForReading(name, "r");
  if (file == nullptr) return RefuseOpen("input", name);
  RunOptions &options = Options();
  if (options.InputStream != nullptr) std::fclose(options.InputStream);
  options.InputStream = file;
  options.InputIsFile = true;
  options.InputFileName = name;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionLoadUnloadFile(const OptionCall &call) {
  const RunOptions &options = Options();
  const char *name = call.Value != nullptr ? call.Value : "";
  const bool haveInput = !options.InputQueue.empty();
  if (options.OutputCount > 0) {
    if (haveInput)
      return RefuseWithBanner(
          "Sorry to use a load/unload file you must either be loading or unloading\n"
          "Specify *either* '-i' or '-o' before the -F flag\n");
    return LoadFile(name);
  }
  if (!haveInput)
    return RefuseWithBanner(
        "Sorry to use a load/unload file you must either be loading or unloading\n"
        "Specify either '-i' or '-o' before the -F flag\n");
  return OpenUnloadFile(name);
}

OptionOutcome OptionHexFile(const OptionCall &call) {
  const RunOptions &options = Options();
  const char *name = call.Value != nullptr ? call.Value : "";
  if (!options.InputQueue.empty())
    return RefuseWithBanner(
        "Sorry to load a file you can not also specify an input queue\n"
        "Do not specify either 'i' or 'I'\n");
  if (options.OutputCount == 0)
    return RefuseWithBanner("Sorry to load a file you must specify an output queue\nSpecify '-o'\n");
  std::FILE *raw = OpenForReading(name, "rb");
  if (raw == nullptr) return RefuseOpen("input", name);
  const std::unique_ptr<std::FILE, FileCloser> file(raw);
  if (!LoadHexFile(RunMessage(), name, file.get())) {
    if (State().Reason != MQRC_STORAGE_NOT_AVAILABLE) State().Reason = MQRC_OPTIONS_ERROR;
    return OptionOutcome::EndRun;
  }
  Options().FixedMessage = true;
  Options().NoHashCommands = true;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionFixedMessage(const OptionCall &call) {
  const std::string_view value = OptionValue(call);
  unsigned char all[255];
  std::string_view bytes = value;
  if (value == "[]") {
    for (int i = 0; i < 255; ++i) all[i] = static_cast<unsigned char>(i + 1);
    bytes = std::string_view(reinterpret_cast<const char *>(all), sizeof all);
  }
  Message &message = RunMessage();
  // A text longer than the buffer makes the buffer grow to hold all of it.
  if (message.Buffer.empty() || bytes.size() > message.Buffer.size()) {
    const std::size_t size = bytes.size() > kStartBufferSize ? bytes.size() : kStartBufferSize;
    if (!ResizeMessageBuffer(message, size, false)) return OptionOutcome::EndRun;
  }
  if (!bytes.empty()) std::memcpy(message.Buffer.data(), bytes.data(), bytes.size());
  message.Length = bytes.size();
  Options().FixedMessage = true;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionPut1(const OptionCall &) { return SetFlag(&RunOptions::UsePut1); }
OptionOutcome OptionEcho(const OptionCall &) { return SetFlag(&RunOptions::Echo); }

OptionOutcome OptionEchoSetQmgr(const OptionCall &) {
  Options().Echo = true;
  Options().EchoSetReplyQMgr = true;
  return OptionOutcome::Accepted;
}

// The value of -N is required by the option string and ignored.
OptionOutcome OptionKeepNewline(const OptionCall &) { return SetFlag(&RunOptions::KeepNewline); }
OptionOutcome OptionNoResponseRecords(const OptionCall &) { return SetFlag(&RunOptions::NoResponseRecords); }
OptionOutcome OptionRepeat(const OptionCall &) { return SetFlag(&RunOptions::Repeat); }
OptionOutcome OptionShowMessages(const OptionCall &) { return SetFlag(&RunOptions::ShowMessages); }
OptionOutcome OptionQuiet(const OptionCall &) { return SetFlag(&RunOptions::Quiet); }
OptionOutcome OptionTimings(const OptionCall &) { return SetFlag(&RunOptions::Timings); }
