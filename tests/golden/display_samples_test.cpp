// The sample messages as a user meets them: put with -F, -aj: and -c to a
// fresh queue manager, then browsed with -df3 by the built program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "run_program.h"

namespace {

struct Sample {
  const char *File;    // under tests/data/display/samples
  const char *Format;  // -aj:
  const char *Ccsid;   // -c, or empty
};

constexpr Sample kSamples[] = {
    {"rfh2.bin", "MQHRF2", "1208"},
    {"dlh.bin", "MQDEAD", ""},
    {"xqh.bin", "MQXMIT", ""},
    {"ebcdic.bin", "MQSTR", "500"},
};

TEST(DisplaySamples, BrowsedAtDetailLevelThree) {
  pelktest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> env = {{"PELK_QMGR_DIR", dir.Path()}, {"LC_ALL", "C.UTF-8"}};
  for (const Sample &s : kSamples) {
    std::vector<std::string> args = {"-oDEV.QUEUE.1", std::string("-F") + PELK_TEST_DATA_DIR "/display/samples/" + s.File,
                                     std::string("-aj:") + s.Format};
    if (s.Ccsid[0] != 0) args.push_back(std::string("-c") + s.Ccsid);
    pelktest::ProgramResult put = pelktest::RunPelk(args, "", env);
    ASSERT_EQ(put.ExitStatus, 0) << s.File << ": " << put.Stderr;
  }
  pelktest::ProgramResult shown = pelktest::RunPelk({"-iDEV.QUEUE.1", "-df3"}, "", env);
  ASSERT_EQ(shown.ExitStatus, 0) << shown.Stderr;
  std::string expectedPath = PELK_GOLDEN_DIR "/display/samples.out";
  const char *update = std::getenv("PELK_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    pelktest::WriteFile(expectedPath, shown.Stdout);
    return;
  }
  EXPECT_EQ(shown.Stdout, pelktest::ReadFile(expectedPath));
}

}  // namespace
