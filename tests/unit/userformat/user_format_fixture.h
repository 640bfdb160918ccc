// Shared helpers of the user-format tests: definitions loaded from text,
// message bytes written as hex, and a user structure displayed through the
// walker.
#pragma once

#include <string>
#include <vector>

#include "../display/display_fixture.h"
#include "format_fixture.h"
#include "userformat/loader.h"
#include "userformat/selection.h"
#include "userformat/user_format.h"

namespace uftest {

// Bytes from hex digits; blanks between them are ignored.
inline std::string Hex(const std::string &digits) {
  std::string bytes;
  int high = -1;
  for (char c : digits) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  return bytes;
}

// A test whose definitions are forgotten afterwards.
class UserFormatTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    ResetUserFormats();
  }
  void TearDown() override {
    ResetUserFormats();
    SetForcedUserStructure(nullptr);
    FormatTest::TearDown();
  }

  // Loads definitions from text as the top file; true when read to its end.
  bool Load(const std::string &text, const std::string &name = "defs.fmt") {
    Path_ = Write(name, text);
    FormatRule **tail = &UserFormats().Rules;
    while (*tail != nullptr) tail = &(*tail)->Next;
    return LoadFormatFile(Path_, true, nullptr, tail, false, LineBuffer_, Path_);
  }

  // The lines of a user structure walked over the bytes.
  std::vector<std::string> Show(const std::string &structure, const std::string &bytes,
                                displaytest::WalkSettings settings = {}) {
    StructDef *def = FindUserStructure(structure);
    EXPECT_NE(def, nullptr) << structure;
    if (def == nullptr) return {};
    return displaytest::Walk(*def, bytes, settings);
  }

  // The value column of the first line whose label is `label`: what
  // follows "label :" with its padding, or "<none>".
  static std::string Value(const std::vector<std::string> &lines, const std::string &label) {
    for (const std::string &line : lines) {
      if (line.rfind(label, 0) != 0) continue;
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string before = line.substr(label.size(), colon - label.size());
      if (before.find_first_not_of(' ') != std::string::npos) continue;
      return line.substr(colon + 1);
    }
    return "<none>";
  }

  std::string Path_;
};

}  // namespace uftest
