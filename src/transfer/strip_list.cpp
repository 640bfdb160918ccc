/*
 * Holds the fixed table of strippable headers and checks a user's list against it. CheckStripList
 * cuts the list at commas and compares each item with the table's names, which FormatName first
 * trims of their padding.
 */
#include "transfer/strip_list.h"

#include <cstdio>
#include <cstring>

#include "common/streams.h"
#include "common/wildcard.h"
#include "mq/mqi.h"

namespace {
constexpr StrippableFormat kStrippable[] = {
    {"MQDEAD  ", 172, StripKind::DeadLetter}, {"MQXMIT  ", 428, StripKind::Transmission},
    {"MQHRF2  ", 0, StripKind::Chained},      {"MQHRF   ", 0, StripKind::Chained},
    {"MQCICS  ", 0, StripKind::Chained},      {"MQIMS   ", 0, StripKind::Chained},
    {"MQHDIST ", 0, StripKind::Chained},      {"MQHWIH  ", 0, StripKind::Chained},
    {"MQHREF  ", 0, StripKind::Chained},
};
// Ties the two literal lengths to the MQI structures; moving either row from its index stops the
// build.
static_assert(kStrippable[0].FixedLength == sizeof(MQDLH) && kStrippable[1].FixedLength == sizeof(MQXQH));

// True when the item matches one of the strippable Formats.
bool MatchesStrippable(std::string_view item) {
  for (const StrippableFormat &row : kStrippable)
    if (WildcardMatch(FormatName(row.Format), item)) return true;
  return false;
}
}  // namespace

std::span<const StrippableFormat> StrippableFormats() { return kStrippable; }

std::string_view FormatName(const char *format) {
  // Eight characters need not end in a NUL, so the scan is bounded.
  std::string_view name(format, ::strnlen(format, 8));
  const std::size_t blank = name.find(' ');
  return blank == std::string_view::npos ? name : name.substr(0, blank);
}

bool CheckStripList(std::string_view list) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // Without the npos test, comma + 1 would wrap to 0 and yield the same list for ever. "A,,B"
    // gives "A", "" and "B".
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (item.empty() || MatchesStrippable(item)) continue;
    std::fprintf(Streams().Error, "Unknown message format '%.*s' specified in -dU parameter.\n", static_cast<int>(item.size()),
                 item.data());
    return false;
  }
  return true;
}
