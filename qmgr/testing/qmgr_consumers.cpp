// qmgr_consumers: an MQI program linked to libpelkqm.so that the
// end-to-end tests and the benchmark run to drive several message
// consumers on one connection. A second connection of its own puts the
// messages, so the program can time a delivery from the put to its
// callback. Each line it prints is one thing that happened.
//
//   qmgr_consumers run QM Q1 Q2 Q3       latency, order, suspend/resume, stop
//   qmgr_consumers expiry QM Q1 Q2 Q3    one consumer's wait interval ends while the others wait on
//   qmgr_consumers latency QM Q... -n N  N timed deliveries to the last queue (bench): "median_us max_us"
//   qmgr_consumers reconnect QM Q1 Q2 READY   a reconnectable connection's consumers across a restart
#include "pelkqm.h"
#include "testing/test_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qmgrtesting::ConnectX;
using qmgrtesting::Fail;
using qmgrtesting::Open;
using qmgrtesting::SetName;

using Clock = std::chrono::steady_clock;

std::mutex gMu;
std::condition_variable gCv;
std::map<MQHOBJ, std::string> gQueueOf;       // consumer handle -> its queue's name
std::vector<std::string> gSeen;               // "Q body" as delivered
Clock::time_point gLastAt;                    // when the last message was delivered
std::map<std::string, MQHOBJ> gHandleOf;      // queue -> consumer handle
MQHCONN gHc = MQHC_UNUSABLE_HCONN;
bool gQuiet = false;                          // the bench prints only its figures
std::string gSide;                            // a queue without a consumer, got from inside a callback

void Say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void Put(MQHCONN hc, MQHOBJ h, const std::string &body) {
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_NO_SYNCPOINT;
  MQLONG cc, rc;
  MQPUT(hc, h, &md, &pmo, static_cast<MQLONG>(body.size()), const_cast<char *>(body.data()), &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQPUT", rc);
}

// Waits until `count` messages in all have been delivered; false after 10 s.
bool WaitSeen(size_t count) {
  std::unique_lock<std::mutex> l(gMu);
  return gCv.wait_for(l, std::chrono::seconds(10), [&] { return gSeen.size() >= count; });
}

void Suspend(MQHCONN hc, const std::string &q, MQLONG op) {
  MQCBD cbd = MQCBD_DEFAULT;
  MQLONG cc, rc;
  MQCB(hc, op, &cbd, gHandleOf[q], nullptr, nullptr, &cc, &rc);
  Say("%s %s %d\n", op == MQOP_SUSPEND ? "suspend" : "resume", q.c_str(), static_cast<int>(rc));
}

// Every consumer: notes what it got. Control messages on the first queue
// suspend or resume the second queue's consumer from inside the callback.
void Consumer(MQHCONN hc, PMQVOID, PMQVOID, PMQVOID buffer, MQCBC *ctx) {
  if (ctx->CallType != MQCBCT_MSG_REMOVED && ctx->CallType != MQCBCT_MSG_NOT_REMOVED) return;
  std::string q;
  {
    std::lock_guard<std::mutex> g(gMu);
    q = gQueueOf[ctx->Hobj];
  }
  if (ctx->CompCode == MQCC_FAILED) {
    std::lock_guard<std::mutex> g(gMu);
    std::string line = q + " " + std::to_string(ctx->Reason);
    // A wait interval that ends again before the program stops says nothing new.
    if (std::find(gSeen.begin(), gSeen.end(), line) == gSeen.end()) {
      Say("%s\n", line.c_str());
      gSeen.push_back(line);
      gCv.notify_all();
    }
    return;
  }
  std::string body(static_cast<char *>(buffer), static_cast<size_t>(ctx->DataLength));
  if (body.size() > 64) body = "big " + std::to_string(body.size());
  std::string second = gHandleOf.size() > 1 ? std::next(gHandleOf.begin())->first : q;
  if (body == "pause") Suspend(hc, second, MQOP_SUSPEND);
  if (body == "unpause") Suspend(hc, second, MQOP_RESUME);
  if (body == "report") {
    // A put and a get from inside a callback, on the consumers' own
    // connection: the message put is for another consumer, and may come
    // on the wire before the get's reply.
    MQHOBJ out = Open(hc, second, MQOO_OUTPUT);
    MQHOBJ in = gSide.empty() ? MQHO_NONE : Open(hc, gSide, MQOO_INPUT_SHARED);
    Put(hc, out, "reported");
    MQLONG cc, rc;
    if (in != MQHO_NONE) {
      MQMD md = MQMD_DEFAULT;
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_WAIT;
      gmo.WaitInterval = 5000;
      char got[64];
      MQLONG dl = 0;
      MQGET(hc, in, &md, &gmo, sizeof got, got, &dl, &cc, &rc);
      Say("get on %s %d %.*s\n", gSide.c_str(), static_cast<int>(rc), static_cast<int>(cc == MQCC_FAILED ? 0 : dl),
          got);
      MQCLOSE(hc, &in, MQCO_NONE, &cc, &rc);
    }
    MQCLOSE(hc, &out, MQCO_NONE, &cc, &rc);
  }
  std::lock_guard<std::mutex> g(gMu);
  if (!gQuiet) Say("%s %s\n", q.c_str(), body.c_str());
  gSeen.push_back(q + " " + body);
  gLastAt = Clock::now();
  gCv.notify_all();
}

void Register(MQHCONN hc, const std::string &q, MQLONG waitMs) {
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED | MQOO_BROWSE);
  {
    std::lock_guard<std::mutex> g(gMu);
    gQueueOf[h] = q;
    gHandleOf[q] = h;
  }
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackType = MQCBT_MESSAGE_CONSUMER;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&Consumer);
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_WAIT;
  gmo.WaitInterval = waitMs;
  MQLONG cc, rc;
  MQCB(hc, MQOP_REGISTER, &cbd, h, &md, &gmo, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCB", rc);
}

