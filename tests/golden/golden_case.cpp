// Parsing of golden case files and of the annotated data notation.
#include "golden_case.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace golden {

// Splits the text at lines that begin with "=== ". What comes before the first such line goes to
// the preamble, the rest to the section opened last. Each kept line gets its newline back, so a
// last line without one gains it.
Case ParseCase(const std::string &text) {
  Case c;
  std::istringstream in(text);
  std::string line;
  Section *current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      c.Sections.push_back({line.substr(4), ""});
      // push_back may move the sections in memory, so the pointer is taken anew after each one.
      current = &c.Sections.back();
    } else if (current != nullptr) {
      current->Expected += line + "\n";
    } else {
      c.Preamble.push_back(line);
    }
  }
  return c;
}

// Undoes ParseCase: it puts back the "=== " marker that was cut off and the newlines of the
// preamble, while Expected already carries its own.
std::string RenderCase(const Case &c) {
  std::string out;
  for (const std::string &line : c.Preamble) out += line + "\n";
  for (const Section &s : c.Sections) out += "=== " + s.Header + "\n" + s.Expected;
  return out;
}

namespace {

// Appends the low `size` bytes of the value; higher bits are dropped. With value 258 and size 2,
// the little-endian shifts 0 and 8 give 02 01, the big-endian shifts 8 and 0 give 01 02.
void PutInt(std::string &bytes, std::uint64_t value, int size, bool little) {
  for (int i = 0; i < size; ++i) {
    int shift = little ? 8 * i : 8 * (size - 1 - i);
    bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// The EBCDIC (CCSID 500) bytes of the characters test data uses.
bool ToEbcdic(char c, unsigned char &out) {
  static const std::string kPlain = " .<(+&!*);-/,%_>?:#@'=\"";
  static const unsigned char kCodes[] = {0x40, 0x4B, 0x4C, 0x4D, 0x4E, 0x50, 0x4F, 0x5C, 0x5D, 0x5E, 0x60, 0x61,
                                         0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
  // EBCDIC letters lie in three runs with gaps between them, so each run has its own base: 'k'
  // gives 0x91 + 1 = 0x92.
  if (c >= 'a' && c <= 'i') out = static_cast<unsigned char>(0x81 + (c - 'a'));
  else if (c >= 'j' && c <= 'r') out = static_cast<unsigned char>(0x91 + (c - 'j'));
  else if (c >= 's' && c <= 'z') out = static_cast<unsigned char>(0xA2 + (c - 's'));
  else if (c >= 'A' && c <= 'I') out = static_cast<unsigned char>(0xC1 + (c - 'A'));
  else if (c >= 'J' && c <= 'R') out = static_cast<unsigned char>(0xD1 + (c - 'J'));
  else if (c >= 'S' && c <= 'Z') out = static_cast<unsigned char>(0xE2 + (c - 'S'));
  else if (c >= '0' && c <= '9') out = static_cast<unsigned char>(0xF0 + (c - '0'));
  else if (c == '\n') out = 0x25;
  else {
    // The position in kPlain is the index into kCodes, so the two must keep the same length and
    // order.
    size_t at = kPlain.find(c);
    if (at == std::string::npos) return false;
    out = kCodes[at];
  }
  return true;
}

// Reads a quoted string starting at text[at] == '"'; returns the index after it.
size_t Quoted(const std::string &text, size_t at, std::string &out, bool &ok) {
  ok = false;
  size_t i = at + 1;
  while (i < text.size() && text[i] != '"') {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char e = text[++i];
      c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? '\0' : e;
    }
    out.push_back(c);
    ++i;
  }
  if (i >= text.size()) return i;
  ok = true;
  return i + 1;
}

}  // namespace

// Appends to `bytes` without clearing it, which the nested call for @file relies on. On failure
// the bytes of earlier tokens stay in it.
bool ParseData(const std::string &text, const std::string &folder, std::string &bytes, std::string &error) {
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    size_t quote = text.find('"', i);
    size_t space = i;
    while (space < text.size() && !std::isspace(static_cast<unsigned char>(text[space]))) ++space;
    bool ok = true;
    // The quote belongs to this token only if it comes before the next blank. In `4D51 "x"` the
    // blank is at 4 and the quote at 5, so 4D51 is read as hex first.
    if (quote != std::string::npos && quote < space) {
      std::string prefix = text.substr(i, quote - i);
      std::string value;
      i = Quoted(text, quote, value, ok);
      if (!ok) {
        error = "unterminated string";
        return false;
      }
      if (prefix.empty()) {
        bytes += value;
      } else if (prefix[0] == 'c' && prefix.size() > 1 && std::isdigit(static_cast<unsigned char>(prefix[1]))) {
        size_t width = std::stoul(prefix.substr(1));
        if (value.size() > width) {
          error = "text longer than its field: " + value;
          return false;
        }
        // Longer text was refused above, so this can only pad: c4"ab" becomes "ab" and two blanks.
        value.resize(width, ' ');
        bytes += value;
      } else if (prefix == "ebcdic") {
        for (char v : value) {
          unsigned char e;
          if (!ToEbcdic(v, e)) {
            error = std::string("no EBCDIC form for '") + v + "'";
            return false;
          }
          bytes.push_back(static_cast<char>(e));
        }
      } else if (prefix == "utf16le") {
        for (char v : value) {
          bytes.push_back(v);
          bytes.push_back('\0');
        }
      } else {
        error = "unknown string prefix: " + prefix;
        return false;
      }
      continue;
    }
    std::string token = text.substr(i, space - i);
    i = space;
    size_t colon = token.find(':');
    if (token[0] == '@') {
      std::ifstream in(folder + "/" + token.substr(1), std::ios::binary);
      if (!in) {
        error = "no data file " + token.substr(1);
        return false;
      }
      std::stringstream all;
      all << in.rdbuf();
      // The file holds the same notation, not raw bytes, and names inside it are looked up in the
      // same folder.
      if (!ParseData(all.str(), folder, bytes, error)) return false;
    } else if (colon != std::string::npos) {
      std::string name = token.substr(0, colon);
      // Base 0 takes the base from the number's own prefix: 0x10 is 16, 010 is 8.
      long long value = std::stoll(token.substr(colon + 1), nullptr, 0);
      struct IntForm { const char *Name; int Size; bool Little; };
      static constexpr IntForm kForms[] = {{"le", 4, true}, {"be", 4, false}, {"le2", 2, true}, {"be2", 2, false},
                                           {"le8", 8, true}, {"be8", 8, false}};
      bool known = false;
      for (const IntForm &f : kForms) {
        if (name == f.Name) {
          PutInt(bytes, static_cast<std::uint64_t>(value), f.Size, f.Little);
          known = true;
        }
      }
      if (name == "zeros" || name == "blanks") {
        bytes.append(static_cast<size_t>(value), name == "zeros" ? '\0' : ' ');
        known = true;
      }
      if (!known) {
        error = "unknown token " + token;
        return false;
      }
    } else {
      if (token.size() % 2 != 0) {
        error = "odd number of hex digits: " + token;
        return false;
      }
      for (size_t k = 0; k < token.size(); k += 2) {
        // Both digits are checked first because stoi stops at a bad second one and would return 4
        // for "4G".
        if (!std::isxdigit(static_cast<unsigned char>(token[k])) ||
            !std::isxdigit(static_cast<unsigned char>(token[k + 1]))) {
          error = "not hex: " + token;
          return false;
        }
        bytes.push_back(static_cast<char>(std::stoi(token.substr(k, 2), nullptr, 16)));
      }
    }
  }
  return true;
}

}  // namespace golden
