/*
 * Makes, refreshes and ends the run's subscription. Subscribe fills the shared MQSD from the
 * options, issues MQSUB and leaves the handles and outcome in the run state. RequestPublication
 * then uses that subscription handle, and the MQSD's Options again for its report line, so
 * Subscribe has to come first. EndSubscription closes the handle at the end, while the input
 * connection is still usable.
 */
#include "transfer/pubsub.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "common/streams.h"
#include "mq/call_protocol.h"
#include "mq/call_report.h"
#include "mq/connection.h"
#include "run/run_options.h"
#include "transfer/mq_structures.h"
#include "transfer/run_state.h"
#include "transfer/timing.h"

namespace {

// The ResObjectString buffer of the MQSD.
char gResolvedTopic[100];

// Points an MQCHARV at a text of the run's options.
void SetString(MQCHARV &v, const std::string &text) {
  // Only the pointer is stored, so the option text must stay alive and unchanged for as long as
  // the MQSD is used.
  v.VSPtr = const_cast<char *>(text.c_str());
  v.VSLength = static_cast<MQLONG>(text.size());
  v.VSBufSize = static_cast<MQLONG>(text.size());
}

// The MQSD Options: one row per condition, added in this order.
struct SubOptionRow {
  bool (*Applies)(const RunOptions &o);
  MQLONG Option;
};
// With several bits in the mask, one of them being set is enough.
bool Letter(const RunOptions &o, unsigned bit) { return (o.SubOptionLetters & bit) != 0; }
// The fourth row supplies MQSO_CREATE when none of create, resume and alter was asked for. With
// only the durable letter and no input queue, for example, the rows give CREATE, DURABLE and
// MANAGED, plus FAIL_IF_QUIESCING unless that was switched off.
constexpr SubOptionRow kSubOptionRows[] = {
    {[](const RunOptions &o) { return Letter(o, kSubCreate); }, MQSO_CREATE},
    {[](const RunOptions &o) { return Letter(o, kSubResume); }, MQSO_RESUME},
    {[](const RunOptions &o) { return Letter(o, kSubAlter); }, MQSO_ALTER},
    {[](const RunOptions &o) { return !Letter(o, kSubCreate | kSubResume | kSubAlter); }, MQSO_CREATE},
    {[](const RunOptions &o) { return Letter(o, kSubDurable); }, MQSO_DURABLE},
    {[](const RunOptions &o) { return o.InputQueue.empty(); }, MQSO_MANAGED},
    {[](const RunOptions &o) { return Letter(o, kSubAnyUser); }, MQSO_ANY_USERID},
    {[](const RunOptions &o) { return Letter(o, kSubFixedUser); }, MQSO_FIXED_USERID},
    {[](const RunOptions &o) { return Letter(o, kSubNewPubsOnly); }, MQSO_NEW_PUBLICATIONS_ONLY},
    {[](const RunOptions &o) { return Letter(o, kSubPubsOnRequest); }, MQSO_PUBLICATIONS_ON_REQUEST},
    {[](const RunOptions &o) { return Letter(o, kSubWildcardChar); }, MQSO_WILDCARD_CHAR},
    {[](const RunOptions &o) { return Letter(o, kSubWildcardTopic); }, MQSO_WILDCARD_TOPIC},
    {[](const RunOptions &o) { return Letter(o, kSubGroupSub); }, MQSO_GROUP_SUB},
    {[](const RunOptions &o) { return o.ReadAhead; }, MQSO_READ_AHEAD},
    {[](const RunOptions &o) { return o.NoReadAhead; }, MQSO_NO_READ_AHEAD},
    {[](const RunOptions &o) { return o.SetIdentity; }, MQSO_SET_IDENTITY_CONTEXT},
    {[](const RunOptions &o) { return o.AltUserSet; }, MQSO_ALTERNATE_USER_AUTHORITY},
    {[](const RunOptions &o) { return o.GetCorrelIdSet; }, MQSO_SET_CORREL_ID},
    {[](const RunOptions &o) { return !o.NoFailIfQuiescing; }, MQSO_FAIL_IF_QUIESCING},
};

// The MQSD fields of the -S options and the message options.
void FillSd(MQSD &sd) {
  const RunOptions &o = Options();
  if (o.SubTopicGiven) SetString(sd.ObjectString, o.SubTopicString);
  if (o.SubNameGiven) SetString(sd.SubName, o.SubName);
  if (o.SubUserDataGiven) SetString(sd.SubUserData, o.SubUserData);
  sd.SubLevel = o.SubLevel;
  // A priority of -1 means none was set, and PubPriority keeps the value it already has.
  if (o.Priority != -1) sd.PubPriority = o.Priority;
  if (!o.SubTopicObject.empty()) CopyPadded(sd.ObjectName, kMqNameLength, o.SubTopicObject, ' ');
  if (o.SelectionGiven) SetString(sd.SelectionString, o.SelectionString);
  // The buffer has static storage, so the pointer left in the shared MQSD stays valid after this
  // function returns.
  sd.ResObjectString.VSPtr = gResolvedTopic;
  sd.ResObjectString.VSBufSize = sizeof gResolvedTopic;
  if (o.ExpirySet) sd.SubExpiry = o.Expiry;
  if (o.AltUserSet) std::memcpy(sd.AlternateUserId, o.AltUserId, sizeof sd.AlternateUserId);
  if (o.GetCorrelIdSet) std::memcpy(sd.SubCorrelId, o.GetCorrelId, sizeof sd.SubCorrelId);
  // Cleared first, so the result depends only on the table and not on what the structure held
  // before.
  sd.Options = 0;
  for (const SubOptionRow &row : kSubOptionRows) {
    if (row.Applies(o)) sd.Options |= row.Option;
  }
}

// The text an MQCHARV of ours points to.
std::string_view StringOf(const MQCHARV &v) {
  // A length of zero or below counts as no text, which also covers MQVS_NULL_TERMINATED (-1) and
  // keeps a negative value from turning into a huge size.
  if (v.VSPtr == nullptr || v.VSLength <= 0) return {};
  return {static_cast<const char *>(v.VSPtr), static_cast<std::size_t>(v.VSLength)};
}

// A fixed field without its trailing blanks and NULs.
std::string_view Trimmed(const char *field, std::size_t width) {
  // The first NUL or the full width ends the field, then blanks are dropped from the end: "T1"
  // padded with blanks gives 2, and an all-blank field gives an empty view.
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return {field, n};
}

}  // namespace

