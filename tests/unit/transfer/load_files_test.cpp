// Load, hex and unload files and the escape writer of header and footer
// texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/streams.h"
#include "run/run_control.h"
#include "run/run_options.h"
#include "transfer/run_state.h"
#include "run_program.h"
#include "transfer/delivery.h"
#include "transfer/load_files.h"
#include "transfer/message.h"

namespace {

// Lets a unique_ptr close the stream. A unique_ptr calls its deleter only for a pointer that is
// not null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Works on the one message buffer and the run options that the loading and unloading code share.
// Each test starts from an empty message in a small buffer, and its files go into a temporary
// directory of its own.
class LoadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunOptions();
    // The growth tests rely on this small start, since an earlier test may have left a much larger
    // buffer.
    ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
    RunMessage().Length = 0;
  }

  File Open(const std::string &bytes) {
    // The counter gives each call its own name (f0, f1, ...), so streams opened in one test do not
    // share a file.
    const std::string path = dir_.File("f" + std::to_string(files_++));
    pelktest::WriteFile(path, bytes);
    return File(std::fopen(path.c_str(), "rb"));
  }

  std::string MessageText() const {
    // Built from the length and not up to a terminator, so zero bytes within the message are
    // compared as well.
    return std::string(reinterpret_cast<const char *>(RunMessage().Buffer.data()), RunMessage().Length);
  }

  pelktest::TempDir dir_;
  int files_ = 0;
};

TEST_F(LoadFilesTest, WholeFileKeepsEveryByte) {
  const std::string cases[] = {"", "line one\r\nline two\n\n", std::string("\0\x01\xff\n", 4)};
  for (const std::string &bytes : cases) {
    // A stale length: the empty file has to set it to 0 and not leave it alone.
    RunMessage().Length = 99;
    File f = Open(bytes);
    ASSERT_EQ(LoadWholeFile(RunMessage(), "data.bin", f.get()), 0);
    EXPECT_EQ(MessageText(), bytes);
  }
}

TEST_F(LoadFilesTest, WholeFileLargerThanBufferGrowsIt) {
  std::string bytes(100000, 'x');
  // A different last byte shows that the load reached the end of the file.
  bytes[99999] = 'y';
  File f = Open(bytes);
  ASSERT_EQ(LoadWholeFile(RunMessage(), "big", f.get()), 0);
  EXPECT_GE(RunMessage().Buffer.size(), bytes.size());
  EXPECT_EQ(MessageText(), bytes);
}

TEST_F(LoadFilesTest, StreamOfUnknownSizeIsReadInGrowingChunks) {
  // A pipe has no size to ask for beforehand. Turning the zeros into 'z' makes a gap in the buffer
  // visible, and pclose is the close that fits popen.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> pipe(popen("head -c 300000 /dev/zero | tr '\\0' 'z'", "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  ASSERT_EQ(LoadWholeFile(RunMessage(), "pipe", pipe.get()), 0);
  EXPECT_EQ(MessageText(), std::string(300000, 'z'));
}

