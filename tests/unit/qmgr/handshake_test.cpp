// The client's side of initial data: it takes up what a server that
// answers with ERROR accepts, proposes that, and gives up after a few rounds.
#include "client/conn.h"
#include "wire/channel.h"
#include "wire/wire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace pelkqm::wire;

struct Seen {
  std::vector<InitialData> Ids;  // the client's proposals, in order
  std::vector<bool> Multiplexed; // whether each came in a TSHM
  bool UserId = false;           // USERID_DATA followed
};

// A server that refuses the first `errors` proposals, lowering what it takes.
void FakeServer(int fd, int errors, Seen &seen) {
  Channel ch(fd);
  for (int round = 0;; ++round) {
    SegHeader h;
    std::string body;
    if (ch.Recv(h, body, 65536) != IoResult::Ok || h.Type != kInitialData) return;
    Reader r({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
    InitialData theirs;
    if (!DecodeInitialData(r, theirs)) return;
    seen.Ids.push_back(theirs);
    seen.Multiplexed.push_back(h.Multiplexed);
    InitialData ours = theirs;
    ours.ECapFlags1 = theirs.CapFlags1 & 0x04;  // refuses SPLIT_MESSAGE
    ours.CapFlags1 = theirs.CapFlags1 & ~0x04;
    ours.MaxTransmissionSize = 8192;
    ours.HeartbeatInterval = 60;
    ours.FapLevel = 12;
    bool refuse = round < errors;
    ch.Multiplexed = round > 0;
    if (ch.Send(kInitialData, refuse ? kFlagError : 0, EncodeInitialData(ours)) != IoResult::Ok) return;
    if (!refuse) break;
  }
  ch.Multiplexed = true;
  SegHeader h;
  std::string body;
  seen.UserId = ch.Recv(h, body, 65536) == IoResult::Ok && h.Type == kUserIdData;
}

TEST(ClientHandshake, ProposesWhatTheServerAcceptsAfterAnError) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Seen seen;
  std::thread server([&] { FakeServer(sv[1], 1, seen); });
  Channel ch(sv[0]);
  EXPECT_EQ(pelkqm::client::Handshake(ch, "QM1", ""), MQRC_NONE);
  server.join();
  ASSERT_EQ(seen.Ids.size(), 2u);
  EXPECT_FALSE(seen.Multiplexed[0]);  // the first ID in a TSH, the second in the conversation's TSHM
  EXPECT_TRUE(seen.Multiplexed[1]);
  EXPECT_EQ(seen.Ids[0].CapFlags1 & 0x04, 0x04);
  EXPECT_EQ(seen.Ids[1].CapFlags1 & 0x04, 0);
  EXPECT_EQ(seen.Ids[1].MaxTransmissionSize, 8192u);
  EXPECT_EQ(seen.Ids[1].HeartbeatInterval, 60u);
  EXPECT_EQ(seen.Ids[1].FapLevel, 12);
  EXPECT_TRUE(seen.UserId);
  EXPECT_EQ(ch.MaxSegment, 8192u);
}

TEST(ClientHandshake, GivesUpOnAServerThatNeverAgrees) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Seen seen;
  std::thread server([&] { FakeServer(sv[1], 100, seen); });
  {
    Channel ch(sv[0]);
    EXPECT_EQ(pelkqm::client::Handshake(ch, "QM1", ""), MQRC_Q_MGR_NOT_AVAILABLE);
  }  // closing the socket ends the fake server
  server.join();
  EXPECT_EQ(seen.Ids.size(), 3u);
  EXPECT_FALSE(seen.UserId);
}

}  // namespace
