// Wake-up latency of a getter waiting with MQGMO_WAIT for a put from
// another process, and the CPU the waiter uses while it waits. The parent
// puts a message carrying the monotonic time just after MQPUT returned;
// the child, blocked in MQGET, notes when it returns.
#include "mqsc/mqsc.h"
#include "pelkqm.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kMessages = 300;       // wake-ups measured
constexpr int kGapMicros = 20000;    // pause between puts, so the getter is asleep

// Monotonic time in nanoseconds (the same clock in both processes).
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Opens the benchmark queue.
MQHOBJ OpenQueue(MQHCONN hc, MQLONG options) {
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, "WAKE", 4);
  MQHOBJ h;
  MQLONG cc, rc;
  MQOPEN(hc, &od, options, &h, &cc, &rc);
  return h;
}

// The waiting child: gets every message, writes each latency to the pipe,
// then its CPU time.
int Child(int fd) {
  MQHCONN hc;
  MQLONG cc, rc;
  MQCONN(const_cast<char *>("QMW"), &hc, &cc, &rc);
  MQHOBJ h = OpenQueue(hc, MQOO_INPUT_SHARED);
  char ready = 'r';
  if (write(fd, &ready, 1) != 1) return 1;
  for (int i = 0; i < kMessages; ++i) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.WaitInterval = MQWI_UNLIMITED;
    int64_t sent = 0;
    MQLONG dl;
    MQGET(hc, h, &md, &gmo, sizeof sent, &sent, &dl, &cc, &rc);
    int64_t latency = NowNs() - sent;
    if (write(fd, &latency, sizeof latency) != sizeof latency) return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  if (write(fd, &cpuMs, sizeof cpuMs) != sizeof cpuMs) return 1;
  MQDISC(&hc, &cc, &rc);
  return 0;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/pelkqm-wake-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("PELK_QMGR_DIR", dir.c_str(), 1);
  std::string err;
  pelkqm::CreateQmgr("QMW", false, err);
  {
    pelkqm::MqscSession s;
    pelkqm::OpenMqscSession("QMW", s);
    std::ostringstream out;
    pelkqm::RunMqscCommand(s, "DEFINE QLOCAL(WAKE)", out, out);
  }
  int p[2];
  if (pipe(p) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    _exit(Child(p[1]));
  }
  close(p[1]);
  char ready;
  if (read(p[0], &ready, 1) != 1) return 1;
  MQHCONN hc;
  MQLONG cc, rc;
  MQCONN(const_cast<char *>("QMW"), &hc, &cc, &rc);
  MQHOBJ h = OpenQueue(hc, MQOO_OUTPUT);
  std::vector<double> ms, fromStart;
  int64_t start = NowNs();
  for (int i = 0; i < kMessages; ++i) {
    usleep(kGapMicros);
    // The time goes in after the put returns: a second message would skew
    // it, so the body is written by the put itself with the time before,
    // and the put's own duration is subtracted below.
    int64_t before = NowNs();
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQPUT(hc, h, &md, &pmo, sizeof before, &before, &cc, &rc);
    int64_t putNs = NowNs() - before;
    int64_t latency = 0;
    if (read(p[0], &latency, sizeof latency) != sizeof latency) return 1;
    ms.push_back(static_cast<double>(latency - putNs) / 1e6);
    fromStart.push_back(static_cast<double>(latency) / 1e6);
  }
  double wallMs = static_cast<double>(NowNs() - start) / 1e6;
  double cpuMs = 0;
  if (read(p[0], &cpuMs, sizeof cpuMs) != sizeof cpuMs) return 1;
  waitpid(pid, nullptr, 0);
  MQDISC(&hc, &cc, &rc);
  std::sort(ms.begin(), ms.end());
  std::sort(fromStart.begin(), fromStart.end());
  // The server wakes the getter before it answers the put, so the time
  // from the put's start bounds the wake-up from above.
  std::printf("wake-ups: %d, from the put's start (ms): median %.3f, p99 %.3f, max %.3f\n", kMessages,
              fromStart[fromStart.size() / 2], fromStart[fromStart.size() * 99 / 100], fromStart.back());
  std::printf("wake-ups: %d, after each put returned (ms): median %.3f, p99 %.3f, max %.3f\n", kMessages,
              ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
  std::printf("waiter CPU: %.1f ms over %.0f ms of mostly waiting (%.2f%%)\n", cpuMs, wallMs, 100.0 * cpuMs / wallMs);
  std::filesystem::remove_all(dir);
  return 0;
}
