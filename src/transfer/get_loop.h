// The get side and the loop that drives the whole transfer phase: get
// options, the input queue, getting, browsing, copying, moving and echoing,
// the end rules and commits while reading.
#pragma once

#include "common/flow.h"
#include "mq/mqi.h"
#include "transfer/message.h"

// Get options and the message handle for properties (into the message's
// Handle). Stop: the run ends.
Flow PrepareGet(Message &message);

// Opens the input queue when one is given. Stop: the run ends.
Flow OpenInput();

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

// Prepares the get side and opens, in this order, the input queue, the reply
// queue of -r+ and the output destinations. Stop: a failure that ends the
// run (the error-continue decision said stop).
Flow OpenRunObjects();

// Starts the run's timer and runs the transfer loop until its end rules.
void RunTransfer();

// The close options of -aC and -aD (MQCO_QUIESCE, MQCO_DELETE).
MQLONG RunCloseOptions();
