// RunState: what the phases of one run share.
#pragma once

#include <cstddef>
#include <cstdio>

#include "mq/mqi.h"
#include "run/run_options.h"

struct RunState {
  MQLONG CompCode = MQCC_FAILED;          // of the last MQI call, or set by the driver
  MQLONG Reason = MQRC_OPTIONS_ERROR;     // of the last MQI call, or set by the driver
  unsigned char *MsgBuffer = nullptr;     // the one message buffer (a run buffer); only grows
  std::size_t MsgBufferSize = 0;          // its size in bytes
  std::size_t MsgLength = 0;              // length of the message it holds
  MQHOBJ InputHandle = -1;                // queue got or browsed, or the managed subscription queue
  MQHOBJ OutputHandles[kMaxOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  MQHOBJ ReplyHandle = -1;                // reply queue of -r+
  MQHOBJ SubHandle = -1;                  // the subscription
  int PendingCount = 0;                   // got or put under syncpoint, not yet committed
  double TxnDeadline = 0;                 // when the current unit of work must be committed (seconds)
  std::FILE *UnloadFile = nullptr;        // -F unload file
  int ScreenWidth = 0;                    // 0: not a console; -dw sets it
  int ScreenHeight = 24;                  // rows of the console, PELK_SCREENHEIGHT
  int PerfLimit = 5000;                   // PELK_PERF_LIMIT
  int SeparatorWidth = 76;                // width of the line before each displayed message
  std::FILE *StatsStream = stdout;        // timing lines and structure titles; nullptr: none
  bool BannerWritten = false;             // the banner is written at most once per process
  int HelpLineCount = 0;                  // help lines since the last page break
  std::FILE *ErrorStream = stderr;        // errors, prompts, banner and help (tests redirect it)
  std::FILE *InputStream = stdin;         // answers to prompts (tests redirect it)
};

// The process's run state.
RunState &State();

// Back to the initial state, freeing the message buffer (tests run many
// command lines in one process).
void ResetRunState();

// Replaces the message buffer with one of `size` bytes (contents kept when
// `keepContents`). On failure writes the banner and "Failed to allocate %ld
// bytes\n", sets Reason to MQRC_STORAGE_NOT_AVAILABLE and returns false; the
// buffer is then unchanged. At verbose level 2 the allocation and the free
// are traced.
bool ResizeMessageBuffer(std::size_t size, bool keepContents);

// A run buffer (message buffer, option texts, file contents): `size` bytes
// with the size kept in a 4-byte prefix in front of the data, allocated
// through CSGetMem; "Allocating %ld bytes\n" at verbose level 2. nullptr when
// there is no memory (or the size does not fit the prefix); the caller
// reports it.
unsigned char *AllocRunBuffer(std::size_t size);

// Frees a run buffer ("Freeing %ld bytes\n" at verbose level 2); nullptr is
// ignored.
void FreeRunBuffer(unsigned char *buffer);

// The size kept in front of a run buffer.
std::size_t RunBufferSize(const unsigned char *buffer);
