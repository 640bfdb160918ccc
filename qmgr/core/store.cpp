/*
 * Opens, recovers and closes queue manager stores, and moves messages from put to get, commit or
 * backout. Open finds or builds the one shared Store of a name; Load settles what the last run
 * left and fills the in-memory queues before the log writer starts. After that, changes to
 * persistent messages and definitions go to Log as LogOps, and where the outcome matters the call
 * waits for the ticket, then finishes in memory or undoes its work. WaitLog lets the caller's
 * StoreLock go during that wait, so the code after it allows for changes. A message that becomes
 * ready goes through IndexReady and then WakeFor.
 */
#include "core/store.h"

#include "core/pack.h"
#include "core/selector.h"
#include "core/server_hooks.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pelkqm {

namespace {

// The stores open in this process, by queue manager name. An entry stays
// until its store has closed, so that a reopening waits for the close
// (and its owner lock) instead of failing.
std::mutex gStoresMu;
// Used with gStoresMu: Open waits on it while a registered store is closing, and the deleter in
// Open notifies it once the entry is gone.
std::condition_variable gStoreClosed;
std::map<std::string, std::weak_ptr<Store>> gStores;
std::map<std::string, std::shared_ptr<Store>> gHeld;  // kept open by HoldQueueManager
constexpr int kOwnerWaitMs = 10000;  // the server waits this long for a command holding the store

// The row id is copied when the op is built, so a Reorder has to come before this call, not after
// it.
LogOp MsgOp(LogOpKind kind, const StoredMsg &m) {
  LogOp op(kind);
  op.Row = m.RowId();
  return op;
}

}  // namespace

size_t Id24Hash::operator()(const Id24 &id) const noexcept {
  // Generated ids differ in their last bytes, chosen ones anywhere: FNV-1a over all.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char b : id) h = (h ^ b) * 1099511628211ull;
  return static_cast<size_t>(h);
}

// Reads 24 bytes whatever they hold, so p must point at a full identifier field.
Id24 ToId24(const MQBYTE *p) {
  Id24 id;
  std::memcpy(id.data(), p, id.size());
  return id;
}

// Ready is walked in ascending key order, so the priority is turned round: priority 9 gives 0,
// priority 4 gives 5, and an out-of-range 12 is clamped to 9 and gives 0. On a FIFO queue every
// message gets 0, which leaves the arrival sequence alone to decide.
int64_t OrderKey(int msgDelivery, int prio) { return msgDelivery == MQMDS_FIFO ? 0 : 9 - std::clamp(prio, 0, 9); }

// ---- Opening and closing ----

std::shared_ptr<Store> Store::Open(const std::string &name, MQLONG &reason, std::string &error, int ownerWaitMs) {
  // Held through the whole opening, recovery included, so two threads cannot both build a store
  // for one name. Opens of other names wait as well.
  std::unique_lock<std::mutex> g(gStoresMu);
  for (;;) {
    auto it = gStores.find(name);
    if (it == gStores.end()) break;
    // An entry whose weak pointer no longer locks belongs to a store whose deleter is still
    // running. When it does lock, reason and error are left as the caller set them.
    if (auto s = it->second.lock()) return s;
    // The wait releases gStoresMu, so the map may have changed by the time it returns, and the
    // loop looks the name up again.
    gStoreClosed.wait(g);  // its last user is closing it
  }
  if (!ValidQmgrName(name) || !QmgrExists(name)) {
    reason = MQRC_Q_MGR_NAME_ERROR;
    error = "Queue manager " + name + " does not exist";
    return nullptr;
  }
  // The deleter closes the store and then forgets it, under the registry lock.
  // A store that failed to open has no name and was never registered: it
  // goes while Open still holds the registry lock.
  std::shared_ptr<Store> s(new Store(), [](Store *p) {
    // Copied first because the delete below destroys the original, and the registry entry is found
    // by it.
    std::string n = p->Name;
    // Runs without gStoresMu, so a slow close does not block opens of other names. An open of this
    // name finds the expired entry and waits.
    delete p;
    // This must come before the lock below: a failed Open still holds gStoresMu on this same
    // thread, and locking it again would deadlock.
    if (n.empty()) return;
    std::lock_guard<std::mutex> lg(gStoresMu);
    auto it = gStores.find(n);
    if (it != gStores.end() && it->second.expired()) gStores.erase(it);
    gStoreClosed.notify_all();
  });
  s->Name = name;
  s->Dir = QmgrDir(name);
  // Set ahead for the failures below; only the Missing case replaces it, and success resets it at
  // the end.
  reason = MQRC_Q_MGR_NOT_AVAILABLE;
  // The claim comes before the database is touched, because Load rewrites rows as if nobody else
  // were using them.
  if (!s->Owner_.Acquire(s->Dir, ownerWaitMs)) {
    error = "Queue manager " + name + " is in use by another process";
    // An empty name makes the deleter skip the registry. Each failure path after this needs the
    // same step before it returns.
    s->Name.clear();
    return nullptr;
  }
  std::string why;
  switch (OpenQmgrDb(name, s->Log.Database(), why)) {
    case OpenResult::Opened: break;
    case OpenResult::Missing:
      reason = MQRC_Q_MGR_NAME_ERROR;
      error = "Queue manager " + name + " does not exist";
      s->Name.clear();
      return nullptr;
    default:
      error = "Queue manager " + name + " is damaged: " + why;
      s->Name.clear();
      return nullptr;
  }
  if (!s->Load(why)) {
    error = "Queue manager " + name + " is damaged: " + why;
    s->Name.clear();
    return nullptr;
  }
  // Load works on the log's database directly, so the writer is started only after it has
  // finished.
  s->Log.Start(s->Dir + "/space.reserve");
  reason = MQRC_NONE;
  // Registered last, so the registry never offers a store that is half loaded. The entry is weak
  // and does not keep the store open.
  gStores[name] = s;
  return s;
}

