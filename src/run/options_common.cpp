/*
 * Gives the option handlers number parsing, owned copies of texts and a uniform way to refuse. The
 * parsers report no errors: they stop at the first character that does not fit and clamp large
 * values, so a caller of ParseDecimal that must reject trailing text has to check the end
 * position. StoreText records its failure in the run state, while RefuseWithBanner leaves Reason
 * as it is.
 */
#include "run/options_common.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "common/streams.h"
#include "run/option_support.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

std::string_view OptionValue(const OptionCall &call) {
  // A string_view must not be built from a null pointer, so a missing value becomes an empty text.
  return call.Value == nullptr ? std::string_view{} : std::string_view{call.Value};
}

int ParseDecimal(std::string_view text, std::size_t *end) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Both signs stop at the same magnitude, so the value can always be negated.
  const std::int64_t limit = std::numeric_limits<int>::max();
  std::int64_t value = 0;
  // Marks where digits must begin, after blanks and sign, so that a lone "-" is later reported as
  // no number.
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Clamping at every step keeps the 64-bit value from overflowing however many digits follow,
    // and they are all still consumed: "2147483648" gives 2147483647.
    if (value > limit) value = limit;
    ++i;
  }
  // Without digits nothing was read, as the C library reports it.
  if (end != nullptr) *end = i == digits ? 0 : i;
  return static_cast<int>(negative ? -value : value);
}

MQLONG ParseHexLong(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else break;
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  // Values above 0x7FFFFFFF come out negative: "FFFFFFFF" gives -1.
  return static_cast<MQLONG>(static_cast<std::uint32_t>(value));
}

void TraceAllocation(long bytes) {
  if (Options().VerboseLevel >= 2) std::fprintf(Streams().Error, "Allocating %ld bytes\n", bytes);
}

void TraceFree(long bytes) {
  if (Options().VerboseLevel >= 2) std::fprintf(Streams().Error, "Freeing %ld bytes\n", bytes);
}

bool StoreText(std::string &out, std::string_view text) {
  // Counts the terminating null as well, so "abc" is traced as 4 bytes.
  const long bytes = static_cast<long>(text.size()) + 1;
  TraceAllocation(bytes);
  // The library signals exhaustion by exception; it is turned into the
  // program's own failure value here.
  try {
    out.assign(text);
  } catch (const std::bad_alloc &) {
    WriteBanner();
    std::fprintf(Streams().Error, "Failed to allocate %ld bytes\n", bytes);
    State().Reason = MQRC_STORAGE_NOT_AVAILABLE;
    return false;
  }
  return true;
}

OptionOutcome RefuseWithBanner(const char *format, ...) {
  WriteBanner();
  va_list args;
  va_start(args, format);
  std::vfprintf(Streams().Error, format, args);
  va_end(args);
  return OptionOutcome::EndRun;
}
