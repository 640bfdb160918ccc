/*
 * Implements the MQ calls over in-memory queues, so code that works through an MqApi table can run
 * without a queue manager. Open creates the handle that Put, Get and Close look up, while Put1
 * goes straight to a queue by name. Messages put or got under syncpoint stay in their queue with a
 * mark until Cmit or Back settles them. Tests prepare and inspect the shared state through
 * TheWorld(), and Reset() returns it to its starting point.
 */
#include "fake_mq.h"

#include <cstring>

#include "mq/mqi.h"

namespace fakemq {
namespace {

World gWorld;

// What Open records about an object. A non-empty List makes Put store one copy in each named
// queue; otherwise Queue is used.
struct Handle {
  std::string Queue;          // queue name; "" for the queue manager object
  std::vector<std::string> List;  // a distribution list's queues
  bool Browse = false;
  std::size_t Cursor = 0;     // next browse position
  bool Started = false;
};
std::map<MQHOBJ, Handle> gHandles;
// Reset() repeats the starting values 100 and 1, so change them in both places to keep handle
// numbers the same from test to test.
MQHOBJ gNextHandle = 100;
MQHCONN gNextConn = 1;

// MQ name fields are 48 characters, padded with zeros or blanks and without a terminator when
// full. Both paddings are removed, so "Q1" followed by 46 blanks matches the map key "Q1".
std::string Name(const char *field) {
  std::string s(field, strnlen(field, 48));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Log(const std::string &call) { gWorld.Calls.push_back(call); }

void Connx(PMQCHAR, PMQCNO cno, PMQHCONN h, PMQLONG cc, PMQLONG rc) {
  Log("MQCONNX v" + std::to_string(cno->Version));
  // Imitates a client that knows only older connect options: with a limit of 4, version 5 is
  // refused. The attempt is already logged, so a test can see each version tried.
  if (cno->Version > gWorld.RejectConnxAbove) {
    *cc = MQCC_FAILED;
    *rc = MQRC_OPTIONS_ERROR;
    return;
  }
  *h = gNextConn++;
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Conn(PMQCHAR, PMQHCONN h, PMQLONG cc, PMQLONG rc) {
  Log("MQCONN");
  *h = gNextConn++;
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Disc(PMQHCONN h, PMQLONG cc, PMQLONG rc) {
  Log("MQDISC " + std::to_string(*h));
  *h = MQHC_UNUSABLE_HCONN;
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Open(MQHCONN, PMQVOID desc, MQLONG options, PMQHOBJ hobj, PMQLONG cc, PMQLONG rc) {
  MQOD *od = static_cast<MQOD *>(desc);
  Handle h;
  h.Browse = (options & MQOO_BROWSE) != 0;
  if (od->ObjectType != MQOT_Q_MGR) {
    // The record fields exist only from version 2 of the descriptor, so the version is checked
    // before they are read. Names in a list are not checked for existence.
    if (od->Version >= 2 && od->RecsPresent > 0) {
      const MQOR *records = static_cast<const MQOR *>(od->ObjectRecPtr);
      for (int i = 0; i < od->RecsPresent; ++i) h.List.push_back(Name(records[i].ObjectName));
    } else {
      h.Queue = Name(od->ObjectName);
      // Uses find() because indexing would create the missing queue and the open could not fail.
      if (gWorld.Queues.find(h.Queue) == gWorld.Queues.end()) {
        Log("MQOPEN " + h.Queue + " 2085");
        *cc = MQCC_FAILED;
        *rc = MQRC_UNKNOWN_OBJECT_NAME;
        return;
      }
    }
  }
  Log("MQOPEN " + (h.List.empty() ? h.Queue : std::to_string(h.List.size()) + " queues"));
  *hobj = gNextHandle++;
  gHandles[*hobj] = h;
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Close(MQHCONN, PMQHOBJ hobj, MQLONG, PMQLONG cc, PMQLONG rc) {
  // The erase must come first, as the next statement overwrites the handle that serves as the key.
  gHandles.erase(*hobj);
  *hobj = MQHO_UNUSABLE_HOBJ;
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Store(const std::string &queue, MQMD *md, MQPMO *pmo, MQLONG length, PMQVOID buffer) {
  Message m;
  // An empty message id is replaced by "ID" and a running number, written into the caller's
  // descriptor as the queue manager does. For a distribution list, the first copy fills it in, so
  // the later copies carry the same id.
  if (std::memcmp(md->MsgId, MQMI_NONE, 24) == 0) {
    std::string id = "ID" + std::to_string(gWorld.NextMsgId++);
    std::memcpy(md->MsgId, id.data(), id.size());
  }
  m.Md = *md;
  m.Data.assign(static_cast<const char *>(buffer), static_cast<std::size_t>(length));
  // Get skips messages with this mark, so a put under syncpoint stays invisible until it is
  // committed.
  m.Uncommitted = (pmo->Options & MQPMO_SYNCPOINT) != 0;
  // Indexing creates the queue if it does not exist, which is how Put1 and distribution lists can
  // reach a new name.
  gWorld.Queues[queue].push_back(m);
}
void Put(MQHCONN, MQHOBJ hobj, PMQVOID md, PMQVOID pmo, MQLONG length, PMQVOID buffer, PMQLONG cc, PMQLONG rc) {
  const Handle &h = gHandles[hobj];
  if (h.List.empty()) {
    Log("MQPUT " + h.Queue);
    Store(h.Queue, static_cast<MQMD *>(md), static_cast<MQPMO *>(pmo), length, buffer);
  } else {
    Log("MQPUT list");
    for (const std::string &q : h.List) Store(q, static_cast<MQMD *>(md), static_cast<MQPMO *>(pmo), length, buffer);
  }
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Put1(MQHCONN, PMQVOID desc, PMQVOID md, PMQVOID pmo, MQLONG length, PMQVOID buffer, PMQLONG cc, PMQLONG rc) {
  std::string q = Name(static_cast<MQOD *>(desc)->ObjectName);
  Log("MQPUT1 " + q);
  Store(q, static_cast<MQMD *>(md), static_cast<MQPMO *>(pmo), length, buffer);
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Get(MQHCONN, MQHOBJ hobj, PMQVOID mdp, PMQVOID gmop, MQLONG bufferLength, PMQVOID buffer, PMQLONG dataLength,
         PMQLONG cc, PMQLONG rc) {
  Handle &h = gHandles[hobj];
  MQGMO *gmo = static_cast<MQGMO *>(gmop);
  std::deque<Message> &q = gWorld.Queues[h.Queue];
  std::size_t at = 0;
  bool browse = (gmo->Options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT)) != 0;
  // Browsing starts at the front or at the cursor; a destructive get starts at the front. The loop
  // then passes over marked messages. With A, uncommitted B and C, browse-first returns A and sets
  // the cursor to 1, and browse-next skips B, returns C and sets it to 3.
  if (browse) at = (gmo->Options & MQGMO_BROWSE_FIRST) ? 0 : h.Cursor;
  while (at < q.size() && (q[at].Uncommitted || q[at].GotPending)) ++at;
  Log(std::string(browse ? "MQGET browse " : "MQGET ") + h.Queue);
  // The wait interval is only recorded. An empty queue answers at once, so tests do not sleep.
  gWorld.Waits.push_back(gmo->WaitInterval);
  if (at >= q.size()) {
    *cc = MQCC_FAILED;
    *rc = MQRC_NO_MSG_AVAILABLE;
    return;
  }
  Message &m = q[at];
  *dataLength = static_cast<MQLONG>(m.Data.size());
  bool truncated = m.Data.size() > static_cast<std::size_t>(bufferLength);
  // The full length has already been returned, so the caller can enlarge its buffer and try again.
  // For 5000 bytes and a 2048-byte buffer it gets 5000 and a warning, while the message and cursor
  // stay as they were. If truncation is accepted, 2048 bytes are copied and the get goes through.
  if (truncated && !(gmo->Options & MQGMO_ACCEPT_TRUNCATED_MSG)) {
    *cc = MQCC_WARNING;
    *rc = MQRC_TRUNCATED_MSG_FAILED;
    return;
  }
  std::memcpy(mdp, &m.Md, sizeof(MQMD));
  std::memcpy(buffer, m.Data.data(), truncated ? static_cast<std::size_t>(bufferLength) : m.Data.size());
  *cc = truncated ? MQCC_WARNING : MQCC_OK;
  *rc = truncated ? MQRC_TRUNCATED_MSG_ACCEPTED : MQRC_NONE;
  if (browse) {
    h.Cursor = at + 1;
  } else if (gmo->Options & MQGMO_SYNCPOINT) {
    // The message keeps its place in the queue, so a backout makes it available again in its old
    // position.
    m.GotPending = true;
  } else {
    q.erase(q.begin() + static_cast<long>(at));
  }
}
// Answers every inquiry with the same blank-padded name, whatever the selectors. The caller's
// length must be at least 6.
void Inq(MQHCONN, MQHOBJ, MQLONG, PMQLONG, MQLONG, PMQLONG, MQLONG length, PMQCHAR chars, PMQLONG cc, PMQLONG rc) {
  std::memset(chars, ' ', static_cast<std::size_t>(length));
  std::memcpy(chars, "FAKEQM", 6);
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
// Commit removes the messages that were got and reveals those that were put; backout removes the
// puts and restores the gets. It covers all queues, whichever connection asked.
void Settle(bool commit) {
  for (auto &[name, q] : gWorld.Queues) {
    for (auto it = q.begin(); it != q.end();) {
      if (it->GotPending && commit) {
        // erase() returns the following element, so the loop continues without advancing; another
        // step would skip a message.
        it = q.erase(it);
        continue;
      }
      if (it->Uncommitted && !commit) {
        it = q.erase(it);
        continue;
      }
      it->GotPending = false;
      it->Uncommitted = false;
      ++it;
    }
  }
}
void Cmit(MQHCONN h, PMQLONG cc, PMQLONG rc) {
  Log("MQCMIT " + std::to_string(h));
  Settle(true);
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}
void Back(MQHCONN h, PMQLONG cc, PMQLONG rc) {
  Log("MQBACK " + std::to_string(h));
  Settle(false);
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}

}  // namespace

World &TheWorld() { return gWorld; }

// Also drops the queues, the call log and settings such as RejectConnxAbove, so a test must
// prepare its world after this call.
void Reset() {
  gWorld = World{};
  gHandles.clear();
  gNextHandle = 100;
  gNextConn = 1;
}

MqApi Api() {
  MqApi api;
  api.MQCONNX = Connx;
  api.MQCONN = Conn;
  api.MQDISC = Disc;
  api.MQOPEN = Open;
  api.MQCLOSE = Close;
  api.MQPUT = Put;
  api.MQPUT1 = Put1;
  api.MQGET = Get;
  api.MQINQ = Inq;
  api.MQCMIT = Cmit;
  api.MQBACK = Back;
  return api;
}

// Includes messages still marked as uncommitted or got but not yet settled. Asking for an unknown
// name creates an empty queue, which Open will then find.
std::vector<std::string> Texts(const std::string &queue) {
  std::vector<std::string> texts;
  for (const Message &m : gWorld.Queues[queue]) texts.push_back(m.Data);
  return texts;
}

}  // namespace fakemq
