#include "core/log.h"
#include "core/pubsub_store.h"

#include "core/files.h"
#include "core/pack.h"
#include "core/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace pelkqm {

namespace {

constexpr off_t kReserveBytes = 8 << 20;  // room kept back for the writes that free space
constexpr int kReserveRetrySeconds = 5;   // a released reserve is made again no sooner
constexpr size_t kWrittenInPieces = 1 << 20;  // message bodies from this size are written into their rows in pieces
// Checkpoints are the writer's, between groups: SQLite's own, inside the
// commit that crosses its threshold, held that group's connections for a
// database fsync of megabytes (10 to 20 ms here, against under 1 ms for a
// commit). After a group whose connections are already woken, a WAL of
// this many uncopied frames is copied, which keeps it bounded under any
// load; when nothing has come for a while, whatever it holds is copied, so
// that bursts find a short WAL that is overwritten in place (a file that
// does not grow syncs faster).
// A checkpoint that fails (a full disk) is tried again after as many
// frames again, or after twice the idle time, up to kMostIdleBeforeCheckpoint.
constexpr int kCheckpointFrames = 1000;  // SQLite's own threshold
constexpr std::chrono::milliseconds kIdleBeforeCheckpoint{20};
constexpr std::chrono::milliseconds kMostIdleBeforeCheckpoint{5000};

// True when every operation of the batch frees space or needs none of its
// own (gets, backouts, deletions): such a batch may use the reserve.
bool Drains(const std::vector<LogOp> &ops) {
  for (const LogOp &op : ops) {
    if (op.Kind != LogOpKind::DeleteMsg && op.Kind != LogOpKind::MarkGot && op.Kind != LogOpKind::MarkReady &&
        op.Kind != LogOpKind::DropQueue) {
      return false;
    }
  }
  return true;
}

}  // namespace

LogWriter::LogWriter() : CheckpointAt_(kCheckpointFrames), IdleBeforeCheckpoint_(kIdleBeforeCheckpoint) {}

void LogWriter::Start(const std::string &reservePath) {
  std::lock_guard<std::mutex> g(Mu_);
  if (Running_) return;
  Running_ = true;
  Stopping_ = false;
  ReservePath_ = reservePath;
  Db_.TakeOverCheckpoints();
  Thread_ = std::thread([this] {
    MakeReserve();
    Run();
  });
}

