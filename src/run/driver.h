// The program driver: start-up, option scanning, connect phase, transfer and
// the end of the run.
#pragma once

#include <string>
#include <vector>

#include "common/flow.h"

// Runs the whole program and returns the process exit status.
int PelkMain(int argc, char **argv);

// A triggered start: when the one argument is an MQTMC2 ("TMC " first), the
// argument vector rebuilt from its trigger and user data (program path
// first); the queue and queue manager names are returned apart. Reads no
// byte past the end of the argument.
struct TriggerStart {
  bool Triggered = false;          // the argument was an MQTMC2
  std::string QueueName;           // QName, trailing blanks removed
  std::string QmgrName;            // QMgrName, trailing blanks removed
  std::vector<std::string> Args;   // program path, then the words of TriggerData and UserData
};
TriggerStart ReadTriggerStart(int argc, const char *const *argv);

// The connect phase of a run (also where a -* repeat starts again): connect,
// open the objects and run the transfer; returns when the run ends, with
// CompCode and Reason saying why.
void RunConnectPhase();

// End of run, after the connections are ended: with -* (and a message
// buffer) asks "Do you want to connect again (y/n) ?"; true when the answer
// begins with 'y'.
bool AskConnectAgain();

// How often a failing end-of-run commit is tried again when the user answers
// stop, before the remaining end-of-run steps run.
inline constexpr int kEndCommitRetries = 3;

// End of run, first: with Reason 0 or MQRC_NO_MSG_AVAILABLE, a commit
// interval and pending messages, commits through `commit` (true: done).
void CommitAtEnd(bool (*commit)());

// The options part of a run: scans the arguments, dispatches every letter,
// checks completeness and the combinations. Stop when the run ends as after
// an option error.
Flow ScanCommandLine(int argc, const char *const *argv);
