// Shared helpers of the queue manager's end-to-end tests: a private
// PELK_QMGR_DIR, and pelkqm and qmgr_worker run as a user runs them.
#pragma once

#include <gtest/gtest.h>

#include "run_program.h"

#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace qme2e {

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
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  pelktest::TempDir Dir;
};

}  // namespace qme2e
