// Small helpers shared by the option groups: reading numbers the way the
// command line expects, copying texts into fixed MQI fields, and writing a
// refusal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mq/mqi.h"
#include "run/option_handlers.h"

// The option's value, or an empty text for letters that take none.
std::string_view OptionValue(const OptionCall &call);

// Reads a decimal number as the C library's atoi does (leading blanks, an
// optional sign, digits up to the first other character; no digits gives 0),
// but saturates at +-2147483647 instead of overflowing (so that every result
// can be negated).
// When `end` is given it receives the position after the last digit used,
// or 0 when there was no digit.
int ParseDecimal(std::string_view text, std::size_t *end = nullptr);

// Reads hexadecimal digits (either case) from the start of the text up to the
// first other character, saturating at 0xFFFFFFFF; the bits are returned as
// an MQLONG.
MQLONG ParseHexLong(std::string_view text);

// Copies an option text into storage of its own. At verbose level 2 the
// allocation is traced; when memory runs out "Failed to allocate %ld bytes\n"
// is written, Reason becomes MQRC_STORAGE_NOT_AVAILABLE and false is returned.
bool StoreText(std::string &out, std::string_view text);

// Writes the banner and then the formatted message on standard error, and
// answers EndRun.
OptionOutcome RefuseWithBanner(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes "Allocating %ld bytes\n" / "Freeing %ld bytes\n" at verbose level 2.
void TraceAllocation(long bytes);
void TraceFree(long bytes);
