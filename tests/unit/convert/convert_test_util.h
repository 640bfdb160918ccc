// Small helpers shared by the conversion tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace converttest {

// A UTF-16 string as UTF-16BE bytes, the form of CCSID 1200.
inline std::string Utf16Be(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

// Readable hex of bytes, for failure messages.
inline std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

} // namespace converttest
