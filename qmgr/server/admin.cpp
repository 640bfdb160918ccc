// pelkqm start, stop and status.
#include "server/admin.h"

#include "core/store.h"
#include "server/access.h"
#include "server/paths.h"
#include "server/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace pelkqm::server {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 10;
constexpr int kExitUsage = 20;
constexpr int kReadyTimeoutMs = 30000;  // a server not listening by then is reported as failed

// Waits until no process holds the server lock, or the time passes.
bool WaitGone(const std::string &qmDir, double seconds) {
  // The deadline uses the steady clock, so a change of system time neither cuts nor stretches the
  // wait. The lock is looked at before the clock: a timeout of 0 still gives true for a server
  // already gone.
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (ServerPid(qmDir) != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

const char *StartText(StartResult r) {
  switch (r) {
    case StartResult::Started: return "started";
    case StartResult::AlreadyRunning: return "already running";
    case StartResult::NoSuchQmgr: return "does not exist";
    case StartResult::Refused: return "refused";
    case StartResult::Failed: return "failed";
    case StartResult::Damaged: return "could not be opened (its database is damaged or unreadable)";
  }
  return "failed";
}

// Starts the server detached: the child becomes a session leader with no
// terminal and standard streams on /dev/null; the parent returns when the
// child listens (or has failed).
StartResult StartDetached(const ServerConfig &base) {
  int pipeFd[2];
  // The pipe brings one byte back to the parent, a StartResult value; the child's end is handed to
  // RunServer as ReadyFd.
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return StartResult::Failed;
  pid_t pid = fork();
  if (pid < 0) return StartResult::Failed;
  if (pid == 0) {
    close(pipeFd[0]);
    // The new session has no controlling terminal, so closing the user's terminal sends the server
    // no hangup signal.
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // When a standard stream was closed at the start, open may itself return 0, 1 or 2; closing
      // it then would undo the dup2 above.
      if (null > 2) close(null);
    }
    // Nothing the starting program held open stays with the server.
    for (int fd = 3; fd < 1024; ++fd) {
      // The pipe's write end is spared because the parent is waiting on it. Another inherited pipe
      // left open would keep its reader from seeing end of file.
      if (fd != pipeFd[1]) close(fd);
    }
    // Staying in the starting directory would keep its file system from being unmounted. Exiting
    // here closes the pipe unwritten, which the parent takes as Failed.
    if (chdir("/") != 0) _exit(kExitFailed);
    ServerConfig cfg = base;
    cfg.ReadyFd = pipeFd[1];
    // _exit skips the exit handlers and buffered output copied from the parent, which would
    // otherwise run or appear twice.
    _exit(RunServer(cfg));
  }
  // The parent's copy must go before the wait: with it open, a child that dies silently would give
  // no end of file, and the poll would last its full 30 seconds.
  close(pipeFd[1]);
  unsigned char b = static_cast<unsigned char>(StartResult::Failed);
  pollfd p{pipeFd[0], POLLIN, 0};
  // poll also returns 1 when the child has closed the pipe; read then gets 0 bytes and the result
  // is Failed. On a timeout nothing is read and b keeps the Failed it began with.
  if (poll(&p, 1, kReadyTimeoutMs) == 1 && read(pipeFd[0], &b, 1) != 1) b = static_cast<unsigned char>(StartResult::Failed);
  close(pipeFd[0]);
  auto r = static_cast<StartResult>(b);
  // Collects a child that has already ended, without blocking on one still on its way out.
  if (r != StartResult::Started) waitpid(pid, nullptr, WNOHANG);
  return r;
}

int CmdStart(const std::string &name, bool foreground, bool autostart, int port) {
  // A missing queue manager passes only with --autostart and the default name; CreateDefault below
  // then hands that permission to the server.
  if (!ValidQmgrName(name) || (!QmgrExists(name) && !(autostart && name == DefaultQmgrName()))) {
    std::cerr << "pelkqm: Queue manager " << name << " does not exist.\n";
    return kExitUsage;
  }
  // The fault counts only for a queue manager that exists, since a default one still to be created
  // has no directory to judge.
  if (std::string fault = DirectoryFault(QmgrDir(name)); QmgrExists(name) && !fault.empty()) {
    std::cerr << "pelkqm: " << fault << "; queue manager " << name << " not started.\n";
    return kExitFailed;
  }
  ServerConfig cfg;
  cfg.QmName = name;
  cfg.CreateDefault = autostart;
  cfg.Port = port;
  if (foreground) {
    if (pid_t pid = ServerPid(QmgrDir(name)); pid != 0) {
      std::cerr << "pelkqm: Queue manager " << name << " is already running (pid " << pid << ").\n";
      return kExitFailed;
    }
    return RunServer(cfg);
  }
  StartResult r = StartDetached(cfg);
  if (r == StartResult::Started) {
    if (!autostart) std::cout << "Queue manager " << name << " started (pid " << ServerPid(QmgrDir(name)) << ").\n";
    return kExitOk;
  }
  if (r == StartResult::AlreadyRunning) {
    // Autostart wants a running server, whoever started it, so losing a race to another starter is
    // success too.
    if (autostart) return kExitOk;
    std::cerr << "pelkqm: Queue manager " << name << " is already running (pid " << ServerPid(QmgrDir(name))
              << ").\n";
    return kExitFailed;
  }
  std::cerr << "pelkqm: Queue manager " << name << " " << StartText(r) << "; see " << LogPath(QmgrDir(name))
            << ".\n";
  return r == StartResult::NoSuchQmgr ? kExitUsage : kExitFailed;
}

int CmdStop(const std::string &name, bool immediate, double timeout) {
  if (!ValidQmgrName(name) || !QmgrExists(name)) {
    std::cerr << "pelkqm: Queue manager " << name << " does not exist.\n";
    return kExitUsage;
  }
  std::string dir = QmgrDir(name);
  pid_t pid = ServerPid(dir);
  if (pid == 0) {
    std::cerr << "pelkqm: Queue manager " << name << " is not running.\n";
    return kExitFailed;
  }
  if (!immediate) {
    kill(pid, kQuiesceSignal);
    if (WaitGone(dir, timeout)) {
      std::cout << "Queue manager " << name << " ended.\n";
      return kExitOk;
    }
    std::cout << "Queue manager " << name << " still has connections after " << timeout
              << " seconds; stopping it immediately.\n";
  }
  // The pid is read again because the server may have ended since the wait gave up. The test for 0
  // matters: kill with pid 0 would signal this command's own process group.
  if ((pid = ServerPid(dir)) != 0) kill(pid, kImmediateSignal);
  // These 30 seconds come on top of --timeout: with the default of 60, a stop can take about 90
  // seconds before it fails.
  if (!WaitGone(dir, 30)) {
    std::cerr << "pelkqm: Queue manager " << name << " did not end.\n";
    return kExitFailed;
  }
  std::cout << "Queue manager " << name << " ended.\n";
  return kExitOk;
}

void ShowStatus(const std::string &name) {
  std::string dir = QmgrDir(name);
  pid_t pid = ServerPid(dir);
  std::string state = pid ? ServerState(dir) : "Ended";
  // The lock is held but no state can be read yet.
  if (state.empty()) state = "Starting";
  std::cout << "QMNAME(" << name << ")  STATUS(" << state << ")";
  if (pid) std::cout << "  PID(" << pid << ")";
  std::cout << "\n";
}

int CmdStatus(const std::vector<std::string> &names) {
  if (names.empty()) {
    for (const std::string &n : ListQmgrs()) ShowStatus(n);
    return kExitOk;
  }
  int rc = kExitOk;
  for (const std::string &n : names) {
    if (!ValidQmgrName(n) || !QmgrExists(n)) {
      std::cerr << "pelkqm: Queue manager " << n << " does not exist.\n";
      // The loop goes on, so the remaining names are still shown; the exit code stays 20 even when
      // later ones are found.
      rc = kExitUsage;
      continue;
    }
    ShowStatus(n);
  }
  return rc;
}

}  // namespace

