// The POSIX platform layer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "run_program.h"

namespace {

TEST(Platform, MonotonicClockAndSleep) {
  EXPECT_EQ(platform::MonotonicFrequency(), 1000000000);
  std::int64_t start = platform::MonotonicTicks();
  platform::SleepMilliseconds(30);
  std::int64_t elapsed = platform::MonotonicTicks() - start;
  EXPECT_GE(elapsed, 30000000);
  EXPECT_LT(elapsed, 2000000000);
  start = platform::MonotonicTicks();
  platform::SleepMilliseconds(0);
  platform::SleepMilliseconds(-5);
  EXPECT_LT(platform::MonotonicTicks() - start, 10000000);
}

TEST(Platform, NamesOfTheUserTheMachineAndTheProgram) {
  EXPECT_FALSE(platform::UserName().empty());
  EXPECT_FALSE(platform::HostName().empty());
  std::string exe = platform::ExecutablePath();
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "unit_tests");
}

TEST(Platform, NotATerminalUnderTest) {
  int columns = -1, rows = -1;
  if (!platform::IsTerminal(1)) {
    EXPECT_FALSE(platform::ConsoleSize(columns, rows));
    EXPECT_EQ(columns, -1);
  }
  if (!platform::IsTerminal(0)) {
    platform::EchoOff echoOff;
    EXPECT_FALSE(echoOff.Active());
  }
}

TEST(Platform, StateDirectoryIsPrivateAndFilesDoNotFollowLinks) {
  pelktest::TempDir dir;
  const char *old = std::getenv("XDG_STATE_HOME");
  std::string saved = old != nullptr ? old : "";
  setenv("XDG_STATE_HOME", (dir.Path() + "/deep/er").c_str(), 1);
  std::string state = platform::UserStateDirectory();
  if (old != nullptr) setenv("XDG_STATE_HOME", saved.c_str(), 1); else unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(state, dir.Path() + "/deep/er/pelk");
  struct stat status {};
  ASSERT_EQ(stat(state.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  std::string file = state + "/f.txt";
  int fd = platform::OpenPrivateFileForWrite(file);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::WriteAllAndClose(fd, "abc", 3));
  EXPECT_EQ(pelktest::ReadFile(file), "abc");
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  std::string link = state + "/link.txt";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(platform::OpenPrivateFileForWrite(link), -1);
  EXPECT_EQ(pelktest::ReadFile(file), "abc");
}

TEST(Platform, RecursiveMutexAndThreadIds) {
  platform::RecursiveMutex mutex;
  mutex.Lock();
  mutex.Lock();
  std::atomic<bool> taken{false};
  std::uint64_t otherId = 0;
  std::thread other([&] {
    otherId = platform::CurrentThreadId();
    mutex.Lock();
    taken = true;
    mutex.Unlock();
  });
  mutex.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(taken);
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_NE(otherId, 0u);
  EXPECT_NE(otherId, platform::CurrentThreadId());
}

}  // namespace
