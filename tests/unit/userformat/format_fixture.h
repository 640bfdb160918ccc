// Shared helpers of the format-file tests: format files in a private
// directory, the shared line buffer, and the error stream captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/streams.h"
#include "run_program.h"
#include "userformat/tokenizer.h"

namespace uftest {

// A token as read, with the line it was read on.
struct ReadTokenAt {
  std::string Text;  // the token's bytes
  int Line;          // the source's line when it was read
  bool operator==(const ReadTokenAt &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const ReadTokenAt &token) {
  return out << "'" << token.Text << "'@" << token.Line;
}

// A test with a private directory for format files, a line buffer and the
// error stream redirected to a temporary file.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LineBuffer_ = AllocFormatLineBuffer();
    ASSERT_NE(LineBuffer_, nullptr);
    Errors_ = std::tmpfile();
    ASSERT_NE(Errors_, nullptr);
    Streams().Error = Errors_;
  }
  void TearDown() override {
    Streams().Error = stderr;
    if (Errors_ != nullptr) std::fclose(Errors_);
    FreeFormatLineBuffer(LineBuffer_);
  }

  // Writes a format file and returns its path.
  std::string Write(const std::string &name, const std::string &text) {
    std::string path = Dir_.File(name);
    pelktest::WriteFile(path, text);
    return path;
  }

  // Opens a written file as the top file (or below `parent`).
  void Open(FormatSource &source, const std::string &path, FormatSource *parent = nullptr) {
    ASSERT_EQ(OpenFormatSource(source, path, parent, LineBuffer_), FormatOpen::Opened) << path;
  }

  // Every token of the file in one mode, each with its line.
  std::vector<ReadTokenAt> AllTokens(const std::string &text, bool terminatorMode) {
    FormatSource source;
    Open(source, Write("tokens.fmt", text));
    std::vector<ReadTokenAt> tokens;
    while (!ReadToken(source, terminatorMode)) tokens.push_back({std::string(CurrentToken(source)), source.Line});
    CloseFormatSource(source);
    return tokens;
  }

  // What has been written to the error stream so far; the capture restarts.
  std::string Errors() {
    std::fflush(Errors_);
    std::rewind(Errors_);
    std::string text;
    char chunk[4096];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, Errors_)) > 0) text.append(chunk, count);
    std::fclose(Errors_);
    Errors_ = std::tmpfile();
    Streams().Error = Errors_;
    return text;
  }

  pelktest::TempDir Dir_;
  char *LineBuffer_ = nullptr;
  std::FILE *Errors_ = nullptr;
};

}  // namespace uftest
