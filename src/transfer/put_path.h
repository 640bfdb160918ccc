// The put side of the transfer: the reply queue of -r+, the output queues,
// distribution lists and topics, the message sources of put mode (typed or
// file lines and '#' commands), and the put step shared by every source.
#pragma once

#include "common/flow.h"
#include "transfer/message.h"

// True when the run has somewhere to put: output queues or a topic.
bool HasOutputs();

// After the option checks: the open options of the output side, computed
// once from the options.
void ComputeOutputOpenOptions();

// Opens the reply queue for -r+ on the input connection. Stop: the run ends.
Flow OpenReplyQueue();

// Opens the output side (one open per group; nothing with -1). Stop: the
// run ends.
Flow OpenOutputs();

// What ReadNextLine found.
enum class LineOutcome {
  Message,  // a message (or a test batch) is ready in the buffer
  Skip,     // the line needs no put (a finished '#p' line)
  End,      // end of input, "#end" or an error: the run ends
};

// Reads the next line of put mode into the message, prompting with ">"
// unless the input is a file, and parses '#' commands.
LineOutcome ReadNextLine(Message &message);

// The steps before each batch: the -dU headers stripped, reply fields, and
// in put mode a fresh timer.
void PrepareBatch(Message &message, bool putMode);

// Puts the message Reps times to every output, with the
// delays, commits, deadline commits and reply waits. `putMode` is set for
// typed, file and fixed messages, clear for messages got. Stop: the run
// ends.
Flow PutBatch(Message &message, bool putMode);

// Commits when the interval (UnitOfWorkSize) is reached, or with `deadline`
// when the unit of work's deadline has passed; a failed commit asks the
// error-continue decision. Stop: the run ends.
Flow CommitPoints(bool deadline);