Store::Store() = default;

StoreMutex::StoreMutex() {
  pthread_rwlockattr_t a;
  pthread_rwlockattr_init(&a);
  // With this kind, a thread that already holds the lock shared must not take it shared again: if
  // a writer has queued in between, both wait for ever.
  pthread_rwlockattr_setkind_np(&a, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&L_, &a);
  pthread_rwlockattr_destroy(&a);
}
StoreMutex::~StoreMutex() { pthread_rwlock_destroy(&L_); }
void StoreMutex::lock() { pthread_rwlock_wrlock(&L_); }
void StoreMutex::unlock() { pthread_rwlock_unlock(&L_); }
void StoreMutex::lock_shared() { pthread_rwlock_rdlock(&L_); }
void StoreMutex::unlock_shared() { pthread_rwlock_unlock(&L_); }

QueueMutex::QueueMutex() {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  // This type is not recursive: a thread that locks a queue twice blocks on itself.
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&M_, &a);
  pthread_mutexattr_destroy(&a);
}
QueueMutex::~QueueMutex() { pthread_mutex_destroy(&M_); }
void QueueMutex::lock() { pthread_mutex_lock(&M_); }
void QueueMutex::unlock() { pthread_mutex_unlock(&M_); }

StoreLock::StoreLock(Store &s) : S_(s), Exclusive_(true) { lock(); }

StoreLock::StoreLock(Store &s, SharedTag) : S_(s), Exclusive_(false) { lock(); }

StoreLock::~StoreLock() {
  if (Held_) unlock();
}

// Does nothing under an exclusive hold, which already covers the queues. Once a queue is recorded
// a further call is ignored, even for another queue, and unlock() keeps the record so that lock()
// can take the same one.
void StoreLock::Take(LiveQueue &q) {
  if (Exclusive_ || Q_) return;
  Q_ = &q;
  q.Mu.lock();
}

void StoreLock::Escalate() {
  if (Exclusive_) return;
  // Must run while Exclusive_ and Q_ still describe the shared hold, since unlock() reads them to
  // choose what to release. The hold is dropped first because a reader that asks for the write
  // lock while still reading would wait for itself.
  if (Held_) unlock();
  Q_ = nullptr;
  Exclusive_ = true;
  lock();
}

void StoreLock::unlock() {
  Held_ = false;
  if (Exclusive_) return S_.Mu.unlock();
  // The queue's lock goes first. Were the store's released before it, a writer could remove the
  // queue while its mutex was still to be unlocked.
  if (Q_) Q_->Mu.unlock();
  S_.Mu.unlock_shared();
}

void StoreLock::lock() {
  if (Exclusive_) {
    S_.Mu.lock();
  } else {
    S_.Mu.lock_shared();
    // Taken after the store's lock, the order every shared holder follows. Q_ is the pointer from
    // before the gap, so the queue must have been kept alive across it.
    if (Q_) Q_->Mu.lock();
  }
  Held_ = true;
}

// The destructor body runs before the members are destroyed, so Log is stopped while Owner_ and
// the queues still exist.
Store::~Store() { Log.Stop(); }

bool HoldQueueManager(const std::string &name, std::string &error) {
  MQLONG reason = MQRC_NONE;
  auto s = Store::Open(name, reason, error, kOwnerWaitMs);
  if (!s) return false;
  // Taken only after Open has returned, because Open locks the same mutex. Holding a name twice
  // stores the same pointer again, so one release ends the hold.
  std::lock_guard<std::mutex> g(gStoresMu);
  gHeld[name] = s;
  return true;
}

