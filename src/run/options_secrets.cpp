#include "run/options_secrets.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "run/option_scanner.h"

namespace {
constexpr const char *kHidden = "********";

// The copies the options are read from once the originals are masked; never
// destroyed, since the argument vector points at them until the process ends.
std::vector<char *> &KeptArguments() {
  static auto *kept = new std::vector<char *>;
  return *kept;
}
}  // namespace

std::string ArgumentForDisplay(int argc, const char *const *argv, int index) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return {};
  const std::string argument = argv[index];
  // Walk the whole vector on a private run of the scanner: a -U value may
  // stand in the argument of the letter or be the next argument.
  const OptionScanner saved = Scanner();
  ResetScanner();
  std::string shown = argument;
  for (int letter = NextOption(argc, argv); letter != -1; letter = NextOption(argc, argv)) {
    const char *value = Scanner().OptValue;
    if (letter != 'U' || value == nullptr || *value == '\0') continue;
    const char *start = argv[index];
    if (value >= start && value < start + argument.size()) {
      shown = argument.substr(0, static_cast<std::size_t>(value - start)) + kHidden;
      break;
    }
  }
  Scanner() = saved;
  return shown;
}

void MovePasswordsOutOfArgv(int argc, char **argv) {
  const OptionScanner saved = Scanner();
  ResetScanner();
  for (int letter = NextOption(argc, argv); letter != -1; letter = NextOption(argc, argv)) {
    if (letter != 'U' || Scanner().OptValue == nullptr) continue;
    // The value lies in the letter's own argument or in the next one.
    const char *value = Scanner().OptValue;
    for (int i = Scanner().LetterArgument; i < argc && i <= Scanner().LetterArgument + 1; ++i) {
      const std::size_t length = std::strlen(argv[i]);
      if (value < argv[i] || value > argv[i] + length) continue;
      char *copy = strdup(argv[i]);
      if (copy == nullptr) break;  // no memory: the value stays, and the run fails soon anyway
      std::memset(argv[i] + (value - argv[i]), '*', std::strlen(value));
      KeptArguments().push_back(copy);  // lives for the whole process, reachable to the end
      argv[i] = copy;
      break;
    }
  }
  Scanner() = saved;
}
