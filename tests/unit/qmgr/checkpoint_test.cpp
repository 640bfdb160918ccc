// The log writer copies the WAL into the database itself: a stream of
// persistent commits must neither let the WAL grow without bound nor leave
// what it holds uncopied once the stream stops.
#include "qm_fixture.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using qmtest::QmgrTest;

off_t FileSize(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// From the WAL index (the -shm file, in the host's byte order): the frames
// the WAL holds (mxFrame of the index header) and how many of them are
// copied into the database (nBackfill of the checkpoint record).
struct WalIndex {
  uint32_t Frames = 0, Copied = 0;
};
WalIndex ReadWalIndex(const std::string &shm) {
  WalIndex w;
  unsigned char head[100];
  int fd = open(shm.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return w;
  if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
    std::memcpy(&w.Frames, head + 16, 4);
    std::memcpy(&w.Copied, head + 96, 4);
  }
  close(fd);
  return w;
}

class CheckpointTest : public QmgrTest {};

TEST_F(CheckpointTest, WalStaysBoundedAndIsCopiedOnceIdle) {
  Mqsc("DEFINE QLOCAL(CKQ) MAXDEPTH(100000) DEFPSIST(YES)");
  MQHOBJ q = Open("CKQ", MQOO_OUTPUT);
  // About 1,250 pages of WAL in 25 commits: unchecked, the WAL would hold
  // all of them; checkpointed every 1,000 pages, it never holds much more,
  // and some hundreds of pages are left over when the stream stops.
  const std::string body(4000, 'c');
  constexpr int kCommits = 25, kPerCommit = 50;
  const std::string dir = Dir_.Path() + "/QMT";
  off_t largestWal = 0;
  for (int c = 0; c < kCommits; ++c) {
    for (int i = 0; i < kPerCommit; ++i) ASSERT_EQ(Put(q, body, MQPMO_SYNCPOINT), MQRC_NONE);
    MQLONG cc, rc;
    MQCMIT(Hc, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    largestWal = std::max(largestWal, FileSize(dir + "/qm.db-wal"));
  }
  EXPECT_GT(largestWal, 0);
  EXPECT_LT(largestWal, 1100 * 4120) << "the WAL grew past its bound";

  // Idle, the writer copies the rest.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  WalIndex w = ReadWalIndex(dir + "/qm.db-shm");
  while (w.Copied < w.Frames && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w = ReadWalIndex(dir + "/qm.db-shm");
  }
  EXPECT_GT(w.Frames, 0u);
  EXPECT_EQ(w.Copied, w.Frames) << "the WAL was not copied into the database";
  EXPECT_EQ(InqInt("CKQ", MQIA_CURRENT_Q_DEPTH), kCommits * kPerCommit);
  Close(q);
}

}  // namespace
