// Data conversion of the queue manager: MQXCNVC for one string, and the
// conversion of a message on MQGET with MQGMO_CONVERT, which follows the
// chain of MQ headers by Format, swaps each header's integers into the
// requested encoding, converts its character fields to the requested CCSID
// and converts an MQSTR body. Character sets come from ICU.
//
// The rules of a get with conversion, applied by ConvertOnGet:
//   * nothing is converted when the data is empty, the buffer is empty, or
//     the message is already in the CCSID and encoding asked for;
//   * a message whose Format is MQFMT_NONE, or a format with no built-in
//     conversion, comes back unconverted with MQRC_FORMAT_ERROR; after
//     headers that were converted, the part that cannot be is left as it
//     is and the header in front of it still describes it;
//   * a message that cannot be converted (an unknown CCSID, an integer
//     encoding that is neither normal nor reversed, a malformed header,
//     bytes that are not characters of their CCSID) comes back whole and
//     unconverted, with the reason that says why;
//   * a message that fitted the buffer but grew past it in conversion comes
//     back unconverted with MQRC_CONVERTED_MSG_TOO_BIG; one already cut to
//     the buffer (MQGMO_ACCEPT_TRUNCATED_MSG) is converted as far as it
//     goes and cut again, at a character, to the buffer.
#pragma once

#include "mq/mqi.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelkqm {

// MQXCNVC: converts a string between two CCSIDs into the target buffer.
// Options MQDCC_DEFAULT_CONVERSION, MQDCC_FILL_TARGET_BUFFER (the target is
// filled: padded with blanks, or cut with MQRC_CONVERTED_STRING_TOO_BIG),
// MQDCC_INT_DEFAULT_CONVERSION and the encoding bits are accepted; without
// FILL a target too short holds the converted string cut at a character,
// with MQRC_CONVERTED_MSG_TOO_BIG. Every pointer may be null.
void ConvertString(MQLONG options, MQLONG sourceCcsid, MQLONG sourceLength, const MQCHAR *source, MQLONG targetCcsid,
                   MQLONG targetLength, MQCHAR *target, PMQLONG dataLength, PMQLONG cc, PMQLONG rc);

// What a get with conversion returns in place of the stored data.
struct GetConversion {
  bool Converted = false;           // Data holds the converted message (some parts may be left as stored)
  std::vector<unsigned char> Data;  // the bytes for the buffer, at most the buffer's length
  size_t DataLength = 0;            // the DataLength to report when Converted
  MQLONG Reason = MQRC_NONE;        // a warning to return, MQRC_NONE when all of it was converted
};

// The conversion of a message got with MQGMO_CONVERT. `stored` is the whole
// message as stored, described by md's Format, CodedCharSetId and Encoding;
// bufferLength is the caller's buffer (a message longer than it reaches
// here only with MQGMO_ACCEPT_TRUNCATED_MSG). When nothing is converted,
// Converted is false and Reason says why (MQRC_NONE: there was nothing to
// do); the caller then returns the stored data and the stored descriptor.
GetConversion ConvertOnGet(std::span<const unsigned char> stored, size_t bufferLength, const MQMD &md,
                           MQLONG targetCcsid, MQLONG targetEncoding);

}  // namespace pelkqm
