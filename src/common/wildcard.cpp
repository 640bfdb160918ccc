#include "common/wildcard.h"

#include <cstddef>

// Greedy matching with one backtrack point: the latest "*" seen and the
// text position it has been tried at. A later mismatch lets that star take
// one more character. This gives the answer of trying every split of the
// text at every star, in time proportional to text times pattern length,
// so a hostile pattern cannot make it explode.
bool WildcardMatch(std::string_view text, std::string_view pattern) {
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t starPattern = std::string_view::npos;  // just after the last "*"
  std::size_t starText = 0;                         // text position it covers to
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
