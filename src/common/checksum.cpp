/*
 * Weights bytes by position, so the sum depends on their order too.
 */
#include "common/checksum.h"

std::int32_t MessageChecksum(const unsigned char *data, std::size_t length) {
  // Unsigned so that overflow wraps; bytes 01 FF give 1 - 2 = -1.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i)
    sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(data[i]))) *
           static_cast<std::uint32_t>(i + 1);
  return static_cast<std::int32_t>(sum);
}
