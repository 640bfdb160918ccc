#include "convert/ebcdic.h"

#include <algorithm>
#include <span>

namespace {

// The EBCDIC CCSIDs in ascending order; single CCSIDs are runs of one.
constexpr CcsidRange EbcdicCcsids[] = {
    {37, 37},       {256, 256},     {273, 273},     {277, 278},     {280, 280},
    {284, 286},     {290, 290},     {297, 297},     {300, 300},     {420, 421},
    {424, 425},     {500, 500},     {803, 803},     {833, 838},     {870, 871},
    {875, 875},     {880, 880},     {918, 918},     {924, 924},     {930, 931},
    {933, 933},     {935, 935},     {937, 937},     {939, 939},     {1025, 1027},
    {1047, 1047},   {1097, 1097},   {1112, 1112},   {1122, 1123},   {1130, 1130},
    {1132, 1132},   {1137, 1137},   {1140, 1149},   {1279, 1279},   {1364, 1364},
    {1388, 1388},   {1390, 1390},   {1399, 1399},   {4133, 4133},   {4325, 4325},
    {4369, 4374},   {4376, 4376},   {4378, 4378},   {4380, 4381},   {4386, 4386},
    {4393, 4393},   {4396, 4396},   {4516, 4516},   {4520, 4520},   {4596, 4596},
    {4899, 4899},   {4929, 4929},   {4931, 4934},   {4966, 4967},   {4971, 4971},
    {4976, 4976},   {5014, 5014},   {5026, 5026},   {5029, 5029},   {5031, 5031},
    {5033, 5033},   {5035, 5035},   {5123, 5123},   {5143, 5143},   {5484, 5484},
    {8229, 8229},   {8448, 8448},   {8478, 8478},   {8482, 8482},   {8489, 8489},
    {8492, 8492},   {8612, 8612},   {8692, 8692},   {9025, 9026},   {9028, 9028},
    {9030, 9030},   {9122, 9122},   {9125, 9125},   {9127, 9127},   {9131, 9131},
    {12325, 12325}, {12544, 12544}, {12588, 12588}, {12712, 12712}, {12788, 12788},
    {13218, 13219}, {13221, 13221}, {13223, 13223}, {16421, 16421}, {16684, 16684},
    {16884, 16884}, {17314, 17314}, {20517, 20517}, {20980, 20980}, {24613, 24613},
    {25076, 25076}, {29172, 29172}, {32805, 32805}, {33058, 33058}, {33268, 33268},
    {33698, 33699}, {37364, 37364}, {41460, 41460}, {45556, 45556}, {49652, 49652},
    {53748, 53748}, {61696, 61696}, {61711, 61712},
};

constexpr bool RangesAscending() {
  for (size_t i = 0; i < std::size(EbcdicCcsids); ++i) {
    if (EbcdicCcsids[i].First > EbcdicCcsids[i].Last) return false;
    if (i > 0 && EbcdicCcsids[i - 1].Last >= EbcdicCcsids[i].First) return false;
  }
  return true;
}
static_assert(RangesAscending(), "EBCDIC CCSID runs must ascend without overlap");

// A run of EBCDIC bytes that translate to consecutive ASCII bytes.
struct ByteRun {
  uint8_t First; // first EBCDIC byte of the run
  uint8_t Last;  // last EBCDIC byte of the run
  uint8_t Ascii; // ASCII byte of First; the others follow in order
};

// Every EBCDIC byte not covered here translates to ".".
constexpr ByteRun EbcdicRuns[] = {
    {0x40, 0x40, 0x20}, // blank
    {0x4A, 0x4A, 0x24}, // dollar sign
    {0x4C, 0x4C, 0x3C}, // less-than sign
    {0x4D, 0x4D, 0x28}, // left parenthesis
    {0x4E, 0x4E, 0x2B}, // plus sign
    {0x4F, 0x4F, 0x7C}, // vertical bar
    {0x50, 0x50, 0x26}, // ampersand
    {0x5A, 0x5A, 0x21}, // exclamation mark
    {0x5B, 0x5B, 0x9C}, // code 0x9C
    {0x5C, 0x5C, 0x2A}, // asterisk
    {0x5D, 0x5D, 0x29}, // right parenthesis
    {0x5E, 0x5E, 0x3B}, // semicolon
    {0x60, 0x60, 0x2D}, // hyphen
    {0x61, 0x61, 0x2F}, // slash
    {0x6A, 0x6A, 0xDD}, // code 0xDD
    {0x6B, 0x6B, 0x2C}, // comma
    {0x6C, 0x6C, 0x25}, // percent sign
    {0x6D, 0x6D, 0x5F}, // underscore
    {0x6E, 0x6E, 0x3E}, // greater-than sign
    {0x6F, 0x6F, 0x3F}, // question mark
    {0x7A, 0x7A, 0x3A}, // colon
    {0x7B, 0x7B, 0x23}, // number sign
    {0x7C, 0x7C, 0x40}, // commercial at
    {0x7D, 0x7D, 0x27}, // apostrophe
    {0x7E, 0x7E, 0x3D}, // equals sign
    {0x7F, 0x7F, 0x22}, // quotation mark
    {0x81, 0x89, 0x61}, // a to i
    {0x8B, 0x8B, 0x7B}, // left brace
    {0x8D, 0x8D, 0x28}, // left parenthesis
    {0x8E, 0x8E, 0x2B}, // plus sign
    {0x91, 0x99, 0x6A}, // j to r
    {0x9B, 0x9B, 0x7D}, // right brace
    {0x9D, 0x9D, 0x29}, // right parenthesis
    {0xA1, 0xA1, 0x7E}, // tilde
    {0xA2, 0xA9, 0x73}, // s to z
    {0xBA, 0xBA, 0x5B}, // left bracket
    {0xBB, 0xBB, 0x5D}, // right bracket
    {0xBF, 0xBF, 0x2D}, // hyphen
    {0xC0, 0xC0, 0x7B}, // left brace
    {0xC1, 0xC9, 0x41}, // A to I
    {0xD0, 0xD0, 0x7D}, // right brace
    {0xD1, 0xD9, 0x4A}, // J to R
    {0xE2, 0xE9, 0x53}, // S to Z
    {0xF0, 0xF9, 0x30}, // 0 to 9
};

constexpr std::array<uint8_t, 256> BuildEbcdicToAscii() {
  std::array<uint8_t, 256> table{};
  table.fill(0x2E);
  for (const ByteRun &run : EbcdicRuns)
    for (int b = run.First; b <= run.Last; ++b)
      table[b] = static_cast<uint8_t>(run.Ascii + (b - run.First));
  return table;
}

} // namespace

constexpr std::array<uint8_t, 256> EbcdicToAsciiValue = BuildEbcdicToAscii();
const std::array<uint8_t, 256> EbcdicToAscii = EbcdicToAsciiValue;

// Binary search over the ascending runs.
bool IsEbcdicCcsid(int32_t ccsid) {
  std::span<const CcsidRange> runs(EbcdicCcsids);
  auto it = std::lower_bound(runs.begin(), runs.end(), ccsid,
                             [](const CcsidRange &r, int32_t c) { return r.Last < c; });
  return it != runs.end() && it->First <= ccsid;
}

std::span<const CcsidRange> EbcdicCcsidRanges() { return EbcdicCcsids; }

void TranslateEbcdicToAscii(const uint8_t *in, uint8_t *out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[i] = EbcdicToAsciiValue[in[i]];
}
