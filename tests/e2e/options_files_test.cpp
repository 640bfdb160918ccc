// Load, hex and unload files through a queue of the embedded queue manager:
// what goes in with -F or -X comes back byte for byte with -F, framed by the
// -y header and footer texts with their escapes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Each test sends data in through Put and reads it back through Unload, and each pelk run is a
// process of its own, so only the queue manager directory carries messages from one run to the
// next. That directory belongs to the fixture, so a test never sees another's messages. Unload
// gets with -I, which removes what it reads, and tests that go round several times rely on the
// queue being empty again after it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info {};
    if (::stat(pelktest::BinPath("libpelkqm.so").c_str(), &info) != 0)
      GTEST_SKIP() << "the embedded queue manager is not built";
  }

  pelktest::ProgramResult Pelk(const std::vector<std::string> &args, const std::string &input = "") {
    return pelktest::RunPelk(args, input, {{"PELK_QMGR_DIR", qmgrs_.Path()}});
  }

  // Puts with the arguments and checks the run succeeded.
  void Put(const std::vector<std::string> &args) {
    // The queue option goes before the caller's arguments because pelk refuses -F or -X while it
    // does not yet know the direction.
    std::vector<std::string> all = {"-oDEV.QUEUE.1"};
    all.insert(all.end(), args.begin(), args.end());
    const pelktest::ProgramResult r = Pelk(all);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  }

  // Gets every message of the queue into an unload file and returns it.
  std::string Unload(const std::vector<std::string> &extra = {}) {
    // The counter gives each call its own file (out0.bin, out1.bin), so a run that wrote nothing
    // cannot pass on the bytes of an earlier one.
    const std::string path = dir_.File("out" + std::to_string(unloads_++) + ".bin");
    std::vector<std::string> all = {"-IDEV.QUEUE.1"};
    all.insert(all.end(), extra.begin(), extra.end());
    all.insert(all.end(), {"-F", path});
    const pelktest::ProgramResult r = Pelk(all);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    return pelktest::ReadFile(path);
  }

  pelktest::TempDir qmgrs_;
  pelktest::TempDir dir_;
  int unloads_ = 0;
};

TEST_F(FilesTest, LoadFileKeepsEveryByte) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  const std::string cases[] = {"", "line one\r\nline two\n\n", all, std::string(70000, 'q')};
  for (const std::string &bytes : cases) {
    const std::string in = dir_.File("in.bin");
    pelktest::WriteFile(in, bytes);
    Put({"-F", in});
    // The text after -yd: is split in half, "[" before the message and "]" after it. The empty
    // file must therefore give "[]", which shows that a message of no bytes was really put.
    EXPECT_EQ(Unload({"-yd:[]"}), "[" + bytes + "]") << bytes.size() << " bytes";
  }
}

TEST_F(FilesTest, HexFileGivesItsBytes) {
  const std::string hex = dir_.File("hex.txt");
  pelktest::WriteFile(hex, "48 65 6C\r\n6C 6F\n");
  Put({"-X", hex});
  EXPECT_EQ(Unload(), "Hello");
}

TEST_F(FilesTest, HeaderAndFooterEscapes) {
  Put({"-Mmsg1"});
  Put({"-Mmsg2"});
  // Decimal codes 65 and 66 give "AB" and \0 gives a NUL, so each message takes 2 + 4 + 1 = 7
  // bytes. The explicit length 14 is needed because the string would otherwise end at its first
  // NUL.
  EXPECT_EQ(Unload({"-yh:\\65\\66", "-yf:\\0"}), std::string("ABmsg1\0ABmsg2\0", 14));
  Put({"-Mx"});
  EXPECT_EQ(Unload({"-yf:\\s\\t\\"}), "x \t?");
}

TEST_F(FilesTest, UnloadedMessagesLoadBackAsOne) {
  Put({"-Mabc"});
  Put({"-Mdef"});
  const std::string joined = dir_.File("joined.bin");
  pelktest::WriteFile(joined, Unload());
  Put({"-F", joined});
  EXPECT_EQ(Unload(), "abcdef");
}

TEST_F(FilesTest, FixedMessageOfAllBytes) {
  Put({"-M[]"});
  // The message holds the values 1 to 255 in order and no NUL: expected[0] is 1 and expected[254]
  // is 255.
  std::string expected(255, '\0');
  for (int i = 0; i < 255; ++i) expected[i] = static_cast<char>(i + 1);
  EXPECT_EQ(Unload(), expected);
}

TEST_F(FilesTest, DistributionListsReachEveryQueue) {
  const std::vector<std::string> forms[] = {{}, {"-ao"}, {"-R"}, {"-ai"}, {"-ao", "-R"}};
  for (const auto &form : forms) {
    std::vector<std::string> args = form;
    args.insert(args.end(), {"-oDEV.QUEUE.1", "-oDEV.QUEUE.2", "-Mdl"});
    const pelktest::ProgramResult put = Pelk(args);
    ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
    std::string shown;
    for (const std::string &a : form) shown += a + " ";
    EXPECT_EQ(Unload(), "dl") << shown;
    const std::string path = dir_.File("second.bin");
    // Unload reads only DEV.QUEUE.1, so the second queue is read here. Both are empty again before
    // the next form.
    const pelktest::ProgramResult get = Pelk({"-IDEV.QUEUE.2", "-F", path});
    EXPECT_EQ(get.ExitStatus, 0) << get.Stderr;
    EXPECT_EQ(pelktest::ReadFile(path), "dl") << shown;
  }
}

TEST_F(FilesTest, ChosenSeparatorNamesTheQueueManager) {
  const pelktest::ProgramResult put = Pelk({"-$:", "-oQM1:DEV.QUEUE.1", "-Msep"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  EXPECT_EQ(Unload(), "sep");
}

}  // namespace
