/*
 * Pins down two EBCDIC look-ups: which CCSIDs count as EBCDIC, and which ASCII byte the fixed
 * translation table gives for each EBCDIC byte. The table is checked first against listed bytes
 * and a count of its mapped entries, then against the general converter in a round trip. No state
 * passes between the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/convert_bytes.h"
#include "convert/ebcdic.h"

namespace {

TEST(IsEbcdicCcsid, EdgesOfTheList) {
  struct Case {
    int32_t Ccsid;
    bool Ebcdic;
  };
  // Values sit in pairs on both sides of an edge, so a range one too wide or too narrow fails:
  // 1139 is out, 1140 and 1149 are in, 1150 is out.
  const Case cases[] = {
      {0, false},     {-1, false},    {-2, false},    {850, false},   {437, false},
      {1208, false},  {37, true},     {36, false},    {38, false},    {832, false},
      {833, true},    {836, true},    {838, true},    {839, false},   {4368, false},
      {4369, true},   {4374, true},   {4375, false},  {4376, true},   {1139, false},
      {1140, true},   {1149, true},   {1150, false},  {61696, true},  {61697, false},
      {61710, false}, {61711, true},  {61712, true},  {61713, false}, {1047, true},
      {500, true},    {1200, false},  {13488, false}, {2147483647, false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsEbcdicCcsid(c.Ccsid), c.Ebcdic) << "CCSID " << c.Ccsid;
}

TEST(EbcdicToAscii, FixedRowsAndDotElsewhere) {
  struct Case {
    uint8_t Ebcdic;
    uint8_t Ascii;
  };
  const Case cases[] = {
      {0x40, ' '},  {0x4A, '$'},  {0x4C, '<'},  {0x4D, '('},  {0x4E, '+'},  {0x4F, '|'},
      {0x50, '&'},  {0x5A, '!'},  {0x5B, 0x9C}, {0x5C, '*'},  {0x5D, ')'},  {0x5E, ';'},
      {0x60, '-'},  {0x61, '/'},  {0x6A, 0xDD}, {0x6B, ','},  {0x6C, '%'},  {0x6D, '_'},
      {0x6E, '>'},  {0x6F, '?'},  {0x7A, ':'},  {0x7B, '#'},  {0x7C, '@'},  {0x7D, '\''},
      {0x7E, '='},  {0x7F, '"'},  {0x81, 'a'},  {0x89, 'i'},  {0x8B, '{'},  {0x8D, '('},
      {0x8E, '+'},  {0x91, 'j'},  {0x99, 'r'},  {0x9B, '}'},  {0x9D, ')'},  {0xA1, '~'},
      {0xA2, 's'},  {0xA9, 'z'},  {0xBA, '['},  {0xBB, ']'},  {0xBF, '-'},  {0xC0, '{'},
      {0xC1, 'A'},  {0xC9, 'I'},  {0xD0, '}'},  {0xD1, 'J'},  {0xD9, 'R'},  {0xE2, 'S'},
      {0xE9, 'Z'},  {0xF0, '0'},  {0xF9, '9'},
      // Bytes outside the rows, including the gaps next to them.
      {0x00, '.'},  {0x15, '.'},  {0x25, '.'},  {0x41, '.'},  {0x4B, '.'},  {0x5F, '.'},
      {0x80, '.'},  {0x8A, '.'},  {0x8C, '.'},  {0x90, '.'},  {0xA0, '.'},  {0xE0, '.'},
      {0xE1, '.'},  {0xFA, '.'},  {0xFF, '.'},
  };
  // The cast to int makes the byte print as a hex number instead of a character.
  for (const Case &c : cases)
    EXPECT_EQ(EbcdicToAscii[c.Ebcdic], c.Ascii) << "byte 0x" << std::hex << int(c.Ebcdic);
  int mapped = 0;
  for (int b = 0; b < 256; ++b) mapped += EbcdicToAscii[b] != '.';
  // 52 letters, 10 digits and the 37 other mapped bytes listed above make 99. An extra mapping
  // therefore fails even at a byte the list leaves out.
  EXPECT_EQ(mapped, 99); // the bytes the rows cover, and no others
}

// The fixed table must agree with the real code page 37 for the letters,
// digits and blank that names are made of.
TEST(EbcdicToAscii, AgreesWithCcsid37ForNameCharacters) {
  const std::string ascii = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ._";
  std::string ebcdic = ascii;
  int32_t length = static_cast<int32_t>(ebcdic.size());
  // With a null output the conversion happens in place, so ebcdic holds code page 37 bytes
  // afterwards. ASSERT stops here on failure, as the translation below would otherwise read
  // unconverted text.
  ASSERT_EQ(ConvertBytes(ebcdic.data(), length, nullptr, &length, 850, 37, nullptr), 0);
  std::string back(ebcdic.size(), '\0');
  TranslateEbcdicToAscii(reinterpret_cast<const uint8_t *>(ebcdic.data()),
                         reinterpret_cast<uint8_t *>(back.data()),
                         static_cast<int32_t>(ebcdic.size()));
  EXPECT_EQ(back, ascii);
}

} // namespace
