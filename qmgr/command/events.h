// Instrumentation events: the PCF event messages (MQCFT_EVENT) of the
// queue manager, performance and configuration events, with the
// parameters IBM's queue managers give each, and the rules that decide
// when a queue's depth raises one.
//
// The calls that cause events run deep inside the queue manager, holding
// its locks; they only hand a finished message to the EventSink, which the
// serving process drains onto the event queues from a thread of its own.
#pragma once

#include "command/command.h"
#include "command/pcf_codec.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelkqm::command {

inline constexpr const char *kQmgrEventQueue = "SYSTEM.ADMIN.QMGR.EVENT";
inline constexpr const char *kPerfmEventQueue = "SYSTEM.ADMIN.PERFM.EVENT";
inline constexpr const char *kConfigEventQueue = "SYSTEM.ADMIN.CONFIG.EVENT";

// The application behind an MQI call that raised an event.
struct EventSource {
  std::string ApplName;           // PutApplName of its connection
  int64_t ApplType = MQAT_UNIX;   // MQIA_APPL_TYPE
  std::string UserId;             // its user
};

// Who issued a command that raised a configuration event.
struct CommandOrigin {
  int64_t Origin = MQEVO_CONSOLE;  // MQEVO_CONSOLE (pelkqm mqsc) or MQEVO_MSG (command server)
  std::string UserId;
  std::string ApplName;
  int64_t ApplType = MQAT_UNIX;
  std::string AccountingToken;     // 32 bytes of the command message, for MQEVO_MSG
  std::string ApplIdentity;        // ApplIdentityData of the command message
  std::string ApplOrigin;          // ApplOriginData of the command message
};

// One event ready to be put: the event queue and the PCF message.
struct EventMessage {
  const char *Queue = kQmgrEventQueue;
  PcfMessage Pcf;
  bool Pair = false;  // the first of a before/after pair: same CorrelId as the next
};

// Put or get inhibited (MQRC_PUT_INHIBITED, MQRC_GET_INHIBITED).
EventMessage InhibitEvent(const std::string &qmName, MQLONG reason, const std::string &queue, const EventSource &src);
// Unknown object name: the name of the MQOD, and its queue manager when it
// named another one.
EventMessage UnknownObjectEvent(const std::string &qmName, const std::string &queue, const std::string &objectQmgr,
                                const EventSource &src);
// Not authorized (type 1, connect).
EventMessage NotAuthorizedEvent(const std::string &qmName, MQLONG qualifier, const std::string &user,
                                const EventSource &src);
// The configuration events of a change the command layer made.
std::vector<EventMessage> ConfigEvents(const std::string &qmName, const ConfigChange &change,
                                       const CommandOrigin &origin);

// The statistics performance events carry, kept per queue since they were
// last reset (by an event, or when the queue manager started).
struct QueueStatistics {
  int64_t ResetAtMs = 0;
  int64_t HighDepth = 0;
  int64_t Enqueued = 0;
  int64_t Dequeued = 0;
};
EventMessage PerformanceEvent(const std::string &qmName, MQLONG reason, const std::string &queue,
                              const QueueStatistics &stats, int64_t nowMs);

// The event attributes of a queue that its depth is judged by.
struct DepthRules {
  int64_t MaxDepth = 5000;
  bool HighEnabled = false;
  int64_t HighLimit = 80;  // percent of MaxDepth
  bool LowEnabled = false;
  int64_t LowLimit = 20;
  bool FullEnabled = true;
  int64_t ServiceEvent = MQQSIE_NONE;  // QSVCIEV: the service interval event now armed
  int64_t ServiceIntervalMs = 999999999;
};

// The queue manager's event switches.
struct EventSwitches {
  bool Inhibit = false, Local = false, Performance = false, Configuration = false, Authority = false;
};

// Where events go. Raise() never blocks on the event queues and never
// calls into the queue manager: it takes the lock of the sink only.
class EventSink {
 public:
  // The switches of a queue manager, set when it starts serving and after
  // each change of its attributes.
  void SetSwitches(const std::string &qmName, const EventSwitches &s);
  EventSwitches Switches(const std::string &qmName);

  // Queues an event message when the switch for its kind is on.
  void Raise(const std::string &qmName, EventMessage m);

  // Depth events. A put that made the depth `depth` (or failed with
  // MQRC_Q_FULL), a get that left it so. As on IBM's queue managers a depth
  // event disarms itself and arms the others: high arms low and full, low
  // arms high and full, full arms low. Rules re-arm when the queue's
  // attributes change (Rearm).
  //
  // Service interval events are judged at each put and get, as IBM's queue
  // managers judge them: the interval runs from a put to an empty queue or
  // from the last get; a put or get after more than QSVCINT without a get
  // raises Queue Service Interval High and arms OK; a get within it after
  // that raises Queue Service Interval OK and arms High again.
  void Put(const std::string &qmName, const std::string &queue, const DepthRules &rules, int64_t depth, bool full,
           int64_t nowMs = 0);
  void Got(const std::string &qmName, const std::string &queue, const DepthRules &rules, int64_t depth,
           int64_t nowMs = 0);
  void Rearm(const std::string &qmName, const std::string &queue);

  // The next queued message of a queue manager, waiting up to waitMs;
  // false when none came.
  bool Next(const std::string &qmName, EventMessage &m, int waitMs);
  // The queued messages of a queue manager (for tests).
  std::vector<EventMessage> Drain(const std::string &qmName);

  // The one sink of the process.
  static EventSink &Instance();

 private:
  struct QueueState {
    QueueStatistics Stats;
    bool Armed = false;                  // the arms below were set from the rules
    bool HighArmed = false, LowArmed = false, FullArmed = false;
    int64_t Service = MQQSIE_NONE;       // the service interval event armed
    int64_t IntervalStartMs = 0;         // 0: no interval runs (the queue is empty)
  };
  // Raises a service interval event when the elapsed time calls for one.
  void JudgeService(const std::string &qmName, const std::string &queue, const DepthRules &rules, QueueState &st,
                    int64_t now, bool got);
  QueueState &StateOf(const std::string &qmName, const std::string &queue, const DepthRules &rules);
  bool PerformanceOn(const std::string &qmName) const;  // Mu_ held
  void RaisePerf(const std::string &qmName, MQLONG reason, const std::string &queue, QueueState &st, int64_t now = 0);

  std::mutex Mu_;
  std::condition_variable Cv_;
  std::map<std::string, EventSwitches> Switches_;
  // How many queue managers have performance events on: while none has,
  // a put or get skips the sink's lock altogether.
  std::atomic<int> PerformanceOn_{0};
  std::map<std::string, QueueState> Queues_;  // by queue manager name + '/' + queue name
  std::deque<std::pair<std::string, EventMessage>> Pending_;
};

// Raises the configuration events of an executed command.
void RaiseConfigEvents(const std::string &qmName, const Result &result, const CommandOrigin &origin);

// Milliseconds on the wall clock.
int64_t NowMs();

}  // namespace pelkqm::command
