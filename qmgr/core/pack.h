// A compact form of fixed records such as the MQMD: runs of NUL bytes and
// of blanks, which fill most descriptors, are stored as one byte each.
// Smaller rows mean fewer pages written per message.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace pelkqm {

// Packs the bytes: a token byte t < 0x80 is followed by t+1 literal bytes;
// 0x80..0xBF stands for t-0x7F NUL bytes, 0xC0..0xFF for t-0xBF blanks.
std::string PackRecord(std::span<const unsigned char> in);
// Unpacks into exactly out.size() bytes; false when the packed form is
// damaged (short, overlong or ending inside a literal run).
bool UnpackRecord(std::span<const unsigned char> packed, std::span<unsigned char> out);

}  // namespace pelkqm
