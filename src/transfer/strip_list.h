// The headers that -dU can strip from the front of a message, and the check
// of a -dU list against them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// How a header is taken off, and where the description of what follows it
// comes from.
enum class StripKind {
  DeadLetter,    // MQDLH: its Encoding, CodedCharSetId and Format
  Transmission,  // MQXQH: the whole version-1 descriptor it carries
  Chained,       // StrucLength, Encoding, CodedCharSetId, Format after StrucId and Version
};

// One strippable header: its Format, and the header's length when it is
// fixed (0: the header's StrucLength at byte 8 gives it).
struct StrippableFormat {
  const char *Format;        // the 8-character MQMD Format naming the header
  std::size_t FixedLength;   // 172 for MQDLH, 428 for MQXQH, else 0
  StripKind Kind;            // how it is stripped
};

// The strippable Formats in the order they are tried.
std::span<const StrippableFormat> StrippableFormats();

// The Format's name up to its first blank ("MQHRF2  " gives "MQHRF2").
std::string_view FormatName(const char *format);

// Checks every comma-separated item of a -dU list (empty items are ignored):
// each must match at least one strippable Format by WildcardMatch. The first
// item that matches none is reported on standard error and false returned.
bool CheckStripList(std::string_view list);
