// Shared helpers of the queue manager's end-to-end tests: a private
// PELK_QMGR_DIR, and pelkqm and qmgr_worker run as a user runs them.
#pragma once

#include <gtest/gtest.h>

#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace qme2e {

// Where a program started in the background writes its standard output:
// a descriptor, a file made afresh, or (neither given) nowhere.
struct Output {
  int Fd = -1;
  std::string Path;
};

class QmgrE2E : public ::testing::Test {
 protected:
  pelktest::ProgramResult Run(const std::vector<std::string> &args, const std::string &stdinText = "",
                              double timeout = 120) {
    pelktest::ProgramRun r;
    r.Args = args;
    r.Stdin = stdinText;
    r.Env = {{"PELK_QMGR_DIR", Dir.Path()}};
    r.Unset = {"PELK_DEFAULT_QMGR"};
    r.TimeoutSeconds = timeout;
    return pelktest::RunProgram(r);
  }
  pelktest::ProgramResult Qm(const std::vector<std::string> &args, const std::string &stdinText = "") {
    std::vector<std::string> a = {"pelkqm"};
    a.insert(a.end(), args.begin(), args.end());
    return Run(a, stdinText);
  }
  pelktest::ProgramResult Worker(const std::vector<std::string> &args, double timeout = 120) {
    std::vector<std::string> a = {"qmgr_worker"};
    a.insert(a.end(), args.begin(), args.end());
    return Run(a, "", timeout);
  }
  // Creates a queue manager and runs an MQSC script on it.
  void Setup(const std::string &qm, const std::string &script) {
    auto c = Qm({"create", qm});
    ASSERT_EQ(c.ExitStatus, 0) << c.Stderr;
    auto m = Qm({"mqsc", qm}, script);
    ASSERT_EQ(m.ExitStatus, 0) << m.Stderr;
  }
  // Starts a test program of the build in the background with this test's
  // PELK_QMGR_DIR and the extra variables; its pid.
  pid_t SpawnProgram(const std::string &program, const std::vector<std::string> &args, const Output &out = {},
                     const std::vector<std::string> &extraEnv = {}) {
    std::vector<std::string> env = {"PELK_QMGR_DIR=" + Dir.Path()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    for (char **e = environ; *e; ++e) {
      if (std::strncmp(*e, "PELK_QMGR_DIR=", 14) != 0) env.push_back(*e);
    }
    std::vector<char *> envp, argv;
    for (auto &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = pelktest::BinPath(program);
    std::vector<std::string> all = {prog};
    all.insert(all.end(), args.begin(), args.end());
    for (auto &s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out.Fd >= 0) posix_spawn_file_actions_adddup2(&fa, out.Fd, 1);
    else if (!out.Path.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Waits for a file a spawned program creates when it is ready; false after the time.
  static bool WaitFor(const std::string &path, double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    struct stat st{};
    while (stat(path.c_str(), &st) != 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // The exit status of a spawned program, killing it after the time.
  static int Reap(pid_t pid, double seconds = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pelktest::TempDir Dir;
};

}  // namespace qme2e