void WakeStoreWaiters(const std::string &qmDir) {
  std::vector<std::shared_ptr<Store>> open;
  {
    std::lock_guard<std::mutex> g(gStoresMu);
    for (auto &[name, weak] : gStores) {
      if (auto s = weak.lock(); s && s->Dir == qmDir) open.push_back(std::move(s));
    }
  }
  // Each store's lock is taken after the registry lock has been let go, and exclusively, since
  // waking touches the waiters of all its queues.
  for (auto &s : open) {
    StoreLock g(*s);
    s->WakeEverything();
  }
}

void ReleaseQueueManager(const std::string &name) {
  std::shared_ptr<Store> s;
  {
    std::lock_guard<std::mutex> g(gStoresMu);
    auto it = gHeld.find(name);
    if (it == gHeld.end()) return;
    s = std::move(it->second);
    gHeld.erase(it);
  }
  s.reset();  // closes it outside the registry lock when it was the last user
}

// Recovery: backs out every unit of work the last owner left in flight and
// clears what older stores kept of their processes, then loads the
// definitions and the persistent messages into memory.
bool Store::Load(std::string &error) {
  Db &db = Log.Database();
  db.SetDurable(true);
  // The error text is read before the ROLLBACK, which is another statement on the same connection.
  // Failures after the COMMIT also come here; nothing is left to roll back then, and the result is
  // ignored.
  auto fail = [&] {
    error = db.Error();
    db.Exec("ROLLBACK");
    return false;
  };
  // All of recovery is one transaction. If it is cut short, the old states and counts remain and
  // the next open starts again, so no backout count is raised twice for one failure.
  if (!db.Exec("BEGIN IMMEDIATE")) return fail();
  // State 1 rows are dropped. State 2 rows were got but not committed: one with backout 2 becomes
  // ready with 3. State 3 rows become ready with their count unchanged.
  if (!db.Exec("DELETE FROM messages WHERE state=1") ||
      !db.Exec("UPDATE messages SET state=0, uow=NULL, lockh=NULL, backout=backout+1 WHERE state=2") ||
      !db.Exec("UPDATE messages SET state=0, uow=NULL, lockh=NULL WHERE state=3")) {
    return fail();
  }
  std::vector<QueueRow> rows;
  if (!LoadQueues(db, rows)) return fail();
  std::vector<QueueRow> kept;
  for (QueueRow &r : rows) {
    // A temporary dynamic queue dies with its creator, and so with the store.
    if (r.Definition == MQQDT_TEMPORARY_DYNAMIC) {
      if (!DeleteQueue(db, r.Id)) return fail();
    } else {
      kept.push_back(std::move(r));
    }
  }
  if (!db.Exec("DELETE FROM opens") || !db.Exec("DELETE FROM connections") || !db.Exec("COMMIT")) return fail();
  db.SetDurable(false);
  {
    Stmt s = db.Prep("SELECT key, value FROM meta");
    int r;
    while ((r = s.Step()) == SQLITE_ROW) Meta[s.Text(0)] = s.Text(1);
    // Step ends the loop on an error as well as at the end of the rows; only SQLITE_DONE means
    // that everything was read.
    if (r != SQLITE_DONE) return fail();
  }
  // A missing or non-numeric value reads as 0 and so falls to the default below; maxmsgl is
  // treated the same way.
  Ccsid = std::atoll(Meta["ccsid"].c_str());
  if (Ccsid <= 0) Ccsid = 1208;
  MaxMsgLen = std::atoll(Meta["maxmsgl"].c_str());
  if (MaxMsgLen <= 0) MaxMsgLen = 4194304;
  for (QueueRow &r : kept) {
    auto q = std::make_shared<LiveQueue>();
    // Ends one above the highest queue id kept: ids 3 and 7 give 8.
    NextQid = std::max(NextQid, r.Id + 1);
    q->Def = std::move(r);
    ById[q->Def.Id] = q;
    ByName[q->Def.Name] = q;
  }
  // A row id is the queue id shifted up with the key below it, so this order brings each queue's
  // messages in delivery order.
  Stmt s = db.Prep(
      "SELECT id, qid, backout, expiry, prio, md, body, msgid, correlid, groupid FROM messages "
      "WHERE state=0 ORDER BY id");
  int r;
  while ((r = s.Step()) == SQLITE_ROW) {
    int64_t id = s.Int(0);
    auto qit = ById.find(s.Int(1));
    // The queue id is stored both in the row id and in its own column. They must agree, because
    // RowId() rebuilds the row id from Qid and Key, and later updates and deletes go by that.
    if (qit == ById.end() || (id >> kQidShift) != s.Int(1)) continue;  // not on a known queue
    LiveQueue &q = *qit->second;
    auto m = std::make_shared<StoredMsg>();
    m->Qid = q.Def.Id;
    // The reverse of RowId(): masks off the queue id and leaves the priority part and the
    // sequence.
    m->Key = id & ((int64_t{1} << kQidShift) - 1);
    m->Persistent = m->InLog = true;
    m->Backout = static_cast<int32_t>(s.Int(2));
    m->ExpiryMs = s.IsNull(3) ? 0 : s.Int(3);
    m->Prio = static_cast<int>(s.Int(4));
    m->Md = MQMD_DEFAULT;
    if (!UnpackRecord(s.Blob(5), {reinterpret_cast<unsigned char *>(&m->Md), sizeof m->Md})) {
      // A damaged descriptor: the data is delivered with a default one
      // that keeps the identifiers of the row.
      m->Md = MQMD_DEFAULT;
      auto copyId = [&](int col, MQBYTE *to) {
        auto b = s.Blob(col);
        if (b.size() == 24) std::memcpy(to, b.data(), 24);
      };
      copyId(7, m->Md.MsgId);
      copyId(8, m->Md.CorrelId);
      copyId(9, m->Md.GroupId);
      // The message has a row and is therefore persistent, which the default descriptor does not
      // say.
      m->Md.Persistence = MQPER_PERSISTENT;
    }
    auto body = s.Blob(6);
    m->Body = std::make_shared<const std::vector<unsigned char>>(body.begin(), body.end());
    // The mask drops the priority part of the key. The maximum is needed because rows come by
    // priority first, so the last one read need not be the newest.
    q.NextSeq = std::max(q.NextSeq, (m->Key & kMaxSeq) + 1);
    ++q.Depth;
    IndexReady(q, m);
  }
  if (r != SQLITE_DONE) return fail();
  StartedAt = TimeStamp();
  std::memcpy(IdPrefix_, "AMQ ", 4);
  std::string n = Name.substr(0, 12);
  // Blanks first, then the name over them: QM1 becomes "AMQ QM1" followed by nine blanks, 16 bytes
  // in all.
  std::memset(IdPrefix_ + 4, ' ', 12);
  std::memcpy(IdPrefix_ + 4, n.data(), n.size());
  // Two queue managers of one name differ in the identifier made when each
  // was created; its first two bytes lead the time-derived part.
  std::string qmId = Meta.count("qmgr_id") ? Meta["qmgr_id"] : "";
  // Four hex digits make the two bytes, so "3fa2" gives 0x3FA2; without a qmgr_id it is 0.
  IdSalt_ = static_cast<uint16_t>(std::strtoul(qmId.substr(0, 4).c_str(), nullptr, 16));
  IdCounter_ = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  return true;
}

