// No message lost and no failure hidden: zero-length messages, text from
// messages on a terminal, endless input, private unload files, the password
// on the command line, and MQSC answered command by command.
#include <sys/stat.h>

#include <fstream>

#include "live_program.h"
#include "mq/mqi.h"
#include "transfer_fixture.h"

namespace {

using pelktest::ReadFile;
using pelktest::WriteFile;

// ASan reserves far more address space than any limit a test could set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimitUsable = false;
#else
constexpr bool kAddressLimitUsable = true;
#endif

class SafetyE2E : public TransferE2E {
 protected:
  // pelk started by the shell after `setup` (ulimit, umask, redirections),
  // so that the limits and descriptors are those of pelk alone.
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
  // How many messages the queue holds (browsed, one line each).
  int Depth(const std::string &queue) { return Count(Browse(queue), "\n"); }
};

TEST_F(SafetyE2E, ZeroLengthMessagesDisplayMoveAndUnload) {
  PutLines("DEV.QUEUE.1", "\n\n");
  // Every kind of display of an empty message (the sanitizer build aborts
  // on the slightest read of its missing bytes).
  const char *letters[] = {"",    "-du", "-df", "-dh",  "-dhf", "-dd",  "-dl", "-dt", "-dT", "-dN",
                           "-dA", "-dk", "-dx", "-d3f", "-dfX", "-de",  "-dc", "-dy", "-dz", "-dF:JSON"};
  for (const char *d : letters) {
    std::vector<std::string> args = {"-iDEV.QUEUE.1", "-vQ"};
    if (*d != '\0') args.push_back(d);
    auto r = Pelk(args);
    EXPECT_EQ(r.ExitStatus, 0) << d << "\n" << r.Stderr;
  }
  auto shown = Pelk({"-iDEV.QUEUE.1", "-vQ"});
  EXPECT_EQ(shown.Stdout, "\n\n");
  auto moved = Pelk({"-IDEV.QUEUE.1", "-oDEV.QUEUE.2", "-vQ"});
  EXPECT_EQ(moved.ExitStatus, 0) << moved.Stderr;
  auto unloaded = Pelk({"-IDEV.QUEUE.2", "-F", File("empty.bin"), "-vQ"});
  EXPECT_EQ(unloaded.ExitStatus, 0) << unloaded.Stderr;
  EXPECT_EQ(ReadFile(File("empty.bin")), "");
  auto got = Pelk({"-IDEV.QUEUE.2", "-vQ"});
  EXPECT_EQ(got.Stdout, "");  // the unload took both
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "");
}

