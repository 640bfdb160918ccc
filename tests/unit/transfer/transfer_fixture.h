// A fresh run for the transfer tests: default options, connection records
// not connected, and a 2048-byte message buffer as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mq/connection.h"
#include "run/run_options.h"
#include "transfer/run_state.h"
#include "transfer/generator.h"
#include "transfer/get_loop.h"
#include "transfer/loop_state.h"
#include "transfer/message.h"

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunOptions();
    ResetConnections();
    Loop() = LoopState{};
    Generator() = GeneratorCommand{};
    Batch() = BatchValues{};
    ResetRunState();
    ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
    RunMessage().Length = 0;
  }

  // Puts `text` in the buffer as a line just read.
  void SetLine(const std::string &text) {
    std::memset(RunMessage().Buffer.data(), 0, RunMessage().Buffer.size());
    std::memcpy(RunMessage().Buffer.data(), text.data(), text.size());
    RunMessage().Length = text.size();
  }

  // The message in the buffer.
  std::string MessageText() const {
    return std::string(reinterpret_cast<const char *>(RunMessage().Buffer.data()), RunMessage().Length);
  }

  // Parses `line` as a typed '#' line.
  CommandOutcome Parse(const std::string &line) {
    SetLine(line);
    return ParseCommand(RunMessage(), false);
  }
};
