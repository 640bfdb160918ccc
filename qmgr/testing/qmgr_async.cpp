// qmgr_async: an MQI program linked to libpelkqm.so that the end-to-end
// tests run to drive message consumers (MQCB, MQCTL), the event handler
// across a reconnection, and asynchronous puts with MQSTAT. Each line it
// prints is one thing that happened, flushed at once.
#include "pelkqm.h"
#include "testing/test_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qmgrtesting::ConnectX;
using qmgrtesting::Fail;
using qmgrtesting::Open;
using qmgrtesting::SetName;

std::mutex gMu;
std::condition_variable gCv;
long gGot = 0;         // messages the consumer was given
long gWant = 0;        // messages after which it is done
bool gStopInside = false;  // the consumer stops the connection itself when done

void Say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char *fmt, ...) {
  std::lock_guard<std::mutex> g(gMu);
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

// Creates the file the test waits for before it acts.
void Ready(const std::string &path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) close(fd);
}

MQLONG PutText(MQHCONN hc, MQHOBJ h, const std::string &body, MQLONG pmoOptions = MQPMO_NO_SYNCPOINT) {
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = pmoOptions;
  MQLONG cc, rc;
  MQPUT(hc, h, &md, &pmo, static_cast<MQLONG>(body.size()), const_cast<char *>(body.data()), &cc, &rc);
  return rc;
}

const char *CallName(MQLONG t) {
  switch (t) {
    case MQCBCT_START_CALL: return "start call";
    case MQCBCT_STOP_CALL: return "stop call";
    case MQCBCT_REGISTER_CALL: return "register call";
    case MQCBCT_DEREGISTER_CALL: return "deregister call";
    case MQCBCT_EVENT_CALL: return "event call";
    case MQCBCT_MSG_REMOVED: return "msg";
    case MQCBCT_MSG_NOT_REMOVED: return "browsed";
    default: return "unknown call";
  }
}

void Consumer(MQHCONN hc, PMQVOID, PMQVOID, PMQVOID buffer, MQCBC *ctx) {
  if (ctx->CallType != MQCBCT_MSG_REMOVED && ctx->CallType != MQCBCT_MSG_NOT_REMOVED) {
    Say("%s\n", CallName(ctx->CallType));
    return;
  }
  if (ctx->CompCode == MQCC_FAILED) {
    Say("%s failed %d state %d\n", CallName(ctx->CallType), static_cast<int>(ctx->Reason), static_cast<int>(ctx->State));
    std::lock_guard<std::mutex> g(gMu);
    gGot = gWant;  // done: it will not be called again
    gCv.notify_all();
    return;
  }
  Say("%s %.*s\n", CallName(ctx->CallType), static_cast<int>(ctx->DataLength), static_cast<char *>(buffer));
  std::lock_guard<std::mutex> g(gMu);
  if (++gGot == gWant) {
    if (gStopInside) {
      MQLONG cc, rc;
      MQCTL(hc, MQOP_STOP, nullptr, &cc, &rc);
    }
    gCv.notify_all();
  }
}

void Register(MQHCONN hc, MQHOBJ h, MQLONG gmoOptions, MQLONG cbdOptions = 0) {
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackType = MQCBT_MESSAGE_CONSUMER;
  cbd.Options = cbdOptions ? cbdOptions
                           : MQCBDO_REGISTER_CALL | MQCBDO_START_CALL | MQCBDO_STOP_CALL | MQCBDO_DEREGISTER_CALL;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&Consumer);
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = gmoOptions | MQGMO_WAIT;
  gmo.WaitInterval = MQWI_UNLIMITED;
  MQLONG cc, rc;
  MQCB(hc, MQOP_REGISTER, &cbd, h, &md, &gmo, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCB", rc);
}