void Store::NewMsgId(MQBYTE *out) {
  std::memcpy(out, IdPrefix_, 16);
  // The atomic increment gives each caller its own value, so this needs no lock.
  uint64_t v = IdCounter_.fetch_add(1) + 1;
  out[16] = static_cast<MQBYTE>(IdSalt_ >> 8);
  out[17] = static_cast<MQBYTE>(IdSalt_);
  // Writes the low 48 bits, highest byte first: 0x010203040506 goes out as 01 02 03 04 05 06.
  for (int i = 0; i < 6; ++i) out[18 + i] = static_cast<MQBYTE>(v >> (8 * (5 - i)));
}

// ---- Definitions ----

LiveQueue *Store::Queue(const std::string &name) {
  auto it = ByName.find(name);
  return it == ByName.end() ? nullptr : it->second.get();
}

LiveQueue *Store::QueueById(int64_t id) {
  auto it = ById.find(id);
  return it == ById.end() ? nullptr : it->second.get();
}

// A ticket that is already done costs no release of the lock. Otherwise the lock is given up and
// taken again, so callers must not rely on queue state or map iterators they read before the call.
MQLONG Store::WaitLog(StoreLock &l, const LogTicketPtr &t) {
  if (t->Done) return t->Ok ? MQRC_NONE : MQRC_RESOURCE_PROBLEM;
  l.unlock();
  if (DeferredWakes *d = DeferredWakes::Current()) d->Flush();  // nobody waits on the disk for them
  bool ok = Log.Wait(t);
  l.lock();
  return ok ? MQRC_NONE : MQRC_RESOURCE_PROBLEM;
}

MQLONG Store::AddQueue(QueueRow &row, bool persist, std::string &error) {
  if (NextQid > kMaxQid) {
    error = "no more queue identifiers";
    return MQRC_RESOURCE_PROBLEM;
  }
  if (ByName.count(row.Name)) {
    error = "Queue " + row.Name + " already exists";
    return MQRC_OBJECT_ALREADY_EXISTS;
  }
  // The id is used up even if the write below fails. Id and the two dates are filled into the
  // caller's row.
  row.Id = NextQid++;
  if (row.Created.empty()) row.Created = TimeStamp();
  if (row.Altered.empty()) row.Altered = row.Created;
  if (persist) {
    LogOp op(LogOpKind::PutQueue);
    op.Queue = row;
    auto t = Log.Submit({op}, true);
    // Waits with the caller's lock still held, unlike WaitLog, so the name checked above cannot be
    // taken meanwhile.
    if (!Log.Wait(t)) {
      error = t->Error;
      return MQRC_RESOURCE_PROBLEM;
    }
  }
  auto q = std::make_shared<LiveQueue>();
  q->Def = row;
  ById[row.Id] = q;
  ByName[row.Name] = q;
  return MQRC_NONE;
}

