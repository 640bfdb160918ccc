// The -x prompts answered on a pseudo-terminal as a user types them: a
// secret typed at a prompt never shows on the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace {

// One step of a session: wait until the screen shows `WaitFor` (after what
// earlier steps waited for), then type `Typed`.
struct Step {
  std::string WaitFor;
  std::string Typed;
};

// Runs pelk with standard input, output and error on a new pseudo-terminal,
// plays the steps, and returns everything the terminal showed. `status`
// receives the exit status (-1 when the run did not end in time).
std::string RunOnTerminal(const std::vector<std::string> &args, const std::string &qmgrDir,
                          const std::vector<Step> &steps, int &status) {
  status = -1;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pty";
  const std::string slaveName = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    setenv("PELK_QMGR_DIR", qmgrDir.c_str(), 1);
    std::string program = pelktest::BinPath("pelk");
    std::vector<std::string> copy = args;
    std::vector<char *> argv{program.data()};
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string shown;
  std::size_t step = 0;
  std::size_t searchFrom = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[512];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
    }
    if (step < steps.size()) {
      const std::size_t at = shown.find(steps[step].WaitFor, searchFrom);
      if (at != std::string::npos) {
        usleep(200000);  // the prompt is written just before the terminal mode changes
        const ssize_t written = write(master, steps[step].Typed.data(), steps[step].Typed.size());
        (void)written;
        searchFrom = at + steps[step].WaitFor.size();
        ++step;
      }
    }
    int childStatus = 0;
    if (waitpid(pid, &childStatus, WNOHANG) == pid) {
      pollfd q{master, POLLIN, 0};
      while (poll(&q, 1, 50) > 0) {
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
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
  return shown;
}

TEST(OptionsOnTerminal, LdapPasswordIsNotEchoed) {
  pelktest::TempDir qmgrs;
  int status = -1;
  // Channel answers and TLS defaults typed ahead; the password only once its
  // prompt shows. No queue is named, so the run ends after the options.
  const std::vector<Step> steps = {
      {"Enter Channel Name", "CH1\r\r\r\rn\ry\r\r\r\rldap.example\rldapuser\r"},
      {"Enter LDAP Password", "s3cr\x7f" "et\r"},
      {"Enter Authinfo Conn Name", "\r"},
  };
  const std::string shown = RunOnTerminal({"-xc"}, qmgrs.Path(), steps, status);
  EXPECT_EQ(status, 254) << shown;
  EXPECT_NE(shown.find("ldapuser"), std::string::npos) << shown;  // an ordinary answer shows as typed
  EXPECT_EQ(shown.find("s3c"), std::string::npos) << shown;       // the secret never does
  EXPECT_EQ(shown.find("et\r\n"), std::string::npos) << shown;
  // The newline the terminal no longer shows is written after the secret.
  EXPECT_NE(shown.find("Enter LDAP Password\r\n\r\nEnter Authinfo Conn Name"), std::string::npos) << shown;
  EXPECT_NE(shown.find("No MQ source or target specified."), std::string::npos) << shown;
}

}  // namespace
