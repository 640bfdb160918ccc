// The phases of a run that the driver calls but other parts of the program
// carry out: the option combination checks, the user format load, the MQ
// library load, connecting, opening the objects, the transfer loop and the
// end-of-run work on the connections.
//
// Each function has a weak placeholder in run_phases_placeholder.cpp so the
// program links before its real implementation exists. Whoever implements
// one writes an ordinary (strong) definition in their own source and deletes
// the placeholder line: pelkcore is a static archive, and the linker takes
// the first member that defines a symbol, so a forgotten placeholder can
// shadow the real definition.
#pragma once

#include "mq/mqi.h"

// The two connection records: the input side (first -m) and the output side
// (second -m, or a copy of the input side).
inline constexpr int kInputSide = 0;
inline constexpr int kOutputSide = 1;

// After the last option: the refused combinations (-dy, -h and -L<start>:
// without -i; -o with -T). Each refusal writes its message to standard error;
// false ends the run with the Reason left at MQRC_OPTIONS_ERROR.
bool CheckOptionCombinations();

// After the combination checks: the open options of the output side.
void ComputeOutputOpenOptions();

// Loads the user format definitions once and checks that a -dF structure
// name exists ("Unrecognised user format structure name -dF:%s\n\n").
// false ends the run.
bool LoadUserFormats();

// Prepares the get side and opens, in this order, the input queue, the reply
// queue of -r+, the output destinations and the subscription. false: a
// failure that ends the run (the error-continue decision said stop, or MQSUB
// failed).
bool OpenRunObjects();

// Starts the run's timer and runs the transfer loop until its end rules.
void RunTransfer();

// Commits the pending unit of work on both connections (output side first).
// true when it succeeded.
bool CommitPendingWork();

// End of the process: closes the unload file and flushes standard output.
// A write that fails there is reported with the file's name; a run that had
// succeeded then ends with MQRC_FILE_SYSTEM_ERROR.
void CloseRunOutputs();

// End of run, subscription: removes a durable subscription whose deletion
// was asked for (MQCO_REMOVE_SUB), then closes a still open one when -xC was
// given (MQCO_NONE); each close reported as calls are.
void EndSubscription();

