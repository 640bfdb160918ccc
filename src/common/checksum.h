// The checksum of the test messages ('#c' generator lines): written when such
// a message is put and shown again when it is displayed, so both ends can be
// compared.
#pragma once

#include <cstddef>
#include <cstdint>

// The sum of (position + 1) times each byte as a signed 8-bit value, in
// 32-bit two's-complement arithmetic.
std::int32_t MessageChecksum(const unsigned char *data, std::size_t length);
