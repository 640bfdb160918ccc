// The character classes that the XML layout and check ask about for every
// character they read, answered for ASCII from one table.
#pragma once

#include <array>
#include <cstdint>

namespace formatters::xml_chars {

enum : std::uint8_t {
  kSpace = 1,      // tab, line feed, carriage return, blank
  kTrailing = 2,   // what the extent of a tag takes in after its ">": line feed, carriage return, blank
  kEndsName = 4,   // ends the name the layout reads: whitespace, "!", "/", ">", "?"
  kNameStart = 8,  // starts an XML name: letters, "_", ":"
  kNameChar = 16,  // continues an XML name: also digits, "-", "."
};

constexpr std::array<std::uint8_t, 128> MakeTable() {
  std::array<std::uint8_t, 128> t{};
  for (char c : {'\t', '\n', '\r', ' '}) t[static_cast<unsigned char>(c)] |= kSpace | kEndsName;
  for (char c : {'\n', '\r', ' '}) t[static_cast<unsigned char>(c)] |= kTrailing;
  for (char c : {'!', '/', '>', '?'}) t[static_cast<unsigned char>(c)] |= kEndsName;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameStart | kNameChar;
  for (char c : {'_', ':'}) t[static_cast<unsigned char>(c)] |= kNameStart | kNameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kNameChar;
  for (char c : {'-', '.'}) t[static_cast<unsigned char>(c)] |= kNameChar;
  return t;
}
inline constexpr std::array<std::uint8_t, 128> kTable = MakeTable();

inline bool IsSpace(char16_t c) { return c < 0x80 && (kTable[c] & kSpace); }
inline bool IsTrailing(char16_t c) { return c < 0x80 && (kTable[c] & kTrailing); }
inline bool EndsName(char16_t c) { return c < 0x80 && (kTable[c] & kEndsName); }
// Beyond ASCII, names take every character from U+00C0 on but the two
// signs and the non-characters.
inline bool NameStart(char16_t c) {
  return c < 0x80 ? (kTable[c] & kNameStart) != 0 : (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xFFFE && c != 0xFFFF);
}
inline bool NameChar(char16_t c) { return c < 0x80 ? (kTable[c] & kNameChar) != 0 : NameStart(c) || c == 0xB7; }

}  // namespace formatters::xml_chars
