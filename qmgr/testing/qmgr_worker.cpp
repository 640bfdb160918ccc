// qmgr_worker: a small MQI program linked to libpelkqm.so that the
// end-to-end tests run as separate processes to put, get, browse, back out
// and move messages.
#include "pelkqm.h"
#include "testing/test_calls.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using qmgrtesting::Connect;
using qmgrtesting::Fail;
using qmgrtesting::Open;
using qmgrtesting::SetName;

// One get; returns the reason and fills body and the descriptor.
MQLONG GetOne(MQHCONN hc, MQHOBJ h, MQLONG options, MQLONG waitMs, std::string &body, MQMD &md) {
  std::vector<char> buf(65536);
  md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = options;
  gmo.WaitInterval = waitMs;
  MQLONG dl = 0, cc, rc;
  MQGET(hc, h, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &dl, &cc, &rc);
  if (rc == MQRC_NONE) body.assign(buf.data(), static_cast<size_t>(dl));
  return rc;
}

// CPU time used by this process so far, in milliseconds.
double CpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

// Puts PREFIX-0 .. PREFIX-(COUNT-1); with a batch size, under syncpoint committed every BATCH.
int Put(const std::string &qm, const std::string &q, long count, const std::string &prefix, long batch,
        bool persistent) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_OUTPUT);
  for (long i = 0; i < count; ++i) {
    std::string body = prefix + "-" + std::to_string(i);
    MQMD md = MQMD_DEFAULT;
    md.Persistence = persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = batch > 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    MQPUT(hc, h, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) {
      std::printf("MQPUT %ld failed %d\n", i + 1, static_cast<int>(rc));
      return 1;
    }
    if (batch > 0 && (i + 1) % batch == 0) {
      MQCMIT(hc, &cc, &rc);
      if (cc == MQCC_FAILED) Fail("MQCMIT", rc);
    }
  }
  MQLONG cc, rc;
  MQDISC(&hc, &cc, &rc);  // commits the last batch
  return 0;
}

// Gets until no message comes for idleMs; one line per body.
int Get(const std::string &qm, const std::string &q, long idleMs) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED);
  std::string body;
  MQMD md;
  for (;;) {
    MQLONG rc = GetOne(hc, h, MQGMO_WAIT | MQGMO_NO_SYNCPOINT, static_cast<MQLONG>(idleMs), body, md);
    if (rc == MQRC_NO_MSG_AVAILABLE) break;
    if (rc != MQRC_NONE) Fail("MQGET", rc);
    std::printf("%s\n", body.c_str());
  }
  MQLONG cc, rc;
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// One get with a wait; prints the body, backout count, time waited and CPU used.
int Get1(const std::string &qm, const std::string &q, long waitMs) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED);
  std::string body;
  MQMD md;
  double cpu0 = CpuMs();
  auto t0 = std::chrono::steady_clock::now();
  MQLONG rc = GetOne(hc, h, MQGMO_WAIT | MQGMO_NO_SYNCPOINT, static_cast<MQLONG>(waitMs), body, md);
  double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  double cpu = CpuMs() - cpu0;
  if (rc == MQRC_NONE) {
    std::printf("%s backout=%d elapsed=%.0f cpu=%.1f\n", body.c_str(), static_cast<int>(md.BackoutCount), elapsed, cpu);
  } else {
    std::printf("none %d elapsed=%.0f cpu=%.1f\n", static_cast<int>(rc), elapsed, cpu);
  }
  MQLONG cc;
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// Gets one message under syncpoint and backs the get out.
int Backout(const std::string &qm, const std::string &q) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED);
  std::string body;
  MQMD md;
  MQLONG rc = GetOne(hc, h, MQGMO_SYNCPOINT, 0, body, md);
  if (rc != MQRC_NONE) Fail("MQGET", rc);
  MQLONG cc;
  MQBACK(hc, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQBACK", rc);
  std::printf("%s\n", body.c_str());
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// What a browse shows of each message besides its body.
enum class Shown { Body, User, Backout };

// Browses the whole queue; one line per body (with its UserIdentifier or
// its BackoutCount when asked).
int Browse(const std::string &qm, const std::string &q, Shown shown = Shown::Body) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_BROWSE);
  std::string body;
  MQMD md;
  for (MQLONG options = MQGMO_BROWSE_FIRST;; options = MQGMO_BROWSE_NEXT) {
    MQLONG rc = GetOne(hc, h, options, 0, body, md);
    if (rc == MQRC_NO_MSG_AVAILABLE) break;
    if (rc != MQRC_NONE) Fail("MQGET", rc);
    if (shown == Shown::User) std::printf("%s user=%.12s\n", body.c_str(), md.UserIdentifier);
    else if (shown == Shown::Backout) std::printf("%s backout=%d\n", body.c_str(), static_cast<int>(md.BackoutCount));
    else std::printf("%s\n", body.c_str());
  }
  MQLONG cc, rc;
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// Gets one message under syncpoint and holds the unit of work open until
// the process is killed.
int Hold(const std::string &qm, const std::string &q) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED);
  std::string body;
  MQMD md;
  MQLONG rc = GetOne(hc, h, MQGMO_SYNCPOINT | MQGMO_WAIT, 10000, body, md);
  if (rc != MQRC_NONE) Fail("MQGET", rc);
  std::printf("held %s\n", body.c_str());
  std::fflush(stdout);
  for (;;) pause();
}

