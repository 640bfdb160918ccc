// The password prompt, typed on a pseudo-terminal as a user types it.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transfer_fixture.h"

namespace {

// Runs pelk with standard input, output and error on a new pseudo-terminal,
// types `typed` once the prompt shows, and returns what the terminal
// showed. `status` receives the exit status.
std::string RunOnTerminal(const std::vector<std::string> &args, const std::string &qmgrDir, const std::string &typed,
                          int &status) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pty";
  std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    setenv("PELK_QMGR_DIR", qmgrDir.c_str(), 1);
    std::vector<char *> argv;
    std::string program = pelktest::BinPath("pelk");
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string shown;
  bool typedIn = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[512];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {  // the child closed the terminal: it has ended
        int childStatus = 0;
        waitpid(pid, &childStatus, 0);
        status = WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : 128 + WTERMSIG(childStatus);
        close(master);
        return shown;
      }
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    if (!typedIn && shown.find(">") != std::string::npos) {
      usleep(200000);  // the prompt is written just before echo goes off
      ssize_t written = write(master, typed.data(), typed.size());
      (void)written;
      typedIn = true;
    }
    int childStatus = 0;
    if (waitpid(pid, &childStatus, WNOHANG) == pid) {
      // Collect what is left, then stop.
      pollfd q{master, POLLIN, 0};
      while (poll(&q, 1, 50) > 0) {
        char buffer[512];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(n));
      }
      status = WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : 128 + WTERMSIG(childStatus);
      close(master);
      return shown;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  status = -1;
  return shown;
}

TEST_F(TransferE2E, PasswordIsPromptedWithoutEchoOnATerminal) {
  int status = -1;
  std::string shown = RunOnTerminal({"-uapp", "-iDEV.QUEUE.1"}, Dir_.Path(), "sex\x7f" "cret\r", status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("Please enter password for User(app) >"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("sex"), std::string::npos) << shown;  // never echoed
  EXPECT_NE(shown.find(">***\b \b****"), std::string::npos) << shown;  // a star per character, backspace rubs out
  EXPECT_NE(shown.find("connected to 'QM1'."), std::string::npos) << shown;
}

TEST_F(TransferE2E, NoPasswordPromptWhenInputIsNotATerminal) {
  auto r = Pelk({"-uapp", "-iDEV.QUEUE.1"});
  EXPECT_NE(r.Stderr.find("Password prompt not supported for non-stdin file\n"), std::string::npos) << r.Stderr;
  EXPECT_EQ(r.Stderr.find("Connecting"), std::string::npos);
  EXPECT_NE(r.ExitStatus, 0);
  auto given = Pelk({"-uapp", "-Usecret", "-iDEV.QUEUE.1"});
  EXPECT_EQ(given.ExitStatus, 0) << given.Stderr;
  EXPECT_EQ(given.Stderr.find("password"), std::string::npos);
}

}  // namespace
