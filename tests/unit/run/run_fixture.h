// A fixture for the run-control tests: fresh options, run state and scanner
// for every test, the error stream captured and the input stream fed from a
// string.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/streams.h"
#include "run/option_scanner.h"
#include "run/run_control.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunOptions();
    ResetRunState();
    ResetConsole();
    ResetScanner();
    Err_ = open_memstream(&ErrBuffer_, &ErrSize_);
    Streams().Error = Err_;
    SetInput("");
  }

  void TearDown() override {
    Streams().Error = stderr;
    Streams().Input = stdin;
    std::fclose(Err_);
    std::free(ErrBuffer_);
    if (In_ != nullptr) std::fclose(In_);
    ResetRunState();
    ResetConsole();
    ResetRunOptions();
    ResetScanner();
  }

  // A fresh start in the middle of a test.
  void Restart() {
    TearDown();
    In_ = nullptr;
    ErrBuffer_ = nullptr;
    ErrSize_ = 0;
    SetUp();
  }

  // What the code under test answers to prompts.
  void SetInput(const std::string &text) {
    if (In_ != nullptr) std::fclose(In_);
    Input_ = text;
    // fmemopen refuses a zero-length buffer; an empty input is a stream
    // already at its end.
    In_ = Input_.empty() ? std::fopen("/dev/null", "r")
                         : fmemopen(Input_.data(), Input_.size(), "r");
    Streams().Input = In_;
  }

  // Everything written to the error stream so far.
  std::string Err() {
    std::fflush(Err_);
    return std::string(ErrBuffer_, ErrSize_);
  }

 private:
  std::FILE *Err_ = nullptr;
  char *ErrBuffer_ = nullptr;
  std::size_t ErrSize_ = 0;
  std::FILE *In_ = nullptr;
  std::string Input_;
};
