// The compact record form of stored descriptors: round trips and damaged input.
#include <gtest/gtest.h>

#include "core/pack.h"
#include "mq/mqi.h"

#include <cstring>
#include <vector>

namespace {

// Packs byte records and unpacks them again, checking that they come back unchanged, that a
// message descriptor shrinks to under half its size, and that damaged input is refused. The caller
// sizes the output beforehand, and the packed form must fill exactly that many bytes.
std::vector<unsigned char> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

TEST(PackRecord, RoundTripsRecordsOfEveryShape) {
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.MsgId, "AMQ QM1         \x01\x02\x00\x00\x20\x20\x00\x41", 24);
  std::memset(md.ReplyToQ, ' ', 48);
  std::vector<std::vector<unsigned char>> cases = {
      {},
      Bytes(std::string(1, '\0')),
      Bytes(std::string(200, '\0')),
      Bytes(std::string(130, ' ') + "x" + std::string(70, '\0')),
      Bytes(std::string(300, 'A')),  // longer than one literal run
      Bytes(std::string("a \0b  \0\0c", 9)),
      std::vector<unsigned char>(reinterpret_cast<unsigned char *>(&md), reinterpret_cast<unsigned char *>(&md) + sizeof md),
  };
  for (const auto &in : cases) {
    std::string packed = pelkqm::PackRecord(in);
    // The filler is neither zero nor blank, so a byte that unpacking skips shows up as a
    // difference.
    std::vector<unsigned char> out(in.size(), 0x5A);
    ASSERT_TRUE(pelkqm::UnpackRecord({reinterpret_cast<const unsigned char *>(packed.data()), packed.size()}, out));
    EXPECT_EQ(out, in);
  }
  std::string packedMd = pelkqm::PackRecord({reinterpret_cast<unsigned char *>(&md), sizeof md});
  EXPECT_LT(packedMd.size(), sizeof md / 2);  // the point of packing
}

TEST(PackRecord, DamagedInputIsRefusedWithoutOverrun) {
  std::vector<unsigned char> out(8);
  struct Case {
    std::vector<unsigned char> Packed;
    const char *Why;
  } cases[] = {
      {{0x05, 'a', 'b'}, "literal run cut short"},
      {{0x8F}, "zero run longer than the record"},
      {{0x81}, "record left short"},
      {{0x83, 0x83, 0x80}, "one byte too many"},
  };
  for (const Case &c : cases) EXPECT_FALSE(pelkqm::UnpackRecord(c.Packed, out)) << c.Why;
  // 0x83 yields four zero bytes and 0xC3 four blanks, together the eight expected. By the same
  // count, 0x83 0x83 0x80 above gives 4 + 4 + 1 = 9, one too many.
  EXPECT_TRUE(pelkqm::UnpackRecord(std::vector<unsigned char>{0x83, 0xC3}, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(4, '\0') + "    ");
}

}  // namespace
