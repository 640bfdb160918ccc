// The transfer loop's own state, and showing a message in the loop's frame:
// the separator line (or the -y header) before it and the -y footer after.
#pragma once

#include <vector>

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

// Writes the separator line (or the -y header text) when one is pending.
void WriteSeparator();

// Shows one message: the input queue's name for a message got, empty for a
// message being put.
void ShowMessage(const Message &message, const char *queueName, bool beingPut);