// Gets a message of Q under syncpoint, then waits for one on W for ever.
int HoldWait(const std::string &qm, const std::string &q, const std::string &w) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED);
  MQHOBJ hw = Open(hc, w, MQOO_INPUT_SHARED);
  std::string body;
  MQMD md;
  MQLONG rc = GetOne(hc, h, MQGMO_SYNCPOINT | MQGMO_WAIT, 10000, body, md);
  if (rc != MQRC_NONE) Fail("MQGET", rc);
  std::printf("held %s\n", body.c_str());
  std::fflush(stdout);
  rc = GetOne(hc, hw, MQGMO_SYNCPOINT | MQGMO_WAIT, MQWI_UNLIMITED, body, md);
  std::printf("wait ended %d\n", static_cast<int>(rc));
  return 0;
}

// Moves messages one at a time under syncpoint, A to B and back, forever:
// the process is meant to be killed.
int Move(const std::string &qm, const std::string &a, const std::string &b) {
  MQHCONN hc = Connect(qm);
  MQHOBJ ha = Open(hc, a, MQOO_INPUT_SHARED | MQOO_OUTPUT);
  MQHOBJ hb = Open(hc, b, MQOO_INPUT_SHARED | MQOO_OUTPUT);
  MQHOBJ from = ha, to = hb;
  std::printf("moving\n");
  std::fflush(stdout);
  std::string body;
  MQMD md;
  for (;;) {
    MQLONG rc = GetOne(hc, from, MQGMO_SYNCPOINT, 0, body, md);
    if (rc == MQRC_NO_MSG_AVAILABLE) {
      std::swap(from, to);
      continue;
    }
    if (rc != MQRC_NONE) Fail("MQGET", rc);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_SYNCPOINT;
    MQLONG cc;
    MQPUT(hc, to, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
    MQCMIT(hc, &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQCMIT", rc);
  }
}

// Puts one persistent message of SIZE bytes and gets it back into a buffer
// of exactly its size; prints whether the bytes came back whole and the
// largest resident size the process reached.
int Big(const std::string &qm, const std::string &q, long size, const std::string &steps) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_OUTPUT | MQOO_INPUT_SHARED);
  std::vector<unsigned char> data(static_cast<size_t>(size));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_NO_SYNCPOINT;
  MQLONG cc, rc;
  if (steps != "get") {
    MQPUT(hc, h, &md, &pmo, static_cast<MQLONG>(size), data.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
  }
  if (steps == "put") {
    std::printf("put length=%ld\n", size);
    MQDISC(&hc, &cc, &rc);
    return 0;
  }
  // The same buffer receives it: no second buffer of the message's size here.
  std::memset(data.data(), 0, data.size());
  MQMD in = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_NO_SYNCPOINT;
  MQLONG len = 0;
  MQGET(hc, h, &in, &gmo, static_cast<MQLONG>(size), data.data(), &len, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQGET", rc);
  bool whole = len == size;
  for (size_t i = 0; whole && i < data.size(); ++i) {
    whole = data[i] == static_cast<unsigned char>((i * 2654435761u) >> 13);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%s length=%d maxrss_kb=%ld\n", whole ? "whole" : "damaged", static_cast<int>(len), ru.ru_maxrss);
  MQDISC(&hc, &cc, &rc);
  return whole ? 0 : 1;
}

// Puts COUNT messages and prints the MsgId of each in hexadecimal.
int MsgIds(const std::string &qm, const std::string &q, long count) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_OUTPUT);
  for (long i = 0; i < count; ++i) {
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    MQPUT(hc, h, &md, &pmo, 1, const_cast<char *>("x"), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
    for (MQBYTE b : md.MsgId) std::printf("%02X", b);
    std::printf("\n");
  }
  MQLONG cc, rc;
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// Connects, opens Q, makes no call for MS milliseconds, then gets without
// waiting: prints "idle" with the get's completion code and reason.
int Idle(const std::string &qm, const std::string &q, long ms) {
  MQHCONN hc = Connect(qm);
  MQHOBJ h = Open(hc, q, MQOO_INPUT_SHARED);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::vector<char> buf(256);
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_NO_WAIT | MQGMO_NO_SYNCPOINT;
  MQLONG len = 0, cc, rc;
  MQGET(hc, h, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
  std::printf("idle %d %d\n", static_cast<int>(cc), static_cast<int>(rc));
  MQDISC(&hc, &cc, &rc);
  return 0;
}

// Sends COUNT requests to REQQ, each naming REPLYQ, and waits for the reply
// of each by its CorrelId (the request's MsgId); prints how many replies
// came back with the request's own text behind "re:".
int Request(const std::string &qm, const std::string &reqQ, const std::string &replyQ, long count) {
  MQHCONN hc = Connect(qm);
  MQHOBJ out = Open(hc, reqQ, MQOO_OUTPUT);
  MQHOBJ in = Open(hc, replyQ, MQOO_INPUT_SHARED);
  long good = 0;
  for (long i = 0; i < count; ++i) {
    std::string text = "request " + std::to_string(getpid()) + "." + std::to_string(i);
    MQMD md = MQMD_DEFAULT;
    md.MsgType = MQMT_REQUEST;
    SetName(md.ReplyToQ, 48, replyQ);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID;
    MQLONG cc, rc;
    MQPUT(hc, out, &md, &pmo, static_cast<MQLONG>(text.size()), text.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
    MQMD reply = MQMD_DEFAULT;
    std::memcpy(reply.CorrelId, md.MsgId, sizeof reply.CorrelId);
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Version = MQGMO_VERSION_2;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
    gmo.WaitInterval = 30000;
    char buf[256];
    MQLONG len = 0;
    MQGET(hc, in, &reply, &gmo, sizeof buf, buf, &len, &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQGET", rc);
    good += std::string(buf, static_cast<size_t>(len)) == "re:" + text;
  }
  std::printf("replies %ld of %ld\n", good, count);
  MQLONG cc, rc;
  MQDISC(&hc, &cc, &rc);
  return good == count ? 0 : 1;
}

// Answers COUNT requests from REQQ: each reply goes to the request's
// ReplyToQ with the request's MsgId as its CorrelId and "re:" before its text.
int Respond(const std::string &qm, const std::string &reqQ, long count) {
  MQHCONN hc = Connect(qm);
  MQHOBJ in = Open(hc, reqQ, MQOO_INPUT_SHARED);
  for (long i = 0; i < count; ++i) {
    std::vector<char> buf(256);
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.WaitInterval = 30000;
    MQLONG len = 0, cc, rc;
    MQGET(hc, in, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQGET", rc);
    std::string text = "re:" + std::string(buf.data(), static_cast<size_t>(len));
    MQOD od = MQOD_DEFAULT;
    std::memcpy(od.ObjectName, md.ReplyToQ, sizeof od.ObjectName);
    MQMD reply = MQMD_DEFAULT;
    reply.MsgType = MQMT_REPLY;
    std::memcpy(reply.CorrelId, md.MsgId, sizeof reply.CorrelId);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQPUT1(hc, &od, &reply, &pmo, static_cast<MQLONG>(text.size()), text.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT1", rc);
  }
  std::printf("answered %ld\n", count);
  MQLONG cc, rc;
  MQDISC(&hc, &cc, &rc);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 5 && a[0] == "put") {
    return Put(a[1], a[2], std::atol(a[3].c_str()), a[4], a.size() > 5 ? std::atol(a[5].c_str()) : 0,
               !(a.size() > 6 && a[6] == "np"));
  }
  if (a.size() == 4 && a[0] == "get") return Get(a[1], a[2], std::atol(a[3].c_str()));
  if (a.size() == 4 && a[0] == "get1") return Get1(a[1], a[2], std::atol(a[3].c_str()));
  if (a.size() == 3 && a[0] == "backout") return Backout(a[1], a[2]);
  if (a.size() == 3 && a[0] == "browse") return Browse(a[1], a[2]);
  if (a.size() == 3 && a[0] == "users") return Browse(a[1], a[2], Shown::User);
  if (a.size() == 3 && a[0] == "backouts") return Browse(a[1], a[2], Shown::Backout);
  if (a.size() == 3 && a[0] == "hold") return Hold(a[1], a[2]);
  if (a.size() == 4 && a[0] == "holdwait") return HoldWait(a[1], a[2], a[3]);
  if (a.size() == 4 && a[0] == "move") return Move(a[1], a[2], a[3]);
  if ((a.size() == 4 || a.size() == 5) && a[0] == "big") {
    return Big(a[1], a[2], std::atol(a[3].c_str()), a.size() == 5 ? a[4] : "both");
  }
  if (a.size() == 4 && a[0] == "msgids") return MsgIds(a[1], a[2], std::atol(a[3].c_str()));
  if (a.size() == 4 && a[0] == "idle") return Idle(a[1], a[2], std::atol(a[3].c_str()));
  if (a.size() == 5 && a[0] == "request") return Request(a[1], a[2], a[3], std::atol(a[4].c_str()));
  if (a.size() == 4 && a[0] == "respond") return Respond(a[1], a[2], std::atol(a[3].c_str()));
  std::fprintf(stderr,
               "usage: qmgr_worker put QM Q COUNT PREFIX [BATCH [np]] | get QM Q IDLE_MS | get1 QM Q WAIT_MS |\n"
               "       backout QM Q | browse QM Q | users QM Q | backouts QM Q | hold QM Q | holdwait QM Q W |\n"
               "       move QM A B | big QM Q SIZE [put|get] |\n"
               "       msgids QM Q COUNT |\n"
               "       request QM REQQ REPLYQ COUNT | respond QM REQQ COUNT | idle QM Q MS\n");
  return 2;
}
