// The MQI calls of the queue manager over its store (store.h): connections,
// their object handles, the helpers the calls share, and the hooks of the
// process that serves the queue manager (identity, quiesce, abort).
#pragma once

#include "core/objects.h"
#include "core/selector.h"
#include "core/store.h"
#include "mq/mqi.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelkqm {

// Where a put lands: a local queue, or a transmission queue with the
// destination written into an MQXQH in front of the data.
struct Dest {
  int64_t Qid = 0;             // queue that stores the message
  std::string StoreName;       // its name: ids of deleted queues can return, names tell them apart
  int64_t FirstQid = 0;        // the definition named (alias or remote) for inhibit and defaults
  bool Remote = false;         // message is wrapped in an MQXQH
  bool TempDynamic = false;    // stored queue is a temporary dynamic queue
  std::string RemoteQ;         // MQXQH RemoteQName
  std::string RemoteQMgr;      // MQXQH RemoteQMgrName
  std::string ResolvedQ;       // name returned as ResolvedQName
  std::string ResolvedQMgr;    // name returned as ResolvedQMgrName
  MQLONG CompCode = MQCC_OK;   // result of resolving this destination
  MQLONG Reason = MQRC_NONE;
  bool Counted = false;        // counted in the queue's open handles
};

enum class ObjKind { Queue, QMgr, List, Topic, Sub };

// One object handle of a connection.
struct Handle {
  MQHOBJ Hobj = 0;              // value given to the application
  ObjKind Kind = ObjKind::Queue;
  MQLONG Options = 0;           // open options
  std::string Name;             // object name as opened (a dynamic queue's own name)
  int QType = MQQT_LOCAL;       // type of the named definition
  int64_t ObjQid = 0;           // id of the named definition
  Dest Target;                  // the one destination of a queue handle
  std::vector<Dest> Dests;      // destinations of a distribution list
  bool OwnsTempDynamic = false; // created the temporary dynamic queue it names
  bool CursorSet = false;       // browse cursor positioned
  int64_t CursorId = 0;         // key of the message under the cursor (its place in delivery order)
  MsgPtr Locked;                // message locked by MQGMO_LOCK, null when none
  bool ExpectPersistent = false; // last destructive get removed a persistent message outside syncpoint
  bool HasContext = false;      // a message was got and its context saved
  MQMD SavedMd{};               // descriptor of the last message got (MQOO_SAVE_ALL_CONTEXT)
  Selector Sel;                 // the open's selection string; without a tree every message is seen
  std::string TopicString;      // a topic handle's full topic string
  std::string SubName;          // a subscription handle's subscription
};

// One connection (one MQCONN/MQCONNX).
struct Connection {
  std::mutex Mu;                        // one call at a time on this connection
  MQHCONN Hconn = 0;                    // value given to the application
  std::string QmName;                   // queue manager name
  int64_t ConnId = 0;                   // unique within the store's life
  std::shared_ptr<Store> S;             // the queue manager's store
  std::map<MQHOBJ, std::unique_ptr<Handle>> Handles;
  MQHOBJ NextHobj = 1;
  UnitOfWork Uow;  // its calls add to it under a queue's lock; commit and backout hold the store exclusively
  std::string ApplName;                 // PutApplName for default context
  std::string UserName;                 // UserIdentifier for default context
  int64_t Uid = 0;                      // numeric user, for the accounting token
  MQBYTE AccountingToken[32]{};         // AccountingToken for default context
  std::string QmId;                     // queue manager identifier (hex)
};

// The connection for a handle value, locked; null when the handle is not a live connection.
struct ConnRef {
  std::shared_ptr<Connection> C;
  std::unique_lock<std::mutex> L;
  explicit operator bool() const { return C != nullptr; }
  Connection *operator->() const { return C.get(); }
};
ConnRef FindConnection(MQHCONN h);

// Sets a completion and reason code pair through possibly-null pointers.
inline void SetResult(PMQLONG cc, PMQLONG rc, MQLONG c, MQLONG r) {
  if (cc) *cc = c;
  if (rc) *rc = r;
}
inline MQLONG CompFor(MQLONG reason) {
  return reason == MQRC_NONE ? MQCC_OK : MQCC_FAILED;
}

// A fixed-length MQ character field as a string: up to the first NUL, trailing blanks removed.
std::string FromField(const char *p, size_t n);
// Writes a string into a fixed-length field, padded with blanks.
void ToField(char *p, size_t n, std::string_view s);
bool IsBlankField(const char *p, size_t n);
bool IsZero(const void *p, size_t n);

// The definition of a queue by name; false when there is none (the store's lock held).
bool LoadQueue(Connection &c, const std::string &name, QueueRow &row);

// Resolves a queue name (and queue manager name) to where its messages go.
// Model queues are not handled here. The store held exclusively.
MQLONG ResolveQueue(Connection &c, const std::string &qName, const std::string &qmName, bool forInput, Dest &d,
                    int &qtype, int64_t &objQid);

// A fresh 24-byte identifier unique across queue managers and restarts.
void NewId(Connection &c, MQBYTE *out);

// Program name for PutApplName, OS user name, accounting token.
std::string ProgramName();
std::string OsUserName();
void UnixAccountingToken(int64_t uid, MQBYTE *token);

// Closes a handle's effects on the store (open counts, browse lock,
// temporary dynamic queue); used by MQCLOSE and MQDISC. Holds the store exclusively.
MQLONG ReleaseHandle(Connection &c, Handle &h, MQLONG closeOptions);

// Stores one message on one destination (the put path's own step, shared
// with publication). l holds the store exclusively, or shared (see
// store.h, THE LOCKS): then it takes the queue's lock, and answers
// kNeedsExclusive, storing nothing, for a persistent message.
MQLONG StoreMessage(Connection &c, StoreLock &l, const Dest &d, const MQMD &m,
                    const std::shared_ptr<const std::vector<unsigned char>> &plain, bool syncpoint);

// The MQI calls themselves, each safe to call with any arguments. A
// connection made on a server thread takes its client's identity
// (server_hooks.h); else it is this process's own (user and program of it).
void DoConnx(PMQCHAR name, PMQCNO cno, PMQHCONN hconn, PMQLONG cc, PMQLONG rc);
void DoDisc(PMQHCONN hconn, PMQLONG cc, PMQLONG rc);
void DoCmit(MQHCONN hconn, PMQLONG cc, PMQLONG rc);
void DoBack(MQHCONN hconn, PMQLONG cc, PMQLONG rc);
void DoOpen(MQHCONN hconn, PMQVOID od, MQLONG options, PMQHOBJ hobj, PMQLONG cc, PMQLONG rc);
void DoClose(MQHCONN hconn, PMQHOBJ hobj, MQLONG options, PMQLONG cc, PMQLONG rc);
void DoPut(MQHCONN hconn, MQHOBJ hobj, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc);
void DoPut1(MQHCONN hconn, PMQVOID od, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc);
// A get whose caller passes `properties` may be given a message handle
// (MQGMO MsgHandle): the message's properties then come back there, as one
// MQRFH2 to go in front of the data (not counted in len nor in *dataLen),
// and the data and descriptor as the application sees them.
void DoGet(MQHCONN hconn, MQHOBJ hobj, PMQVOID md, PMQVOID gmo, MQLONG len, PMQVOID buf, PMQLONG dataLen, PMQLONG cc,
           PMQLONG rc, std::vector<unsigned char> *properties = nullptr);
void DoInq(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
           PMQCHAR chars, PMQLONG cc, PMQLONG rc);
void DoSet(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
           PMQCHAR chars, PMQLONG cc, PMQLONG rc);


}  // namespace pelkqm
