// The run state.
#include "transfer/run_state.h"

#include "common/streams.h"
#include "transfer/message.h"

namespace {
RunState gState;
}  // namespace

RunState &State() { return gState; }

void ResetRunState() {
  ResetRunMessage();
  ResetStreams();
  // Assignment overwrites the handles and UnloadFile without closing them; close those first.
  gState = RunState{};
}
