// The queue manager's files: where they live, creating and deleting a queue
// manager, the schema, the writer lock, the wake-up counters and the
// recovery of connections whose process died.
#pragma once

#include "core/db.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelkqm {

inline constexpr int kSchemaVersion = 1;  // stored in meta.schema_version

// A message's rowid is its place in delivery order: queue id (23 bits),
// ordering key (4 bits: 9 - priority, or 0 on a FIFO queue) and the queue's
// arrival sequence (36 bits). The table is then its own delivery index.
inline constexpr int kSeqBits = 36;
inline constexpr int kQidShift = kSeqBits + 4;
inline constexpr int64_t kMaxQid = (int64_t{1} << 23) - 1;
inline constexpr int64_t kMaxSeq = (int64_t{1} << kSeqBits) - 1;
inline constexpr int64_t MsgKey(int64_t qid, int64_t okey, int64_t seq) {
  return (qid << kQidShift) | (okey << kSeqBits) | seq;
}
inline constexpr int64_t FirstKey(int64_t qid) { return qid << kQidShift; }
inline constexpr int64_t EndKey(int64_t qid) { return (qid + 1) << kQidShift; }
// The counter rows: the first two keys of a queue's range (removed and put
// counts). Messages lie after them (sequences from 2) and before EndKey, so
// appending to the newest queue stays an append at the end of the table.
inline constexpr int64_t RemovedCounterKey(int64_t qid) { return FirstKey(qid); }
inline constexpr int64_t PutCounterKey(int64_t qid) { return FirstKey(qid) + 1; }
inline constexpr int64_t kFirstSeq = 2;

// Directory that holds every queue manager (PELK_QMGR_DIR or the default).
std::string QmgrRoot();
// Name of the default queue manager (PELK_DEFAULT_QMGR or QM1).
std::string DefaultQmgrName();
// True when the name is usable as a queue manager name (and directory name).
bool ValidQmgrName(const std::string &name);
// True when the name is a valid MQ object name (1..48 of A-Z a-z 0-9 . / _ %).
bool ValidObjectName(const std::string &name);
// Directory of one queue manager.
std::string QmgrDir(const std::string &name);
bool QmgrExists(const std::string &name);
// The queue managers present, sorted.
std::vector<std::string> ListQmgrs();

enum class CreateResult { Created, Exists, Failed };
// Creates a queue manager with its system objects (and the developer
// objects when dev is set) atomically: two creators racing make it once.
CreateResult CreateQmgr(const std::string &name, bool dev, std::string &error);
// Deletes a queue manager that no live connection uses.
bool DeleteQmgr(const std::string &name, std::string &error);

// Opens the database of an existing queue manager.
bool OpenQmgrDb(const std::string &name, Db &db);

// The process-shared lock that serialises writers of one queue manager, so
// they queue in the kernel instead of sleeping in SQLite's busy handler.
class WriterLock {
 public:
  WriterLock() = default;
  ~WriterLock();
  bool Open(const std::string &qmDir);
  void Lock();
  void Unlock();

 private:
  int Fd_ = -1;  // descriptor of <qmgr>/write.lock, one per connection
};

// A write transaction under the writer lock: BEGIN IMMEDIATE at start,
// ROLLBACK unless Commit() was called.
class WriteTxn {
 public:
  WriteTxn(Db &db, WriterLock &lock);
  ~WriteTxn();
  bool Ok() const { return Ok_; }
  bool Commit();

 private:
  Db &Db_;
  WriterLock &Lock_;
  bool Ok_ = false;    // BEGIN succeeded
  bool Done_ = false;  // committed or rolled back
};

// Wake-up counters shared by every process of a queue manager through a
// mapped file: a getter waits on a futex for its queue's slot to change, a
// committer bumps the slot and wakes the waiters. No polling.
class WakeBoard {
 public:
  static WakeBoard *For(const std::string &qmDir);  // one per queue manager per process
  // The current value of the queue's slot; registers a waiter until Done().
  uint32_t Arm(int64_t qid);
  // Sleeps until the slot differs from seen or timeoutMs passes.
  void Wait(int64_t qid, uint32_t seen, int64_t timeoutMs);
  void Disarm(int64_t qid);
  void Bump(int64_t qid);  // after a commit that made messages visible
  void BumpAll();          // after recovery or a change that concerns every queue

 private:
  uint32_t *Base_ = nullptr;  // mapped counters: 64 sequence slots then 64 waiter counts
};

// A connection's liveness token: a file held locked for as long as the
// connection lives; the lock dies with the process.
class LivenessFile {
 public:
  LivenessFile() = default;
  ~LivenessFile();
  bool Create(const std::string &qmDir);
  const std::string &Token() const { return Token_; }
  void Remove();

 private:
  std::string Path_;   // <qmgr>/conn/<token>.lck
  std::string Token_;  // random hex name, stored in the connections table
  int Fd_ = -1;        // descriptor holding the lock
};

// Finds connections whose process died and undoes their unit of work: their
// uncommitted puts vanish, their uncommitted gets reappear with the backout
// count raised, their locks, opens and temporary dynamic queues go. Returns
// the number of connections recovered.
int RecoverDeadConnections(Db &db, WriterLock &lock, const std::string &qmDir);

// Undoes or completes one connection's unit of work inside a write
// transaction: commit makes puts visible and removes got messages; backout
// does the reverse. Returns false on a database failure.
bool FinishUnitOfWork(Db &db, int64_t connId, bool commit);

// Current time in milliseconds since the epoch.
int64_t NowMs();

}  // namespace pelkqm
