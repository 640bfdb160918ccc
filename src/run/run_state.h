// RunState: what the phases of one run share.
#pragma once

#include <cstddef>
#include <cstdio>

#include "mq/mqi.h"
#include "run/run_options.h"

struct RunState {
  MQLONG CompCode = MQCC_FAILED;          // of the last MQI call, or set by the driver
  MQLONG Reason = MQRC_OPTIONS_ERROR;     // of the last MQI call, or set by the driver
  unsigned char *MsgBuffer = nullptr;     // the one message buffer; only grows
  std::size_t MsgBufferSize = 0;          // its size in bytes
  std::size_t MsgLength = 0;              // length of the message it holds
  MQHOBJ InputHandle = -1;                // queue got or browsed, or the managed subscription queue
  MQHOBJ OutputHandles[kMaxOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  MQHOBJ ReplyHandle = -1;                // reply queue of -r+
  MQHOBJ SubHandle = -1;                  // the subscription
  int PendingCount = 0;                   // got or put under syncpoint, not yet committed
  double TxnDeadline = 0;                 // when the current unit of work must be committed (seconds)
  std::FILE *UnloadFile = nullptr;        // -F unload file
  int ScreenWidth = 0;                    // 0: not a console
  int ScreenHeight = 24;
  int PerfLimit = 5000;                   // PELK_PERF_LIMIT
  std::FILE *StatsStream = stdout;        // timing lines and structure titles; nullptr: none
};

RunState &State();

// Replaces the message buffer with one of `size` bytes (contents kept when
// `keepContents`). On failure writes "Failed to allocate %ld bytes\n", sets
// Reason to MQRC_STORAGE_NOT_AVAILABLE and returns false; the buffer is then
// unchanged. At verbose level 2 the allocation and the free are traced.
bool ResizeMessageBuffer(std::size_t size, bool keepContents);
