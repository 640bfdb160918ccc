// The byte-order readers of every subsystem that reads MQ integers from
// message bytes: a 16-, 32- or 64-bit value stored little-endian (the
// integer part 2 of an MQ encoding) or big-endian (anything else). The
// caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace byte_order {

// Integer part 2 of an MQ encoding (MQENC_INTEGER_REVERSED) is little-endian.
constexpr bool IsLittleEndian(int encoding) { return (encoding & 0x0F) == 2; }

// A 16-bit value in either byte order.
constexpr std::uint16_t Read16(const unsigned char *b, bool little) {
  return static_cast<std::uint16_t>(little ? (b[0] | b[1] << 8) : (b[0] << 8 | b[1]));
}

// A 32-bit value in either byte order.
constexpr std::uint32_t Read32(const unsigned char *b, bool little) {
  return little ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24)
                : (static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
}

// A 64-bit value in either byte order.
constexpr std::uint64_t Read64(const unsigned char *b, bool little) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = little ? v | static_cast<std::uint64_t>(b[i]) << (8 * i) : v << 8 | b[i];
  return v;
}

}  // namespace byte_order
