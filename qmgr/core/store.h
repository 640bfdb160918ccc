// The store of one queue manager, owned by one process.
//
// WHAT IT GUARANTEES
//
// One process (the queue manager's server, or a program that opened the
// queue manager for itself) owns the store; every connection is a thread of
// that process calling the MQI functions of qm.h. The store keeps, for each
// local queue, an index of its messages in memory, in delivery order
// (priority, then arrival), with indexes on MsgId and CorrelId so that a
// matched get finds its message without a scan. Non-persistent messages
// live in memory only and are gone when the store closes, as in IBM MQ.
// Persistent messages, and the definitions of queues and of the queue
// manager, are also written to one SQLite database in WAL mode by a single
// log writer thread (log.h), which commits what every connection has
// handed it in one transaction: concurrent commits share one fsync.
//
//   * An MQPUT of a persistent message outside syncpoint, an MQGET that
//     removes one outside syncpoint, and an MQCMIT of a unit of work that
//     holds persistent messages return only when the change is on disk.
//   * A committed persistent message is never lost nor delivered twice,
//     whenever the owning process is killed.
//   * A message is got by one getter only, however many wait for it.
//   * When the store is opened again, every unit of work that was in
//     flight is backed out: its puts vanish, its gets reappear with their
//     BackoutCount raised by one.
//
// THE STATES OF A MESSAGE
//
//                      put outside syncpoint: PutReady()
//        (new) -----------------------------------------------+
//          |                                                   |
//          | put under syncpoint: PutPending()                 v
//          v                     commit: CommitUnit()     +---------+
//     +------------+  ------------------------------->    |  READY  |<----+
//     | PUTPENDING |                                      +---------+     |
//     +------------+                                      |  ^   |  ^     |
//          | backout: BackoutUnit()   browse with lock:   |  |   |  |     |
//          v                                 LockMsg()    v  |   |  |     |
//        (gone)                                   +--------+ |   |  |     |
//          ^                                      | LOCKED |-+   |  |     |
//          |                    unlock, close, get: UnlockMsg()  |  |     |
//          |                                                     |  |     |
//          |  get outside syncpoint: TakeMsg()                   |  |     |
//          +-----------------------------------------------------+  |     |
//          |                                                        |     |
//          |  commit: CommitUnit()   +------------+   get under     |     |
//          +-------------------------| GOTPENDING |<-- syncpoint: --+     |
//                                    +------------+    TakeMsg()          |
//                                          |  backout, or the store         |
//                                          |  reopened: BackoutUnit(),      |
//                                          |  Recover() (BackoutCount + 1)  |
//                                          +--------------------------------+
//
// A READY or LOCKED message is in its queue's index (LiveQueue::Ready) and
// in the MsgId and CorrelId indexes; a PUTPENDING or GOTPENDING message is
// only in its connection's unit of work, so a unit of work of N gets costs
// O(N log depth), not O(N^2). Every message counts in its queue's depth
// until it is gone.
//
// THE LOCKS
//
// The store has one reader-writer lock (Store::Mu) and each queue a lock of
// its own (LiveQueue::Mu); StoreLock holds them. Whatever changes the shape
// of the store (definitions, opens and closes, connections, attributes)
// or touches several queues at once (commit, backout, publication, reports,
// commands) holds the store's lock exclusively, and so excludes everyone.
// The busy paths, a put of a non-persistent message to a queue and a get
// of one from it, hold the store's lock shared and the queue's lock, so
// that puts and gets on different queues run side by side. They ask for
// the exclusive hold (StoreLock::Escalate) before anything that waits for
// the log or reaches a second queue: a persistent message, a report, an
// expired message to remove.
//
// CRASH-SAFETY INVARIANTS
//
// 1. The log writer applies the operations handed to it in the order they
//    were handed over, in one transaction per group; a group is committed
//    whole or not at all.
// 2. A row exists in the database for every persistent READY, LOCKED or
//    GOTPENDING message, and for no other message: uncommitted puts reach
//    the database only at commit, in the same transaction that removes the
//    unit of work's persistent gets.
// 3. A persistent message enters the index only after its row is durable,
//    so no getter can receive a message that a crash would take back.
// 4. A persistent message leaves the index before the deletion of its row
//    is handed to the log writer, and the getter receives it only once that
//    deletion is durable; if the deletion fails, it goes back to the index.
// 5. A get under syncpoint of a persistent message returns only after the
//    row's GOTPENDING mark (state 2) has been written to the log, so that a
//    reopened store raises its BackoutCount (Recover()).
// 6. Definitions are written durably before a command reports success.
// 7. Locks (MQGMO_LOCK) and open handles live in memory only; a reopened
//    store has none.
// 8. The owner lock (files.h) is held for as long as the store is open, so
//    no second process applies its own index to the same database. The
//    server holds the store for its life; `pelkqm mqsc` without a server
//    holds it for one command, and a server starting meanwhile waits.
// 9. A full disk never stops a queue from being drained: the log writer
//    keeps a reserve file (<qmgr>/space.reserve) and gives its room to
//    batches that only free space when a write fails (log.h).
#pragma once

