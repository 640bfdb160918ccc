// A fresh run for the transfer tests: default options, connection records
// not connected, and a 2048-byte message buffer as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mq/connection.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "transfer/generator.h"
#include "transfer/get_loop.h"

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunOptions();
    ResetConnections();
    Loop() = LoopState{};
    Generator() = GeneratorCommand{};
    Batch() = BatchValues{};
    ResetRunState();
    RunState &s = State();
    ASSERT_TRUE(ResizeMessageBuffer(2048, false));
    s.MsgLength = 0;
  }

  // Puts `text` in the buffer as a line just read.
  void SetLine(const std::string &text) {
    RunState &s = State();
    std::memset(s.MsgBuffer, 0, s.MsgBufferSize);
    std::memcpy(s.MsgBuffer, text.data(), text.size());
    s.MsgLength = text.size();
  }

  // The message in the buffer.
  std::string Message() const {
    const RunState &s = State();
    return std::string(reinterpret_cast<const char *>(s.MsgBuffer), s.MsgLength);
  }

  // Parses `line` as a typed '#' line.
  CommandOutcome Parse(const std::string &line) {
    SetLine(line);
    return ParseCommand(false);
  }
};
