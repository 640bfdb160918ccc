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
