// End-to-end runs of pelk against a private embedded queue manager.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

class TransferE2E : public ::testing::Test {
 protected:
  // pelk with the private queue manager directory.
  pelktest::ProgramResult Pelk(const std::vector<std::string> &args, const std::string &input = "",
                               const std::vector<std::pair<std::string, std::string>> &env = {}) {
    pelktest::ProgramRun run;
    run.Args = {"pelk"};
    run.Args.insert(run.Args.end(), args.begin(), args.end());
    run.Stdin = input;
    run.Env = Env();
    run.Env.insert(run.Env.end(), env.begin(), env.end());
    run.Unset = {"PELK_DEFAULT_QMGR", "MQ_CONNECT_TYPE", "MQM_DLL_PATH", "MQIC_DLL_PATH", "MQ_INSTALLATION_PATH"};
    return pelktest::RunProgram(run);
  }
  // The admin command, e.g. {"mqsc", "QM2", "DEFINE QLOCAL(Q9)"}.
  pelktest::ProgramResult Admin(const std::vector<std::string> &args, const std::string &input = "") {
    pelktest::ProgramRun run;
    run.Args = {"pelkqm"};
    run.Args.insert(run.Args.end(), args.begin(), args.end());
    run.Stdin = input;
    run.Env = Env();
    return pelktest::RunProgram(run);
  }
  std::vector<std::pair<std::string, std::string>> Env() const { return {{"PELK_QMGR_DIR", Dir_.Path()}}; }

  // Puts each line to the queue as a message (no '#' commands).
  void PutLines(const std::string &queue, const std::string &lines) {
    auto r = Pelk({"-o" + queue, "-ax", "-vQ"}, lines);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  }
  // The messages of a queue as the plain display shows them, browsed.
  std::string Browse(const std::string &queue, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = {"-i" + queue, "-vQ"};
    args.insert(args.end(), more.begin(), more.end());
    auto r = Pelk(args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    return r.Stdout;
  }
  static int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string File(const std::string &name) const { return Dir_.File(name); }

  pelktest::TempDir Dir_;
};
