/*
 * Builds PCF event messages and holds the sink that decides which of them are queued. Finished
 * messages come in through Raise, which checks the switch for their kind; Put and Got instead
 * update a state per queue, and RaisePerf builds a message when an armed limit is reached.
 * Accepted messages wait in Pending_, tagged with their queue manager, until Next or Drain takes
 * them out. Mu_ guards the switches, the queue states and the pending messages, while
 * PerformanceOn_ can be read without it.
 */
#include "command/events.h"

#include "command/attributes.h"

#include <algorithm>
#include <chrono>

namespace pelkqm::command {

namespace {

constexpr MQLONG kCcsid = 1208;  // the texts of events are the queue manager's

PcfParam Text(MQLONG parameter, const std::string &value) {
  return StringParam(parameter, value, StringLength(parameter), kCcsid);
}

// Cuts or pads the value to exactly length bytes: a 10-byte token with length 32 goes out followed
// by 22 NUL bytes.
PcfParam Bytes(MQLONG parameter, const std::string &value, size_t length) {
  PcfParam p;
  p.Type = MQCFT_BYTE_STRING;
  p.Parameter = parameter;
  p.Str = value.substr(0, length);
  p.Str.resize(length, '\0');
  return p;
}

EventMessage Event(const char *queue, MQLONG command, MQLONG reason) {
  EventMessage m;
  m.Queue = queue;
  m.Pcf.Type = MQCFT_EVENT;
  m.Pcf.Version = MQCFH_VERSION_2;
  m.Pcf.Command = command;
  m.Pcf.CompCode = MQCC_WARNING;
  m.Pcf.Reason = reason;
  return m;
}

// The parameters every local event ends with: the application.
void AddSource(std::vector<PcfParam> &p, const EventSource &src) {
  p.push_back(IntParam(MQIA_APPL_TYPE, src.ApplType));
  p.push_back(Text(MQCACF_APPL_NAME, src.ApplName));
}

}  // namespace

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

EventMessage InhibitEvent(const std::string &qmName, MQLONG reason, const std::string &queue, const EventSource &src) {
  EventMessage m = Event(kQmgrEventQueue, MQCMD_Q_MGR_EVENT, reason);
  m.Pcf.Params.push_back(Text(MQCA_Q_MGR_NAME, qmName));
  m.Pcf.Params.push_back(Text(MQCA_Q_NAME, queue));
  AddSource(m.Pcf.Params, src);
  return m;
}

EventMessage UnknownObjectEvent(const std::string &qmName, const std::string &queue, const std::string &objectQmgr,
                                const EventSource &src) {
  EventMessage m = Event(kQmgrEventQueue, MQCMD_Q_MGR_EVENT, MQRC_UNKNOWN_OBJECT_NAME);
  m.Pcf.Params.push_back(Text(MQCA_Q_MGR_NAME, qmName));
  AddSource(m.Pcf.Params, src);
  m.Pcf.Params.push_back(Text(MQCA_Q_NAME, queue));
  // Left out when the MQOD named no queue manager or this one, so its presence tells the reader
  // that another was meant.
  if (!objectQmgr.empty() && objectQmgr != qmName) m.Pcf.Params.push_back(Text(MQCACF_OBJECT_Q_MGR_NAME, objectQmgr));
  return m;
}

EventMessage NotAuthorizedEvent(const std::string &qmName, MQLONG qualifier, const std::string &user,
                                const EventSource &src) {
  EventMessage m = Event(kQmgrEventQueue, MQCMD_Q_MGR_EVENT, MQRC_NOT_AUTHORIZED);
  m.Pcf.Params.push_back(Text(MQCA_Q_MGR_NAME, qmName));
  m.Pcf.Params.push_back(IntParam(MQIACF_REASON_QUALIFIER, qualifier));
  m.Pcf.Params.push_back(Text(MQCACF_USER_IDENTIFIER, user));
  AddSource(m.Pcf.Params, src);
  return m;
}

// Reports the statistics as they stand; RaisePerf resets them after the message is built.
EventMessage PerformanceEvent(const std::string &qmName, MQLONG reason, const std::string &queue,
                              const QueueStatistics &stats, int64_t nowMs) {
  EventMessage m = Event(kPerfmEventQueue, MQCMD_PERFM_EVENT, reason);
  std::vector<PcfParam> &p = m.Pcf.Params;
  p.push_back(Text(MQCA_Q_MGR_NAME, qmName));
  p.push_back(Text(MQCA_BASE_Q_NAME, queue));
  // Whole seconds, cut and not rounded: 12999 ms since the reset is sent as 12.
  p.push_back(IntParam(MQIA_TIME_SINCE_RESET, (nowMs - stats.ResetAtMs) / 1000));
  p.push_back(IntParam(MQIA_HIGH_Q_DEPTH, stats.HighDepth));
  p.push_back(IntParam(MQIA_MSG_ENQ_COUNT, stats.Enqueued));
  p.push_back(IntParam(MQIA_MSG_DEQ_COUNT, stats.Dequeued));
  return m;
}

std::vector<EventMessage> ConfigEvents(const std::string &qmName, const ConfigChange &change,
                                       const CommandOrigin &origin) {
  auto one = [&](const std::vector<PcfParam> &attrs) {
    EventMessage m = Event(kConfigEventQueue, MQCMD_CONFIG_EVENT, change.Reason);
    std::vector<PcfParam> &p = m.Pcf.Params;
    p.push_back(Text(MQCACF_EVENT_USER_ID, origin.UserId));
    p.push_back(IntParam(MQIACF_EVENT_ORIGIN, origin.Origin));
    p.push_back(Text(MQCACF_EVENT_Q_MGR, qmName));
    // These come from the descriptor of the command message, so a command from the console has
    // none to report.
    if (origin.Origin == MQEVO_MSG) {
      p.push_back(Bytes(MQBACF_EVENT_ACCOUNTING_TOKEN, origin.AccountingToken, MQ_ACCOUNTING_TOKEN_LENGTH));
      p.push_back(Text(MQCACF_EVENT_APPL_IDENTITY, origin.ApplIdentity));
      p.push_back(IntParam(MQIACF_EVENT_APPL_TYPE, origin.ApplType));
      p.push_back(Text(MQCACF_EVENT_APPL_NAME, origin.ApplName));
      p.push_back(Text(MQCACF_EVENT_APPL_ORIGIN, origin.ApplOrigin));
    }
    p.push_back(IntParam(MQIACF_OBJECT_TYPE, change.ObjectType));
    p.insert(p.end(), attrs.begin(), attrs.end());
    return m;
  };
  std::vector<EventMessage> out;
  if (change.Reason == MQRC_CONFIG_CHANGE_OBJECT) {
    // Before and after: sequence 1 not last, sequence 2 last, one CorrelId.
    out.push_back(one(change.Before));
    out.back().Pcf.Control = MQCFC_NOT_LAST;
    out.back().Pair = true;
    out.push_back(one(change.After));
    out.back().Pcf.MsgSeqNumber = 2;
  } else {
    // Other reasons send one message built from After. A delete must therefore put the attributes
    // of the removed object there, as DeleteQueue does.
    out.push_back(one(change.After));
  }
  return out;
}

void RaiseConfigEvents(const std::string &qmName, const Result &result, const CommandOrigin &origin) {
  for (const ConfigChange &change : result.Changes) {
    for (EventMessage &m : ConfigEvents(qmName, change, origin)) EventSink::Instance().Raise(qmName, std::move(m));
  }
}

// ---- The sink ----

EventSink &EventSink::Instance() {
  static EventSink *sink = new EventSink;  // lives as long as the threads that raise events
  return *sink;
}

void EventSink::SetSwitches(const std::string &qmName, const EventSwitches &s) {
  std::lock_guard<std::mutex> g(Mu_);
  Switches_[qmName] = s;
  int on = 0;
  // Counts afresh over all queue managers, so setting the same switch twice does not count it
  // twice.
  for (const auto &[name, sw] : Switches_) on += sw.Performance ? 1 : 0;
  PerformanceOn_ = on;
}

EventSwitches EventSink::Switches(const std::string &qmName) {
  std::lock_guard<std::mutex> g(Mu_);
  auto it = Switches_.find(qmName);
  // A queue manager whose switches were not set has them all off.
  return it == Switches_.end() ? EventSwitches{} : it->second;
}

namespace {

// Whether the switches let an event of this command and reason through.
bool Enabled(const EventSwitches &s, const PcfMessage &m) {
  // The command settles performance and configuration events. For the rest the reason picks the
  // switch, and one without a case of its own, such as an unknown object name, falls under Local.
  switch (m.Command) {
    case MQCMD_PERFM_EVENT: return s.Performance;
    case MQCMD_CONFIG_EVENT: return s.Configuration;
    default: break;
  }
  switch (m.Reason) {
    case MQRC_PUT_INHIBITED:
    case MQRC_GET_INHIBITED: return s.Inhibit;
    case MQRC_NOT_AUTHORIZED: return s.Authority;
    default: return s.Local;
  }
}

}  // namespace

void EventSink::Raise(const std::string &qmName, EventMessage m) {
  {
    std::lock_guard<std::mutex> g(Mu_);
    auto it = Switches_.find(qmName);
    // An event whose switch is off is dropped, not kept for the time it is turned on.
    if (it == Switches_.end() || !Enabled(it->second, m.Pcf)) return;
    Pending_.emplace_back(qmName, std::move(m));
  }
  // Wakes all waiters, since threads waiting for different queue managers share Cv_ and a single
  // wake-up could reach the wrong one. The lock is released by now, so they need not wait for this
  // thread.
  Cv_.notify_all();
}

bool EventSink::PerformanceOn(const std::string &qmName) const {
  auto it = Switches_.find(qmName);
  return it != Switches_.end() && it->second.Performance;
}

EventSink::QueueState &EventSink::StateOf(const std::string &qmName, const std::string &queue,
                                          const DepthRules &rules) {
  // The arms are taken from the rules on first use and after Rearm. In between, the events
  // themselves move them, and copying the rules at each call would undo that.
  QueueState &st = Queues_[qmName + "/" + queue];
  if (!st.Armed) {
    st.Armed = true;
    st.HighArmed = rules.HighEnabled;
    st.LowArmed = rules.LowEnabled;
    st.FullArmed = rules.FullEnabled;
    st.Service = rules.ServiceEvent;
    // Only a new state has no reset time; after Rearm the running statistics go on.
    if (st.Stats.ResetAtMs == 0) st.Stats.ResetAtMs = NowMs();
  }
  return st;
}

// Runs with Mu_ held and so appends to Pending_ itself: Raise would lock Mu_ again, which a
// std::mutex does not allow its owner.
void EventSink::RaisePerf(const std::string &qmName, MQLONG reason, const std::string &queue, QueueState &st,
                          int64_t now) {
  auto sw = Switches_.find(qmName);
  if (sw == Switches_.end() || !sw->second.Performance) return;
  if (now == 0) now = NowMs();
  Pending_.emplace_back(qmName, PerformanceEvent(qmName, reason, queue, st.Stats, now));
  // An event resets the statistics it reported.
  st.Stats = QueueStatistics{now, 0, 0, 0};
  Cv_.notify_all();
}

// The depth at which a limit in percent of the maximum depth is reached.
static int64_t LimitDepth(const DepthRules &r, int64_t percent) { return r.MaxDepth * percent / 100; }

void EventSink::JudgeService(const std::string &qmName, const std::string &queue, const DepthRules &rules,
                             QueueState &st, int64_t now, bool got) {
  if (st.IntervalStartMs == 0) return;
  // With an interval of 5000 ms begun at 10000, a call at 15000 is still in time and one at 15001
  // is late.
  bool late = now - st.IntervalStartMs > rules.ServiceIntervalMs;
  if (st.Service == MQQSIE_HIGH && late) {
    st.Service = MQQSIE_OK;
    RaisePerf(qmName, MQRC_Q_SERVICE_INTERVAL_HIGH, queue, st, now);
  } else if (st.Service == MQQSIE_OK && got && !late) {
    st.Service = MQQSIE_HIGH;
    RaisePerf(qmName, MQRC_Q_SERVICE_INTERVAL_OK, queue, st, now);
  }
}

void EventSink::Put(const std::string &qmName, const std::string &queue, const DepthRules &rules, int64_t depth,
                    bool full, int64_t nowMs) {
  // Keeps puts free of the lock while no queue manager wants performance events. The test under
  // the lock then settles it for this one.
  if (PerformanceOn_ == 0) return;
  std::lock_guard<std::mutex> g(Mu_);
  if (!PerformanceOn(qmName)) return;  // nothing is judged, nor counted, while the switch is off
  QueueState &st = StateOf(qmName, queue, rules);
  int64_t now = nowMs ? nowMs : NowMs();
  // Judged before this put is counted, so an interval event raised here reports the statistics
  // without it and the put falls into the next period.
  JudgeService(qmName, queue, rules, st, now, false);
  if (!full && st.IntervalStartMs == 0) st.IntervalStartMs = now;  // a put to an empty queue starts it
  if (full) {
    if (st.FullArmed) {
      // Disarmed until a high or low event or a Rearm, so repeated puts to a full queue raise one
      // event and not one each.
      st.FullArmed = false;
      st.LowArmed = rules.LowEnabled || st.LowArmed;
      RaisePerf(qmName, MQRC_Q_FULL, queue, st);
    }
    // The refused message never reached the queue, so it counts neither as enqueued nor toward the
    // highest depth.
    return;
  }
  ++st.Stats.Enqueued;
  st.Stats.HighDepth = std::max(st.Stats.HighDepth, depth);
  // A MaxDepth of 0 would give a limit of 0, which every put reaches. With 5000 and 80 percent the
  // event comes at depth 4000.
  if (st.HighArmed && rules.MaxDepth > 0 && depth >= LimitDepth(rules, rules.HighLimit)) {
    st.HighArmed = false;
    st.LowArmed = true;
    st.FullArmed = true;
    RaisePerf(qmName, MQRC_Q_DEPTH_HIGH, queue, st);
  }
}

void EventSink::Got(const std::string &qmName, const std::string &queue, const DepthRules &rules, int64_t depth,
                    int64_t nowMs) {
  if (PerformanceOn_ == 0) return;
  std::lock_guard<std::mutex> g(Mu_);
  if (!PerformanceOn(qmName)) return;
  QueueState &st = StateOf(qmName, queue, rules);
  int64_t now = nowMs ? nowMs : NowMs();
  // Counted before the interval is judged, so an OK event raised by this get includes it.
  ++st.Stats.Dequeued;
  JudgeService(qmName, queue, rules, st, now, true);
  st.IntervalStartMs = depth > 0 ? now : 0;  // each get starts it again while messages remain
  // With a maximum of 5000 and 20 percent, the event comes once a get leaves 1000 messages or
  // fewer.
  if (st.LowArmed && depth <= LimitDepth(rules, rules.LowLimit)) {
    st.LowArmed = false;
    st.HighArmed = true;
    st.FullArmed = true;
    RaisePerf(qmName, MQRC_Q_DEPTH_LOW, queue, st);
  }
}

void EventSink::Rearm(const std::string &qmName, const std::string &queue) {
  std::lock_guard<std::mutex> g(Mu_);
  auto it = Queues_.find(qmName + "/" + queue);
  // The next put or get reads the arms from its rules again. A queue without a state needs
  // nothing, as its first use does the same.
  if (it != Queues_.end()) it->second.Armed = false;
}

bool EventSink::Next(const std::string &qmName, EventMessage &m, int waitMs) {
  std::unique_lock<std::mutex> l(Mu_);
  auto mine = [&] {
    // All queue managers share one deque; searching from the front finds the oldest message of
    // this one.
    return std::find_if(Pending_.begin(), Pending_.end(), [&](const auto &p) { return p.first == qmName; });
  };
  // The condition is tested before sleeping, so a message already queued is taken at once and a
  // waitMs of 0 only polls.
  if (!Cv_.wait_for(l, std::chrono::milliseconds(waitMs), [&] { return mine() != Pending_.end(); })) return false;
  auto it = mine();
  m = std::move(it->second);
  Pending_.erase(it);
  return true;
}

std::vector<EventMessage> EventSink::Drain(const std::string &qmName) {
  std::lock_guard<std::mutex> g(Mu_);
  std::vector<EventMessage> out;
  for (auto it = Pending_.begin(); it != Pending_.end();) {
    if (it->first == qmName) {
      out.push_back(std::move(it->second));
      // erase returns the element after the removed one, so stepping on here as well would skip a
      // message.
      it = Pending_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

}  // namespace pelkqm::command