void Ctl(MQHCONN hc, MQLONG op, const char *what) {
  MQLONG cc, rc;
  MQCTLO ctlo = MQCTLO_DEFAULT;
  MQCTL(hc, op, &ctlo, &cc, &rc);
  Say("%s %d %d\n", what, static_cast<int>(cc), static_cast<int>(rc));
}

// What a browse of the queue shows now, from the putting connection.
std::string Browse(MQHCONN hc, const std::string &q) {
  MQHOBJ h = Open(hc, q, MQOO_BROWSE);
  std::string out;
  MQLONG options = MQGMO_BROWSE_FIRST | MQGMO_NO_WAIT;
  for (;;) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = options;
    char buf[256];
    MQLONG dl = 0, cc, rc;
    MQGET(hc, h, &md, &gmo, sizeof buf, buf, &dl, &cc, &rc);
    if (cc == MQCC_FAILED) break;
    out += (out.empty() ? "" : ",") + std::string(buf, static_cast<size_t>(std::min<MQLONG>(dl, sizeof buf)));
    options = MQGMO_BROWSE_NEXT | MQGMO_NO_WAIT;
  }
  MQLONG cc, rc;
  MQCLOSE(hc, &h, MQCO_NONE, &cc, &rc);
  return out.empty() ? "(empty)" : out;
}