// row must keep the queue's Id and Name, because ById and ByName are not updated here.
MQLONG Store::ChangeQueue(LiveQueue &q, const QueueRow &row, std::string &error) {
  std::vector<LogOp> ops;
  bool persist = row.Definition != MQQDT_TEMPORARY_DYNAMIC;
  if (persist) {
    LogOp op(LogOpKind::PutQueue);
    op.Queue = row;
    ops.push_back(std::move(op));
  }
  bool rekey = row.MsgDelivery != q.Def.MsgDelivery;
  // The keys are part of the row ids, so the stored rows have to follow the new sequence too. Both
  // ops go in one submission, which keeps the definition and the rows in step.
  if (rekey && persist) {
    LogOp op(LogOpKind::RekeyQueue);
    op.Id = row.Id;
    op.Value = row.MsgDelivery;
    ops.push_back(std::move(op));
  }
  auto t = Log.Submit(std::move(ops), true);
  if (!Log.Wait(t)) {
    error = t->Error;
    return MQRC_RESOURCE_PROBLEM;
  }
  // Assigned only after the write has succeeded, and before Rekey, which reads the delivery
  // sequence from q.Def.
  q.Def = row;
  if (rekey) Rekey(q);
  WakeAll(q);  // waiting getters see an inhibited queue at once
  return MQRC_NONE;
}

MQLONG Store::RemoveQueue(LiveQueue &q, std::string &error) {
  if (q.Def.Definition != MQQDT_TEMPORARY_DYNAMIC) {
    LogOp op(LogOpKind::DropQueue);
    op.Id = q.Def.Id;
    auto t = Log.Submit({op}, true);
    if (!Log.Wait(t)) {
      error = t->Error;
      return MQRC_RESOURCE_PROBLEM;
    }
  }
  // PutReady and TakeMsg test this after waiting for the log, so that they do not index a message
  // on a queue that has gone.
  q.Deleted = true;
  QueuePtr keep = ById[q.Def.Id];  // the object outlives its entries
  ById.erase(q.Def.Id);
  ByName.erase(q.Def.Name);
  WakeAll(q);
  return MQRC_NONE;
}

MQLONG Store::SetAttributes(const std::map<std::string, std::string> &values, std::string &error) {
  std::vector<LogOp> ops;
  for (const auto &[k, v] : values) {
    LogOp op(LogOpKind::SetMeta);
    op.Key = k;
    op.Text = v;
    ops.push_back(std::move(op));
  }
  auto t = Log.Submit(std::move(ops), true);
  if (!Log.Wait(t)) {
    error = t->Error;
    return MQRC_RESOURCE_PROBLEM;
  }
  // Memory follows only after the write, so a failure leaves Meta and the cached numbers as they
  // were.
  for (const auto &[k, v] : values) Meta[k] = v;
  if (values.count("ccsid")) Ccsid = std::atoll(Meta["ccsid"].c_str());
  if (values.count("maxmsgl")) MaxMsgLen = std::atoll(Meta["maxmsgl"].c_str());
  return MQRC_NONE;
}

// ---- Indexes ----

void Store::IndexReady(LiveQueue &q, const MsgPtr &m) {
  // The three indexes must change together. Several messages may share an identifier, so each one
  // maps to a set of keys, the first of which is the next to be delivered.
  q.Ready[m->Key] = m;
  q.ByMsgId[ToId24(m->Md.MsgId)].insert(m->Key);
  q.ByCorrelId[ToId24(m->Md.CorrelId)].insert(m->Key);
}

// Finds the entries by the message's present key and identifiers, so it must run before any of
// them changes.
void Store::UnindexReady(LiveQueue &q, const MsgPtr &m) {
  q.Ready.erase(m->Key);
  auto drop = [&](auto &index, const MQBYTE *id) {
    auto it = index.find(ToId24(id));
    if (it == index.end()) return;
    it->second.erase(m->Key);
    // Without this the maps would keep an empty set for every identifier ever used.
    if (it->second.empty()) index.erase(it);
  };
  drop(q.ByMsgId, m->Md.MsgId);
  drop(q.ByCorrelId, m->Md.CorrelId);
}

void Store::Reorder(LiveQueue &q, StoredMsg &m) {
  // Replaces the priority part and keeps the sequence: priority 4, sequence 17 becomes 5 <<
  // kSeqBits | 17 on a priority queue and plain 17 on a FIFO one. The message must be out of the
  // indexes, which still hold the old key.
  m.Key = (OrderKey(q.Def.MsgDelivery, m.Prio) << kSeqBits) | (m.Key & kMaxSeq);
}

