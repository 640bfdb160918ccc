// The get side and the loop that drives the whole transfer phase: get
// options, the input queue, getting, browsing, copying, moving and echoing,
// the end rules, commits while reading, sleeping and the separator line.
#pragma once

#include <vector>

#include "mq/mqi.h"
#include "transfer/message.h"

// The loop's own state.
struct LoopState {
  long GotCounter = 0;             // messages got, for the -L start; never reset
  bool DisplayFlag = true;         // the current message is processed (the -L start is reached)
  bool SeparatorPending = false;   // a separator line is due before the next display
  int ProcessedCounter = 0;        // messages got since the last timing line
  bool FixedMessageTaken = false;  // the fixed message of -M, -F or -X was handed out
  std::vector<unsigned char> FixedMessageCopy;  // that message as the options made it, for a repeated run
  bool FixedMessageSaved = false;  // FixedMessageCopy holds it
};

LoopState &Loop();

// Get options and the message handle for properties (into the message's
// Handle). Returns false when the run is to stop.
bool PrepareGet(Message &message);

// Opens the input queue when one is given. Returns false when the run is to
// stop.
bool OpenInput();

// Runs the transfer with `message` until its end rules, the end of put-mode
// input or a stop: each turn gets (or reads) into the message, then puts,
// unloads and shows that same message.
void TransferLoop(Message &message);

// Commits the pending unit of work (output connection first with two queue
// managers). On failure the run's CompCode and Reason take the commit's
// outcome and false is returned; on success nothing is pending.
bool CommitPending();

// The commit of got messages: only once the outputs have them (the display
// flushed, the unload file flushed and synchronised), then CommitPending.
// When an output failed the unit of work is backed out, so its messages
// stay on their queue; false then, or when the commit failed.
bool CommitPoint();

// The close options of -aC and -aD (MQCO_QUIESCE, MQCO_DELETE).
MQLONG RunCloseOptions();

// Writes the separator line (or the -y header text) when one is pending.
void WriteSeparator();

// Shows one message: the input queue's name for a message got, empty for a
// message being put.
void ShowMessage(const Message &message, const char *queueName, bool beingPut);

// Sleeps `ms` milliseconds; a negative value sleeps a random time up to its
// magnitude. Traced at verbose level 2.
void SleepMs(long ms);

// A monotonic clock in seconds, for unit-of-work deadlines.
double NowSeconds();