#include "core/files.h"
#include "core/log.h"
#include "core/objects.h"
#include "mq/mqi.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelkqm {

struct Selector;  // selector.h
struct WakeFd;    // server_hooks.h
using Id24 = std::array<unsigned char, 24>;
struct Id24Hash {
  size_t operator()(const Id24 &id) const noexcept;
};
Id24 ToId24(const MQBYTE *p);

enum class MsgState : uint8_t { Ready, Locked, PutPending, GotPending };

// One message stored on a queue.
struct StoredMsg {
  int64_t Qid = 0;            // queue it is on
  int64_t Key = 0;            // ordering key << kSeqBits | arrival sequence
  MsgState State = MsgState::Ready;
  int64_t Owner = 0;          // connection of a pending or locked message
  MQHOBJ LockHobj = 0;        // handle holding the lock of a LOCKED message
  bool Persistent = false;
  bool InLog = false;         // a row of the database holds it
  int64_t ExpiryMs = 0;       // when it expires (ms since the epoch), 0 never
  int32_t Backout = 0;        // BackoutCount
  int Prio = 0;               // priority, 0..9
  MQMD Md{};                  // descriptor as stored
  std::shared_ptr<const std::vector<unsigned char>> Body;  // data, shared with getters copying it out
  int64_t RowId() const { return (Qid << kQidShift) | Key; }
};
using MsgPtr = std::shared_ptr<StoredMsg>;

// A getter waiting with MQGMO_WAIT on a queue. It sleeps on its own
// signal, not on the store's lock, so that a waker can signal it after
// letting the lock go (DeferredWakes) and the waiter does not wake only to
// block on a lock its waker still holds. Made with std::make_shared: a
// deferred wake holds it until signalled, even if the get has ended.
struct Waiter : std::enable_shared_from_this<Waiter> {
  // A message arrived for it, or the queue changed. Set under its queue's
  // lock; atomic because one waiter may stand on several queues (consume_wait.h).
  std::atomic<bool> Notified{false};
  bool Browse = false;        // a browser consumes nothing: every one is woken
  bool HasMsgId = false, HasCorrelId = false;
  Id24 MsgId{}, CorrelId{};   // match values
  const Selector *Sel = nullptr;  // the get's selection: a message it does not select does not wake it
  // Set when the waiting thread sleeps in poll() on it (server_hooks.h)
  // rather than in Sleep; Signal then makes it readable.
  std::shared_ptr<const WakeFd> PollWake;
  uint64_t Seq = 0;  // arrival order on its queue: the longest waiting getter is woken first

  // Wakes the waiting thread; safe with or without the store's lock.
  void Signal();
  // Sleeps until Signal or the deadline (none when unlimited), then clears
  // the signal; false on timeout. Called without the store's lock.
  bool Sleep(bool unlimited, std::chrono::steady_clock::time_point deadline);
  // For a waiter woken through PollWake: whether Signal came since the
  // last call (it is kept until its sleeper takes it, as Sleep keeps it).
  bool TakePollSignal() { return PollSignalled_.exchange(false); }

 private:
  std::mutex SigMu_;
  std::condition_variable SigCv_;
  bool Signalled_ = false;
  std::atomic<bool> PollSignalled_{false};
};

// While one lives on a thread, the waiters its thread wakes are signalled
// when it ends instead of at once: declared before the store's lock is
// taken, it signals them after the lock has been let go, so the critical
// section holds no system call to wake a thread.
class DeferredWakes {
 public:
  DeferredWakes();
  ~DeferredWakes();
  DeferredWakes(const DeferredWakes &) = delete;
  DeferredWakes &operator=(const DeferredWakes &) = delete;
  // Signals what was collected so far (the store's lock must not be held).
  void Flush();
  // The scope of the calling thread, or null.
  static DeferredWakes *Current();
  void Add(std::shared_ptr<Waiter> w) { Pending_.push_back(std::move(w)); }

 private:
  DeferredWakes *Outer_;
  std::vector<std::shared_ptr<Waiter>> Pending_;
};

// The store's lock: a reader-writer lock that lets a waiting writer in
// before readers that come after it, so that an MQOPEN or MQCMIT is not
// starved by a stream of puts and gets holding it shared.
class StoreMutex {
 public:
  StoreMutex();
  ~StoreMutex();
  StoreMutex(const StoreMutex &) = delete;
  StoreMutex &operator=(const StoreMutex &) = delete;
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t L_;
};

