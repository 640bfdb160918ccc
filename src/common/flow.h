// What a step of the run tells its caller: go on, or stop the run. Every
// phase, call wrapper and the error-continue decision answer with this one
// type, so no caller has to remember whether true meant "stop" or "done".
#pragma once

enum class Flow : bool {
  Continue,  // the run goes on
  Stop,      // the run ends (the reason is in the run's Reason)
};
