/*
 * Runs a call through a fixed sequence in RunMqCall: pause, last-minute hook, observer, the call
 * itself, observer again, report and failure decision. The policy and the observer are file-wide
 * state that is read afresh at every call, so a setter takes effect from the next call on. Until
 * they are set there is no pause and no observer, and a failure decision is Stop.
 */
#include "mq/call_protocol.h"

#include <cstdio>
#include <string>

#include "common/streams.h"
#include "mq/call_report.h"

namespace {

CallPolicy gPolicy;
CallObserver gObserver;

// Whether a site's rule counts the outcome as a failure to report.
bool RuleReports(ReportRule rule, MQLONG cc, MQLONG rc) {
  // A warning tells the first two rules apart: with MQCC_WARNING, Failed stays silent and NotOk
  // reports.
  switch (rule) {
    case ReportRule::Failed: return cc == MQCC_FAILED;
    case ReportRule::NotOk: return cc != MQCC_OK;
    case ReportRule::AnyReason: return rc != MQRC_NONE;
    case ReportRule::VerboseOnly: return false;
    case ReportRule::Caller: return false;
  }
  return false;
}

}  // namespace

void SetCallPolicy(const CallPolicy &policy) { gPolicy = policy; }
const CallPolicy &CurrentCallPolicy() { return gPolicy; }

Flow DecideAfterFailure() { return gPolicy.AfterFailure != nullptr ? gPolicy.AfterFailure() : Flow::Stop; }

bool ReportsEveryCall() { return gPolicy.VerboseLevel >= 2; }

void SetCallObserver(const CallObserver &observer) { gObserver = observer; }

void ReportCall(const char *call, const char *qmgr, const char *object, MQLONG reason) {
  ReportMqCall(call, qmgr, object, reason, Streams().Error);
}

void PauseBefore(const char *name) {
  if (!gPolicy.Pause) return;
  std::string line = "About to " + std::string(name != nullptr ? name : "") + "\n";
  std::FILE *out = Streams().Error;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  std::fgetc(Streams().Input);
}

CallOutcome RunMqCall(const char *name, const char *qmgr, const MqCallStructures &structures, const CallSite &site,
                      const std::function<void(MQLONG &cc, MQLONG &rc)> &call) {
  if (site.Pause == PausePoint::Call) PauseBefore(site.PauseName != nullptr ? site.PauseName : name);
  if (site.JustBefore) site.JustBefore();
  MqCallEvent event;
  event.Call = name;
  event.QmgrName = qmgr;
  // These are pointers to the caller's structures, so After sees whatever the call wrote into
  // them.
  event.Structures = structures;
  if (gObserver.Before != nullptr) gObserver.Before(event);
  CallOutcome outcome;
  call(outcome.CompCode, outcome.Reason);
  event.CompCode = outcome.CompCode;
  event.Reason = outcome.Reason;
  if (gObserver.After != nullptr) gObserver.After(event);
  // Caller is tested first, because verbose level 2 would otherwise add a second line to the
  // site's own.
  if (site.Report != ReportRule::Caller && (ReportsEveryCall() || RuleReports(site.Report, outcome.CompCode, outcome.Reason))) {
    if (site.WriteReport)
      site.WriteReport(name, outcome.Reason);
    else
      ReportCall(name, site.Qmgr, site.Object, outcome.Reason);
  }
  // Without AskOnFailure a failed call still leaves Next at Continue, so such a site must test
  // Failed() itself.
  if (outcome.Failed() && site.AskOnFailure) outcome.Next = DecideAfterFailure();
  return outcome;
}
