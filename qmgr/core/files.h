// The queue manager's files: where they live, creating, deleting and
// listing queue managers, the schema of the database and opening it.
#pragma once

#include "core/db.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelkqm {

inline constexpr int kSchemaVersion = 1;  // stored in meta.schema_version

// A message's rowid is its place in delivery order: queue id (23 bits),
// ordering key (4 bits: 9 - priority, or 0 on a FIFO queue) and the queue's
// arrival sequence (36 bits). The table is then its own delivery index, and
// the low 40 bits are the key of the message within its queue.
inline constexpr int kSeqBits = 36;
inline constexpr int kQidShift = kSeqBits + 4;
inline constexpr int64_t kMaxQid = (int64_t{1} << 23) - 1;
inline constexpr int64_t kMaxSeq = (int64_t{1} << kSeqBits) - 1;
inline constexpr int64_t MsgKey(int64_t qid, int64_t okey, int64_t seq) {
  return (qid << kQidShift) | (okey << kSeqBits) | seq;
}
inline constexpr int64_t FirstKey(int64_t qid) { return qid << kQidShift; }
inline constexpr int64_t EndKey(int64_t qid) { return (qid + 1) << kQidShift; }
inline constexpr int64_t kFirstSeq = 2;  // sequences 0 and 1 were counter rows of older stores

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
// Deletes a queue manager that no process has open.
bool DeleteQmgr(const std::string &name, std::string &error);

// Why a queue manager's database could not be opened.
enum class OpenResult { Opened, Missing, Damaged, InUse };
// Opens the database of an existing queue manager and checks its schema;
// error says what is wrong with a damaged one.
OpenResult OpenQmgrDb(const std::string &name, Db &db, std::string &error);

// The exclusive claim of one process on a queue manager: a lock on
// <qmgr>/owner.lock, released by the kernel when the process dies.
class OwnerLock {
 public:
  OwnerLock() = default;
  ~OwnerLock();
  OwnerLock(const OwnerLock &) = delete;
  OwnerLock &operator=(const OwnerLock &) = delete;
  // False when another process holds it for longer than waitMs (or the
  // file cannot be opened).
  bool Acquire(const std::string &qmDir, int waitMs = 0);
  void Release();

 private:
  int Fd_ = -1;
};

// Random bytes as lower-case hexadecimal, for private names.
std::string RandomHex(size_t bytes);

// Current time in milliseconds since the epoch.
int64_t NowMs();

}  // namespace pelkqm
