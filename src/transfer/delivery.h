// Delivery before commitment: a message got destructively leaves its queue
// only when the unit of work it was got in is committed, and that happens
// only after everything the message went to (an output queue, the unload
// file, standard output) has taken it. A write that fails or a put that is
// refused backs the unit out, so the message stays where it was, and a
// failed write ends the run with MQRC_FILE_SYSTEM_ERROR.
#pragma once

#include <cstdio>

// The commit interval the loop works with: -p's, or 1 when a destructive get
// feeds an output queue, the unload file or the display (so every message
// is got under syncpoint and committed alone once delivered), else 0.
// Whether a get feeds an output is settled once per run by SettleUnitOfWork,
// which also forgets the output failures of an earlier run (-*).
int UnitOfWorkSize();
void SettleUnitOfWork();

// True once a write of message data (display, unload file) failed in this
// run. Such a failure ends the run, whatever the error-continue decision
// would answer: going on would take the same message again and again.
bool OutputFailed();

// Checks after a display (or the generator's echo lines) that no write to
// `stream`, standard output or the display stream, failed; errno is cleared
// before the writes, so that the message gives the error of the one that
// failed. On failure writes "Error writing to standard output RC(%d)\n",
// sets MQRC_FILE_SYSTEM_ERROR, throws away what is still buffered and
// returns false.
bool OutputUnbroken(std::FILE *stream);

// A write of the unload file failed with `error` (an errno value): "Error
// writing to file '%s' RC(%d)\n" naming the file, MQRC_FILE_SYSTEM_ERROR,
// and the file cut back to what the last commit covered.
void UnloadWriteFailed(int error);

// After a message was unloaded outside any unit of work (a browse): the
// file is flushed, and what it holds now is kept should a later write fail.
// On failure as UnloadWriteFailed, and false.
bool UnloadSettled();

// The check before each commit of got messages: the display flushed, the
// unload file flushed and synchronised with its device. False (reported as
// above) when something did not arrive.
bool OutputsDelivered();

// A commit succeeded: what the unload file holds now has left the queue.
void NoteCommitted();

// Backs out the pending unit of work on every connection, leaving the run's
// CompCode and Reason as they were (they tell why).
void BackoutPending();

// End of the process: closes the unload file and flushes standard output.
// A write that fails there is reported with the file's name; a run that had
// succeeded then ends with MQRC_FILE_SYSTEM_ERROR.
void CloseRunOutputs();