// A queue's own lock. It is held for a few microseconds at a time by puts
// and gets: a thread that finds it taken spins a little before it sleeps,
// which costs less than a sleep and a wake-up.
class QueueMutex {
 public:
  QueueMutex();
  ~QueueMutex();
  QueueMutex(const QueueMutex &) = delete;
  QueueMutex &operator=(const QueueMutex &) = delete;
  void lock();
  void unlock();

 private:
  pthread_mutex_t M_;
};

// Counts of open handles of a queue.
struct OpenCounts {
  int64_t Input = 0;      // IPPROCS
  int64_t Output = 0;     // OPPROCS
  int64_t Exclusive = 0;  // opens for exclusive input
  int64_t Any = 0;        // every open handle
};

// A local queue (or any definition) with its live state.
struct LiveQueue {
  QueueMutex Mu;                                    // see THE LOCKS at the top
  QueueRow Def;                                     // the definition
  std::map<int64_t, MsgPtr> Ready;                  // READY and LOCKED messages by key
  std::unordered_map<Id24, std::set<int64_t>, Id24Hash> ByMsgId, ByCorrelId;  // keys in Ready
  int64_t NextSeq = kFirstSeq;                      // sequence of the next put
  int64_t Depth = 0;                                // messages stored, committed or not
  int64_t Uncommitted = 0;                          // PUTPENDING and GOTPENDING messages
  OpenCounts Opens;
  // Waiting getters (Store::AddWaiter). A destructive getter matching on
  // CorrelId alone (a requester waiting for its reply) is found by the
  // message's CorrelId, so a put does not walk past every requester that
  // waits; every other waiter is in the list.
  std::list<Waiter *> Waiters;
  std::unordered_multimap<Id24, Waiter *, Id24Hash> WaitersByCorrelId;
  uint64_t NextWaiterSeq = 0;
  bool Deleted = false;                             // removed while handles still named it
};
using QueuePtr = std::shared_ptr<LiveQueue>;

// What DISPLAY CONN shows of a connection.
struct ConnRecord {
  int64_t Id = 0;
  int64_t Pid = 0;
  std::string User, Appl, Started;  // Started: "YYYY-MM-DD HH.MM.SS"
  int64_t Pending = 0;              // messages in its unit of work
};

// A connection's unit of work: the messages it put and got under syncpoint.
struct UnitOfWork {
  std::vector<MsgPtr> Puts;
  std::vector<MsgPtr> Gets;
  bool Empty() const { return Puts.empty() && Gets.empty(); }
};

class Store;

// Returned, never to an application, by a call made with the store held
// shared when it needs the exclusive hold: the caller escalates and calls again.
inline constexpr MQLONG kNeedsExclusive = -1;

// What a thread holds of a store. Held exclusively, the store's lock
// guards everything in it. Held shared, it keeps the shape of the store
// (its queues, definitions, connections and attributes) from changing,
// and the one queue taken with Take() is guarded by that queue's own lock:
// its messages, counts, waiters and the messages' states. A shared holder
// takes at most one queue; nobody takes a queue's lock while holding the
// store's exclusively, nor the store's lock while holding a queue's.
class StoreLock {
 public:
  enum SharedTag { Shared };
  explicit StoreLock(Store &s);  // exclusive
  StoreLock(Store &s, SharedTag);
  ~StoreLock();
  StoreLock(const StoreLock &) = delete;
  StoreLock &operator=(const StoreLock &) = delete;
  // Shared only: takes the queue's lock as well, from now until unlock();
  // lock() takes it again.
  void Take(LiveQueue &q);
  // Trades a shared hold (and its queue) for the exclusive one; what was
  // looked at meanwhile may have changed.
  void Escalate();
  bool Exclusive() const { return Exclusive_; }
  // As std::unique_lock's: release and take again the same kind of hold.
  void unlock();
  void lock();
  bool owns_lock() const { return Held_; }

 private:
  Store &S_;
  LiveQueue *Q_ = nullptr;
  bool Exclusive_;
  bool Held_ = false;
};

class Store {
 public:
  // The store of a queue manager: opened (recovered, indexes loaded) on
  // first use in this process and shared; closed with its last user.
  // reason: MQRC_Q_MGR_NAME_ERROR when it does not exist,
  // MQRC_Q_MGR_NOT_AVAILABLE when it is damaged or owned by another process.
  // ownerWaitMs: how long another process's claim is waited out (a
  // command run without the server holds it briefly).
  static std::shared_ptr<Store> Open(const std::string &name, MQLONG &reason, std::string &error,
                                     int ownerWaitMs = 0);
  ~Store();

