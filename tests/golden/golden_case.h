// Golden display cases: one file per message, holding the descriptor fields,
// the message bytes (or a data file of tests/data/display), and one section
// per display request with the expected output.
#pragma once

#include <string>
#include <vector>

namespace golden {

// One display request of a case and its expected output.
struct Section {
  std::string Header;    // the "=== ..." line without "=== "
  std::string Expected;  // expected display output
};

// A parsed case file.
struct Case {
  std::vector<std::string> Preamble;  // lines before the first section (comments, fields)
  std::vector<Section> Sections;
};

// Parses the case text.
Case ParseCase(const std::string &text);
// Renders a case back to text (for PELK_UPDATE_GOLDEN=1).
std::string RenderCase(const Case &c);

// Turns the annotated data notation into bytes; false with `error` set on a
// token it does not know. Tokens, separated by blanks, "#" starts a comment:
//   4D51          hex bytes (an even number of hex digits)
//   "text"        ASCII bytes, with \n \r \t \\ \" \0 escapes
//   c48"text"     ASCII text padded with blanks to 48 bytes
//   le:N be:N     32-bit integer, little- or big-endian
//   le2:N be2:N le8:N be8:N   16- and 64-bit integers
//   zeros:N blanks:N          N zero bytes, N blanks
//   ebcdic"TEXT"  the text in EBCDIC (letters, digits, blank and . , : < > / = ")
//   utf16le"text" the text as UTF-16 little-endian
//   @file         the bytes of another data file (in the same folder)
bool ParseData(const std::string &text, const std::string &folder, std::string &bytes, std::string &error);

}  // namespace golden