void Store::Rekey(LiveQueue &q) {
  // The messages are collected first because a new key cannot be given to an entry while it sits
  // in the map. Pending messages are not in Ready; commit, backout and a failed get reorder those.
  std::vector<MsgPtr> all;
  all.reserve(q.Ready.size());
  for (auto &[k, m] : q.Ready) all.push_back(m);
  q.Ready.clear();
  q.ByMsgId.clear();
  q.ByCorrelId.clear();
  for (MsgPtr &m : all) {
    Reorder(q, *m);
    IndexReady(q, m);
  }
}

// ---- Message transitions ----

MsgPtr Store::NewMessage(LiveQueue &q, const MQMD &md, std::shared_ptr<const std::vector<unsigned char>> body) {
  auto m = std::make_shared<StoredMsg>();
  m->Qid = q.Def.Id;
  m->Prio = std::clamp<int>(md.Priority, 0, 9);
  // The sequence is taken here, so messages of one priority keep the order in which they were
  // created, even if their units of work commit in another. A failed put leaves a gap.
  m->Key = (OrderKey(q.Def.MsgDelivery, m->Prio) << kSeqBits) | q.NextSeq++;
  m->Persistent = md.Persistence == MQPER_PERSISTENT;
  // MQMD expiry counts tenths of a second: 50 means 5000 ms from now. Zero or a negative value,
  // such as MQEI_UNLIMITED, gives 0, never.
  m->ExpiryMs = md.Expiry > 0 ? NowMs() + static_cast<int64_t>(md.Expiry) * 100 : 0;
  m->Md = md;
  m->Body = std::move(body);
  return m;
}

MQLONG Store::PutReady(StoreLock &l, LiveQueue &q, MsgPtr m) {
  // Counted before the wait, so others who look at the depth while the lock is free already see
  // this message.
  ++q.Depth;
  if (m->Persistent) {
    // Invariant 3: it becomes visible only once its row is durable.
    LogOp op(LogOpKind::InsertMsg);
    op.Msg = m;
    MQLONG r = WaitLog(l, Log.Submit({op}, true));
    if (r != MQRC_NONE) {
      --q.Depth;
      return r;
    }
    m->InLog = true;
    Reorder(q, *m);  // the delivery sequence may have changed meanwhile
  }
  if (q.Deleted) return MQRC_NONE;  // deleted meanwhile, message and all
  IndexReady(q, m);
  WakeFor(q, *m);
  return MQRC_NONE;
}

void Store::PutPending(LiveQueue &q, const MsgPtr &m, int64_t conn, UnitOfWork &uow) {
  m->State = MsgState::PutPending;
  m->Owner = conn;
  ++q.Depth;
  ++q.Uncommitted;
  // Neither indexed nor logged until CommitUnit, so getters cannot find it and a crash leaves no
  // trace of it.
  uow.Puts.push_back(m);
  if (auto it = Conns.find(conn); it != Conns.end()) ++it->second.Pending;
}

MQLONG Store::TakeMsg(StoreLock &l, LiveQueue &q, const MsgPtr &m, bool syncpoint, int64_t conn,
                      UnitOfWork &uow) {
  // Comes before anything that waits, so no other getter can find the message while the lock is
  // released. The depth stays as it is until the message is really gone.
  UnindexReady(q, m);
  auto restore = [&] {
    m->State = MsgState::Ready;
    m->Owner = 0;
    m->LockHobj = 0;
    if (q.Deleted) return;
    Reorder(q, *m);
    IndexReady(q, m);
    WakeFor(q, *m);
  };
  if (syncpoint) {
    m->State = MsgState::GotPending;
    m->Owner = conn;
    m->LockHobj = 0;
    ++q.Uncommitted;
    uow.Gets.push_back(m);
    auto rec = Conns.find(conn);
    if (rec != Conns.end()) ++rec->second.Pending;
    if (m->InLog) {
      // Invariant 5: the mark is written before the getter sees the message.
      MQLONG r = WaitLog(l, Log.Submit({[&] {
                                          LogOp op = MsgOp(LogOpKind::MarkGot, *m);
                                          op.Conn = conn;
                                          return op;
                                        }()},
                                        false));
      if (r != MQRC_NONE) {
        // Relies on m still being the last entry: nothing else may add to this unit of work while
        // WaitLog has released the lock.
        uow.Gets.pop_back();
        --q.Uncommitted;
        // Looked up afresh, because the record may have been removed during the wait, leaving rec
        // invalid.
        if (auto it = Conns.find(conn); it != Conns.end()) --it->second.Pending;
        restore();
        return r;
      }
    }
    return MQRC_NONE;
  }
  if (m->InLog) {
    // Invariant 4: out of the index first, handed out once the deletion is durable.
    m->State = MsgState::GotPending;
    MQLONG r = WaitLog(l, Log.Submit({MsgOp(LogOpKind::DeleteMsg, *m)}, true));
    if (r != MQRC_NONE) {
      restore();
      return r;
    }
  }
  --q.Depth;
  return MQRC_NONE;
}