TEST_F(SafetyE2E, EscapeSequencesFromAMessageNeverReachTheTerminal) {
  // A request whose ReplyToQ clears the screen and rings the bell: the
  // echo's failure report names it.
  auto put = Pelk({"-oDEV.QUEUE.1", "-r\x1b[2J\x07", "-vQ"}, "request\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto echoed = Pelk({"-IDEV.QUEUE.1", "-e"});
  EXPECT_NE(echoed.Stderr.find("MQPUT1 on object 'QM1/.[2J.' returned 2085"), std::string::npos) << echoed.Stderr;
  for (const std::string &text : {echoed.Stdout, echoed.Stderr}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
  }
}

TEST_F(SafetyE2E, EndlessInputIsRefusedNotGrownOrPutEmpty) {
  // 512 MB of address space: enough for the largest line (100 MB, copied
  // once while the buffer grows), far too little for a line without end.
  const std::string limit = kAddressLimitUsable ? "ulimit -v 524288" : ":";
  struct Case {
    std::string Setup;
    std::vector<std::string> Args;
    std::string Message;
    int Reason;
  } cases[] = {
      {limit, {"-oDEV.QUEUE.1", "-f/dev/zero"}, "Line in input file '/dev/zero' is longer than 104857600 bytes\n",
       MQRC_FILE_SYSTEM_ERROR},
      {limit + "\nexec </dev/zero", {"-oDEV.QUEUE.1"}, "Input line is longer than 104857600 bytes\n",
       MQRC_FILE_SYSTEM_ERROR},
      // Refused while reading the options, before anything is connected.
      {":", {"-oDEV.QUEUE.1", "-F/dev/zero"}, "File '/dev/zero' appears too large.\n", MQRC_OPTIONS_ERROR},
      {":", {"-oDEV.QUEUE.1", "-X/dev/zero"}, "Failed to find end of file '/dev/zero' RC(29)\n", MQRC_OPTIONS_ERROR},
  };
  for (const Case &c : cases) {
    auto r = ShellPelk(c.Setup, c.Args);
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << c.Args.back() << "\n" << r.Stderr;
    EXPECT_EQ(r.Stderr.find("Failed to allocate"), std::string::npos) << r.Stderr;
    EXPECT_EQ(r.ExitStatus, c.Reason & 0xFF) << c.Args.back();
  }
  EXPECT_EQ(Depth("DEV.QUEUE.1"), 0);
  // /dev/null ends at once: one empty message, as from an empty file.
  auto empty = Pelk({"-oDEV.QUEUE.1", "-F/dev/null", "-vQ"});
  EXPECT_EQ(empty.ExitStatus, 0) << empty.Stderr;
  EXPECT_EQ(Depth("DEV.QUEUE.1"), 1);
}

TEST_F(SafetyE2E, UnloadFilesAreReadableByTheirOwnerOnly) {
  PutLines("DEV.QUEUE.1", "private\n");
  auto r = ShellPelk("umask 022", {"-IDEV.QUEUE.1", "-F", File("unload.bin"), "-vQ"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  struct stat info {};
  ASSERT_EQ(stat(File("unload.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(File("unload.bin")), "private");
}

TEST_F(SafetyE2E, ThePasswordIsNotInTheProcessListWhileItRuns) {
  pelktest::LiveProgram pelk({"pelk", "-uapp", "-U", "s3cret", "-oDEV.QUEUE.1", "-vQ"}, Env());
  ASSERT_TRUE(pelk.Started());
  ASSERT_TRUE(pelk.WaitFor(">", true)) << pelk.Stderr();  // connected, waiting for a line
  std::string cmdline = ReadFile("/proc/" + std::to_string(pelk.Pid()) + "/cmdline");
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
  EXPECT_NE(cmdline.find(std::string("-U\0******", 9)), std::string::npos) << cmdline;
  pelk.Write("typed\n");
  pelk.CloseInput();
  EXPECT_EQ(pelk.Wait(), 0) << pelk.Stderr();
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "typed\n");  // the password was still given to the connection
}

TEST_F(SafetyE2E, MqscAnswersEachCommandBeforeItsInputEnds) {
  ASSERT_EQ(Admin({"create", "QM1"}).ExitStatus, 0);
  pelktest::LiveProgram mqsc({"pelkqm", "mqsc", "QM1"}, Env());
  ASSERT_TRUE(mqsc.Started());
  mqsc.Write("DISPLAY QLOCAL(DEV.QUEUE.1) MAXDEPTH\n");
  EXPECT_TRUE(mqsc.WaitFor("MAXDEPTH(5000)")) << mqsc.Stdout() << mqsc.Stderr();
  mqsc.Write("DEFINE QLOCAL(LATE.Q) -\n");
  mqsc.Write("  MAXDEPTH(7)\n");
  EXPECT_TRUE(mqsc.WaitFor("LATE.Q")) << mqsc.Stdout() << mqsc.Stderr();
  // A line past the limit is refused with its command; the next one runs.
  mqsc.Write("DEFINE QLOCAL(" + std::string(3000, 'X') + ")\nDISPLAY QLOCAL(LATE.Q) MAXDEPTH\n");
  EXPECT_TRUE(mqsc.WaitFor("MAXDEPTH(7)")) << mqsc.Stdout() << mqsc.Stderr();
  mqsc.CloseInput();
  EXPECT_EQ(mqsc.Wait(), 10);  // one command failed
  EXPECT_NE(mqsc.Stderr().find("pelkqm: Line 4 is longer than 2048 characters.\n"), std::string::npos)
      << mqsc.Stderr();
}

}  // namespace
