// The log writer: the one thread that writes the database. Connections hand
// it batches of operations; it applies every batch waiting in one
// transaction, so that concurrent commits share one fsync (group commit),
// and reports to each batch whether it reached the database.
#pragma once

#include "core/db.h"
#include "core/objects.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelkqm {

struct StoredMsg;

enum class LogOpKind {
  InsertMsg,   // a committed persistent message (Msg)
  DeleteMsg,   // Row removed
  MarkGot,     // Row got under syncpoint by connection Conn (state 2)
  MarkReady,   // Row back in the queue with BackoutCount Value (state 0)
  PutQueue,    // a definition inserted or replaced (Queue)
  DropQueue,   // definition Id and its messages removed
  RekeyQueue,  // ordering keys of queue Id recomputed for delivery sequence Value
  SetMeta,     // queue manager attribute Key = Text
  PutRecord,   // publish/subscribe record Key (a durable subscription, a retained publication) = Text
  DropRecord,  // publish/subscribe record Key removed
  PutTopic,    // topic object Key with topic string Text and description Text2
  DropTopic,   // topic object Key removed
};

struct LogOp {
  explicit LogOp(LogOpKind k) : Kind(k) {}
  LogOpKind Kind;
  int64_t Row = 0;                       // message rowid
  int64_t Id = 0;                        // queue id
  int64_t Conn = 0;
  int64_t Value = 0;
  std::shared_ptr<const StoredMsg> Msg;  // InsertMsg: the message (its fields are not changed afterwards)
  QueueRow Queue;                        // PutQueue
  std::string Key, Text;                 // SetMeta, PutRecord, PutTopic
  std::string Text2;                     // PutTopic
};

// The outcome of one batch, filled in by the log writer.
struct LogTicket {
  std::atomic<bool> Done{false};  // set last, once Ok and Error are; looked at without the log's lock
  bool Ok = false;
  std::string Error;
};
using LogTicketPtr = std::shared_ptr<LogTicket>;

class LogWriter {
 public:
  LogWriter();
  ~LogWriter() { Stop(); }
  LogWriter(const LogWriter &) = delete;
  LogWriter &operator=(const LogWriter &) = delete;

  // The database, for recovery before Start and for nothing after it.
  Db &Database() { return Db_; }
  // Starts the writer thread. reservePath: a file of space held back for
  // the writes that free space (gets, deletions), so that a queue can be
  // drained when the disk is full; empty for none.
  void Start(const std::string &reservePath = "");
  // Applies what is queued, then ends the thread.
  void Stop();

  // Hands over a batch; durable asks for the commit to reach the disk
  // (synchronous=FULL) before the ticket is done. An empty batch is done at once.
  LogTicketPtr Submit(std::vector<LogOp> ops, bool durable);
  // Waits until the ticket is done; true when the batch was written.
  bool Wait(const LogTicketPtr &t);

 private:
  struct Batch {
    std::vector<LogOp> Ops;
    bool Durable;
    LogTicketPtr Ticket;
  };
  void Run();
  void MakeReserve();
  bool ReleaseReserve();  // true when there was one to give back
  bool Apply(const LogOp &op);
  bool Commit(std::deque<Batch> &group, bool durable);

  Db Db_;
  std::mutex Mu_;
  std::condition_variable Work_;
  std::deque<Batch> Queue_;
  bool Stopping_ = false;
  bool Running_ = false;
  std::thread Thread_;
  // The writer thread's own.
  std::string ReservePath_;
  bool HasReserve_ = false;
  std::chrono::steady_clock::time_point LastReserveTry_{};
  int CheckpointAt_;                                    // uncopied WAL frames that start a checkpoint after a group
  std::chrono::milliseconds IdleBeforeCheckpoint_;      // idle time that starts one
};

}  // namespace pelkqm