MQLONG Store::CommitUnit(StoreLock &l, int64_t conn, UnitOfWork &uow) {
  if (uow.Empty()) return MQRC_NONE;
  std::vector<LogOp> ops;
  for (const MsgPtr &m : uow.Puts) {
    if (!m->Persistent) continue;
    // Gives the row the key of the current delivery sequence. The loop after the wait reorders
    // again, as the sequence can change while the lock is free.
    if (LiveQueue *q = QueueById(m->Qid)) Reorder(*q, *m);
    LogOp op(LogOpKind::InsertMsg);
    op.Msg = m;
    ops.push_back(std::move(op));
  }
  for (const MsgPtr &m : uow.Gets) {
    if (m->InLog) ops.push_back(MsgOp(LogOpKind::DeleteMsg, *m));
  }
  if (!ops.empty()) {
    // The only wait of a commit, shared with every commit that comes meanwhile.
    if (WaitLog(l, Log.Submit(std::move(ops), true)) != MQRC_NONE) {
      // The unit is undone as a whole: its puts disappear, its gets return with a raised count,
      // and the caller finds uow empty.
      BackoutUnit(conn, uow);
      return MQRC_BACKED_OUT;
    }
  }
  for (const MsgPtr &m : uow.Puts) {
    m->State = MsgState::Ready;
    m->Owner = 0;
    m->InLog = m->Persistent;
    LiveQueue *q = QueueById(m->Qid);
    if (!q) continue;  // its queue went meanwhile
    --q->Uncommitted;
    Reorder(*q, *m);
    IndexReady(*q, m);
    WakeFor(*q, *m);
  }
  for (const MsgPtr &m : uow.Gets) {
    // Cleared before the queue is looked up, since the row is gone whether or not the queue still
    // exists.
    m->InLog = false;
    LiveQueue *q = QueueById(m->Qid);
    if (!q) continue;
    --q->Uncommitted;
    --q->Depth;
  }
  uow.Puts.clear();
  uow.Gets.clear();
  if (auto it = Conns.find(conn); it != Conns.end()) it->second.Pending = 0;
  return MQRC_NONE;
}

void Store::BackoutUnit(int64_t conn, UnitOfWork &uow) {
  std::vector<LogOp> ops;
  // No log operation is needed for these: an uncommitted put has no row yet.
  for (const MsgPtr &m : uow.Puts) {
    if (LiveQueue *q = QueueById(m->Qid)) {
      --q->Depth;
      --q->Uncommitted;
    }
  }
  for (const MsgPtr &m : uow.Gets) {
    LiveQueue *q = QueueById(m->Qid);
    if (!q) continue;
    --q->Uncommitted;
    ++m->Backout;
    m->State = MsgState::Ready;
    m->Owner = 0;
    // Must precede MsgOp and IndexReady, which both use the key.
    Reorder(*q, *m);
    if (m->InLog) {
      // Not waited for: should it be lost, reopening raises the count just the same.
      LogOp op = MsgOp(LogOpKind::MarkReady, *m);
      op.Value = m->Backout;
      ops.push_back(std::move(op));
    }
    IndexReady(*q, m);
    WakeFor(*q, *m);
  }
  Log.Submit(std::move(ops), false);
  if (auto it = Conns.find(conn); it != Conns.end()) it->second.Pending = 0;
  uow.Puts.clear();
  uow.Gets.clear();
}

void Store::LockMsg(LiveQueue &, const MsgPtr &m, int64_t conn, MQHOBJ hobj) {
  m->State = MsgState::Locked;
  m->Owner = conn;
  m->LockHobj = hobj;
}

void Store::UnlockMsg(LiveQueue &q, const MsgPtr &m) {
  // Makes the call harmless for a message that is not locked, so a pending one does not turn ready
  // by mistake.
  if (m->State != MsgState::Locked) return;
  m->State = MsgState::Ready;
  m->Owner = 0;
  m->LockHobj = 0;
  WakeFor(q, *m);
}

void Store::DiscardMsg(LiveQueue &q, const MsgPtr &m, std::vector<LogOp> &ops) {
  UnindexReady(q, m);
  --q.Depth;
  // Only collected here: the caller has to submit ops. Until the deletion is written the row is
  // still there, and a reopened store would load the message again.
  if (m->InLog) ops.push_back(MsgOp(LogOpKind::DeleteMsg, *m));
  m->InLog = false;
}

// ---- Waiters ----

