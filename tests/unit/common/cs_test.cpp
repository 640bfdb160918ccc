// The process lock (recursive per thread, a foreign release traps), the
// memory routines and the trap file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/cs.h"
#include "run_program.h"

namespace {

// Points the per-user state directory at a private temporary directory.
class TrapFile : public ::testing::Test {
 protected:
  // The old value is copied before setenv, because the pointer getenv returned may not survive the
  // change. Saved_ is kept apart from Old_ so that TearDown can tell a variable that was unset
  // from one set to an empty text.
  void SetUp() override {
    const char *old = std::getenv("XDG_STATE_HOME");
    Saved_ = old != nullptr;
    if (Saved_) Old_ = old;
    setenv("XDG_STATE_HOME", Dir_.Path().c_str(), 1);
    // The child must see this fixture's directory: fork without exec.
    GTEST_FLAG_SET(death_test_style, "fast");
  }
  void TearDown() override {
    if (Saved_)
      setenv("XDG_STATE_HOME", Old_.c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
  }
  std::string TrapPath() const { return Dir_.Path() + "/pelk/cstrap.txt"; }

  // As a member it outlives TearDown, so the variable is restored before the directory is removed.
  pelktest::TempDir Dir_;
  bool Saved_ = false;
  std::string Old_;
};

TEST(ProcessLock, ThreeTakesAndThreeReleasesLeaveItFree) {
  CSLockIt();
  CSLockIt();
  CSLockIt();
  CSUnlockIt();
  CSUnlockIt();
  CSUnlockIt();
  // Free again: another thread takes it at once.
  std::atomic<bool> taken{false};
  // The lock is recursive per thread, so only a different thread can show that it is free; were a
  // level still held, join would never return.
  std::thread other([&] {
    CSLockIt();
    taken = true;
    CSUnlockIt();
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST(ProcessLock, ASecondThreadWaitsForEveryLevel) {
  CSLockIt();
  CSLockIt();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    CSLockIt();
    taken = true;
    CSUnlockIt();
  });
  // The pause gives the other thread time to reach the lock; without it, taken could be false
  // merely because the thread had not started.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken);
  CSUnlockIt();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken);  // one level is still held
  CSUnlockIt();
  other.join();
  EXPECT_TRUE(taken);
}

// The statement runs in a forked child, so the parent's own lock keeps its state and the parent
// can read the record the child left. Three takes less three releases give the value 0 expected in
// it.
TEST_F(TrapFile, AFourthReleaseStopsThroughTheTrap) {
  EXPECT_EXIT(
      {
        CSLockIt();
        CSLockIt();
        CSLockIt();
        CSUnlockIt();
        CSUnlockIt();
        CSUnlockIt();
        CSUnlockIt();
      },
      ::testing::KilledBySignal(SIGTRAP), "");
  std::string record = pelktest::ReadFile(TrapPath());
  EXPECT_EQ(record.rfind("cstrap line ", 0), 0u) << record;
  EXPECT_NE(record.find(" file cs.cpp ("), std::string::npos) << record;
  EXPECT_NE(record.find(") value 0\n"), std::string::npos) << record;
  struct stat status {};
  ASSERT_EQ(stat(TrapPath().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((Dir_.Path() + "/pelk").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// The main thread still holds its one level when the other thread releases, hence value 1 here
// against 0 after a surplus release.
TEST_F(TrapFile, AReleaseByAnotherThreadStopsThroughTheTrap) {
  EXPECT_EXIT(
      {
        CSLockIt();
        std::thread other([] { CSUnlockIt(); });
        other.join();
      },
      ::testing::KilledBySignal(SIGTRAP), "");
  EXPECT_NE(pelktest::ReadFile(TrapPath()).find(") value 1\n"), std::string::npos);
}

TEST_F(TrapFile, TheTrapDoesNotFollowALinkPlantedAtItsPath) {
  std::string victim = Dir_.File("victim.txt");
  pelktest::WriteFile(victim, "keep");
  // The directory has to exist before the link can be placed in it, as no trap has run yet to
  // create it.
  ASSERT_EQ(mkdir((Dir_.Path() + "/pelk").c_str(), 0700), 0);
  ASSERT_EQ(symlink(victim.c_str(), TrapPath().c_str()), 0);
  EXPECT_EXIT(CS_TRAP(7), ::testing::KilledBySignal(SIGTRAP), "");
  EXPECT_EQ(pelktest::ReadFile(victim), "keep");
}

TEST(Memory, ZeroBytesGiveDistinctUsableBlocks) {
  void *a = CSGetMem(0);
  void *b = CSGetMem(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  CSFreeMem(a);
  CSFreeMem(b);
}

TEST(Memory, BlocksAreAlignedAndWritable) {
  auto *block = static_cast<unsigned char *>(CSGetMem(1000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  std::memset(block, 0xAB, 1000);
  CSFreeMem(block);
  CSFreeMem(nullptr);
}

TEST(Memory, AllocationFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 0 to 96, so zero-byte requests are mixed in.
        void *block = CSGetMem(static_cast<std::uint32_t>(i % 97));
        ASSERT_NE(block, nullptr);
        CSFreeMem(block);
      }
    });
  for (std::thread &t : threads) t.join();
}

// The pointer is a multiple of 16 and has 64 readable zero bytes before it, so neither
// misalignment nor an unreadable address accounts for the trap.
TEST_F(TrapFile, FreeingAForeignPointerTraps) {
  EXPECT_EXIT(
      {
        alignas(16) static unsigned char notABlock[128] = {};
        CSFreeMem(notABlock + 64);
      },
      ::testing::KilledBySignal(SIGTRAP), "");
}

}  // namespace
