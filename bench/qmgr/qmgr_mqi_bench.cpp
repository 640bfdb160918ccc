// qmgr_mqi_bench: one measurement of an MQI library, as applications see
// it: the library is loaded by path (so the same program measures today's
// libpelkqm.so and a baseline build of an older one), work runs in forked
// processes with a connection each, and one line of results is printed.
// bench/qmgr_server_vs_baseline.sh runs it and turns the lines into ratios.
//
//   qmgr_mqi_bench LIB QM reqrep PAIRS SECONDS     2 KB request/reply round trips a second
//   qmgr_mqi_bench LIB QM persist PUTTERS SECONDS  persistent 1 KB puts a second (queue P)
//   qmgr_mqi_bench LIB QM batch EVERY PERSIST N    puts a second, committed every EVERY (0: no syncpoint)
//   qmgr_mqi_bench LIB QM wakeup COUNT             wait wake-up latency (queue W): median, p99, idle CPU
//   qmgr_mqi_bench LIB QM matched DEPTH COUNT      put and get by CorrelId pairs a second at a depth (queue M)
//   qmgr_mqi_bench LIB QM putget SIZE SECONDS      non-persistent put then get of SIZE bytes, pairs a second (queue PG)
//   qmgr_mqi_bench LIB QM big SIZE                 one put and get of SIZE bytes (queue BIG): seconds, whole or not
//   qmgr_mqi_bench DIR fsync SECONDS               fdatasync calls a second on a file in DIR
//
// Queues REQ, REP, P, B, W, M, PG and BIG must exist with room for the
// messages. The connection is the library's choice: MQ_CONNECT_TYPE=CLIENT
// with MQSERVER makes it a client channel.
#include "mq/mqi.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The entry points used, loaded from the library.
struct Mqi {
  MQCONN_FN Conn = nullptr;
  MQDISC_FN Disc = nullptr;
  MQOPEN_FN Open = nullptr;
  MQCLOSE_FN Close = nullptr;
  MQPUT_FN Put = nullptr;
  MQGET_FN Get = nullptr;
  MQCMIT_FN Cmit = nullptr;
};
Mqi gMqi;
std::string gQm;

