// No message is taken off a queue unless it was delivered: output that
// fails (a full device, a closed standard output, a full file system) and
// puts that a queue refuses end the run with the reason, and the message in
// hand goes back to its queue.
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "mq/mqi.h"
#include "transfer_fixture.h"

namespace {

using pelktest::ReadFile;
using pelktest::WriteFile;

class NoLossE2E : public TransferE2E {
 protected:
  // pelk started by the shell after `setup` (redirections, namespaces), so
  // that they apply to pelk alone.
  pelktest::ProgramResult ShellPelk(const std::string &setup, const std::vector<std::string> &args,
                                    const std::string &input = "") {
    pelktest::ProgramRun run;
    run.Args = {"/bin/sh", "-c", setup + "\nexec \"$0\" \"$@\"", pelktest::BinPath("pelk")};
    run.Args.insert(run.Args.end(), args.begin(), args.end());
    run.Stdin = input;
    run.Env = Env();
    run.Unset = {"PELK_DEFAULT_QMGR", "MQ_CONNECT_TYPE", "MQM_DLL_PATH", "MQIC_DLL_PATH", "MQ_INSTALLATION_PATH"};
    return pelktest::RunProgram(run);
  }
  void Mqsc(const std::string &commands) {
    auto r = Admin({"mqsc", "QM1"}, commands);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  }
  // The messages of a queue, browsed (one line each).
  std::vector<std::string> Messages(const std::string &queue) {
    std::vector<std::string> lines;
    std::istringstream in(Browse(queue));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

const std::vector<std::string> kFive = {"m1", "m2", "m3", "m4", "m5"};
const std::string kFiveLines = "m1\nm2\nm3\nm4\nm5\n";

TEST_F(NoLossE2E, OutputThatFailsKeepsEveryMessage) {
  struct Case {
    std::string Setup;
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {"exec >/dev/full", {"-IDEV.QUEUE.1"}, "Error writing to standard output RC(28)\n"},
      {"exec >&-", {"-IDEV.QUEUE.1"}, "Error writing to standard output RC(9)\n"},
      {":", {"-IDEV.QUEUE.1", "-F/dev/full"}, "Error writing to file '/dev/full' RC(28)\n"},
      {"exec >&-", {"-IDEV.QUEUE.1", "-F/dev/full"}, "Error writing to file '/dev/full' RC(28)\n"},
      {"exec >/dev/full", {"-IDEV.QUEUE.1", "-e"}, "Error writing to standard output RC(28)\n"},
      {"exec >&-", {"-IDEV.QUEUE.1", "-e"}, "Error writing to standard output RC(9)\n"},
      {"exec >/dev/full", {"-IDEV.QUEUE.1", "-p3"}, "Error writing to standard output RC(28)\n"},
      // Browsing loses nothing, but the failure is no success either.
      {"exec >/dev/full", {"-iDEV.QUEUE.1"}, "Error writing to standard output RC(28)\n"},
  };
  // Requests whose replies would go to DEV.QUEUE.2.
  auto put = Pelk({"-oDEV.QUEUE.1", "-rDEV.QUEUE.2", "-vQ"}, kFiveLines);
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  for (const Case &c : cases) {
    std::string what = c.Setup + " " + c.Args.back();
    auto r = ShellPelk(c.Setup, c.Args);
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << what << "\n" << r.Stderr;
    EXPECT_EQ(r.ExitStatus, MQRC_FILE_SYSTEM_ERROR & 0xFF) << what << "\n" << r.Stderr;
    EXPECT_EQ(Messages("DEV.QUEUE.1"), kFive) << what;
    EXPECT_EQ(Messages("DEV.QUEUE.2"), std::vector<std::string>{}) << what << ": an echo went out";
  }
  // A move of test messages writes their echo lines (-v1) to standard
  // output: when that fails the moves go back.
  auto drain = Pelk({"-IDEV.QUEUE.1", "-q", "-vQ"});
  PutLines("DEV.QUEUE.3", "#t1\n#t2\n");
  const std::string before = Browse("DEV.QUEUE.3");
  auto r = ShellPelk("exec >/dev/full", {"-IDEV.QUEUE.3", "-oDEV.QUEUE.2", "-v1"});
  EXPECT_NE(r.Stderr.find("Error writing to standard output RC(28)\n"), std::string::npos) << r.Stderr;
  EXPECT_EQ(r.ExitStatus, MQRC_FILE_SYSTEM_ERROR & 0xFF) << r.Stderr;
  EXPECT_EQ(Browse("DEV.QUEUE.3"), before);
  EXPECT_EQ(Messages("DEV.QUEUE.2"), std::vector<std::string>{});
}

TEST_F(NoLossE2E, AFullFileSystemStopsTheUnloadAtTheLastCommittedMessage) {
  // 1,000 messages of 4096 bytes; the file may grow to 263 of them (dash's
  // ulimit counts blocks of 512 bytes). With SIGXFSZ ignored the write past
  // the limit fails with EFBIG.
  constexpr int kMessages = 1000, kSize = 4096, kFit = 263;
  std::string lines;
  std::vector<std::string> all;
  for (int i = 1; i <= kMessages; ++i) {
    std::string m = "msg" + std::to_string(10000 + i);
    m += std::string(kSize - m.size(), 'x');
    lines += m + "\n";
    all.push_back(m);
  }
  WriteFile(File("lines.txt"), lines);
  const std::string limit = "trap '' XFSZ\nulimit -f " + std::to_string(kFit * kSize / 512);
  struct Case {
    std::vector<std::string> Args;
    int Unloaded;  // whole messages the file keeps: those committed
  } cases[] = {
      {{}, kFit},         // each message its own unit of work
      {{"-p50"}, 250},    // the unit of 251..263 went back, and out of the file
  };
  for (const Case &c : cases) {
    auto put = Pelk({"-oDEV.QUEUE.1", "-f" + File("lines.txt"), "-ax", "-vQ"});
    ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
    ASSERT_EQ(Messages("DEV.QUEUE.1").size(), static_cast<std::size_t>(kMessages));
    const std::string unload = File("unload.bin");
    std::vector<std::string> args = {"-IDEV.QUEUE.1", "-F" + unload, "-vQ"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    auto r = ShellPelk(limit, args);
    const std::string what = c.Args.empty() ? "no -p" : c.Args[0];
    EXPECT_EQ(r.ExitStatus, MQRC_FILE_SYSTEM_ERROR & 0xFF) << what << "\n" << r.Stderr;
    EXPECT_NE(r.Stderr.find("Error writing to file '" + unload + "' RC(27)\n"), std::string::npos) << r.Stderr;
    std::string expectedFile;
    for (int i = 0; i < c.Unloaded; ++i) expectedFile += all[static_cast<std::size_t>(i)];
    const std::string file = ReadFile(unload);
    EXPECT_EQ(file.size(), expectedFile.size()) << what;
    EXPECT_TRUE(file == expectedFile) << what << ": the file does not hold exactly the committed messages";
    const std::vector<std::string> expectedLeft(all.begin() + c.Unloaded, all.end());
    EXPECT_TRUE(Messages("DEV.QUEUE.1") == expectedLeft) << what << ": the queue does not hold the rest in order";
    auto drain = Pelk({"-IDEV.QUEUE.1", "-vQ", "-q"});
  }
}

TEST_F(NoLossE2E, AMoveToAQueueThatRefusesKeepsTheMessage) {
  ASSERT_EQ(Admin({"create", "QM1"}).ExitStatus, 0);
  Mqsc("ALTER QLOCAL(DEV.QUEUE.2) MAXDEPTH(3)\nALTER QLOCAL(DEV.QUEUE.3) MAXDEPTH(0)\n");
  struct Case {
    std::vector<std::string> Args;
    int Reason;
    std::string Report;
    std::size_t Moved;  // messages committed to DEV.QUEUE.2
  } cases[] = {
      {{"-oDEV.QUEUE.2"}, MQRC_Q_FULL, "MQPUT on object 'DEV.QUEUE.2' returned 2053", 3},
      {{"-oDEV.QUEUE.2", "-p2"}, MQRC_Q_FULL, "MQPUT on object 'DEV.QUEUE.2' returned 2053", 2},
      {{"-1", "-oDEV.QUEUE.2"}, MQRC_Q_FULL, "MQPUT1 on object 'DEV.QUEUE.2' returned 2053", 3},
      // Asked to go on (every answer at the end of input says continue), the
      // same message comes back and is refused again: a few tries, then stop.
      {{"-oDEV.QUEUE.2", "-ve"}, MQRC_Q_FULL, "MQPUT on object 'DEV.QUEUE.2' returned 2053", 3},
      // A distribution list with a member that is full or unknown: the
      // message reaches no member, and the member's reason ends the run.
      {{"-oDEV.QUEUE.2", "-oDEV.QUEUE.3"}, MQRC_Q_FULL, "MQPUT on object 'DEV.QUEUE.3' returned 2053", 0},
      {{"-oDEV.QUEUE.2", "-oNO.SUCH.QUEUE"}, MQRC_UNKNOWN_OBJECT_NAME,
       "MQPUT on object 'NO.SUCH.QUEUE' returned 2085", 0},
  };
  for (const Case &c : cases) {
    PutLines("DEV.QUEUE.1", kFiveLines);
    std::vector<std::string> args = {"-IDEV.QUEUE.1", "-vQ"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    auto r = Pelk(args);
    std::string what = c.Args.size() > 1 ? c.Args[0] + " " + c.Args[1] : c.Args[0];
    EXPECT_EQ(r.ExitStatus, c.Reason & 0xFF) << what << "\n" << r.Stderr;
    EXPECT_NE(r.Stderr.find(c.Report), std::string::npos) << what << "\n" << r.Stderr;
    std::vector<std::string> moved = Messages("DEV.QUEUE.2"), left = Messages("DEV.QUEUE.1");
    EXPECT_EQ(moved.size(), c.Moved) << what;
    std::vector<std::string> all = moved;
    all.insert(all.end(), left.begin(), left.end());
    EXPECT_EQ(Sorted(all), kFive) << what << ": lost or doubled";
    EXPECT_EQ(Messages("DEV.QUEUE.3"), std::vector<std::string>{}) << what;
    auto drain = Pelk({"-IDEV.QUEUE.1", "-vQ", "-q"});
    auto drain2 = Pelk({"-IDEV.QUEUE.2", "-vQ", "-q"});
  }
}

}  // namespace