// The delivery times of `rounds` puts to the queue, each timed from just
// before the put to the callback that got it.
std::vector<double> TimeDeliveries(MQHCONN put, MQHOBJ out, int rounds) {
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    size_t before;
    {
      std::lock_guard<std::mutex> g(gMu);
      before = gSeen.size();
    }
    auto t0 = Clock::now();
    Put(put, out, "lat-" + std::to_string(i));
    if (!WaitSeen(before + 1)) Fail("delivery", 0);
    std::lock_guard<std::mutex> g(gMu);
    us.push_back(std::chrono::duration<double, std::micro>(gLastAt - t0).count());
  }
  return us;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Run(const std::string &qm, const std::vector<std::string> &qs) {
  gHc = ConnectX(qm);
  MQHCONN put = ConnectX(qm);
  std::map<std::string, MQHOBJ> out;
  for (const std::string &q : qs) {
    Register(gHc, q, MQWI_UNLIMITED);
    out[q] = Open(put, q, MQOO_OUTPUT);
  }
  Ctl(gHc, MQOP_START, "start");
  // A message for the last consumer comes at once, however many wait.
  gQuiet = true;
  std::vector<double> us = TimeDeliveries(put, out[qs.back()], 5);
  gQuiet = false;
  Say("third delivered within 100 ms: %s\n", Median(us) < 100000 ? "yes" : "no");
  std::fprintf(stderr, "delivery median %.0f us\n", Median(us));
  // Interleaved puts arrive in put order on each queue (across queues in
  // any order).
  gQuiet = true;
  size_t seen = gSeen.size();
  const int kInterleaved = 12;
  for (int i = 0; i < kInterleaved; ++i) {
    const std::string &q = qs[static_cast<size_t>((i * 7 + i / 4) % 3)];
    Put(put, out[q], "m" + std::to_string(i));
  }
  if (!WaitSeen(seen + kInterleaved)) Fail("interleaved", 0);
  gQuiet = false;
  {
    std::lock_guard<std::mutex> g(gMu);
    for (const std::string &q : qs) {
      std::string line = q + ":";
      for (size_t i = seen; i < gSeen.size(); ++i) {
        if (gSeen[i].rfind(q + " ", 0) == 0) line += " " + gSeen[i].substr(q.size() + 1);
      }
      Say("order %s\n", line.c_str());
    }
  }
  // A suspended connection is asked for nothing: a message put meanwhile
  // stays on its queue until the connection resumes.
  Ctl(gHc, MQOP_SUSPEND, "suspend");
  Put(put, out[qs[1]], "held");
  Say("on %s while suspended: %s\n", qs[1].c_str(), Browse(put, qs[1]).c_str());
  seen = gSeen.size();
  MQLONG cc, rc;
  MQCTL(gHc, MQOP_RESUME, nullptr, &cc, &rc);
  if (!WaitSeen(seen + 1)) Fail("resume", 0);
  // Told once the message has come: the consumers run again at once.
  Say("resume %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  // One consumer suspended from inside another's callback: the others go
  // on, and its message waits for its resumption.
  seen = gSeen.size();
  Put(put, out[qs[0]], "pause");
  if (!WaitSeen(seen + 1)) Fail("pause", 0);
  Put(put, out[qs[1]], "waits");
  Put(put, out[qs[2]], "passes");
  if (!WaitSeen(seen + 2)) Fail("passes", 0);
  Put(put, out[qs[0]], "unpause");
  if (!WaitSeen(seen + 4)) Fail("unpause", 0);
  // A large message for a consumer that takes messages whole.
  seen = gSeen.size();
  Put(put, out[qs[2]], std::string(100000, 'b'));
  if (!WaitSeen(seen + 1)) Fail("big", 0);
  Ctl(gHc, MQOP_STOP, "stop");
  Put(put, out[qs[0]], "after");
  Say("on %s after stop: %s\n", qs[0].c_str(), Browse(put, qs[0]).c_str());
  MQDISC(&gHc, &cc, &rc);
  MQDISC(&put, &cc, &rc);
  return 0;
}

// The first queue's consumer waits 300 ms at most, the second's without
// end. The first's message makes its callback put one for the second and
// get one from the third queue (which has no consumer); when the first's
// interval ends it is told.
int Expiry(const std::string &qm, const std::vector<std::string> &qs) {
  gHc = ConnectX(qm);
  Register(gHc, qs[0], 300);
  Register(gHc, qs[1], MQWI_UNLIMITED);
  gSide = qs[2];
  MQHCONN put = ConnectX(qm);
  MQHOBJ side = Open(put, qs[2], MQOO_OUTPUT);
  Put(put, side, "aside");
  MQHOBJ first = Open(put, qs[0], MQOO_OUTPUT);
  Put(put, first, "report");
  // Not told: the first message may come before MQCTL returns.
  MQLONG cc, rc;
  MQCTL(gHc, MQOP_START, nullptr, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCTL", rc);
  // "Q1 report", "Q2 reported", then the interval of the first ends.
  if (!WaitSeen(3)) Fail("expiry", 0);
  Ctl(gHc, MQOP_STOP, "stop");
  MQDISC(&gHc, &cc, &rc);
  MQDISC(&put, &cc, &rc);
  return 0;
}

int Latency(const std::string &qm, const std::vector<std::string> &qs, int rounds) {
  gQuiet = true;
  gHc = ConnectX(qm);
  MQHCONN put = ConnectX(qm);
  for (const std::string &q : qs) Register(gHc, q, MQWI_UNLIMITED);
  MQHOBJ out = Open(put, qs.back(), MQOO_OUTPUT);
  MQLONG cc, rc;
  MQCTL(gHc, MQOP_START, nullptr, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCTL", rc);
  std::vector<double> us = TimeDeliveries(put, out, rounds);
  Say("%.0f %.0f\n", Median(us), *std::max_element(us.begin(), us.end()));
  MQCTL(gHc, MQOP_STOP, nullptr, &cc, &rc);
  MQDISC(&gHc, &cc, &rc);
  MQDISC(&put, &cc, &rc);
  return 0;
}

void EventHandler(MQHCONN, PMQVOID, PMQVOID, PMQVOID, MQCBC *ctx) {
  if (ctx->CallType == MQCBCT_EVENT_CALL) Say("event %d\n", static_cast<int>(ctx->Reason));
}

// Two consumers of a reconnectable connection started, then READY is
// made: the test restarts the server and puts one message on each queue.
int Reconnect(const std::string &qm, const std::vector<std::string> &qs, const std::string &ready) {
  char name[48];
  SetName(name, 48, qm);
  MQCNO cno = MQCNO_DEFAULT;
  cno.Options = MQCNO_RECONNECT;
  MQLONG cc, rc;
  MQCONNX(name, &cno, &gHc, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCONNX", rc);
  MQCBD handler = MQCBD_DEFAULT;
  handler.CallbackType = MQCBT_EVENT_HANDLER;
  handler.CallbackFunction = reinterpret_cast<MQPTR>(&EventHandler);
  MQCB(gHc, MQOP_REGISTER, &handler, MQHO_NONE, nullptr, nullptr, &cc, &rc);
  for (const std::string &q : qs) Register(gHc, q, MQWI_UNLIMITED);
  gQuiet = true;
  Ctl(gHc, MQOP_START, "start");
  int fd = open(ready.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) close(fd);
  bool all = WaitSeen(qs.size());
  {
    std::lock_guard<std::mutex> g(gMu);
    // Across queues in either order.
    std::vector<std::string> got = gSeen;
    std::sort(got.begin(), got.end());
    for (const std::string &m : got) Say("got %s\n", m.c_str());
  }
  if (!all) Say("not all delivered\n");
  Ctl(gHc, MQOP_STOP, "stop");
  MQDISC(&gHc, &cc, &rc);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "run") return Run(a[1], {a[2], a[3], a[4]});
  if (a.size() == 5 && a[0] == "expiry") return Expiry(a[1], {a[2], a[3], a[4]});
  if (a.size() >= 5 && a[0] == "latency" && a[a.size() - 2] == "-n") {
    std::vector<std::string> qs(a.begin() + 2, a.end() - 2);
    return Latency(a[1], qs, std::atoi(a.back().c_str()));
  }
  if (a.size() == 5 && a[0] == "reconnect") return Reconnect(a[1], {a[2], a[3]}, a[4]);
  std::fprintf(stderr,
               "usage: qmgr_consumers run QM Q1 Q2 Q3 | expiry QM Q1 Q2 Q3 | latency QM Q... -n ROUNDS |\n"
               "       reconnect QM Q1 Q2 READYFILE\n");
  return 2;
}
