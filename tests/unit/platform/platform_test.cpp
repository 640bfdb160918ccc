// The POSIX platform layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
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
  // Ticks are nanoseconds at the frequency checked above, so 30 ms is 30000000. The floor is exact
  // because a sleep may overrun but must not end early; the two-second ceiling leaves room for a
  // busy machine.
  EXPECT_GE(elapsed, 30000000);
  EXPECT_LT(elapsed, 2000000000);
  start = platform::MonotonicTicks();
  // Zero and negative times must return at once: both calls together get under 10 ms.
  platform::SleepMilliseconds(0);
  platform::SleepMilliseconds(-5);
  EXPECT_LT(platform::MonotonicTicks() - start, 10000000);
}

TEST(Platform, NamesOfTheUserTheMachineAndTheProgram) {
  EXPECT_FALSE(platform::UserName().empty());
  EXPECT_FALSE(platform::HostName().empty());
  std::string exe = platform::ExecutablePath();
  // Takes the text after the last slash. Without a slash rfind gives npos, and npos + 1 wraps to
  // 0, so the whole string would be compared.
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "unit_tests");
}

TEST(Platform, NotATerminalUnderTest) {
  // The -1 shows below that a refused ConsoleSize leaves its output argument as it was.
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

// Standard input on a pseudo-terminal for the life of the object.
class InputOnPty {
 public:
  // An early return leaves Slave_ and SavedInput_ at -1, which Ready() reports and the destructor
  // skips. O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the
  // process.
  InputOnPty() {
    Master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master_ < 0 || grantpt(Master_) != 0 || unlockpt(Master_) != 0) return;
    Slave_ = open(ptsname(Master_), O_RDWR | O_NOCTTY);
    // The real input must be saved before dup2, which closes descriptor 0 to put the slave there.
    SavedInput_ = dup(0);
    if (Slave_ >= 0 && SavedInput_ >= 0) dup2(Slave_, 0);
  }
  ~InputOnPty() {
    if (SavedInput_ >= 0) {
      // Puts the real input back on descriptor 0 before the slave and master are closed, so later
      // tests do not read from a dead terminal.
      dup2(SavedInput_, 0);
      close(SavedInput_);
    }
    if (Slave_ >= 0) close(Slave_);
    if (Master_ >= 0) close(Master_);
  }
  bool Ready() const { return Slave_ >= 0 && SavedInput_ >= 0; }
  // Reads the mode through the slave, the same terminal as descriptor 0, so a change made through
  // either one shows here.
  tcflag_t LocalFlags() const {
    struct termios mode {};
    tcgetattr(Slave_, &mode);
    return mode.c_lflag;
  }

 private:
  int Master_ = -1, Slave_ = -1, SavedInput_ = -1;
};

