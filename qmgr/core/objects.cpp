#include "core/objects.h"

#include "core/store.h"

#include <ctime>

namespace pelkqm {

namespace {

constexpr const char *kQueueColumns =
    "id, name, qtype, descr, maxdepth, maxmsgl, defpsist, defprty, inhibit_get, inhibit_put, usage, "
    "msgdlvsq, deftype, definition, target, rname, rqmname, xmitq, owner_conn, created, altered";

// Fills a row from a statement whose columns are kQueueColumns.
void ReadQueue(const Stmt &s, QueueRow &r) {
  r.Id = s.Int(0);
  r.Name = s.Text(1);
  r.QType = static_cast<int>(s.Int(2));
  r.Descr = s.Text(3);
  r.MaxDepth = s.Int(4);
  r.MaxMsgLen = s.Int(5);
  r.DefPersistence = static_cast<int>(s.Int(6));
  r.DefPriority = static_cast<int>(s.Int(7));
  r.InhibitGet = static_cast<int>(s.Int(8));
  r.InhibitPut = static_cast<int>(s.Int(9));
  r.Usage = static_cast<int>(s.Int(10));
  r.MsgDelivery = static_cast<int>(s.Int(11));
  r.DefType = static_cast<int>(s.Int(12));
  r.Definition = static_cast<int>(s.Int(13));
  r.Target = s.Text(14);
  r.RemoteName = s.Text(15);
  r.RemoteQMgr = s.Text(16);
  r.XmitQ = s.Text(17);
  r.OwnerConn = s.Int(18);
  r.Created = s.Text(19);
  r.Altered = s.Text(20);
}

// Binds every attribute after the id as parameters 2..21 in kQueueColumns order.
void BindQueue(Stmt &s, const QueueRow &r) {
  s.Bind(2, r.Name).Bind(3, r.QType).Bind(4, r.Descr).Bind(5, r.MaxDepth).Bind(6, r.MaxMsgLen)
      .Bind(7, r.DefPersistence).Bind(8, r.DefPriority).Bind(9, r.InhibitGet).Bind(10, r.InhibitPut)
      .Bind(11, r.Usage).Bind(12, r.MsgDelivery).Bind(13, r.DefType).Bind(14, r.Definition)
      .Bind(15, r.Target).Bind(16, r.RemoteName).Bind(17, r.RemoteQMgr).Bind(18, r.XmitQ)
      .Bind(19, r.OwnerConn).Bind(20, r.Created).Bind(21, r.Altered);
}

}  // namespace

bool LoadQueue(Db &db, const std::string &name, QueueRow &row) {
  static const std::string sql = std::string("SELECT ") + kQueueColumns + " FROM queues WHERE name=?1";
  {
    Stmt s = db.Prep(sql.c_str());
    s.Bind(1, name);
    if (s.Step() != SQLITE_ROW) return false;
    ReadQueue(s, row);
  }
  row.Depth = QueueDepth(db, row.Id);
  return true;
}

bool LoadQueueById(Db &db, int64_t id, QueueRow &row) {
  static const std::string sql = std::string("SELECT ") + kQueueColumns + " FROM queues WHERE id=?1";
  {
    Stmt s = db.Prep(sql.c_str());
    s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) return false;
    ReadQueue(s, row);
  }
  row.Depth = QueueDepth(db, row.Id);
  return true;
}

bool InsertQueue(Db &db, QueueRow &row) {
  static const std::string sql = std::string("INSERT INTO queues(") + kQueueColumns +
                                 ") VALUES(NULL,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21)";
  {
    // Queue ids are part of message keys, so they stay within their bits.
    Stmt m = db.Prep("SELECT coalesce(max(id), 0) FROM queues");
    if (m.Step() != SQLITE_ROW || m.Int(0) >= kMaxQid) return false;
  }
  if (row.Created.empty()) row.Created = TimeStamp();
  if (row.Altered.empty()) row.Altered = row.Created;
  {
    Stmt s = db.Prep(sql.c_str());
    BindQueue(s, row);
    if (!s.Run()) return false;
  }
  row.Id = db.LastId();
  row.Depth = 0;
  // The two counter rows that bracket the queue's messages.
  Stmt c = db.Prep("INSERT INTO messages(id, qid, state, persistent, prio, msgid, correlid, groupid, md, body, count) "
                   "VALUES(?1, ?3, 9, 0, 0, x'', x'', x'', x'', x'', 0), (?2, ?3, 9, 0, 0, x'', x'', x'', x'', x'', 0)");
  return c.Bind(1, RemovedCounterKey(row.Id)).Bind(2, PutCounterKey(row.Id)).Bind(3, row.Id).Run();
}

