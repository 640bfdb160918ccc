// Header stripping (-dU): the headers a list names are taken off the front
// of each message, and the removed header's description of what follows
// (Format, Encoding, CodedCharSetId, or for a transmission header the whole
// descriptor it carries) moves into the message descriptor, so that the
// message is shown and put as it was before it was dead-lettered or sent.
#pragma once

#include <cstddef>
#include <string_view>

#include "mq/mqi.h"

struct Message;

// Removes the header at the front of `data` when the descriptor's Format
// names a strippable one and the data holds all of it: the descriptor then
// describes what followed the header, `data` points just after it and
// `length` is that much shorter. The header's integers are byte-swapped when
// the descriptor's Encoding says they were written big-endian, its texts
// translated when its CodedCharSetId is an EBCDIC one. False, with nothing
// changed, for any other Format or a header that is cut short.
bool StripOneHeader(MQMD &md, const unsigned char *&data, std::size_t &length);

// For each item of the comma-separated -dU `list` in order (empty items
// ignored), strips headers while the descriptor's Format matches the item
// (WildcardMatch on the Format's name up to its first blank). An item is
// not tried again for a header that a later item exposes. Always true.
bool StripHeaders(std::string_view list, MQMD &md, const unsigned char *&data, std::size_t &length);

// Strips the message in hand by the run's -dU list; what follows the
// stripped headers moves to the front of the message buffer, and the
// message length shrinks by the bytes removed.
void StripMessageHeaders(Message &message);
