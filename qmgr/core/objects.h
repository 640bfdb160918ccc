// Queue definitions as rows of the queues table, and the queue manager's
// own attributes in the meta table.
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
  std::string Created;                   // creation time "YYYY-MM-DD HH.MM.SS" (UTC)
  std::string Altered;                   // last alteration time
  // Event attributes, kept together in the events column as seven numbers.
  int DepthHighEvent = MQEVR_DISABLED;   // QDPHIEV
  int DepthHighLimit = 80;               // QDEPTHHI, percent of MAXDEPTH
  int DepthLowEvent = MQEVR_DISABLED;    // QDPLOEV
  int DepthLowLimit = 20;                // QDEPTHLO
  int DepthMaxEvent = MQEVR_ENABLED;     // QDPMAXEV
  int ServiceIntervalEvent = MQQSIE_NONE;  // QSVCIEV
  int64_t ServiceInterval = 999999999;   // QSVCINT, milliseconds
  int64_t BackoutThreshold = 0;          // BOTHRESH: backouts before an application requeues (0: never)
  std::string BackoutQueue;              // BOQNAME: where it requeues such a message
};

// Every definition, in id order; false when the table cannot be read.
bool LoadQueues(Db &db, std::vector<QueueRow> &rows);
// Writes a definition with its id, inserting or replacing it.
bool UpsertQueue(Db &db, const QueueRow &row);
// Removes a queue and its messages.
bool DeleteQueue(Db &db, int64_t id);

// A meta value, or fallback when absent.
std::string MetaText(Db &db, const char *key, const std::string &fallback = "");
int64_t MetaInt(Db &db, const char *key, int64_t fallback);
bool SetMeta(Db &db, const char *key, const std::string &value);

// UTC time as "YYYY-MM-DD HH.MM.SS".
std::string TimeStamp();

}  // namespace pelkqm