bool UpdateQueue(Db &db, const QueueRow &row) {
  static const char *sql =
      "UPDATE queues SET name=?2, qtype=?3, descr=?4, maxdepth=?5, maxmsgl=?6, defpsist=?7, defprty=?8, "
      "inhibit_get=?9, inhibit_put=?10, usage=?11, msgdlvsq=?12, deftype=?13, definition=?14, target=?15, "
      "rname=?16, rqmname=?17, xmitq=?18, owner_conn=?19, created=?20, altered=?21 WHERE id=?1";
  Stmt s = db.Prep(sql);
  s.Bind(1, row.Id);
  BindQueue(s, row);
  return s.Run();
}

int64_t QueueDepth(Db &db, int64_t qid) {
  Stmt s = db.Prep("SELECT (SELECT count FROM messages WHERE id=?2) - (SELECT count FROM messages WHERE id=?1)");
  s.Bind(1, RemovedCounterKey(qid)).Bind(2, PutCounterKey(qid));
  return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

bool CountPut(Db &db, int64_t qid) {
  Stmt s = db.Prep("UPDATE messages SET count=count+1 WHERE id=?1");
  return s.Bind(1, PutCounterKey(qid)).Run();
}

bool CountRemoved(Db &db, int64_t qid, int64_t n) {
  Stmt s = db.Prep("UPDATE messages SET count=count+?2 WHERE id=?1");
  return s.Bind(1, RemovedCounterKey(qid)).Bind(2, n).Run();
}

bool DeleteQueue(Db &db, int64_t id) {
  {
    Stmt s = db.Prep("DELETE FROM messages WHERE id >= ?1 AND id < ?2");
    if (!s.Bind(1, FirstKey(id)).Bind(2, EndKey(id)).Run()) return false;
  }
  {
    Stmt s = db.Prep("DELETE FROM opens WHERE qid=?1");
    if (!s.Bind(1, id).Run()) return false;
  }
  Stmt s = db.Prep("DELETE FROM queues WHERE id=?1");
  return s.Bind(1, id).Run();
}

std::vector<std::string> QueueNames(Db &db) {
  std::vector<std::string> names;
  Stmt s = db.Prep("SELECT name FROM queues ORDER BY name");
  while (s.Step() == SQLITE_ROW) names.push_back(s.Text(0));
  return names;
}

OpenCounts CountOpens(Db &db, int64_t qid) {
  OpenCounts c;
  Stmt s = db.Prep("SELECT coalesce(sum(input),0), coalesce(sum(output),0), coalesce(sum(exclusive),0), count(*) "
                   "FROM opens WHERE qid=?1");
  s.Bind(1, qid);
  if (s.Step() == SQLITE_ROW) {
    c.Input = s.Int(0);
    c.Output = s.Int(1);
    c.Exclusive = s.Int(2);
    c.Any = s.Int(3);
  }
  return c;
}

int64_t CountUncommitted(Db &db, int64_t qid) {
  Stmt s = db.Prep("SELECT count(*) FROM messages WHERE uow IS NOT NULL AND qid=?1 AND state IN (1,2)");
  s.Bind(1, qid);
  return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

std::string MetaText(Db &db, const char *key, const std::string &fallback) {
  Stmt s = db.Prep("SELECT value FROM meta WHERE key=?1");
  s.Bind(1, key);
  return s.Step() == SQLITE_ROW ? s.Text(0) : fallback;
}

int64_t MetaInt(Db &db, const char *key, int64_t fallback) {
  Stmt s = db.Prep("SELECT value FROM meta WHERE key=?1");
  s.Bind(1, key);
  return s.Step() == SQLITE_ROW ? s.Int(0) : fallback;
}

bool SetMeta(Db &db, const char *key, const std::string &value) {
  Stmt s = db.Prep("INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=?2");
  return s.Bind(1, key).Bind(2, value).Run();
}

std::string TimeStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H.%M.%S", &tm);
  return buf;
}

}  // namespace pelkqm
