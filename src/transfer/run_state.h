// RunState: what the phases of one run share: the outcome of the last call,
// the object handles, the unit of work and the unload file. The message in
// hand is apart (transfer/message.h): it travels as a parameter.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "mq/mqi.h"
#include "run/run_options.h"

struct RunState {
  MQLONG CompCode = MQCC_FAILED;          // of the last MQI call, or set by the driver
  MQLONG Reason = MQRC_OPTIONS_ERROR;     // of the last MQI call, or set by the driver
  MQHOBJ InputHandle = -1;                // queue got or browsed, or the managed subscription queue
  MQHOBJ OutputHandles[kMaxOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  MQHOBJ ReplyHandle = -1;                // reply queue of -r+
  MQHOBJ SubHandle = -1;                  // the subscription
  int PendingCount = 0;                   // got or put under syncpoint, not yet committed
  double TxnDeadline = 0;                 // when the current unit of work must be committed (seconds)
  std::FILE *UnloadFile = nullptr;        // -F unload file
  std::string UnloadFileName;             // its name, for the messages about it
  long long UnloadCommittedSize = 0;      // its size when the last unit of work was committed
};

// The process's run state.
RunState &State();

// Back to the initial state: the run's message (its buffer freed), the MQI
// structures and the process's streams too (tests run many command lines in
// one process).
void ResetRunState();
