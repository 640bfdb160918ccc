/*
 * Runs a child process with its three standard streams on pipes, so that a test can talk to it
 * while it runs. The constructor spawns it; from then on its output reaches two buffers through
 * Pump, which WaitFor and Wait call in short slices until their deadline. Wait reaps the child and
 * keeps its status, and the destructor kills a child that was not waited for.
 */
#include "live_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "run_program.h"

extern char **environ;

namespace pelktest {

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

LiveProgram::LiveProgram(const std::vector<std::string> &args,
                         const std::vector<std::pair<std::string, std::string>> &env) {
  if (args.empty()) return;
  std::string program = args[0].find('/') == std::string::npos ? BinPath(args[0]) : args[0];
  int in[2], out[2], err[2];
  // The child keeps just the copies made by dup2, which lack the close-on-exec flag. A leftover
  // write end of its own input would keep it from seeing the end of that input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> words = args;
  words[0] = program;
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The "=" is part of the comparison, so a key LC replaces "LC=..." but leaves "LC_ALL=..."
    // alone.
    for (const auto &kv : env) replaced = replaced || entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0;
    if (!replaced) variables.push_back(entry);
  }
  for (const auto &kv : env) variables.push_back(kv.first + "=" + kv.second);
  std::vector<char *> envp;
  for (std::string &v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // As long as the parent holds a write end of the output pipes, reads from them never reach end
  // of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A write to a child that has ended then fails with an error instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  In_ = in[1];
  OutFd_ = out[0];
  ErrFd_ = err[0];
  if (rc == 0) Pid_ = pid;
}

LiveProgram::~LiveProgram() {
  // Once Wait has reaped the child, its pid may belong to another process.
  if (Pid_ > 0 && Status_ < 0) {
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
  }
  for (int fd : {In_, OutFd_, ErrFd_})
    if (fd >= 0) close(fd);
}

void LiveProgram::Write(const std::string &bytes) {
  std::size_t done = 0;
  while (In_ >= 0 && done < bytes.size()) {
    ssize_t n = write(In_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void LiveProgram::CloseInput() {
  if (In_ >= 0) close(In_);
  In_ = -1;
}

bool LiveProgram::Pump(int ms) {
  pollfd fds[2];
  int n = 0;
  if (OutFd_ >= 0) fds[n++] = {OutFd_, POLLIN, 0};
  if (ErrFd_ >= 0) fds[n++] = {ErrFd_, POLLIN, 0};
  if (n == 0) return false;
  // A time-out returns true because the streams are still open.
  if (poll(fds, static_cast<nfds_t>(n), ms) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[65536];
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    bool isOut = fds[i].fd == OutFd_;
    if (got > 0) {
      (isOut ? Out_ : Err_).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fds[i].fd);
      (isOut ? OutFd_ : ErrFd_) = -1;
    }
  }
  return true;
}

bool LiveProgram::WaitFor(const std::string &text, bool fromError, double seconds) {
  double deadline = Now() + seconds;
  for (;;) {
    // Searches everything read so far, so text that arrived before the call counts too.
    if ((fromError ? Err_ : Out_).find(text) != std::string::npos) return true;
    if (Now() >= deadline || !Pump(50)) return (fromError ? Err_ : Out_).find(text) != std::string::npos;
  }
}

int LiveProgram::Wait(double seconds) {
  if (Pid_ <= 0) return -1;
  if (Status_ >= 0) return Status_;
  double deadline = Now() + seconds;
  while (Pump(50) && Now() < deadline) {
  }
  // A stream still open here means that the deadline has passed.
  if (OutFd_ >= 0 || ErrFd_ >= 0) kill(Pid_, SIGKILL);
  int status = 0;
  waitpid(Pid_, &status, 0);
  while (Pump(0)) {
  }
  // A child ended by SIGKILL gives 128 + 9 = 137.
  Status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return Status_;
}

}  // namespace pelktest