TEST(Platform, EchoOffOnATerminalAndItsRestore) {
  InputOnPty pty;
  ASSERT_TRUE(pty.Ready());
  ASSERT_TRUE(platform::IsTerminal(0));
  // Echo has to be on at the start, or finding it off later would prove nothing.
  ASSERT_NE(pty.LocalFlags() & ECHO, 0u);
  {
    platform::EchoOff echoOff;
    EXPECT_TRUE(echoOff.Active());
    EXPECT_EQ(pty.LocalFlags() & (ECHO | ICANON), 0u);
    platform::EchoOff nested;  // the mode is saved once; the inner one changes nothing
    EXPECT_FALSE(nested.Active());
  }
  // Both objects are gone here, nested first, and the outer one has put both flags back.
  EXPECT_EQ(pty.LocalFlags() & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  EXPECT_TRUE(platform::DisableEcho());
  EXPECT_EQ(pty.LocalFlags() & ECHO, 0u);
  // DisableEcho has no scope to undo it, so the restore is explicit; the second call must do no
  // harm.
  platform::RestoreTerminal();
  platform::RestoreTerminal();
  EXPECT_NE(pty.LocalFlags() & ECHO, 0u);
}

TEST(Platform, StateDirectoryIsPrivateAndFilesDoNotFollowLinks) {
  pelktest::TempDir dir;
  const char *old = std::getenv("XDG_STATE_HOME");
  // Copied because setenv may invalidate the text getenv returned; after that, old is only
  // compared with null.
  std::string saved = old != nullptr ? old : "";
  setenv("XDG_STATE_HOME", (dir.Path() + "/deep/er").c_str(), 1);
  std::string state = platform::UserStateDirectory();
  // Restored before the first assertion, since a failing ASSERT returns from the test and would
  // leave the changed variable to later tests.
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
  // The target is a file this user can write, so -1 has to come from the link itself; the
  // unchanged text below shows the target was not truncated either.
  EXPECT_EQ(platform::OpenPrivateFileForWrite(link), -1);
  EXPECT_EQ(pelktest::ReadFile(file), "abc");
}

// Bytes written into a stream's buffer must reach the file as a write of
// the stream would: at once when line-buffered or unbuffered, in order with
// the stream's own writes, and whole when they do not fit the buffer.
TEST(Platform, WriteUnlockedKeepsTheBufferingOfTheStream) {
  pelktest::TempDir dir;
  std::string path = dir.Path() + "/out.txt";
  struct Case {
    int Mode;
    std::size_t OnDiskBeforeClose;
  };
  // The pieces add up to 11 + 6 + 6 + 2 = 25 bytes. They fit the 64-byte buffer, so full buffering
  // has put nothing on disk before the close.
  const Case cases[] = {{_IOFBF, 0}, {_IOLBF, 25}, {_IONBF, 25}};
  for (const Case &c : cases) {
    std::FILE *stream = std::fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(setvbuf(stream, nullptr, c.Mode, 64), 0);
    platform::WriteUnlocked(stream, "first line\n", 11);
    std::fputs("second", stream);
    platform::WriteUnlocked(stream, " line\n", 6);
    platform::WriteUnlocked(stream, "", 0);
    // The length decides, not the pointer: this x must not appear in the file.
    platform::WriteUnlocked(stream, "x", 0);
    platform::WriteUnlocked(stream, "t\n", 2);
    // Read through a second stream, before this one is flushed or closed.
    EXPECT_EQ(pelktest::ReadFile(path).size(), c.OnDiskBeforeClose) << c.Mode;
    std::fclose(stream);
    EXPECT_EQ(pelktest::ReadFile(path), "first line\nsecond line\nt\n") << c.Mode;
  }
  // More than the buffer holds goes through whole, in order.
  std::string big(200, 'b');
  std::FILE *stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(setvbuf(stream, nullptr, _IOFBF, 64), 0);
  // The a is still in the buffer when 200 bytes arrive for a 64-byte buffer, so it has to be
  // written out ahead of them.
  platform::WriteUnlocked(stream, "a", 1);
  platform::WriteUnlocked(stream, big.data(), big.size());
  platform::WriteUnlocked(stream, "c", 1);
  std::fclose(stream);
  EXPECT_EQ(pelktest::ReadFile(path), "a" + big + "c");
}

TEST(Platform, RecursiveMutexAndThreadIds) {
  platform::RecursiveMutex mutex;
  mutex.Lock();
  // With a plain mutex the second Lock by the same thread would hang here.
  mutex.Lock();
  std::atomic<bool> taken{false};
  std::uint64_t otherId = 0;
  std::thread other([&] {
    otherId = platform::CurrentThreadId();
    mutex.Lock();
    taken = true;
    mutex.Unlock();
  });
  // Gives up one of two holds, so the other thread must stay blocked until the second Unlock. A
  // thread slow to start cannot make the check below fail.
  mutex.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(taken);
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(taken);
  // otherId needs no atomic because it is read only after join.
  EXPECT_NE(otherId, 0u);
  EXPECT_NE(otherId, platform::CurrentThreadId());
}

}  // namespace
