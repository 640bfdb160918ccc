#include "run/options_secrets.h"

#include <cstring>

#include "run/option_scanner.h"

namespace {
constexpr const char *kHidden = "********";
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

void HidePasswordsInPlace(int argc, char **argv) {
  const OptionScanner saved = Scanner();
  ResetScanner();
  for (int letter = NextOption(argc, argv); letter != -1; letter = NextOption(argc, argv)) {
    if (letter != 'U') continue;
    // The value points into one of the arguments: the letter's own or the next.
    char *value = const_cast<char *>(Scanner().OptValue);
    if (value != nullptr) std::memset(value, '*', std::strlen(value));
  }
  Scanner() = saved;
}