bool SubscriptionAsked() { return Options().SubscribeGiven; }

bool PublicationsOnRequest() {
  return SubscriptionAsked() && (Options().SubOptionLetters & kSubPubsOnRequest) != 0;
}

// Picks the wording by how the subscription was identified. With MQSO_CREATE it names the topic
// object, the topic string or both; without it, as for a plain resume or alter, it names the
// subscription. The views are copied into strings because they need not end in a NUL, which %s
// requires.
void ReportSubscription(const char *callName, MQLONG options, const MQSD &sd, MQLONG reason) {
  std::FILE *err = Streams().Error;
  std::string description(ReasonDescription(reason));
  std::string object(Trimmed(sd.ObjectName, sizeof sd.ObjectName));
  std::string topic(StringOf(sd.ObjectString));
  long number = static_cast<long>(reason);
  if ((options & MQSO_CREATE) != 0 && !object.empty()) {
    if (!topic.empty()) {
      std::fprintf(err, "%s on topic object '%s' and string '%s'\nreturned %ld %s.\n", callName, object.c_str(),
                   topic.c_str(), number, description.c_str());
    } else {
      std::fprintf(err, "%s on topic object '%s' returned %ld %s.\n", callName, object.c_str(), number,
                   description.c_str());
    }
  } else if ((options & MQSO_CREATE) != 0) {
    std::fprintf(err, "%s on topic string '%s' returned %ld %s.\n", callName, topic.c_str(), number,
                 description.c_str());
  } else {
    std::string name(StringOf(sd.SubName));
    std::fprintf(err, "%s on subscription name '%s' returned %ld %s.\n", callName, name.c_str(), number,
                 description.c_str());
  }
}

