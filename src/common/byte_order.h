// The byte-order readers of every subsystem that reads MQ integers from
// message bytes: a 16-, 32- or 64-bit value stored little-endian (the
// integer part 2 of an MQ encoding) or big-endian (anything else). The
// caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace byte_order {

// The integer part of an MQ encoding and its two values.
inline constexpr int kIntegerMask = 0x0F;      // MQENC_INTEGER_MASK
inline constexpr int kIntegerNormal = 1;       // MQENC_INTEGER_NORMAL: big-endian
inline constexpr int kIntegerReversed = 2;     // MQENC_INTEGER_REVERSED: little-endian
// The float part: IEEE big-endian, IEEE little-endian, S/390 hexadecimal.
inline constexpr int kFloatMask = 0x0F00;      // MQENC_FLOAT_MASK
inline constexpr int kFloatIeeeNormal = 0x100;
inline constexpr int kFloatIeeeReversed = 0x200;
inline constexpr int kFloatS390 = 0x300;

// Integer part 2 of an MQ encoding (MQENC_INTEGER_REVERSED) is little-endian.
constexpr bool IsLittleEndian(int encoding) { return (encoding & kIntegerMask) == kIntegerReversed; }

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