bool IsServerVerb(const std::string &verb) { return verb == "start" || verb == "stop" || verb == "status"; }

const char *ServerUsage() {
  return "       pelkqm start QMNAME [--foreground] [--port PORT]\n"
         "       pelkqm stop QMNAME [--immediate] [--timeout SECONDS]\n"
         "       pelkqm status [QMNAME...]\n";
}

int ServerCommand(const std::vector<std::string> &args) {
  const std::string &verb = args[0];
  std::vector<std::string> names;
  bool foreground = false, autostart = false, immediate = false;
  double timeout = 60;
  // -1 means no --port was given, which differs from 0, a value the option accepts.
  int port = -1;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (verb == "start" && a == "--foreground") foreground = true;
    else if (verb == "start" && a == "--autostart") autostart = true;  // used by the library
    else if (verb == "stop" && a == "--immediate") immediate = true;
    else if (verb == "start" && a == "--port" && i + 1 < args.size()) {
      char *end = nullptr;
      long v = std::strtol(args[++i].c_str(), &end, 10);
      // "80x" fails because end stops at the x, and "" by the empty test. A number too large for
      // long is clamped to its maximum and so fails the range test.
      if (!end || *end || args[i].empty() || v < 0 || v > 65535) {
        std::cerr << "pelkqm: --port needs a port number from 0 to 65535.\n";
        return kExitUsage;
      }
      port = static_cast<int>(v);
    }
    else if (verb == "stop" && a == "--timeout" && i + 1 < args.size()) {
      char *end = nullptr;
      timeout = std::strtod(args[++i].c_str(), &end);
      if (!end || *end || timeout < 0) {
        std::cerr << "pelkqm: --timeout needs a number of seconds.\n";
        return kExitUsage;
      }
    } else if (!a.empty() && a[0] == '-') {
      // An option of another verb ends here, and so does --port or --timeout as the last argument,
      // with no value after it.
      std::cerr << "pelkqm: Unknown option '" << a << "' of " << verb << ".\n";
      return kExitUsage;
    } else {
      names.push_back(a);
    }
  }
  if (verb == "status") return CmdStatus(names);
  if (names.size() != 1) {
    std::cerr << "Usage:\n" << ServerUsage();
    return kExitUsage;
  }
  if (verb == "start") return CmdStart(names[0], foreground, autostart, port);
  return CmdStop(names[0], immediate, timeout);
}

}  // namespace pelkqm::server