template <typename F>
bool Resolve(void *lib, const char *name, F &out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

bool Load(const std::string &path) {
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  return Resolve(lib, "MQCONN", gMqi.Conn) && Resolve(lib, "MQDISC", gMqi.Disc) && Resolve(lib, "MQOPEN", gMqi.Open) &&
         Resolve(lib, "MQCLOSE", gMqi.Close) && Resolve(lib, "MQPUT", gMqi.Put) && Resolve(lib, "MQGET", gMqi.Get) &&
         Resolve(lib, "MQCMIT", gMqi.Cmit);
}

void SetName(char *field, size_t n, const std::string &s) {
  std::memset(field, ' ', n);
  std::memcpy(field, s.data(), std::min(n, s.size()));
}

[[noreturn]] void Fail(const char *call, MQLONG rc) {
  std::fprintf(stderr, "%s failed %d\n", call, static_cast<int>(rc));
  std::_Exit(1);
}

MQHCONN Connect() {
  char name[MQ_Q_MGR_NAME_LENGTH];
  SetName(name, sizeof name, gQm);
  MQHCONN h;
  MQLONG cc, rc;
  gMqi.Conn(name, &h, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCONN", rc);
  return h;
}

MQHOBJ Open(MQHCONN hc, const std::string &q, MQLONG options) {
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, sizeof od.ObjectName, q);
  MQHOBJ h;
  MQLONG cc, rc;
  gMqi.Open(hc, &od, options, &h, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQOPEN", rc);
  return h;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int64_t MonoNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Runs fn in a child process; the child writes one number to the pipe.
pid_t Child(int fd, double (*fn)(double, long), double until, long arg) {
  pid_t pid = fork();
  if (pid == 0) {
    double v = fn(until, arg);
    ssize_t n = write(fd, &v, sizeof v);
    std::_Exit(n == sizeof v ? 0 : 1);
  }
  return pid;
}

// Sums the numbers of the children.
double Collect(int fd, const std::vector<pid_t> &kids) {
  double sum = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    double v = 0;
    if (read(fd, &v, sizeof v) == sizeof v) sum += v;
  }
  for (pid_t k : kids) waitpid(k, nullptr, 0);
  return sum;
}

// ---- request/reply ----

double Requester(double until, long) {
  MQHCONN hc = Connect();
  MQHOBJ req = Open(hc, "REQ", MQOO_OUTPUT);
  MQHOBJ rep = Open(hc, "REP", MQOO_INPUT_SHARED);
  std::vector<char> body(2048, 'r'), buf(4096);
  double trips = 0;
  while (Now() < until) {
    MQMD md = MQMD_DEFAULT;
    md.MsgType = MQMT_REQUEST;
    SetName(md.ReplyToQ, sizeof md.ReplyToQ, "REP");
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID;
    MQLONG cc, rc, len;
    gMqi.Put(hc, req, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT request", rc);
    MQMD in = MQMD_DEFAULT;
    std::memcpy(in.CorrelId, md.MsgId, sizeof in.CorrelId);
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Version = MQGMO_VERSION_2;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
    gmo.WaitInterval = 10000;
    gMqi.Get(hc, rep, &in, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQGET reply", rc);
    ++trips;
  }
  MQLONG cc, rc;
  gMqi.Disc(&hc, &cc, &rc);
  return trips;
}

double Responder(double until, long) {
  MQHCONN hc = Connect();
  MQHOBJ req = Open(hc, "REQ", MQOO_INPUT_SHARED);
  MQHOBJ rep = Open(hc, "REP", MQOO_OUTPUT);
  std::vector<char> buf(4096);
  while (Now() < until + 1) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.WaitInterval = 200;
    MQLONG cc, rc, len;
    gMqi.Get(hc, req, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
    if (rc == MQRC_NO_MSG_AVAILABLE) continue;
    if (cc == MQCC_FAILED) Fail("MQGET request", rc);
    MQMD out = MQMD_DEFAULT;
    out.MsgType = MQMT_REPLY;
    std::memcpy(out.CorrelId, md.MsgId, sizeof out.CorrelId);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID;
    gMqi.Put(hc, rep, &out, &pmo, len, buf.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT reply", rc);
  }
  MQLONG cc, rc;
  gMqi.Disc(&hc, &cc, &rc);
  return 0;
}

void RequestReply(long pairs, double seconds) {
  int fd[2];
  if (pipe(fd) != 0) Fail("pipe", 0);
  double start = Now() + 0.5;  // every process connected first
  double until = start + seconds;
  std::vector<pid_t> kids;
  for (long i = 0; i < pairs; ++i) kids.push_back(Child(fd[1], &Responder, until, 0));
  std::vector<pid_t> reqs;
  for (long i = 0; i < pairs; ++i) reqs.push_back(Child(fd[1], &Requester, until, 0));
  kids.insert(kids.end(), reqs.begin(), reqs.end());
  double trips = Collect(fd[0], kids);
  std::printf("reqrep pairs=%ld trips_per_s=%.0f\n", pairs, trips / (seconds + 0.5));
}

// ---- persistent putters ----

// Every putter connects and opens its queue first, then waits for the common
// start: the time it takes to start the server and to connect sixteen
// processes is not counted as time spent putting.
int gReady = -1, gGo = -1, gGoWriter = -1;

double Putter(double, long persistent) {
  close(gGoWriter);  // only the parent writes the start: if it dies, the wait ends
  MQHCONN hc = Connect();
  MQHOBJ q = Open(hc, persistent ? "P" : "B", MQOO_OUTPUT);
  std::vector<char> body(1024, 'p');
  double until = 0;
  char one = 1;
  if (write(gReady, &one, 1) != 1 || read(gGo, &until, sizeof until) != sizeof until) Fail("start", 0);
  double puts = 0;
  while (Now() < until) {
    MQMD md = MQMD_DEFAULT;
    md.Persistence = persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    gMqi.Put(hc, q, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
    ++puts;
  }
  MQLONG cc, rc;
  gMqi.Disc(&hc, &cc, &rc);
  return puts;
}

void Persistent(long putters, double seconds) {
  int fd[2], ready[2], go[2];
  if (pipe(fd) != 0 || pipe(ready) != 0 || pipe(go) != 0) Fail("pipe", 0);
  gReady = ready[1];
  gGo = go[0];
  gGoWriter = go[1];
  std::vector<pid_t> kids;
  for (long i = 0; i < putters; ++i) kids.push_back(Child(fd[1], &Putter, 0, 1));
  close(ready[1]);  // putters that all die end the wait at once; one dying, the bound
  for (long i = 0; i < putters; ++i) {
    pollfd p{ready[0], POLLIN, 0};
    char one;
    if (poll(&p, 1, 120000) != 1 || read(ready[0], &one, 1) != 1) Fail("a putter did not start", 0);
  }
  // Each putter reads its own copy of the end time: the writes are smaller
  // than a pipe's atomic size, so no putter reads a torn one.
  double until = Now() + seconds;
  for (long i = 0; i < putters; ++i) {
    if (write(go[1], &until, sizeof until) != sizeof until) Fail("start", 0);
  }
  std::printf("persist putters=%ld puts_per_s=%.0f\n", putters, Collect(fd[0], kids) / seconds);
}

// ---- syncpoint batching ----

void Batch(long every, bool persistent, long count) {
  MQHCONN hc = Connect();
  MQHOBJ q = Open(hc, "B", MQOO_OUTPUT);
  std::vector<char> body(1024, 'b');
  double t0 = Now();
  for (long i = 0; i < count; ++i) {
    MQMD md = MQMD_DEFAULT;
    md.Persistence = persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = every > 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    gMqi.Put(hc, q, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
    if (every > 0 && (i + 1) % every == 0) {
      gMqi.Cmit(hc, &cc, &rc);
      if (cc == MQCC_FAILED) Fail("MQCMIT", rc);
    }
  }
  MQLONG cc, rc;
  gMqi.Cmit(hc, &cc, &rc);
  double t = Now() - t0;
  gMqi.Disc(&hc, &cc, &rc);
  std::printf("batch every=%ld persistent=%d puts_per_s=%.0f\n", every, persistent ? 1 : 0, count / t);
}

// ---- put and get on one connection ----

void PutGet(long size, double seconds) {
  MQHCONN hc = Connect();
  MQHOBJ q = Open(hc, "PG", MQOO_OUTPUT | MQOO_INPUT_EXCLUSIVE);
  std::vector<char> body(static_cast<size_t>(size), 'p'), back(static_cast<size_t>(size));
  long pairs = 0;
  double t0 = Now(), until = t0 + seconds;
  while (Now() < until) {
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    gMqi.Put(hc, q, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
    MQMD in = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_NO_SYNCPOINT;
    MQLONG len = 0;
    gMqi.Get(hc, q, &in, &gmo, static_cast<MQLONG>(back.size()), back.data(), &len, &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQGET", rc);
    ++pairs;
  }
  double t = Now() - t0;
  MQLONG cc, rc;
  gMqi.Disc(&hc, &cc, &rc);
  std::printf("putget size=%ld pairs_per_s=%.0f\n", size, pairs / t);
}

void Big(long size) {
  MQHCONN hc = Connect();
  MQHOBJ q = Open(hc, "BIG", MQOO_OUTPUT | MQOO_INPUT_EXCLUSIVE);
  std::vector<unsigned char> data(static_cast<size_t>(size));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 7);
  double t0 = Now();
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_NO_SYNCPOINT;
  MQLONG cc, rc;
  gMqi.Put(hc, q, &md, &pmo, static_cast<MQLONG>(size), data.data(), &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQPUT", rc);
  std::fill(data.begin(), data.end(), 0);
  MQMD in = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_NO_SYNCPOINT;
  MQLONG len = 0;
  gMqi.Get(hc, q, &in, &gmo, static_cast<MQLONG>(size), data.data(), &len, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQGET", rc);
  double t = Now() - t0;
  bool whole = len == size;
  for (size_t i = 0; whole && i < data.size(); ++i) whole = data[i] == static_cast<unsigned char>(i * 31 + 7);
  gMqi.Disc(&hc, &cc, &rc);
  std::printf("big size=%ld seconds=%.3f %s\n", size, t, whole ? "whole" : "damaged");
}

// ---- wake-up latency ----

double Waiter(double, long count) {
  MQHCONN hc = Connect();
  MQHOBJ q = Open(hc, "W", MQOO_INPUT_SHARED);
  std::vector<double> lat;
  double idleCpu = -1;
  for (long i = 0; i < count; ++i) {
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.WaitInterval = 20000;
    int64_t sent = 0;
    MQLONG cc, rc, len;
    gMqi.Get(hc, q, &md, &gmo, sizeof sent, &sent, &len, &cc, &rc);
    int64_t got = MonoNs();
    if (cc == MQCC_FAILED) Fail("MQGET", rc);
    getrusage(RUSAGE_SELF, &r1);
    if (i == 0) {  // the first wait is a second long with nothing arriving
      idleCpu = (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec + r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) * 1000.0 +
                (r1.ru_utime.tv_usec - r0.ru_utime.tv_usec + r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) / 1000.0;
      continue;
    }
    lat.push_back((got - sent) / 1000.0);
  }
  std::sort(lat.begin(), lat.end());
  std::printf("wakeup count=%zu median_us=%.0f p99_us=%.0f idle_wait_cpu_ms=%.2f\n", lat.size(),
              lat[lat.size() / 2], lat[lat.size() * 99 / 100], idleCpu);
  std::fflush(stdout);
  MQLONG cc, rc;
  gMqi.Disc(&hc, &cc, &rc);
  return 0;
}

void Wakeup(long count) {
  int fd[2];
  if (pipe(fd) != 0) Fail("pipe", 0);
  pid_t kid = Child(fd[1], &Waiter, 0, count);
  MQHCONN hc = Connect();
  MQHOBJ q = Open(hc, "W", MQOO_OUTPUT);
  usleep(1000000);  // the waiter's first wait idles
  for (long i = 0; i < count; ++i) {
    if (i > 0) usleep(2000);  // the waiter is waiting again
    int64_t now = MonoNs();
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    gMqi.Put(hc, q, &md, &pmo, sizeof now, &now, &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT", rc);
  }
  Collect(fd[0], {kid});
  MQLONG cc, rc;
  gMqi.Disc(&hc, &cc, &rc);
}

// ---- matched get at depth ----

// A CorrelId of a kind letter and a number.
void SetId(MQBYTE *id, char kind, long n) {
  std::memset(id, 0, MQ_CORREL_ID_LENGTH);
  id[0] = static_cast<MQBYTE>(kind);
  std::memcpy(id + 1, &n, sizeof n);
}

void Matched(long depth, long count) {
  MQHCONN hc = Connect();
  MQHOBJ q = Open(hc, "M", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  char body[100];
  std::memset(body, 'm', sizeof body);
  MQLONG cc, rc;
  for (long i = 0; i < depth; ++i) {
    MQMD md = MQMD_DEFAULT;
    SetId(md.CorrelId, 'f', i);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_SYNCPOINT;
    gMqi.Put(hc, q, &md, &pmo, sizeof body, body, &cc, &rc);
    if (cc == MQCC_FAILED) Fail("MQPUT fill", rc);
    if ((i + 1) % 1000 == 0) gMqi.Cmit(hc, &cc, &rc);
  }
  gMqi.Cmit(hc, &cc, &rc);
  // Five windows of count pairs each; the median window's rate.
  std::vector<double> rates;
  for (int window = 0; window < 5; ++window) {
    double t0 = Now();
    for (long i = 0; i < count; ++i) {
      MQMD md = MQMD_DEFAULT;
      SetId(md.CorrelId, 'p', window * count + i);
      MQPMO pmo = MQPMO_DEFAULT;
      pmo.Options = MQPMO_NO_SYNCPOINT;
      gMqi.Put(hc, q, &md, &pmo, sizeof body, body, &cc, &rc);
      if (cc == MQCC_FAILED) Fail("MQPUT probe", rc);
      MQMD in = MQMD_DEFAULT;
      std::memcpy(in.CorrelId, md.CorrelId, sizeof in.CorrelId);
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Version = MQGMO_VERSION_2;
      gmo.Options = MQGMO_NO_SYNCPOINT;
      gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
      char buf[200];
      MQLONG len;
      gMqi.Get(hc, q, &in, &gmo, sizeof buf, buf, &len, &cc, &rc);
      if (cc == MQCC_FAILED) Fail("MQGET probe", rc);
    }
    rates.push_back(count / (Now() - t0));
  }
  std::sort(rates.begin(), rates.end());
  gMqi.Disc(&hc, &cc, &rc);
  std::printf("matched depth=%ld pairs_per_s=%.0f\n", depth, rates[2]);
}

// ---- the disk ----

void Fsync(const std::string &dir, double seconds) {
  std::string path = dir + "/fsync.probe";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("open", 0);
  char block[1024];
  std::memset(block, 'f', sizeof block);
  double until = Now() + seconds, n = 0;
  for (off_t at = 0; Now() < until; at += sizeof block, ++n) {
    if (pwrite(fd, block, sizeof block, at) != static_cast<ssize_t>(sizeof block) || fdatasync(fd) != 0) {
      Fail("write", 0);
    }
  }
  close(fd);
  unlink(path.c_str());
  std::printf("fsync per_s=%.0f\n", n / seconds);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[1] == "fsync") {
    Fsync(a[0], std::atof(a[2].c_str()));
    return 0;
  }
  if (a.size() < 4 || !Load(a[0])) {
    std::fprintf(stderr, "usage: see the head of qmgr_mqi_bench.cpp\n");
    return 2;
  }
  gQm = a[1];
  const std::string &c = a[2];
  long n = std::atol(a[3].c_str());
  if (c == "reqrep" && a.size() == 5) RequestReply(n, std::atof(a[4].c_str()));
  else if (c == "persist" && a.size() == 5) Persistent(n, std::atof(a[4].c_str()));
  else if (c == "batch" && a.size() == 6) Batch(n, a[4] == "1", std::atol(a[5].c_str()));
  else if (c == "wakeup") Wakeup(n);
  else if (c == "matched" && a.size() == 5) Matched(n, std::atol(a[4].c_str()));
  else if (c == "putget" && a.size() == 5) PutGet(n, std::atof(a[4].c_str()));
  else if (c == "big") Big(n);
  else return 2;
  return 0;
}
