// MQSC escape messages in PCF: round trips in both byte orders, and
// damaged messages refused without reading past them.
#include <gtest/gtest.h>

#include "mqsc/escape.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The message with every 4-byte integer reversed, as a big-endian sender writes it.
Bytes Reversed(Bytes b, size_t integers) {
  for (size_t i = 0; i < integers * 4 && i + 4 <= b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
  return b;
}

TEST(EscapeMessage, RoundTripsInEitherByteOrder) {
  for (const char *text : {"", "DIS", "DISPLAY QLOCAL(*)", "DEFINE QLOCAL('A B') DESCR('x')"}) {
    pelkqm::EscapeMessage m;
    m.Type = MQCFT_RESPONSE;
    m.MsgSeqNumber = 2;
    m.Control = MQCFC_NOT_LAST;
    m.CompCode = MQCC_FAILED;
    m.Reason = MQRCCF_COMMAND_FAILED;
    m.Text = text;
    Bytes b = pelkqm::EncodeEscape(m);
    EXPECT_EQ(b.size() % 4, 0u);
    pelkqm::EscapeMessage got;
    std::string why;
    ASSERT_TRUE(pelkqm::DecodeEscape(b, MQENC_NATIVE, got, why)) << why;
    EXPECT_EQ(got.Text, text);
    EXPECT_EQ(got.Type, MQCFT_RESPONSE);
    EXPECT_EQ(got.MsgSeqNumber, 2);
    EXPECT_EQ(got.Control, MQCFC_NOT_LAST);
    EXPECT_EQ(got.CompCode, MQCC_FAILED);
    EXPECT_EQ(got.Reason, MQRCCF_COMMAND_FAILED);
    EXPECT_EQ(got.EscapeType, MQET_MQSC);
    // The same message from a big-endian sender: the integers of the
    // header, the MQCFIN and the MQCFST's fixed part turned round.
    ASSERT_TRUE(pelkqm::DecodeEscape(Reversed(b, 9 + 4 + 5), 0x111, got, why)) << why;
    EXPECT_EQ(got.Text, text);
    EXPECT_EQ(got.Reason, MQRCCF_COMMAND_FAILED);
  }
}

TEST(EscapeMessage, DamagedMessagesAreRefusedWithoutOverrun) {
  pelkqm::EscapeMessage m;
  m.Text = "DISPLAY QMGR";
  const Bytes good = pelkqm::EncodeEscape(m);
  auto with = [&](size_t at, MQLONG v) {
    Bytes b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char *Name;
    Bytes Data;
    const char *Why;
  };
  const Case cases[] = {
      {"empty", {}, "the message is shorter than an MQCFH"},
      {"header cut", Bytes(good.begin(), good.begin() + 35), "the message is shorter than an MQCFH"},
      {"header length", with(4, 40), "its MQCFH length is not 36"},
      {"negative count", with(32, -1), "its parameter count is out of range"},
      {"huge count", with(32, 1000000), "its parameter count is out of range"},
      {"count past the end", with(32, 3), "parameter 3 runs past the end of the message"},
      {"parameter too long", with(40, 4096), "parameter 1 has a bad length"},
      {"parameter length not a multiple of 4", with(40, 17), "parameter 1 has a bad length"},
      {"parameter length too short", with(40, 8), "parameter 1 has a bad length"},
      {"string longer than its parameter", with(52 + 16, 100), "the escape text's length runs past its parameter"},
      {"negative string length", with(52 + 16, -5), "the escape text's length runs past its parameter"},
      {"text cut off", Bytes(good.begin(), good.end() - 4), "parameter 2 has a bad length"},
      {"no text", with(32, 1), "it has no escape text"},
  };
  for (const Case &c : cases) {
    pelkqm::EscapeMessage got;
    std::string why;
    // A copy exactly as long as the case, so ASan sees any read past it.
    std::vector<unsigned char> exact(c.Data);
    EXPECT_FALSE(pelkqm::DecodeEscape(exact, MQENC_NATIVE, got, why)) << c.Name;
    EXPECT_EQ(why, c.Why) << c.Name;
  }
}

TEST(EscapeMessage, AnotherCommandIsReadAsFarAsItsHeader) {
  pelkqm::EscapeMessage m;
  m.Command = 13;  // a PCF command of another kind, with no escape text
  Bytes b = pelkqm::EncodeEscape(m);
  MQLONG one = 1;
  std::memcpy(b.data() + 32, &one, 4);  // only its integer parameter
  pelkqm::EscapeMessage got;
  std::string why;
  ASSERT_TRUE(pelkqm::DecodeEscape(b, MQENC_NATIVE, got, why)) << why;
  EXPECT_EQ(got.Command, 13);
  EXPECT_TRUE(got.Text.empty());
}

}  // namespace
