// Running option letters through their handlers as the driver does, for the
// option tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/option_handlers.h"
#include "run/run_control.h"
#include "run/run_options.h"
#include "transfer/run_state.h"
#include "transfer/message.h"

namespace optiontest {

// One option as the scanner would hand it over.
struct Opt {
  char Letter;                 // the option letter
  const char *Value;           // its value, nullptr for letters without one
  const char *Argument = nullptr;  // the argument it stood in, when it matters
};

// The handler of a letter (the options of this test's groups).
inline OptionHandler HandlerFor(char letter) {
  struct Row {
    char Letter;
    OptionHandler Handler;
  };
  static const Row rows[] = {
      {'i', OptionBrowseQueue}, {'I', OptionGetQueue},      {'k', OptionBrowseLock},   {'o', OptionOutput},
      {'O', OptionOutputBindOnOpen}, {'$', OptionQueueSeparator}, {'r', OptionReplyQueue}, {'f', OptionInputFile},
      {'F', OptionLoadUnloadFile}, {'X', OptionHexFile},    {'M', OptionFixedMessage}, {'1', OptionPut1},
      {'e', OptionEcho},        {'E', OptionEchoSetQmgr},   {'N', OptionKeepNewline},  {'R', OptionNoResponseRecords},
      {'*', OptionRepeat},      {'s', OptionShowMessages},  {'q', OptionQuiet},        {'t', OptionTimings},
      {'a', OptionMessageAttributes}, {'A', OptionApplIdentity}, {'C', OptionContext}, {'g', OptionIdentifiers},
      {'n', OptionReports},     {'y', OptionHeaderFooter},  {'c', OptionConvert},      {'Z', OptionTimeZone},
      {'w', OptionWait},        {'W', OptionSleep},         {'L', OptionLimit},        {'=', OptionMaxLength},
      {'p', OptionCommit},      {'h', OptionFilter},        {'H', OptionSelection},    {'#', OptionVersions},
      {'d', OptionDisplay},     {'l', OptionLibrary},       {'u', OptionUserId},       {'U', OptionPassword},
      {'x', OptionConnect},     {'S', OptionSubscribe},     {'T', OptionPublish},
  };
  for (const Row &row : rows)
    if (row.Letter == letter) return row.Handler;
  return nullptr;
}

// Applies the options in order and stops at the first refusal, as the
// driver does. Returns the outcome of the last handler called.
inline OptionOutcome Apply(const std::vector<Opt> &options) {
  OptionOutcome outcome = OptionOutcome::Accepted;
  for (const Opt &opt : options) {
    OptionHandler handler = HandlerFor(opt.Letter);
    EXPECT_NE(handler, nullptr) << "no handler for -" << opt.Letter;
    if (handler == nullptr) return OptionOutcome::EndRun;
    OptionCall call;
    call.Letter = opt.Letter;
    call.Value = opt.Value;
    call.Argument = opt.Argument;
    outcome = handler(call);
    if (outcome == OptionOutcome::EndRun) break;
  }
  return outcome;
}

// Fresh records before each case: default options and structures, a
// 2048-byte message buffer, no unload file.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunOptions();
    RunState &state = State();
    if (state.UnloadFile != nullptr) std::fclose(state.UnloadFile);
    ResetRunState();
    ResetConsole();
    ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
  }
  void TearDown() override {
    RunState &state = State();
    if (state.UnloadFile != nullptr) std::fclose(state.UnloadFile);
    state.UnloadFile = nullptr;
    ResetRunOptions();
    ResetRunState();
    ResetConsole();
  }
};

// A fixed-width MQ field as a string of all its bytes.
template <std::size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, N);
}
template <std::size_t N>
std::string Field(const unsigned char (&field)[N]) {
  return std::string(reinterpret_cast<const char *>(field), N);
}

// A zero-padded name field up to its first zero byte.
template <std::size_t N>
std::string Name(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

}  // namespace optiontest