// The reserve file: space taken while the disk has it, given back when a
// full disk would stop applications from draining their queues.
void LogWriter::MakeReserve() {
  if (ReservePath_.empty()) return;
  LastReserveTry_ = std::chrono::steady_clock::now();
  int fd = open(ReservePath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool ok = posix_fallocate(fd, 0, kReserveBytes) == 0 && fdatasync(fd) == 0;
  close(fd);
  if (!ok) unlink(ReservePath_.c_str());  // no room now; tried again later
  HasReserve_ = ok;
}

bool LogWriter::ReleaseReserve() {
  if (!HasReserve_) return false;
  HasReserve_ = false;
  return unlink(ReservePath_.c_str()) == 0;
}

void LogWriter::Stop() {
  {
    std::lock_guard<std::mutex> g(Mu_);
    if (!Running_) return;
    Stopping_ = true;
  }
  Work_.notify_all();
  if (Thread_.joinable()) Thread_.join();
  std::lock_guard<std::mutex> g(Mu_);
  Running_ = false;
}

LogTicketPtr LogWriter::Submit(std::vector<LogOp> ops, bool durable) {
  auto t = std::make_shared<LogTicket>();
  if (ops.empty()) {
    t->Ok = true;
    t->Done = true;
    return t;
  }
  {
    std::lock_guard<std::mutex> g(Mu_);
    if (!Running_ || Stopping_) {
      t->Error = "the log writer is not running";
      t->Done = true;
      return t;
    }
    Queue_.push_back(Batch{std::move(ops), durable, t});
  }
  Work_.notify_one();
  return t;
}

// Each waiter sleeps on its own ticket: a group wakes its own connections
// and none of those whose batches wait for the next one.
bool LogWriter::Wait(const LogTicketPtr &t) {
  t->Done.wait(false, std::memory_order_acquire);
  return t->Ok;
}

void LogWriter::Run() {
  std::unique_lock<std::mutex> l(Mu_);
  auto ready = [&] { return Stopping_ || !Queue_.empty(); };
  for (;;) {
    if (!ready() && Db_.UncopiedFrames() > 0 && !Work_.wait_for(l, IdleBeforeCheckpoint_, ready)) {
      l.unlock();
      bool ok = Db_.Checkpoint();
      IdleBeforeCheckpoint_ = ok ? kIdleBeforeCheckpoint : std::min(IdleBeforeCheckpoint_ * 2, kMostIdleBeforeCheckpoint);
      l.lock();
      continue;
    }
    Work_.wait(l, ready);
    if (Queue_.empty() && Stopping_) return;
    // Everything queued so far is one group: one transaction, one fsync.
    std::deque<Batch> group;
    group.swap(Queue_);
    l.unlock();
    bool durable = false;
    for (const Batch &b : group) durable = durable || b.Durable;
    bool ok = Commit(group, durable);
    std::vector<std::string> errors(group.size());
    if (!ok && group.size() > 1) {
      // One batch that cannot be written (a full disk refuses an insert)
      // must not fail the others: each is tried on its own.
      for (size_t i = 0; i < group.size(); ++i) {
        std::deque<Batch> one;
        one.push_back(std::move(group[i]));
        bool r = Commit(one, one.front().Durable);
        group[i] = std::move(one.front());
        group[i].Ticket->Ok = r;
        if (!r) group[i].Ticket->Error = Db_.Error();
      }
    } else {
      for (Batch &b : group) {
        b.Ticket->Ok = ok;
        if (!ok) b.Ticket->Error = Db_.Error();
      }
    }
    // A full disk must still let queues be drained: a batch that only frees
    // space is tried again in the room of the reserve.
    for (Batch &b : group) {
      if (b.Ticket->Ok || !Drains(b.Ops) || !ReleaseReserve()) continue;
      std::deque<Batch> one;
      one.push_back(std::move(b));
      bool r = Commit(one, one.front().Durable);
      b = std::move(one.front());
      b.Ticket->Ok = r;
      b.Ticket->Error = r ? std::string() : Db_.Error();
    }
    if (!HasReserve_ && std::chrono::steady_clock::now() - LastReserveTry_ >= std::chrono::seconds(kReserveRetrySeconds)) {
      MakeReserve();
    }
    for (Batch &b : group) {
      b.Ticket->Done.store(true, std::memory_order_release);
      b.Ticket->Done.notify_one();
    }
    if (Db_.UncopiedFrames() >= CheckpointAt_) {
      CheckpointAt_ = Db_.Checkpoint() ? kCheckpointFrames : Db_.UncopiedFrames() + kCheckpointFrames;
    }
    l.lock();
  }
}

bool LogWriter::Commit(std::deque<Batch> &group, bool durable) {
  Db_.SetDurable(durable);
  if (!Db_.Prep("BEGIN IMMEDIATE").Run()) return false;
  for (const Batch &b : group) {
    for (const LogOp &op : b.Ops) {
      if (!Apply(op)) {
        std::string e = Db_.Error();
        Db_.Prep("ROLLBACK").Run();
        return false;
      }
    }
  }
  if (!Db_.Prep("COMMIT").Run()) {
    Db_.Prep("ROLLBACK").Run();
    return false;
  }
  return true;
}

bool LogWriter::Apply(const LogOp &op) {
  switch (op.Kind) {
    case LogOpKind::InsertMsg: {
      const StoredMsg &m = *op.Msg;
      Stmt st = Db_.Prep(
          "INSERT INTO messages(id, qid, state, uow, lockh, persistent, expiry, backout, prio, msgid, correlid, "
          "groupid, md, body) VALUES(?1, ?2, 0, NULL, NULL, 1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
      st.Bind(1, m.RowId()).Bind(2, m.Qid);
      if (m.ExpiryMs) st.Bind(3, m.ExpiryMs);
      else st.BindNull(3);
      st.Bind(4, m.Backout).Bind(5, m.Prio);
      st.BindBlobStatic(6, m.Md.MsgId, 24).BindBlobStatic(7, m.Md.CorrelId, 24).BindBlobStatic(8, m.Md.GroupId, 24);
      std::string packedMd = PackRecord({reinterpret_cast<const unsigned char *>(&m.Md), sizeof m.Md});
      st.BindBlobStatic(9, packedMd.data(), packedMd.size());
      size_t size = m.Body ? m.Body->size() : 0;
      // A large body is written into its row in pieces, so that SQLite does
      // not build a record holding a second copy of it.
      if (size < kWrittenInPieces) {
        st.BindBlobStatic(10, m.Body ? m.Body->data() : nullptr, size);
        return st.Run();
      }
      return st.BindZeroBlob(10, size).Run() && Db_.WriteBlob("messages", "body", m.RowId(), *m.Body);
    }
    case LogOpKind::DeleteMsg: {
      Stmt s = Db_.Prep("DELETE FROM messages WHERE id=?1");
      return s.Bind(1, op.Row).Run();
    }
    case LogOpKind::MarkGot: {
      Stmt s = Db_.Prep("UPDATE messages SET state=2, uow=?2 WHERE id=?1");
      return s.Bind(1, op.Row).Bind(2, op.Conn).Run();
    }
    case LogOpKind::MarkReady: {
      Stmt s = Db_.Prep("UPDATE messages SET state=0, uow=NULL, backout=?2 WHERE id=?1");
      return s.Bind(1, op.Row).Bind(2, op.Value).Run();
    }
    case LogOpKind::PutQueue: return UpsertQueue(Db_, op.Queue);
    case LogOpKind::DropQueue: return DeleteQueue(Db_, op.Id);
    case LogOpKind::RekeyQueue: {
      // Only the ordering bits of the keys change; sequences are unique per
      // queue, so no two keys collide.
      Stmt u = Db_.Prep(
          "UPDATE messages SET id = (id & ~(15 << ?4)) | ((CASE WHEN ?3 = 1 THEN 0 ELSE 9 - prio END) << ?4) "
          "WHERE id >= ?1 AND id < ?2 AND state <> 9");
      return u.Bind(1, FirstKey(op.Id)).Bind(2, EndKey(op.Id)).Bind(3, op.Value).Bind(4, kSeqBits).Run();
    }
    case LogOpKind::SetMeta: return SetMeta(Db_, op.Key.c_str(), op.Text);
    case LogOpKind::PutRecord:
    case LogOpKind::DropRecord:
    case LogOpKind::PutTopic:
    case LogOpKind::DropTopic: return ApplyPubSubOp(Db_, op);
  }
  return false;
}

}  // namespace pelkqm
