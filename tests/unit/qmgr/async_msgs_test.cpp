// The consumers' flows as bytes: what one end writes the other reads back,
// in either byte order, and a body cut short or naming more than it holds
// is refused rather than read past.
#include "wire/async_msgs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace pelkqm::wire;

std::span<const unsigned char> Bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

TEST(AsyncMsgs, AnAskCarriesItsSelectionAndOnlyTheMatchFieldsItNames) {
  MsgRequest q;
  q.Hobj = 7;
  q.RqstBytes = q.MaxMsgLen = 65536;
  q.Options = MQGMO_WAIT | MQGMO_CONVERT;
  q.WaitInterval = 300;
  q.Flags = kRequestSelection;
  q.GlobalIndex = 42;
  q.Ccsid = 1208;
  q.Encoding = 546;
  q.MatchOptions = MQMO_MATCH_CORREL_ID | MQMO_MATCH_MSG_TOKEN;
  std::memset(q.CorrelId, 'c', 24);
  std::memset(q.MsgToken, 't', 16);
  std::memset(q.MsgId, 'm', 24);  // not named by the match options: it does not travel
  std::string body = EncodeRequest(q);
  EXPECT_EQ(body.size(), 64u + 24 + 16);
  MsgRequest back;
  ASSERT_TRUE(DecodeRequest(Bytes(body), kLittleEndian, back));
  EXPECT_EQ(back.Hobj, 7);
  EXPECT_EQ(back.GlobalIndex, 42u);
  EXPECT_EQ(back.WaitInterval, 300);
  EXPECT_EQ(back.Ccsid, 1208);
  EXPECT_EQ(std::memcmp(back.CorrelId, q.CorrelId, 24), 0);
  EXPECT_EQ(std::memcmp(back.MsgToken, q.MsgToken, 16), 0);
  MQBYTE24 none{};
  EXPECT_EQ(std::memcmp(back.MsgId, none, 24), 0);
  // A cancel has no selection: the short form.
  MsgRequest cancel;
  cancel.Hobj = 7;
  EXPECT_EQ(EncodeRequest(cancel).size(), kRequestShortLength);
  // Cut short anywhere, it is refused.
  for (size_t n : {size_t{0}, size_t{39}, size_t{63}, body.size() - 1}) {
    EXPECT_FALSE(DecodeRequest(Bytes(body.substr(0, n)), kLittleEndian, back)) << n;
  }
}

TEST(AsyncMsgs, AnAnswersHeaderPadsTheQueueNameAndIsReadInTheSegmentsOrder) {
  AsyncHeader a;
  a.Hobj = 3;
  a.GlobalIndex = 9;
  a.Reason = MQRC_TRUNCATED_MSG_FAILED;
  a.TotalLength = 100000;
  a.ActualLength = 65536;
  a.Status = 0x2020;
  for (const char *name : {"Q", "Q1", "QUEUE", "A.LONGER.QUEUE.NAME"}) {
    a.ResolvedQName = name;
    std::string h = EncodeAsyncHeader(a);
    EXPECT_EQ(h.size() % 4, 0u) << name;
    EXPECT_EQ(h.size(), kAsyncLongHeader + a.ResolvedQName.size() + (4 - (3 + a.ResolvedQName.size()) % 4) % 4);
    AsyncHeader back;
    size_t n = 0;
    ASSERT_TRUE(DecodeAsyncHeader(Bytes(h + "MD..."), kLittleEndian, back, n));
    EXPECT_EQ(n, h.size());
    EXPECT_EQ(back.ResolvedQName, name);
    EXPECT_EQ(back.Reason, MQRC_TRUNCATED_MSG_FAILED);
    EXPECT_EQ(back.TotalLength, 100000u);
  }
  // A later segment's short header, from a peer writing big-endian integers.
  a.SegIndex = 1;
  std::string h = EncodeAsyncHeader(a);
  ASSERT_EQ(h.size(), kAsyncShortHeader);
  for (size_t at = 0; at < 20; at += 4) {
    std::swap(h[at], h[at + 3]);
    std::swap(h[at + 1], h[at + 2]);
  }
  std::swap(h[20], h[21]);
  AsyncHeader be;
  size_t n = 0;
  ASSERT_TRUE(DecodeAsyncHeader(Bytes(h), kBigEndian, be, n));
  EXPECT_EQ(n, kAsyncShortHeader);
  EXPECT_EQ(be.Hobj, 3);
  EXPECT_EQ(be.GlobalIndex, 9u);
  EXPECT_EQ(be.SegIndex, 1);
}

TEST(AsyncMsgs, AHeaderNamingMoreThanItHoldsIsRefused) {
  AsyncHeader a;
  a.ResolvedQName = "Q1";
  std::string h = EncodeAsyncHeader(a);
  AsyncHeader back;
  size_t n = 0;
  std::string tooLong = h;
  tooLong[54] = static_cast<char>(49);  // longer than a queue name can be
  EXPECT_FALSE(DecodeAsyncHeader(Bytes(tooLong + std::string(60, 'x')), kLittleEndian, back, n));
  std::string beyond = h.substr(0, 55);
  beyond[54] = static_cast<char>(20);  // a name the body does not hold
  EXPECT_FALSE(DecodeAsyncHeader(Bytes(beyond), kLittleEndian, back, n));
  EXPECT_FALSE(DecodeAsyncHeader(Bytes(h.substr(0, 30)), kLittleEndian, back, n));
}

}  // namespace
