// The get side and the loop that drives the whole transfer phase: get
// options, the input queue, getting, browsing, copying, moving and echoing,
// the end rules, commits while reading, sleeping and the separator line.
#pragma once

#include <vector>

#include "mq/mqi.h"

// The loop's own state.
struct LoopState {
  long GotCounter = 0;             // messages got, for the -L start; never reset
  bool DisplayFlag = true;         // the current message is processed (the -L start is reached)
  bool SeparatorPending = false;   // a separator line is due before the next display
  int ProcessedCounter = 0;        // messages got since the last timing line
  MQHMSG MessageHandle = MQHM_NONE;  // properties of the message got (-da)
  bool HaveMessageHandle = false;  // MessageHandle was created
  bool FixedMessageTaken = false;  // the fixed message of -M, -F or -X was handed out
  std::vector<unsigned char> FixedMessageCopy;  // that message as the options made it, for a repeated run
  bool FixedMessageSaved = false;  // FixedMessageCopy holds it
};

LoopState &Loop();

// Get options and the message handle for properties. Returns false when the
// run is to stop.
bool PrepareGet();

// Opens the input queue when one is given. Returns false when the run is to
// stop.
bool OpenInput();

// Runs the transfer until its end rules, the end of put-mode input or a
// stop.
void TransferLoop();

// Writes the separator line (or the -y header text) when one is pending.
void WriteSeparator();

// Shows one message: the input queue's name for a message got, empty for a
// message being put.
void ShowMessage(const char *queueName, bool beingPut);

// Sleeps `ms` milliseconds; a negative value sleeps a random time up to its
// magnitude. Traced at verbose level 2.
void SleepMs(long ms);

// A monotonic clock in seconds, for unit-of-work deadlines.
double NowSeconds();

