// The option scanner.
#include "run/option_scanner.h"

#include "run/option_table.h"

namespace {
OptionScanner gScanner;
}  // namespace

OptionScanner &Scanner() { return gScanner; }

void ResetScanner() { gScanner = OptionScanner{}; }

namespace {

// Position of the letter in the option string, or npos; stops at the first
// equal character, so ':' is "found" and then refused by the caller.
std::size_t FindInOptionString(char letter) { return kOptionString.find(letter); }

bool ClusterExhausted(const OptionScanner &s) {
  return s.OptCluster == nullptr || *s.OptCluster == '\0';
}

}  // namespace

int NextOption(int argc, const char *const *argv) {
  OptionScanner &s = gScanner;
  s.Argc = argc;
  s.Argv = argv;
  s.OptValue = nullptr;

  if (ClusterExhausted(s)) {
    if (s.OptIndex >= argc || argv[s.OptIndex] == nullptr) return -1;
    const char *argument = argv[s.OptIndex];
    if (argument[0] != '-' && argument[0] != '/') return -1;  // not consumed
    if (argument[1] == '\0') {
      // A lone '-' or '/' ends the options and is consumed, so only
      // arguments after it make the command line incomplete.
      ++s.OptIndex;
      s.OptCluster = nullptr;
      return -1;
    }
    s.OptCluster = argument + 1;
  }

  s.LetterArgument = s.OptIndex;
  s.OptLetter = *s.OptCluster++;
  std::size_t position = FindInOptionString(s.OptLetter);
  if (s.OptLetter == ':' || position == std::string_view::npos) {
    if (*s.OptCluster == '\0') ++s.OptIndex;
    return '?';
  }

  bool takesValue = position + 1 < kOptionString.size() && kOptionString[position + 1] == ':';
  if (!takesValue) {
    if (*s.OptCluster == '\0') ++s.OptIndex;
    return s.OptLetter;
  }

  if (*s.OptCluster != '\0') {
    // -oQ1 or -o:Q1
    s.OptValue = *s.OptCluster == ':' ? s.OptCluster + 1 : s.OptCluster;
  } else {
    ++s.OptIndex;
    if (s.OptIndex >= argc || argv[s.OptIndex] == nullptr) {
      s.OptCluster = nullptr;
      return '?';  // the value is missing
    }
    // -o Q1 or -o :Q1
    const char *next = argv[s.OptIndex];
    s.OptValue = next[0] == ':' ? next + 1 : next;
  }
  s.OptCluster = nullptr;
  ++s.OptIndex;
  return s.OptLetter;
}
