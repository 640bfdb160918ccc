// Placeholders that let the program link while the handlers are written.
// Each one is removed when its real implementation lands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/option_handlers.h"
#include "run/option_support.h"
#include "run/run_state.h"

// ---- Handler placeholders (removed as the option groups land) ----
#define PELK_PLACEHOLDER(name) \
  OptionOutcome name(const OptionCall &) { return OptionOutcome::Accepted; }
PELK_PLACEHOLDER(OptionBrowseQueue)
PELK_PLACEHOLDER(OptionGetQueue)
PELK_PLACEHOLDER(OptionBrowseLock)
PELK_PLACEHOLDER(OptionOutput)
PELK_PLACEHOLDER(OptionOutputBindOnOpen)
PELK_PLACEHOLDER(OptionQueueSeparator)
PELK_PLACEHOLDER(OptionReplyQueue)
PELK_PLACEHOLDER(OptionInputFile)
PELK_PLACEHOLDER(OptionLoadUnloadFile)
PELK_PLACEHOLDER(OptionHexFile)
PELK_PLACEHOLDER(OptionFixedMessage)
PELK_PLACEHOLDER(OptionPut1)
PELK_PLACEHOLDER(OptionEcho)
PELK_PLACEHOLDER(OptionEchoSetQmgr)
PELK_PLACEHOLDER(OptionKeepNewline)
PELK_PLACEHOLDER(OptionNoResponseRecords)
PELK_PLACEHOLDER(OptionRepeat)
PELK_PLACEHOLDER(OptionShowMessages)
PELK_PLACEHOLDER(OptionQuiet)
PELK_PLACEHOLDER(OptionTimings)
PELK_PLACEHOLDER(OptionMessageAttributes)
PELK_PLACEHOLDER(OptionApplIdentity)
PELK_PLACEHOLDER(OptionContext)
PELK_PLACEHOLDER(OptionIdentifiers)
PELK_PLACEHOLDER(OptionReports)
PELK_PLACEHOLDER(OptionHeaderFooter)
PELK_PLACEHOLDER(OptionConvert)
PELK_PLACEHOLDER(OptionTimeZone)
PELK_PLACEHOLDER(OptionWait)
PELK_PLACEHOLDER(OptionSleep)
PELK_PLACEHOLDER(OptionLimit)
PELK_PLACEHOLDER(OptionMaxLength)
PELK_PLACEHOLDER(OptionCommit)
PELK_PLACEHOLDER(OptionFilter)
PELK_PLACEHOLDER(OptionSelection)
PELK_PLACEHOLDER(OptionVersions)
PELK_PLACEHOLDER(OptionDisplay)
PELK_PLACEHOLDER(OptionLibrary)
PELK_PLACEHOLDER(OptionUserId)
PELK_PLACEHOLDER(OptionPassword)
PELK_PLACEHOLDER(OptionConnect)
PELK_PLACEHOLDER(OptionSubscribe)
PELK_PLACEHOLDER(OptionPublish)

// ---- Driver placeholders (removed as the driver lands) ----
PELK_PLACEHOLDER(OptionQmgrName)
PELK_PLACEHOLDER(OptionVerbose)
PELK_PLACEHOLDER(OptionExitCode)

void WriteBanner() {}
void ShowLetterHelp(char) {}
OptionOutcome RefuseSubLetter(const OptionCall &, std::size_t) { return OptionOutcome::EndRun; }
OptionOutcome RefuseMissingColon(const OptionCall &, std::size_t) { return OptionOutcome::EndRun; }
bool ErrorContinueStop() { return true; }

RunState &State() {
  static RunState state;
  return state;
}

bool ResizeMessageBuffer(std::size_t size, bool keepContents) {
  RunState &s = State();
  auto *fresh = static_cast<unsigned char *>(std::calloc(size ? size : 1, 1));
  if (fresh == nullptr) return false;
  if (keepContents && s.MsgBuffer != nullptr) std::memcpy(fresh, s.MsgBuffer, s.MsgBufferSize < size ? s.MsgBufferSize : size);
  std::free(s.MsgBuffer);
  s.MsgBuffer = fresh;
  s.MsgBufferSize = size;
  return true;
}
