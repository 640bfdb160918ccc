/*
 * Runs a program to its end and collects its output and exit status, and gives tests the files,
 * directories and ports they need around that. RunProgram spawns the child and serves its three
 * pipes from one poll loop, then reaps it; RunPelk is a shorthand on top of it. A TempDir owns a
 * fresh directory, and its destructor first kills the servers whose lock files lie below it and
 * then deletes the tree.
 */
#include "run_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace pelktest {

std::string BinPath(const std::string &name) { return std::string(PELK_BIN_DIR) + "/" + name; }

namespace {

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Inherited entries named in Unset or Env are left out first, so a variable set in Env does not
// appear twice. A name in both lists ends up set, as Env is appended last.
std::vector<std::string> BuildEnvironment(const ProgramRun &run) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto &u : run.Unset) dropped = dropped || u == name;
    for (const auto &kv : run.Env) dropped = dropped || kv.first == name;
    if (!dropped) env.push_back(entry);
  }
  for (const auto &kv : run.Env) env.push_back(kv.first + "=" + kv.second);
  return env;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun &run) {
  ProgramResult result;
  if (run.Args.empty()) return result;
  std::string program = run.Args[0];
  if (program.find('/') == std::string::npos) program = BinPath(program);

  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child, which gets just the dup2 copies.
  // If it inherited the write end of its own input, it would never see that input end.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::vector<std::string> args = run.Args;
  args[0] = program;
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = BuildEnvironment(run);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // posix_spawn returns the error number itself. The child's ends are closed by now, so the
  // parent's three remain to be released before the throw.
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }

  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int inFd = inPipe[1];
  if (run.Stdin.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // A blocking write of a large input could stall while the child is itself stuck on a full
    // output pipe that nobody drains.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  double deadline = NowSeconds() + run.TimeoutSeconds;
  bool killed = false;
  // The loop ends when both outputs reach end of file, not when the child exits, so output still
  // in the pipes is not lost.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
    if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
    if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
    int left = static_cast<int>((deadline - NowSeconds()) * 1000);
    // Past the deadline the child is killed once, and the loop goes on with waits of up to a
    // second to collect what it had written.
    if (left <= 0) {
      if (!killed) kill(pid, SIGKILL);
      killed = true;
      left = 1000;
    }
    if (poll(fds, n, left) < 0 && errno != EINTR) break;
    char buf[65536];
    auto drain = [&](int idx, int fd, std::string &into, bool &open) {
      // A hang-up is read as well: data may still be in the pipe, and the read that returns 0 is
      // what marks the stream closed.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) into.append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) open = false;
    };
    drain(outIdx, outPipe[0], result.Stdout, outOpen);
    drain(errIdx, errPipe[0], result.Stderr, errOpen);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inFd, run.Stdin.data() + written, run.Stdin.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // On a lasting error, such as the child having closed its input, the rest counts as written,
      // so the pipe is closed below.
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = run.Stdin.size();
      if (written >= run.Stdin.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  // The child may close its outputs without having read its whole input.
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its own code, a signal 128 plus its number, so a run killed at the
  // deadline gives 137.
  if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.ExitStatus = 128 + WTERMSIG(status);
  return result;
}

ProgramResult RunPelk(const std::vector<std::string> &args, const std::string &stdinText,
                      const std::vector<std::pair<std::string, std::string>> &env) {
  ProgramRun run;
  run.Args.push_back(BinPath("pelk"));
  run.Args.insert(run.Args.end(), args.begin(), args.end());
  run.Stdin = stdinText;
  run.Env = env;
  return RunProgram(run);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelktest.XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Path_ = pattern;
}

void StopServersUnder(const std::string &dir) {
  // Every queue manager server started under the directory (by a test or by
  // the library on a test's first connection) is killed: a test never
  // leaves one running. The lock of server.lock names the server's pid.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Entries directly in `dir` have depth 0, so a lock is found as deep as dir/a/b/server.lock.
    if (it.depth() > 2) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().filename() != "server.lock") continue;
    int fd = open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // Up to 500 rounds of 10 ms, about 5 seconds, for the killed process to let go of its lock.
    for (int i = 0; i < 500; ++i) {
      struct flock l{};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      // F_GETLK takes no lock: it overwrites `l` with the holder of a conflicting one, or with
      // F_UNLCK if there is none. That is why `l` is set up anew in each round.
      if (fcntl(fd, F_GETLK, &l) != 0 || l.l_type == F_UNLCK) break;
      kill(l.l_pid, SIGKILL);
      usleep(10000);
    }
    close(fd);
  }
}

TempDir::~TempDir() {
  // Must come before the removal, since the lock files are what leads to the servers.
  StopServersUnder(Path_);
  std::error_code ec;
  std::filesystem::remove_all(Path_, ec);
}

// A file that cannot be opened yields an empty string, not an error.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned short FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  unsigned short port = 0;
  // The port in `a` is 0, which lets the system pick a free one; getsockname then reads it back.
  // The socket is closed before returning so that the caller can bind the port.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) close(fd);
  if (port == 0) throw std::runtime_error("no free loopback port");
  return port;
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pelktest
