// RunState: what the phases of one run share.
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
  int ScreenWidth = 0;                    // 0: not a console; -dw sets it
  int ScreenHeight = 24;                  // rows of the console, PELK_SCREENHEIGHT
  int PerfLimit = 5000;                   // PELK_PERF_LIMIT
  int SeparatorWidth = 76;                // width of the line before each displayed message
  bool BannerWritten = false;             // the banner is written at most once per process
  int HelpLineCount = 0;                  // help lines since the last page break
};

// The process's run state.
RunState &State();

// Back to the initial state: the run's message (its buffer freed) and the
// process's streams too (tests run many command lines in one process).
void ResetRunState();
