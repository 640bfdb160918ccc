// The protocol of every MQI call the program makes on a connection, kept in
// one place (the MqConnection wrappers run it):
//
//   1. the pause point (-vp): "About to <call>\n" and one character read,
//      for the calls that have one;
//   2. the call observer's Before, with the structures passed;
//   3. the call itself, through the connection's MqApi;
//   4. the call observer's After, with the same structures and the outcome;
//   5. the one-line report: always at verbose level 2 and more, and below
//      that when the site's report rule says the outcome is a failure;
//   6. after a failure, when the site asks for it, the error-continue
//      decision.
//
// mq/ knows nothing of the command line: the run hands it the verbose
// level, the pause switch and the error-continue decision as a CallPolicy.
#pragma once

#include <functional>

#include "common/flow.h"
#include "mq/mqi.h"

// ---- The run's policy ----

struct CallPolicy {
  int VerboseLevel = 0;              // -v digit: 2 and more report every call, 3 also handles
  bool Pause = false;                // -vp: the pause points apply
  Flow (*AfterFailure)() = nullptr;  // the error-continue decision; null: always stop
};

// Set by the run once the options are known (and by tests).
void SetCallPolicy(const CallPolicy &policy);
const CallPolicy &CurrentCallPolicy();

// The error-continue decision of the policy: Stop unless the user chose to
// go on. Also asked by the transfer code after failures that are no MQI
// call (a file that cannot be written).
Flow DecideAfterFailure();

// True at verbose level 2 and more (every call is reported).
bool ReportsEveryCall();

// ---- The call observer ----
//
// One observer may watch every MQI call: the API structure display
// registers one to show the MQOD, MQMD, MQPMO, MQGMO, MQSD and MQSRO before
// and after each call. To register:
//
//   CallObserver observer;
//   observer.Before = &ShowStructuresBefore;   // void(const MqCallEvent &)
//   observer.After = &ShowStructuresAfter;
//   SetCallObserver(observer);
//
// and SetCallObserver({}) to remove it. Before runs after the pause point,
// just before the call; After runs straight after it, before the report.
// An observer only reads the structures.

// The structures one call passes; null where the call has none.
struct MqCallStructures {
  const MQOD *Od = nullptr;
  const MQMD *Md = nullptr;
  const MQPMO *Pmo = nullptr;
  const MQGMO *Gmo = nullptr;
  const MQSD *Sd = nullptr;
  const MQSRO *Sro = nullptr;
  const MQCNO *Cno = nullptr;
};

// One observed call.
struct MqCallEvent {
  const char *Call = "";            // "MQOPEN", "MQGET" ...
  const char *QmgrName = nullptr;   // the connection's queue manager name
  MqCallStructures Structures;      // what the call passes
  MQLONG CompCode = MQCC_OK;        // After only: the outcome
  MQLONG Reason = MQRC_NONE;
};

struct CallObserver {
  void (*Before)(const MqCallEvent &event) = nullptr;
  void (*After)(const MqCallEvent &event) = nullptr;
};

void SetCallObserver(const CallObserver &observer);

// ---- What one call site asks for ----

// Which outcomes are reported below verbose level 2.
enum class ReportRule : unsigned char {
  Failed,       // MQCC_FAILED
  NotOk,        // any completion code but MQCC_OK
  AnyReason,    // any reason but MQRC_NONE
  VerboseOnly,  // none: only the report of verbose level 2 (the site handles its reasons)
  Caller,       // the site writes every report itself, also at verbose level 2
};

// The pause point of a call site.
enum class PausePoint : unsigned char {
  Call,  // "About to <call>\n" (or PauseName)
  None,  // this site has no pause point
};

struct CallSite {
  const char *Qmgr = nullptr;         // the names the report line shows
  const char *Object = nullptr;
  ReportRule Report = ReportRule::Failed;
  bool AskOnFailure = false;          // MQCC_FAILED asks the error-continue decision
  PausePoint Pause = PausePoint::Call;
  const char *PauseName = nullptr;    // what "About to " names; null: the call
  // Runs after the pause point and before the observer, just before the
  // call (the -W sleep, the wait interval computed from the clock).
  std::function<void()> JustBefore;
  // Writes the report in place of the one line (a distribution list gives
  // one line per destination).
  std::function<void(const char *call, MQLONG reason)> WriteReport;
};

// The outcome of one call.
struct CallOutcome {
  MQLONG CompCode = MQCC_OK;
  MQLONG Reason = MQRC_NONE;
  Flow Next = Flow::Continue;  // Stop: the call failed and the decision said stop
  bool Failed() const { return CompCode == MQCC_FAILED; }
};

// Runs the protocol around `call` (which fills the completion code and
// reason). Used by the MqConnection wrappers.
CallOutcome RunMqCall(const char *name, const char *qmgr, const MqCallStructures &structures, const CallSite &site,
                      const std::function<void(MQLONG &cc, MQLONG &rc)> &call);

// The report line on the run's error stream (FormatMqCallReport's line).
void ReportCall(const char *call, const char *qmgr, const char *object, MQLONG reason);

// The pause point on the run's error and input streams: "About to <name>\n"
// and one character read, with -vp; nothing without it.
void PauseBefore(const char *name);