  StoreMutex Mu;  // see THE LOCKS at the top
  std::string Name, Dir;
  std::string StartedAt;  // "YYYY-MM-DD HH.MM.SS"
  std::map<std::string, QueuePtr> ByName;
  std::unordered_map<int64_t, QueuePtr> ById;
  std::map<std::string, std::string> Meta;  // queue manager attributes
  std::map<int64_t, ConnRecord> Conns;
  int64_t NextConnId = 1;
  int64_t NextQid = 1;
  int64_t Ccsid = 1208, MaxMsgLen = 4194304;  // cached from Meta
  LogWriter Log;
  // Topic objects, subscriptions and retained publications, loaded on
  // first use (subscriptions.h).
  std::shared_ptr<struct PubSubState> PubSub;

  LiveQueue *Queue(const std::string &name);
  LiveQueue *QueueById(int64_t id);

  // Definitions, written durably; the reason (MQRC_RESOURCE_PROBLEM on a
  // write failure, with error set).
  MQLONG AddQueue(QueueRow &row, bool persist, std::string &error);
  MQLONG ChangeQueue(LiveQueue &q, const QueueRow &row, std::string &error);
  MQLONG RemoveQueue(LiveQueue &q, std::string &error);
  MQLONG SetAttributes(const std::map<std::string, std::string> &values, std::string &error);

  // Message transitions (see the diagram). l holds the store exclusively,
  // or shared with the queue's lock when the message is not persistent;
  // calls that wait for the log (persistent messages) release it meanwhile.
  MsgPtr NewMessage(LiveQueue &q, const MQMD &md, std::shared_ptr<const std::vector<unsigned char>> body);
  MQLONG PutReady(StoreLock &l, LiveQueue &q, MsgPtr m);
  void PutPending(LiveQueue &q, const MsgPtr &m, int64_t conn, UnitOfWork &uow);
  MQLONG TakeMsg(StoreLock &l, LiveQueue &q, const MsgPtr &m, bool syncpoint, int64_t conn,
                 UnitOfWork &uow);
  MQLONG CommitUnit(StoreLock &l, int64_t conn, UnitOfWork &uow);
  void BackoutUnit(int64_t conn, UnitOfWork &uow);
  void LockMsg(LiveQueue &q, const MsgPtr &m, int64_t conn, MQHOBJ hobj);
  void UnlockMsg(LiveQueue &q, const MsgPtr &m);
  // Removes a READY message without handing it to anyone (expiry, CLEAR).
  void DiscardMsg(LiveQueue &q, const MsgPtr &m, std::vector<LogOp> &ops);
  // Changes the ordering keys after MSGDLVSQ changed.
  void Rekey(LiveQueue &q);

  // Waiting getters: woken by a message that matches them (one destructive
  // getter per message), or all of them when the queue changes.
  struct WaiterPos {
    bool Indexed = false;
    std::list<Waiter *>::iterator InList;
    std::unordered_multimap<Id24, Waiter *, Id24Hash>::iterator InIndex;
  };
  WaiterPos AddWaiter(LiveQueue &q, Waiter &w);
  void RemoveWaiter(LiveQueue &q, const WaiterPos &at);
  void WakeFor(LiveQueue &q, const StoredMsg &m);
  void WakeAll(LiveQueue &q);
  void WakeEverything();

  // A new MsgId: "AMQ " + the name's first 12 characters (blank-padded) +
  // two bytes of the queue manager's creation identifier + 6 bytes (big
  // endian) of a counter that starts at the microseconds since the epoch
  // when the store opened. Ids differ across restarts because no store
  // hands out more than one id a microsecond on average, and across queue
  // managers of one name by their creation identifiers.
  void NewMsgId(MQBYTE *out);

 private:
  Store();
  bool Load(std::string &error);
  void IndexReady(LiveQueue &q, const MsgPtr &m);
  void Reorder(LiveQueue &q, StoredMsg &m);
  void UnindexReady(LiveQueue &q, const MsgPtr &m);
  MQLONG WaitLog(StoreLock &l, const LogTicketPtr &t);

  OwnerLock Owner_;
  char IdPrefix_[16]{};
  uint16_t IdSalt_ = 0;
  std::atomic<uint64_t> IdCounter_{0};
};

// The current ordering key of a priority on a queue of the given delivery sequence.
int64_t OrderKey(int msgDelivery, int prio);

// Keeps a queue manager's store open until ReleaseQueueManager (for the
// server process, which serves it for its whole life); a command that has
// it open for a moment is waited for.
bool HoldQueueManager(const std::string &name, std::string &error);
void ReleaseQueueManager(const std::string &name);
// Wakes every waiting get of the store of the queue manager directory open
// in this process, so each looks again at why it might end.
void WakeStoreWaiters(const std::string &qmDir);

}  // namespace pelkqm