namespace {
thread_local DeferredWakes *tDeferred = nullptr;

bool MatchesWaiter(const Waiter &w, const StoredMsg &m) {
  if (w.HasMsgId && std::memcmp(w.MsgId.data(), m.Md.MsgId, 24) != 0) return false;
  if (w.HasCorrelId && std::memcmp(w.CorrelId.data(), m.Md.CorrelId, 24) != 0) return false;
  return !w.Sel || SelectsStored(*w.Sel, m);
}

// Signals the waiter now, or when the thread's deferred scope ends.
void Deliver(Waiter &w) {
  if (DeferredWakes *d = DeferredWakes::Current()) {
    d->Add(w.shared_from_this());
  } else {
    w.Signal();
  }
}
}  // namespace

void Waiter::Signal() {
  if (PollWake) {
    PollSignalled_ = true;  // before the wake, so the woken sleeper finds it
    return PollWake->Wake();
  }
  {
    // The flag changes under the mutex, so a sleeper between its check and its wait cannot miss
    // it. The notify follows the unlock, so the woken thread does not block on SigMu_.
    std::lock_guard<std::mutex> g(SigMu_);
    Signalled_ = true;
  }
  SigCv_.notify_one();
}

bool Waiter::Sleep(bool unlimited, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> l(SigMu_);
  bool woken = true;
  if (unlimited) {
    // The predicate covers a Signal that came before the sleep, which then returns at once, as
    // well as spurious wake-ups.
    SigCv_.wait(l, [&] { return Signalled_; });
  } else {
    woken = SigCv_.wait_until(l, deadline, [&] { return Signalled_; });
  }
  // Several signals before one sleep count as one, so the woken thread has to look for all that
  // changed.
  Signalled_ = false;
  return woken;
}

// Scopes on one thread nest like a stack and must end in reverse order. An inner one signals its
// own waiters when it ends rather than passing them to the outer, so it too should outlive the
// lock.
DeferredWakes::DeferredWakes() : Outer_(tDeferred) { tDeferred = this; }

DeferredWakes::~DeferredWakes() {
  tDeferred = Outer_;
  Flush();
}

void DeferredWakes::Flush() {
  for (auto &w : Pending_) w->Signal();
  Pending_.clear();
}

DeferredWakes *DeferredWakes::Current() { return tDeferred; }

Store::WaiterPos Store::AddWaiter(LiveQueue &q, Waiter &w) {
  w.Seq = q.NextWaiterSeq++;
  WaiterPos at;
  // WakeFor tests such a waiter by CorrelId alone, so one that also wants a MsgId, a selection or
  // a browse must go in the list.
  at.Indexed = !w.Browse && w.HasCorrelId && !w.HasMsgId && !w.Sel;
  if (at.Indexed) {
    at.InIndex = q.WaitersByCorrelId.emplace(w.CorrelId, &w);
  } else {
    at.InList = q.Waiters.insert(q.Waiters.end(), &w);
  }
  return at;
}

void Store::RemoveWaiter(LiveQueue &q, const WaiterPos &at) {
  if (at.Indexed) {
    q.WaitersByCorrelId.erase(at.InIndex);
  } else {
    q.Waiters.erase(at.InList);
  }
}

void Store::WakeFor(LiveQueue &q, const StoredMsg &m) {
  // Every browser it matches, and one destructive getter per message (the
  // others would find nothing): the one that has waited longest.
  Waiter *getter = nullptr;
  for (Waiter *w : q.Waiters) {
    // A waiter already notified is passed over, so a second message goes to the next getter.
    // Nothing is reserved for the one chosen: it has to look again and may find the message taken.
    if (w->Notified || !MatchesWaiter(*w, m)) continue;
    if (w->Browse) {
      w->Notified = true;
      // The list is in arrival order, so the first match is the longest waiting getter in it.
      Deliver(*w);
    } else if (!getter) {
      getter = w;
    }
  }
  if (!q.WaitersByCorrelId.empty()) {
    auto [from, to] = q.WaitersByCorrelId.equal_range(ToId24(m.Md.CorrelId));
    for (auto it = from; it != to; ++it) {
      Waiter *w = it->second;
      // Equal CorrelIds come in no promised order, so the sequences are compared: with 4 from the
      // list and 2 and 7 here, 2 is chosen.
      if (!w->Notified && (!getter || w->Seq < getter->Seq)) getter = w;
    }
  }
  if (getter) {
    getter->Notified = true;
    Deliver(*getter);
  }
}

void Store::WakeAll(LiveQueue &q) {
  auto wake = [](Waiter *w) {
    // Set without checking it first: even a waiter already notified for a message is signalled
    // again, now for the change to its queue.
    w->Notified = true;
    Deliver(*w);
  };
  for (Waiter *w : q.Waiters) wake(w);
  for (auto &[id, w] : q.WaitersByCorrelId) wake(w);
}

// Goes through all the queues without taking their locks, so the caller must hold the store
// exclusively, as WakeStoreWaiters does.
void Store::WakeEverything() {
  for (auto &[id, q] : ById) WakeAll(*q);
}

}  // namespace pelkqm
