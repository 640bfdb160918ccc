// How an XML body tells its own character set.
#pragma once

#include <string_view>

namespace formatters {

// The CCSID to decode an XML body with, and the bytes of its byte order
// mark, which are not shown.
struct XmlEncoding {
  int Ccsid;
  int Skip;
};

// A byte order mark, or UTF-16 or EBCDIC bytes of "<" (EBCDIC: "<?xml"),
// decide the family of the body; the encoding of its XML declaration then
// decides the member (Shift_JIS, ISO-8859-n, an EBCDIC code page by its IBM
// name). Without either the message's CCSID stands.
XmlEncoding XmlBodyEncoding(const unsigned char *bytes, int count, int messageCcsid);

// Whether the bytes begin like XML in a character set that the message's
// CCSID would not show as "<": a byte order mark, UTF-16, or EBCDIC "<?xml".
bool XmlSignature(const unsigned char *bytes, int count);

// The CCSID of an encoding name of an XML declaration ("UTF-8",
// "Shift_JIS", "ISO-8859-5", "IBM037", "windows-1252"); 0 when unknown.
int CcsidOfEncodingName(std::string_view name);

}  // namespace formatters
