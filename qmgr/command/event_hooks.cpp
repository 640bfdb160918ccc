/*
 * Turns the outcome of a put, a get or a failed open into calls on the one EventSink. Inhibited
 * calls and unknown objects become finished messages handed to Raise, while successful puts and
 * gets and full queues go to Put and Got, which judge depth and service interval themselves. The
 * limits are read from the queue's definition at each call, so a changed limit counts from the
 * next put or get.
 */
#include "command/event_hooks.h"

#include "command/events.h"

namespace pelkqm::command {

namespace {

EventSource SourceOf(const Connection &c) { return {c.ApplName, MQAT_UNIX, c.UserName}; }

DepthRules RulesOf(const QueueRow &def) {
  DepthRules r;
  r.MaxDepth = def.MaxDepth;
  r.HighEnabled = def.DepthHighEvent == MQEVR_ENABLED;
  r.HighLimit = def.DepthHighLimit;
  r.LowEnabled = def.DepthLowEvent == MQEVR_ENABLED;
  r.LowLimit = def.DepthLowLimit;
  r.FullEnabled = def.DepthMaxEvent == MQEVR_ENABLED;
  r.ServiceEvent = def.ServiceIntervalEvent;
  r.ServiceIntervalMs = def.ServiceInterval;
  return r;
}

}  // namespace

void PutOutcome(Connection &c, const Dest &d, MQLONG reason) {
  LiveQueue *q = c.S->QueueById(d.Qid);
  // A queue that is gone, or whose name differs from the destination's, raises nothing, so no
  // depth is credited to the wrong queue.
  if (!q || q->Def.Name != d.StoreName) return;
  EventSink &sink = EventSink::Instance();
  switch (reason) {
    case MQRC_NONE:
    // MQRC_PRIORITY_EXCEEDS_MAXIMUM is a warning: the message is on the queue all the same.
    case MQRC_PRIORITY_EXCEEDS_MAXIMUM: sink.Put(c.QmName, q->Def.Name, RulesOf(q->Def), q->Depth, false); break;
    case MQRC_Q_FULL: sink.Put(c.QmName, q->Def.Name, RulesOf(q->Def), q->Depth, true); break;
    case MQRC_PUT_INHIBITED: {
      // The definition that refused: the one named (an alias) or the queue.
      LiveQueue *first = d.FirstQid ? c.S->QueueById(d.FirstQid) : nullptr;
      const std::string &name =
          first && first->Def.InhibitPut == MQQA_PUT_INHIBITED ? first->Def.Name : q->Def.Name;
      sink.Raise(c.QmName, InhibitEvent(c.QmName, MQRC_PUT_INHIBITED, name, SourceOf(c)));
      break;
    }
    default: break;
  }
}

void GetOutcome(Connection &c, const LiveQueue &q, MQLONG reason, bool removed) {
  EventSink &sink = EventSink::Instance();
  if (reason == MQRC_GET_INHIBITED) {
    sink.Raise(c.QmName, InhibitEvent(c.QmName, MQRC_GET_INHIBITED, q.Def.Name, SourceOf(c)));
  } else if (removed && (reason == MQRC_NONE || reason == MQRC_TRUNCATED_MSG_ACCEPTED)) {
    // A browse removes nothing and so does not count as a get.
    sink.Got(c.QmName, q.Def.Name, RulesOf(q.Def), q.Depth);
  }
}

void UnknownObject(Connection &c, const std::string &name, const std::string &qmName) {
  EventSink::Instance().Raise(c.QmName, UnknownObjectEvent(c.QmName, name, qmName, SourceOf(c)));
}

}  // namespace pelkqm::command