// Consumes COUNT messages on the library thread after MQCTL(MQOP_START),
// then stops it from this thread while its get waits.
int Consume(const std::string &qm, const std::string &q, long count, const std::string &ready) {
  MQHCONN hc = ConnectX(qm, MQCNO_NONE);
  MQHOBJ in = Open(hc, q, MQOO_INPUT_SHARED | MQOO_OUTPUT);
  Register(hc, in, MQGMO_NO_SYNCPOINT);
  gWant = count;
  MQCTLO ctlo = MQCTLO_DEFAULT;
  MQLONG cc, rc;
  MQCTL(hc, MQOP_START, &ctlo, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCTL START", rc);
  // Other calls on a started connection are the library's alone.
  Say("put while started %d\n", static_cast<int>(PutText(hc, in, "refused")));
  Ready(ready);
  {
    std::unique_lock<std::mutex> l(gMu);
    gCv.wait(l, [] { return gGot >= gWant; });
  }
  // The consumer now waits in the server for a message that will not come.
  MQCTL(hc, MQOP_STOP, nullptr, &cc, &rc);
  Say("stop %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  Say("put after stop %d\n", static_cast<int>(PutText(hc, in, "after")));
  MQCLOSE(hc, &in, MQCO_NONE, &cc, &rc);
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// Consumes COUNT messages under MQCTL(MQOP_START_WAIT) on this thread; the
// consumer stops the connection itself.
int StartWait(const std::string &qm, const std::string &q, long count) {
  MQHCONN hc = ConnectX(qm, MQCNO_NONE);
  MQLONG cc, rc;
  MQCTLO ctlo = MQCTLO_DEFAULT;
  MQCTL(hc, MQOP_START_WAIT, &ctlo, &cc, &rc);
  Say("start_wait without consumers %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQHOBJ in = Open(hc, q, MQOO_INPUT_SHARED);
  Register(hc, in, MQGMO_SYNCPOINT);
  gWant = count;
  gStopInside = true;
  MQCTL(hc, MQOP_START_WAIT, &ctlo, &cc, &rc);
  Say("start_wait %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  // The consumer's gets were under syncpoint, in the connection's unit of work.
  MQBACK(hc, &cc, &rc);
  Say("backout %d\n", static_cast<int>(rc));
  MQDISC(&hc, &cc, &rc);
  return 0;
}

void ExpiryConsumer(MQHCONN hc, PMQVOID, PMQVOID, PMQVOID buffer, MQCBC *ctx) {
  if (ctx->CallType != MQCBCT_MSG_REMOVED && ctx->CallType != MQCBCT_MSG_NOT_REMOVED) return;
  if (ctx->CompCode != MQCC_FAILED) {
    Say("%s %.*s\n", CallName(ctx->CallType), static_cast<int>(ctx->DataLength), static_cast<char *>(buffer));
    return;
  }
  Say("%s %d %d state %d\n", CallName(ctx->CallType), static_cast<int>(ctx->CompCode), static_cast<int>(ctx->Reason),
      static_cast<int>(ctx->State));
  MQLONG cc, rc;
  MQCTL(hc, MQOP_STOP, nullptr, &cc, &rc);
}

// A consumer whose get waits WAIT_MS at most, under MQCTL(MQOP_START_WAIT):
// it takes what the queue holds, is told when its wait interval ends with
// no message, and stops the connection then.
int Expiry(const std::string &qm, const std::string &q, long waitMs) {
  MQHCONN hc = ConnectX(qm, MQCNO_NONE);
  MQHOBJ in = Open(hc, q, MQOO_INPUT_SHARED);
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackType = MQCBT_MESSAGE_CONSUMER;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&ExpiryConsumer);
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_WAIT;
  gmo.WaitInterval = static_cast<MQLONG>(waitMs);
  MQLONG cc, rc;
  MQCB(hc, MQOP_REGISTER, &cbd, in, &md, &gmo, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCB", rc);
  MQCTL(hc, MQOP_START_WAIT, nullptr, &cc, &rc);
  Say("start_wait %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// Suspends the connection after its first message and stops it after its second.
void SuspendingConsumer(MQHCONN hc, PMQVOID, PMQVOID, PMQVOID buffer, MQCBC *ctx) {
  if (ctx->CallType != MQCBCT_MSG_REMOVED) return;
  Say("msg %.*s\n", static_cast<int>(ctx->DataLength), static_cast<char *>(buffer));
  MQLONG cc, rc;
  MQCTL(hc, ++gGot == 1 ? MQOP_SUSPEND : MQOP_STOP, nullptr, &cc, &rc);
}

// MQCTL(MQOP_START_WAIT) suspended by its consumer returns; MQOP_RESUME
// then runs the consumer on this thread until it stops the connection.
// The operations a stopped connection refuses follow.
int ResumeWait(const std::string &qm, const std::string &q) {
  MQHCONN hc = ConnectX(qm, MQCNO_NONE);
  MQHOBJ in = Open(hc, q, MQOO_INPUT_SHARED);
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackType = MQCBT_MESSAGE_CONSUMER;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&SuspendingConsumer);
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_WAIT;
  gmo.WaitInterval = MQWI_UNLIMITED;
  MQLONG cc, rc;
  MQCB(hc, MQOP_REGISTER, &cbd, in, &md, &gmo, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCB", rc);
  MQCTL(hc, MQOP_START_WAIT, nullptr, &cc, &rc);
  Say("start_wait %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQCTL(hc, MQOP_START, nullptr, &cc, &rc);
  Say("start while suspended %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQCTL(hc, MQOP_RESUME, nullptr, &cc, &rc);
  Say("resume %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQCTL(hc, MQOP_RESUME, nullptr, &cc, &rc);
  Say("resume when stopped %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQCTL(hc, MQOP_SUSPEND, nullptr, &cc, &rc);
  Say("suspend when stopped %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQDISC(&hc, &cc, &rc);
  return 0;
}

void EventHandler(MQHCONN hc, PMQVOID, PMQVOID, PMQVOID, MQCBC *ctx) {
  if (ctx->CallType != MQCBCT_EVENT_CALL) return;
  MQSTS sts = MQSTS_DEFAULT;
  MQLONG cc, rc;
  MQSTAT(hc, MQSTAT_TYPE_RECONNECTION, &sts, &cc, &rc);
  Say("event %d state %d stat %d %d %d '%.*s'\n", static_cast<int>(ctx->Reason), static_cast<int>(ctx->State),
      static_cast<int>(rc), static_cast<int>(sts.CompCode), static_cast<int>(sts.Reason), 3, sts.ObjectName);
}

// Waits for one message on a connection with an event handler, across
// whatever happens to the server meanwhile, then for a second one.
int Events(const std::string &qm, const std::string &q, long waitMs, const std::string &ready, bool reconnect) {
  MQHCONN hc = ConnectX(qm, reconnect ? MQCNO_RECONNECT : MQCNO_RECONNECT_DISABLED);
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackType = MQCBT_EVENT_HANDLER;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&EventHandler);
  MQLONG cc, rc;
  MQCB(hc, MQOP_REGISTER, &cbd, MQHO_NONE, nullptr, nullptr, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCB", rc);
  MQHOBJ in = Open(hc, q, MQOO_INPUT_SHARED);
  Ready(ready);
  for (int i = 0; i < 2; ++i) {
    std::vector<char> buf(1024);
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.WaitInterval = static_cast<MQLONG>(waitMs);
    MQLONG dl = 0;
    MQGET(hc, in, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &dl, &cc, &rc);
    Say("get %d %.*s\n", static_cast<int>(rc), cc == MQCC_FAILED ? 0 : static_cast<int>(dl), buf.data());
  }
  MQDISC(&hc, &cc, &rc);
  Say("disc %d\n", static_cast<int>(rc));
  return 0;
}

void QuiesceHandler(MQHCONN, PMQVOID, PMQVOID, PMQVOID, MQCBC *ctx) {
  if (ctx->CallType == MQCBCT_EVENT_CALL) Say("event %d\n", static_cast<int>(ctx->Reason));
}

void IdleHandler(MQHCONN, PMQVOID, PMQVOID, PMQVOID, MQCBC *ctx) {
  if (ctx->CallType != MQCBCT_EVENT_CALL) return;
  Say("event %d cc %d\n", static_cast<int>(ctx->Reason), static_cast<int>(ctx->CompCode));
  std::lock_guard<std::mutex> g(gMu);
  gGot = 1;
  gCv.notify_all();
}

// A connection with an event handler and nothing else to do: it ends when
// the handler is told that the queue manager quiesces.
int IdleQuiesce(const std::string &qm, const std::string &ready) {
  MQHCONN hc = ConnectX(qm, MQCNO_NONE);
  MQCBD handler = MQCBD_DEFAULT;
  handler.CallbackType = MQCBT_EVENT_HANDLER;
  handler.CallbackFunction = reinterpret_cast<MQPTR>(&IdleHandler);
  MQLONG cc, rc;
  MQCB(hc, MQOP_REGISTER, &handler, MQHO_NONE, nullptr, nullptr, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCB", rc);
  Ready(ready);
  {
    std::unique_lock<std::mutex> l(gMu);
    if (!gCv.wait_for(l, std::chrono::seconds(60), [] { return gGot > 0; })) Say("never told\n");
  }
  MQDISC(&hc, &cc, &rc);
  Say("disc %d\n", static_cast<int>(rc));
  return 0;
}

// A consumer that asked to fail if quiescing, with an event handler, waits
// until the queue manager quiesces; then the program disconnects.
int Quiesce(const std::string &qm, const std::string &q, const std::string &ready) {
  MQHCONN hc = ConnectX(qm, MQCNO_NONE);
  MQCBD handler = MQCBD_DEFAULT;
  handler.CallbackType = MQCBT_EVENT_HANDLER;
  handler.CallbackFunction = reinterpret_cast<MQPTR>(&QuiesceHandler);
  MQLONG cc, rc;
  MQCB(hc, MQOP_REGISTER, &handler, MQHO_NONE, nullptr, nullptr, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCB", rc);
  MQHOBJ in = Open(hc, q, MQOO_INPUT_SHARED);
  Register(hc, in, MQGMO_NO_SYNCPOINT, MQCBDO_FAIL_IF_QUIESCING);
  gWant = 1;
  MQCTL(hc, MQOP_START, nullptr, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCTL START", rc);
  Ready(ready);
  {
    std::unique_lock<std::mutex> l(gMu);
    gCv.wait(l, [] { return gGot >= gWant; });
  }
  MQCTL(hc, MQOP_STOP, nullptr, &cc, &rc);
  MQDISC(&hc, &cc, &rc);
  Say("disc %d\n", static_cast<int>(rc));
  return 0;
}

// Puts COUNT messages without waiting for their replies, then asks MQSTAT
// how they went.
int AsyncPuts(const std::string &qm, const std::string &q, long count) {
  MQHCONN hc = ConnectX(qm, MQCNO_NONE);
  MQHOBJ out = Open(hc, q, MQOO_OUTPUT);
  std::vector<std::string> ids;
  for (long i = 0; i < count; ++i) {
    std::string body = "async-" + std::to_string(i);
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_ASYNC_RESPONSE | MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID;
    MQLONG cc, rc;
    MQPUT(hc, out, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc != MQCC_OK) Fail("MQPUT", rc);
    ids.emplace_back(reinterpret_cast<char *>(md.MsgId), 24);
  }
  bool distinct = true;
  for (size_t i = 1; i < ids.size(); ++i) distinct = distinct && ids[i] != ids[i - 1];
  Say("msgids %.4s distinct %s\n", ids.empty() ? "" : ids[0].c_str(), distinct ? "yes" : "no");
  MQSTS sts = MQSTS_DEFAULT;
  MQLONG cc, rc;
  MQSTAT(hc, MQSTAT_TYPE_ASYNC_ERROR, &sts, &cc, &rc);
  Say("stat %d ok %d warn %d fail %d first %d %d '%.*s'\n", static_cast<int>(rc), static_cast<int>(sts.PutSuccessCount),
      static_cast<int>(sts.PutWarningCount), static_cast<int>(sts.PutFailureCount), static_cast<int>(sts.CompCode),
      static_cast<int>(sts.Reason), static_cast<int>(q.size()), sts.ObjectName);
  // The counts start again after they were asked for.
  MQSTAT(hc, MQSTAT_TYPE_ASYNC_ERROR, &sts, &cc, &rc);
  Say("again ok %d fail %d\n", static_cast<int>(sts.PutSuccessCount), static_cast<int>(sts.PutFailureCount));
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// One of every MQI flow the wire carries, for a capture of the traffic:
// connect with a user id, open, a put larger than a transmission segment,
// MQPUT1, MQINQ, MQSET, a get that waits long enough for heartbeats, the
// large message got back, units of work committed and backed out, close
// and disconnect. Prints each call's reason.
int Tour(const std::string &qm, const std::string &q, long waitMs, const std::string &password) {
  char name[48];
  SetName(name, 48, qm);
  MQCNO cno = MQCNO_DEFAULT;
  cno.Version = MQCNO_VERSION_5;
  MQCSP csp = MQCSP_DEFAULT;
  char user[] = "app";
  csp.AuthenticationType = MQCSP_AUTH_USER_ID_AND_PWD;
  csp.CSPUserIdPtr = user;
  csp.CSPUserIdLength = 3;
  // A password only where one is given (a client channel checks it).
  std::string pw = password;
  if (!pw.empty()) {
    csp.CSPPasswordPtr = pw.data();
    csp.CSPPasswordLength = static_cast<MQLONG>(pw.size());
  }
  cno.SecurityParmsPtr = &csp;
  MQHCONN hc;
  MQLONG cc, rc;
  MQCONNX(name, &cno, &hc, &cc, &rc);
  Say("MQCONNX %d\n", static_cast<int>(rc));
  if (cc == MQCC_FAILED) return 1;
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED | MQOO_OUTPUT | MQOO_INQUIRE | MQOO_SET);
  std::string big(100000, 'x');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('a' + (i / 1000) % 26);
  Say("MQPUT %d\n", static_cast<int>(PutText(hc, h, big)));
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, 48, q);
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  char small[] = "put1";
  MQPUT1(hc, &od, &md, &pmo, 4, small, &cc, &rc);
  Say("MQPUT1 %d\n", static_cast<int>(rc));
  MQLONG sel[2] = {MQIA_CURRENT_Q_DEPTH, MQCA_Q_NAME};
  MQLONG depth = 0;
  char qname[48];
  MQINQ(hc, h, 2, sel, 1, &depth, 48, qname, &cc, &rc);
  Say("MQINQ %d depth %d\n", static_cast<int>(rc), static_cast<int>(depth));
  MQLONG inhibit = MQIA_INHIBIT_PUT, allowed = MQQA_PUT_ALLOWED;
  MQSET(hc, h, 1, &inhibit, 1, &allowed, 0, nullptr, &cc, &rc);
  Say("MQSET %d\n", static_cast<int>(rc));
  std::vector<char> buf(200000);
  auto get = [&](MQLONG options, MQLONG wait, const char *what) {
    MQMD gmd = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = options;
    gmo.WaitInterval = wait;
    gmo.Version = MQGMO_VERSION_2;
    gmo.MatchOptions = MQMO_NONE;
    MQLONG dl = 0;
    MQGET(hc, h, &gmd, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &dl, &cc, &rc);
    Say("MQGET %s %d %d\n", what, static_cast<int>(rc), static_cast<int>(dl));
  };
  get(MQGMO_NO_SYNCPOINT, 0, "big");
  get(MQGMO_SYNCPOINT, 0, "put1");
  MQBACK(hc, &cc, &rc);
  Say("MQBACK %d\n", static_cast<int>(rc));
  get(MQGMO_SYNCPOINT, 0, "put1");
  MQCMIT(hc, &cc, &rc);
  Say("MQCMIT %d\n", static_cast<int>(rc));
  // Nothing comes: the server sends heartbeats while this get waits.
  get(MQGMO_WAIT | MQGMO_NO_SYNCPOINT, static_cast<MQLONG>(waitMs), "waited");
  MQCLOSE(hc, &h, MQCO_NONE, &cc, &rc);
  Say("MQCLOSE %d\n", static_cast<int>(rc));
  MQDISC(&hc, &cc, &rc);
  Say("MQDISC %d\n", static_cast<int>(rc));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "consume") return Consume(a[1], a[2], std::atol(a[3].c_str()), a[4]);
  if (a.size() == 4 && a[0] == "startwait") return StartWait(a[1], a[2], std::atol(a[3].c_str()));
  if ((a.size() == 5 || a.size() == 6) && a[0] == "events") {
    return Events(a[1], a[2], std::atol(a[3].c_str()), a[4], !(a.size() == 6 && a[5] == "noreconnect"));
  }
  if (a.size() == 3 && a[0] == "idlequiesce") return IdleQuiesce(a[1], a[2]);
  if (a.size() == 3 && a[0] == "resumewait") return ResumeWait(a[1], a[2]);
  if (a.size() == 4 && a[0] == "expiry") return Expiry(a[1], a[2], std::atol(a[3].c_str()));
  if (a.size() == 4 && a[0] == "quiesce") return Quiesce(a[1], a[2], a[3]);
  if ((a.size() == 4 || a.size() == 5) && a[0] == "tour") {
    return Tour(a[1], a[2], std::atol(a[3].c_str()), a.size() == 5 ? a[4] : "");
  }
  if (a.size() == 4 && a[0] == "asyncput") return AsyncPuts(a[1], a[2], std::atol(a[3].c_str()));
  std::fprintf(stderr,
               "usage: qmgr_async consume QM Q COUNT READYFILE | startwait QM Q COUNT |\n"
               "       events QM Q WAIT_MS READYFILE [noreconnect] | asyncput QM Q COUNT | tour QM Q WAIT_MS [PASSWORD] |\n"
               "       quiesce QM Q READYFILE | expiry QM Q WAIT_MS |\n"
               "       resumewait QM Q | idlequiesce QM READYFILE\n");
  return 2;
}
