/*
 * Moves queue definitions between QueueRow objects and the queues table, and reads and writes
 * single values of the meta table. LoadQueues and UpsertQueue share one column list, and ReadQueue
 * and BindQueue must follow its order, since columns are addressed by position alone. DeleteQueue
 * also clears the rows of other tables that belong to the queue. Failures come back as false,
 * except in the two meta readers, which answer with the caller's fallback.
 */
#include "core/objects.h"

#include "core/files.h"

#include <cstdio>
#include <ctime>

namespace pelkqm {

namespace {

// The order is a contract: the column at index n here is read at index n in ReadQueue and is
// parameter n+1 in UpsertQueue. For example name is index 1 and ?2, and boqname is index 23 and
// ?24. A new column needs a change in all these places.
constexpr const char *kQueueColumns =
    "id, name, qtype, descr, maxdepth, maxmsgl, defpsist, defprty, inhibit_get, inhibit_put, usage, "
    "msgdlvsq, deftype, definition, target, rname, rqmname, xmitq, owner_conn, created, altered, events, bothresh, boqname";

// The event attributes as the events column holds them; an empty or short
// text (a queue defined before the column) leaves the defaults.
std::string EventsText(const QueueRow &r) {
  return std::to_string(r.DepthHighEvent) + " " + std::to_string(r.DepthHighLimit) + " " +
         std::to_string(r.DepthLowEvent) + " " + std::to_string(r.DepthLowLimit) + " " +
         std::to_string(r.DepthMaxEvent) + " " + std::to_string(r.ServiceIntervalEvent) + " " +
         std::to_string(r.ServiceInterval);
}

void ReadEvents(const std::string &text, QueueRow &r) {
  long long v[7];
  // Parses into locals first and touches r only when all seven numbers are there, so a short text
  // never leaves a mix of stored and default values.
  if (std::sscanf(text.c_str(), "%lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6]) != 7) {
    return;
  }
  r.DepthHighEvent = static_cast<int>(v[0]);
  r.DepthHighLimit = static_cast<int>(v[1]);
  r.DepthLowEvent = static_cast<int>(v[2]);
  r.DepthLowLimit = static_cast<int>(v[3]);
  r.DepthMaxEvent = static_cast<int>(v[4]);
  r.ServiceIntervalEvent = static_cast<int>(v[5]);
  r.ServiceInterval = v[6];
}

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
  ReadEvents(s.Text(21), r);
  r.BackoutThreshold = s.Int(22);
  r.BackoutQueue = s.Text(23);
}

// Binds every attribute after the id as parameters 2..24 in kQueueColumns order.
void BindQueue(Stmt &s, const QueueRow &r) {
  s.Bind(2, r.Name).Bind(3, r.QType).Bind(4, r.Descr).Bind(5, r.MaxDepth).Bind(6, r.MaxMsgLen)
      .Bind(7, r.DefPersistence).Bind(8, r.DefPriority).Bind(9, r.InhibitGet).Bind(10, r.InhibitPut)
      .Bind(11, r.Usage).Bind(12, r.MsgDelivery).Bind(13, r.DefType).Bind(14, r.Definition)
      .Bind(15, r.Target).Bind(16, r.RemoteName).Bind(17, r.RemoteQMgr).Bind(18, r.XmitQ)
      .Bind(19, r.OwnerConn).Bind(20, r.Created).Bind(21, r.Altered).Bind(22, EventsText(r))
      .Bind(23, r.BackoutThreshold).Bind(24, r.BackoutQueue);
}

}  // namespace

bool LoadQueues(Db &db, std::vector<QueueRow> &rows) {
  static const std::string sql = std::string("SELECT ") + kQueueColumns + " FROM queues ORDER BY id";
  Stmt s = db.Prep(sql.c_str());
  if (!s.Ok()) return false;
  int r;
  while ((r = s.Step()) == SQLITE_ROW) {
    QueueRow q;
    ReadQueue(s, q);
    rows.push_back(std::move(q));
  }
  // Any other final code is an error; rows read before it stay in the caller's vector, which is
  // appended to and not cleared.
  return r == SQLITE_DONE;
}

bool UpsertQueue(Db &db, const QueueRow &row) {
  // REPLACE drops an existing row with the same key and inserts a new one, so every column must be
  // bound or its old value is lost.
  static const std::string sql = std::string("INSERT OR REPLACE INTO queues(") + kQueueColumns +
                                 ") VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24)";
  Stmt s = db.Prep(sql.c_str());
  s.Bind(1, row.Id);
  BindQueue(s, row);
  return s.Run();
}

bool DeleteQueue(Db &db, int64_t id) {
  {
    // Message keys of one queue form the half-open range from FirstKey(id) to EndKey(id), so one
    // range delete takes them all. The queue row goes last, and a failed step ends the work with
    // that row still there.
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

std::string MetaText(Db &db, const char *key, const std::string &fallback) {
  Stmt s = db.Prep("SELECT value FROM meta WHERE key=?1");
  s.Bind(1, key);
  // A failed read looks the same as a missing key.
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
