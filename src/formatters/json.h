// The JSON formatter's chunking, open to the unit tests of its rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formatters {

// One output line of the JSON layout: its text and indentation.
struct JsonLine {
  std::u16string Text;
  long Indent;
  bool operator==(const JsonLine &) const = default;
};

// The chunks of `text` as FormatJson cuts and indents them.
std::vector<JsonLine> JsonChunks(std::u16string_view text);

}  // namespace formatters