Flow Subscribe() {
  const RunOptions &o = Options();
  RunState &s = State();
  MQSD &sd = MqStructs().Sd;
  FillSd(sd);
  MqConnection &in = InputConnection();
  // A managed subscription passes no queue: the queue manager returns the
  // managed queue's handle in its place.
  if (o.InputQueue.empty()) s.InputHandle = MQHO_NONE;
  CallSite site;
  site.Qmgr = in.QmgrName;
  // The call is left to the caller to report, so that ReportSubscription can write its own line
  // below.
  site.Report = ReportRule::Caller;
  CallOutcome outcome = in.Subscribe(sd, s.InputHandle, s.SubHandle, site);
  s.CompCode = outcome.CompCode;
  s.Reason = outcome.Reason;
  if (o.VerboseLevel >= 2 || outcome.CompCode == MQCC_FAILED) {
    ReportSubscription("MQSUB", sd.Options, sd, outcome.Reason);
  }
  if (outcome.Reason != MQRC_NONE) {
    // With no input queue given, this handle was to be the managed queue's; it is marked unusable
    // so that it is not taken for an open queue. The handle of a named input queue is left alone.
    if (o.InputQueue.empty()) s.InputHandle = MQHO_UNUSABLE_HOBJ;
    return Flow::Stop;
  }
  if (o.VerboseLevel >= 3) std::fprintf(Streams().Error, "MQHOBJ = %d\n", s.SubHandle);
  return Flow::Continue;
}

Flow RequestPublication() {
  const RunOptions &o = Options();
  RunState &s = State();
  MQSRO &sro = MqStructs().Sro;
  MqConnection &in = InputConnection();
  if (o.SleepBeforeGet) SleepMs(o.SleepMs);
  // The structure is reused for each request; setting the same bit again changes nothing, and the
  // other options stay.
  if (!o.NoFailIfQuiescing) sro.Options |= MQSRO_FAIL_IF_QUIESCING;
  CallSite site;
  site.Qmgr = in.QmgrName;
  site.Report = ReportRule::Caller;
  CallOutcome outcome = in.SubscriptionRequest(s.SubHandle, MQSR_ACTION_PUBLICATION, sro, site);
  s.CompCode = outcome.CompCode;
  s.Reason = outcome.Reason;
  // Still holds what Subscribe filled in, so this line names the same topic or subscription as the
  // MQSUB line.
  const MQSD &sd = MqStructs().Sd;
  if (o.VerboseLevel >= 2 || outcome.CompCode == MQCC_FAILED) {
    ReportSubscription("MQSUBRQ", sd.Options, sd, outcome.Reason);
  }
  // A warning lets the get go ahead, unlike in Subscribe, where it stops the run.
  if (outcome.CompCode == MQCC_FAILED) return DecideAfterFailure();
  return Flow::Continue;
}

void EndSubscription() {
  const RunOptions &o = Options();
  RunState &s = State();
  // Without a subscription handle or a usable connection there is nothing to close, so the end of
  // a run that failed early passes through here quietly.
  if (s.SubHandle == MQHO_UNUSABLE_HOBJ) return;
  MqConnection &in = InputConnection();
  if (in.Handle == MQHC_UNUSABLE_HCONN) return;
  // Only a durable subscription can be resumed or altered: those are durable too.
  bool durable = (o.SubOptionLetters & (kSubDurable | kSubResume | kSubAlter)) != 0;
  // The delete letter alone is not enough: without a durable, resume or alter letter the handle is
  // at most closed, and only when CloseSubAtEnd is set.
  bool remove = (o.SubOptionLetters & kSubDeleteDurable) != 0 && durable;
  if (!remove && !o.CloseSubAtEnd) return;
  // Removal takes precedence when both it and the plain close were asked for.
  MQLONG options = remove ? MQCO_REMOVE_SUB : MQCO_NONE;
  CallSite site;
  site.Qmgr = in.QmgrName;
  // Names the subscription in a failure report, falling back to the topic string when it was given
  // no name.
  site.Object = o.SubNameGiven ? o.SubName.c_str() : o.SubTopicString.c_str();
  site.Report = ReportRule::Failed;
  MQLONG cc = s.CompCode, rc = s.Reason;
  in.Close(s.SubHandle, options, site);
  // The run's outcome stays that of its work, not of the ending.
  s.CompCode = cc;
  s.Reason = rc;
}
