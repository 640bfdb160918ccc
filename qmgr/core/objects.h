// Queue definitions as rows of the queues table, and the queue manager's
// own attributes from the meta table.
#pragma once

#include "core/db.h"
#include "mq/mqi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelkqm {

// One queue definition (local, model, alias or remote).
struct QueueRow {
  int64_t Id = 0;                        // rowid, stable for the queue's life
  std::string Name;                      // queue name, at most 48 characters
  int QType = MQQT_LOCAL;                // MQQT_LOCAL, MQQT_MODEL, MQQT_ALIAS, MQQT_REMOTE
  std::string Descr;                     // DESCR, at most 64 characters
  int64_t MaxDepth = 5000;               // MAXDEPTH
  int64_t MaxMsgLen = 4194304;           // MAXMSGL
  int DefPersistence = MQPER_NOT_PERSISTENT;  // DEFPSIST
  int DefPriority = 0;                   // DEFPRTY
  int InhibitGet = MQQA_GET_ALLOWED;     // GET(ENABLED|DISABLED)
  int InhibitPut = MQQA_PUT_ALLOWED;     // PUT(ENABLED|DISABLED)
  int Usage = MQUS_NORMAL;               // USAGE(NORMAL|XMITQ)
  int MsgDelivery = MQMDS_PRIORITY;      // MSGDLVSQ(PRIORITY|FIFO)
  int DefType = MQQDT_TEMPORARY_DYNAMIC; // DEFTYPE of a model queue
  int Definition = MQQDT_PREDEFINED;     // how this queue came to be
  std::string Target;                    // TARGET of an alias
  std::string RemoteName;                // RNAME of a remote definition
  std::string RemoteQMgr;                // RQMNAME of a remote definition
  std::string XmitQ;                     // XMITQ of a remote definition
  int64_t OwnerConn = 0;                 // connection that created a temporary dynamic queue
  int64_t Depth = 0;                     // messages stored, committed or not (from the counter rows)
  std::string Created;                   // creation time "YYYY-MM-DD HH.MM.SS" (UTC)
  std::string Altered;                   // last alteration time
};

bool LoadQueue(Db &db, const std::string &name, QueueRow &row);
bool LoadQueueById(Db &db, int64_t id, QueueRow &row);
// Inserts a new definition; sets row.Id. False when the name exists or on failure.
bool InsertQueue(Db &db, QueueRow &row);
// Rewrites every attribute of an existing definition (by Id).
bool UpdateQueue(Db &db, const QueueRow &row);
// The depth of a local queue: messages put minus messages removed, kept in
// two counter rows of the messages table next to the queue's first and last
// messages, so that a put or a get usually changes a single page.
int64_t QueueDepth(Db &db, int64_t qid);
bool CountPut(Db &db, int64_t qid);                    // one more put
bool CountRemoved(Db &db, int64_t qid, int64_t n);     // n more removed (got, backed out, expired, cleared)
// Removes a queue and its messages.
bool DeleteQueue(Db &db, int64_t id);
// Names of every queue, sorted.
std::vector<std::string> QueueNames(Db &db);

// Counts of open handles of a queue over every live connection.
struct OpenCounts {
  int64_t Input = 0;      // IPPROCS
  int64_t Output = 0;     // OPPROCS
  int64_t Exclusive = 0;  // opens for exclusive input
  int64_t Any = 0;        // every open handle
};
OpenCounts CountOpens(Db &db, int64_t qid);
// Number of uncommitted puts and gets on a queue.
int64_t CountUncommitted(Db &db, int64_t qid);

// A meta value, or fallback when absent.
std::string MetaText(Db &db, const char *key, const std::string &fallback = "");
int64_t MetaInt(Db &db, const char *key, int64_t fallback);
bool SetMeta(Db &db, const char *key, const std::string &value);

// UTC time as "YYYY-MM-DD HH.MM.SS".
std::string TimeStamp();

}  // namespace pelkqm