TEST_F(LoadFilesTest, StreamAbove100MegabytesIsRefused) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> pipe(popen("cat /dev/zero", "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  ::testing::internal::CaptureStderr();
  // The source never ends, so the loader has to stop by itself at its limit. Closing the pipe
  // afterwards ends the writer too.
  EXPECT_EQ(LoadWholeFile(RunMessage(), "endless", pipe.get()), MQRC_FILE_SYSTEM_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("File 'endless' appears too large.\n"), std::string::npos);
  EXPECT_EQ(RunMessage().Buffer.size(), kMaxUnsizedLoad);
}

TEST_F(LoadFilesTest, HexPairsBecomeBytes) {
  struct {
    const char *Text;
    const char *Bytes;
  } cases[] = {
      {"48 65 6C 6C 6F", "Hello"},
      {"48656C\r\n6C6F\n", "Hello"},
      {"x48,z65-", "He"},        // everything but upper-case digit pairs is skipped
      {"", ""},
  };
  for (const auto &c : cases) {
    // Blanks, line ends and other characters may stand between pairs: "x48,z65-" gives 0x48 and
    // 0x65, which is "He".
    File f = Open(c.Text);
    ASSERT_TRUE(LoadHexFile(RunMessage(), "hex.txt", f.get())) << c.Text;
    EXPECT_EQ(MessageText(), c.Bytes) << c.Text;
  }
}

TEST_F(LoadFilesTest, HexWithoutPairsFails) {
  // One bad digit fails the whole file: a lower-case 'c', a third digit without a partner, or a
  // pair split by a blank.
  for (const char *text : {"48 65 6c", "486", "4 8"}) {
    File f = Open(text);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadHexFile(RunMessage(), "hex.txt", f.get())) << text;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Hex File does not contain character pairs\n") << text;
  }
}

TEST_F(LoadFilesTest, HexOfADeviceOrAPipeIsRefused) {
  // Neither has an end to find: /dev/zero answers every seek with 0 and
  // would make an empty message, a pipe cannot seek at all.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> pipe(popen("echo 41", "r"), pclose);
  File zero(std::fopen("/dev/zero", "rb"));
  ASSERT_NE(zero, nullptr);
  for (auto [name, stream] : {std::pair{"pipe", pipe.get()}, std::pair{"/dev/zero", zero.get()}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadHexFile(RunMessage(), name, stream)) << name;
    // The check stops at "RC(" because the number behind it need not be the same for a pipe and a
    // device.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to find end of file '" + std::string(name) + "' RC("),
              std::string::npos);
  }
}

// What WriteEscaped makes of a text.
std::string Escaped(const std::string &text) {
  std::FILE *f = std::tmpfile();
  WriteEscaped(f, text.data(), text.size());
  std::string out;
  // Needed between writing and reading the same stream; it also moves back to the first byte.
  std::rewind(f);
  // The result stays an int until it has been compared with EOF, so a byte 0xFF is not taken for
  // the end.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) out.push_back(static_cast<char>(c));
  std::fclose(f);
  return out;
}

TEST(WriteEscapedTest, EveryEscape) {
  struct {
    std::string Text;
    std::string Bytes;
  } cases[] = {
      {"\\65\\66", "AB"},
      {"\\0", std::string(1, '\0')},
      {"\\n\\r\\t\\b\\f\\s\\\\", "\n\r\t\b\f \\"},
      {"end\\", "end?"},
      {"\\q\\", "??"},
      {"\\321", std::string(1, static_cast<char>(321 % 256))},
      {"\\99999999999999999999x", "\xff" "x"},  // 10^20 - 1 is 255 modulo 256, without overflow
      {"----\\n", "----\n"},
      {"plain", "plain"},
  };
  // Numbers are decimal and reduced modulo 256, so "\321" is 65, the letter 'A'. An unknown escape
  // becomes '?', and so does a backslash at the end.
  for (const auto &c : cases) EXPECT_EQ(Escaped(c.Text), c.Bytes) << c.Text;
}

TEST(WriteEscapedTest, AbsentTextWritesNothing) {
  std::FILE *f = std::tmpfile();
  // The length says 5, so it is the null pointer alone that has to prevent the write.
  WriteEscaped(f, nullptr, 5);
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
}

TEST_F(LoadFilesTest, UnloadFramesEachMessage) {
  const std::string path = dir_.File("out.bin");
  State().UnloadFile = std::fopen(path.c_str(), "wb");
  Options().HeaderText = "[";
  // The C++ literal holds a backslash and an 'n'. The line end in the result comes from the escape
  // writer.
  Options().FooterText = "]\\n";
  Options().HeaderGiven = Options().FooterGiven = true;
  for (const char *msg : {"msg1", "msg2"}) {
    std::memcpy(RunMessage().Buffer.data(), msg, 4);
    RunMessage().Length = 4;
    ASSERT_EQ(UnloadMessage(RunMessage()), Flow::Continue);
  }
  // Closing flushes the stream, which has to happen before the file is read back. The pointer is
  // then cleared so that nothing uses the closed stream.
  std::fclose(State().UnloadFile);
  State().UnloadFile = nullptr;
  EXPECT_EQ(pelktest::ReadFile(path), "[msg1]\n[msg2]\n");
}

