// Delivery before commitment: a message got destructively leaves its queue
// only when the unit of work it was got in is committed, and that happens
// only after everything the message went to (an output queue, the unload
// file, standard output) has taken it. A write that fails or a put that is
// refused backs the unit out, so the message stays where it was.
#pragma once

#include <cstdio>

// The commit interval the loop works with: -p's, or 1 when a destructive get
// feeds an output queue, the unload file or the display (so every message
// is got under syncpoint and committed alone once delivered), else 0.
// Whether a get feeds an output is settled once per run by SettleUnitOfWork.
int UnitOfWorkSize();
void SettleUnitOfWork();

// Checks that what the display wrote has reached standard output (flushed,
// no write failed); errno is to be cleared before the display, so that the
// message gives the error of the write that failed. On failure writes "Error writing to standard output
// RC(%d)\n", sets the run's Reason to MQRC_FILE_SYSTEM_ERROR and returns
// false.
bool DisplayWritten();

// Makes the unload file's contents durable (flushed and synchronised with
// its device). On failure writes "Error writing to file '%s' RC(%d)\n",
// sets MQRC_FILE_SYSTEM_ERROR, cuts the file back to what the last commit
// covered and returns false.
bool UnloadDurable();

// A write of the unload file failed with `error` (an errno value): the
// message naming the file, MQRC_FILE_SYSTEM_ERROR, and the file cut back to
// what the last commit covered.
void UnloadWriteFailed(int error);

// Everything written so far has arrived (display and unload file): the
// check before each commit of got messages.
bool OutputsDelivered();

// A commit succeeded: what the unload file holds now has left the queue.
void NoteCommitted();

// Backs out the pending unit of work on every connection, leaving the run's
// CompCode and Reason as they were (they tell why).
void BackoutPending();
