// Shared checks of names, queue names, format values and numbers.
#include "userformat/token_checks.h"

#include <charconv>
#include <string>

#include "userformat/diagnostics.h"

namespace {

// Longest number token, and longest format value.
constexpr std::size_t kLongestNumber = 40;
constexpr std::size_t kLongestFormatValue = 8;

// Characters allowed after the first letter of a queue name.
constexpr std::string_view kQueueNameMarks = "*%/._?";

// ASCII classes, independent of the process locale.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when every character after the first letter is allowed.
template <typename Allowed>
bool LetterThen(std::string_view token, Allowed allowed) {
  if (token.empty() || !IsLetter(token[0])) return false;
  for (char c : token.substr(1)) {
    if (!allowed(c)) return false;
  }
  return true;
}

// Reads the hexadecimal digits after the prefix. Reports and answers false
// for no digit or a value beyond 64 bits.
bool ParseHex(const FormatSource &source, std::string_view token, std::int64_t &value) {
  std::uint64_t result = 0;
  std::size_t i = 2;
  for (; i < token.size() && HexDigit(token[i]) >= 0; ++i) {
    if (result > (UINT64_MAX >> 4)) return ReportParseError(&source, kMsgNumberTooLarge, token);
    result = result << 4 | static_cast<std::uint64_t>(HexDigit(token[i]));
  }
  if (i == 2) return ReportParseError(&source, kMsgInvalidNumber, token);
  value = static_cast<std::int64_t>(result);
  return true;
}

}  // namespace

bool CheckName(const FormatSource &source, std::string_view kind, std::string_view token) {
  if (token.empty()) return ReportParseError(&source, kMsgNameMissing, kind);
  auto allowed = [](char c) { return IsLetter(c) || IsDigit(c) || c == '.' || c == '_'; };
  if (LetterThen(token, allowed)) return true;
  std::string message = "'%.*s' is not a valid ";
  message.append(kind).append(" name.");
  return ReportParseError(&source, message.c_str(), token);
}

bool CheckQueueName(const FormatSource &source, std::string_view token) {
  if (token.empty()) return ReportParseError(&source, kMsgQueueNameExpected);
  auto allowed = [](char c) {
    return IsLetter(c) || IsDigit(c) || kQueueNameMarks.find(c) != std::string_view::npos;
  };
  if (LetterThen(token, allowed)) return true;
  return ReportParseError(&source, kMsgInvalidQueueName, token);
}

bool CheckFormatValue(const FormatSource &source, std::string_view token) {
  if (token.empty()) return ReportParseError(&source, kMsgFormatValueExpected);
  if (token.size() > kLongestFormatValue) return ReportParseError(&source, kMsgFormatValueTooLong);
  return true;
}

bool ParseNumber(const FormatSource &source, std::string_view token, std::int64_t &value) {
  if (token.empty()) return ReportParseError(&source, kMsgNumberExpected);
  if (token.size() > kLongestNumber) return ReportParseError(&source, kMsgNumberTooLarge, token);
  if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
    return ParseHex(source, token, value);
  std::int64_t result = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), result);
  if (error != std::errc() || end != token.data() + token.size())
    return ReportParseError(&source, kMsgInvalidNumber, token);
  char printed[24];
  auto printedEnd = std::to_chars(printed, printed + sizeof printed, result).ptr;
  if (std::string_view(printed, static_cast<std::size_t>(printedEnd - printed)) != token)
    return ReportParseError(&source, kMsgInvalidNumber, token);
  value = result;
  return true;
}