TEST_F(LoadFilesTest, UnloadedMessagesLoadBackAsOne) {
  const std::string path = dir_.File("joined.bin");
  State().UnloadFile = std::fopen(path.c_str(), "wb");
  for (const char *msg : {"abc", "def"}) {
    std::memcpy(RunMessage().Buffer.data(), msg, 3);
    RunMessage().Length = 3;
    ASSERT_EQ(UnloadMessage(RunMessage()), Flow::Continue);
  }
  std::fclose(State().UnloadFile);
  State().UnloadFile = nullptr;
  File f(std::fopen(path.c_str(), "rb"));
  // Without header and footer texts nothing marks where one message ends, so the file loads as a
  // single message of six bytes.
  ASSERT_EQ(LoadWholeFile(RunMessage(), "joined.bin", f.get()), 0);
  EXPECT_EQ(MessageText(), "abcdef");
}

TEST_F(LoadFilesTest, UnloadWriteFailureNamesTheFile) {
  // This device opens normally but refuses each write with error 28, no space left, the number
  // expected in the text below.
  State().UnloadFile = std::fopen("/dev/full", "wb");
  ASSERT_NE(State().UnloadFile, nullptr);
  State().UnloadFileName = "/dev/full";
  RunMessage().Length = 10;
  ::testing::internal::CaptureStderr();
  // The write lands in the stream's buffer; the failure shows at the flush
  // of the next commit, or here when the message does not fit the buffer.
  std::setvbuf(State().UnloadFile, nullptr, _IONBF, 0);
  EXPECT_EQ(UnloadMessage(RunMessage()), Flow::Stop);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error writing to file '/dev/full' RC(28)\n");
  EXPECT_EQ(State().Reason, MQRC_FILE_SYSTEM_ERROR);
  std::fclose(State().UnloadFile);
  State().UnloadFile = nullptr;
}

TEST_F(LoadFilesTest, AFailedUnloadCutsTheFileBackToTheLastSettledMessage) {
  const std::string path = dir_.File("unload.bin");
  State().UnloadFile = std::fopen(path.c_str(), "wb");
  ASSERT_NE(State().UnloadFile, nullptr);
  State().UnloadFileName = path;
  // The size a failed write cuts back to; nothing has been kept yet.
  State().UnloadCommittedSize = 0;
  auto unload = [](const char *text) {
    std::memcpy(RunMessage().Buffer.data(), text, std::strlen(text));
    RunMessage().Length = std::strlen(text);
    return UnloadMessage(RunMessage());
  };
  State().PendingCount = 0;  // outside a unit of work: kept once flushed
  ASSERT_EQ(unload("first"), Flow::Continue);
  // Settling "first" moves that mark to 5 bytes, which is why it survives the failure below.
  ASSERT_TRUE(UnloadSettled());
  ::testing::internal::CaptureStderr();  // (flushes every stream)
  State().PendingCount = 1;  // in a unit of work: still buffered
  ASSERT_EQ(unload("second"), Flow::Continue);
  // Called directly, while "second" is still in the stream's buffer, to test the cut-back without
  // a real write error.
  UnloadWriteFailed(28);  // as when the flush before the commit fails
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error writing to file '" + path + "' RC(28)\n");
  std::fclose(State().UnloadFile);  // what was buffered is not written now
  State().UnloadFile = nullptr;
  State().PendingCount = 0;
  EXPECT_EQ(pelktest::ReadFile(path), "first");
}

}  // namespace
