// pelk run as a user runs it: command lines with their standard error,
// standard output and exit status, for the driver, the option scanner, the
// help views and the -v/-V/-m letters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mq/mqi.h"
#include "run_program.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Help and refusal output starts with this text. full_help_1000.txt and brief_usage.txt start with
// it too, and the cases below cut it off by its length, so a change here must be made in those
// files as well or the cut falls in the wrong place.
const std::string kBanner =
    "IBM MQ Queue Utility\n"
    "  Version V9.4.0 Build date:Apr  8 2025\n"
    "  Dravon Software Pelk. Free to use, copy and share.\n"
    "\n";

// The full_help and brief_usage files include the banner, while a_rows.txt and v_rows.txt hold
// bare rows that the caller puts behind kBanner.
std::string Expected(const std::string &name) {
  return pelktest::ReadFile(std::string(PELK_TEST_DATA_DIR) + "/help/" + name);
}

// Runs pelk with a private queue manager directory and a tall screen unless
// the case says otherwise.
pelktest::ProgramResult Pelk(const std::vector<std::string> &args, const std::string &input = "",
                             Env env = {}) {
  // Made at the first call and shared by later calls in the same process, so queue contents would
  // carry over from one test to another. Tests that put messages make their own TempDir and call
  // RunPelk directly.
  static pelktest::TempDir qmgrs;
  env.emplace_back("PELK_QMGR_DIR", qmgrs.Path());
  // A height of 1000 keeps the help from stopping at "More <Press Enter>..." in cases that compare
  // it whole. Env is taken by value, so these additions don't reach the caller's list.
  bool heightGiven = false;
  for (auto &[name, value] : env) heightGiven |= name == "PELK_SCREENHEIGHT";
  if (!heightGiven) env.emplace_back("PELK_SCREENHEIGHT", "1000");
  return pelktest::RunPelk(args, input, env);
}

// A command line, the exact standard error it gives and its exit status.
struct ExactCase {
  // Without the program name: an empty list is pelk run with no arguments.
  std::vector<std::string> Args;
  std::string Stderr;
  int Status;
};

// Each row runs in its own process and is compared whole, so a changed help row or message shows
// up here. Standard output must stay empty, as help and refusals go to standard error.
TEST(DriverCli, RefusalsAndHelpViews) {
  const std::string oRow = " (c)   {-o Output Queue} Multiple use uses distribution list\n";
  const std::string fullHelp = Expected("full_help_1000.txt");
  // Taken without the banner so that a case can say for itself whether one is expected: "-vq"
  // before a refused "-o" drops it, and "-s" alone never prints it.
  const std::string briefUsage = Expected("brief_usage.txt").substr(kBanner.size());
  const std::string fullRows = fullHelp.substr(kBanner.size());
  // Arguments count in the order given, up to the one that ends the run. "-Vz" ahead of "-o?"
  // turns the usual 254 into 0, and "-Vc" turns it into 8.
  const ExactCase cases[] = {
      {{}, kBanner + briefUsage, 254},
      {{"-oQ1", "QUEUE2"}, kBanner + briefUsage, 254},
      {{"-s", "-", "-q"}, kBanner + briefUsage, 254},
      {{"-o?"}, kBanner + oRow, 254},
      {{"-o", "?"}, kBanner + oRow, 254},
      {{"-s", "-e?"}, kBanner + "       [-e Echo to Reply Queue]\n", 254},
      {{"-!"}, kBanner + "Unrecognised parameter '-!'\n" + briefUsage, 254},
      {{"-s!"}, kBanner + "Unrecognised parameter '-s!'\n" + briefUsage, 254},
      {{"-o"}, kBanner + "-o is not a valid parameter.\n\n" + fullRows, 254},
      {{"-sz"}, kBanner + "-z is not a valid parameter.\n\n" + fullRows, 254},
      {{"-:"}, kBanner + "-: is not a valid parameter.\n\n" + fullRows, 254},
      {{"-?"}, fullHelp, 254},
      {{"-vq", "-o"}, "-o is not a valid parameter.\n\n" + fullRows, 254},
      {{"-Vz", "-o?"}, kBanner + oRow, 0},
      {{"-Vc", "-o?"}, kBanner + oRow, 8},
      {{"-mA", "-mB", "-mC"}, kBanner + "The -m parameter can only be used twice.\n", 254},
      {{"-vx"}, kBanner + "Unrecognised -vx parameter.\n\n" + Expected("v_rows.txt"), 254},
      {{"-V"}, kBanner + "-V is not a valid parameter.\n\n" + fullRows, 254},
      {{"-Vcq"}, kBanner + "Unrecognised -Vcq parameter.\n\n" +
                     "       [-V[z][c] Return value, default MQRC]\n"
                     "          z=Force zero return            c=MQCC mapped to 0,4,8\n",
       8},  // c came first: the completion code decides
      {{"-s"}, "No MQ source or target specified.\n", 254},
      {{"-Vc"}, "No MQ source or target specified.\n", 8},
      {{"-Vz"}, "No MQ source or target specified.\n", 0},
      {{"-?zzz"}, kBanner + "Options relating to 'zzz' not found\nHelp - Enter topic:\n", 254},
      {{"-*", "-o?"}, kBanner + oRow, 254},  // help turns the repeat off: no question
  };
  for (const ExactCase &c : cases) {
    // The failing command line is named in each message, since the loop reports the same source
    // line for every case.
    std::string label;
    for (const std::string &a : c.Args) label += " " + a;
    pelktest::ProgramResult r = Pelk(c.Args);
    EXPECT_EQ(r.Stderr, c.Stderr) << "pelk" << label;
    EXPECT_EQ(r.Stdout, "") << "pelk" << label;
    EXPECT_EQ(r.ExitStatus, c.Status) << "pelk" << label;
  }
}

TEST(DriverCli, FullHelpPagesAtTheDefaultScreenHeight) {
  pelktest::ProgramResult r = Pelk({"-?"}, "", {{"PELK_SCREENHEIGHT", "2"}});  // 3 or less: 24
  EXPECT_EQ(r.Stderr, Expected("full_help_24.txt"));
  EXPECT_EQ(r.ExitStatus, 254);
  // Called past the Pelk helper, which would add a height of 1000: here no height is passed and
  // the help must still page at 24. The directory does not exist, so this also shows that help
  // needs no queue manager.
  r = pelktest::RunPelk({"-?"}, "", {{"PELK_QMGR_DIR", "/nonexistent"}});
  EXPECT_EQ(r.Stderr, Expected("full_help_24.txt"));
}

TEST(DriverCli, NoArgumentsAtHeight24PagesTheBriefUsage) {
  pelktest::ProgramResult r = Pelk({}, "", {{"PELK_SCREENHEIGHT", "24"}});
  // Only the place of the first break is checked: the row that ends the page, directly followed by
  // the pause line.
  EXPECT_NE(r.Stderr.find("       [-k Browse Lock]   \nMore <Press Enter>...\n"), std::string::npos);
  EXPECT_EQ(r.ExitStatus, 254);
}

// The topic is joined to "-?". The rows found are printed as a whole block, not just the line
// holding the word, and the empty input line then ends the prompt.
TEST(DriverCli, SearchPrintsTheWholeBlockThenPrompts) {
  pelktest::ProgramResult r = Pelk({"-?persist"}, "\n");
  std::string block = Expected("a_rows.txt");
  EXPECT_EQ(r.Stderr, kBanner + block + "Help - Enter topic:\n");
  EXPECT_EQ(r.ExitStatus, 254);
}

TEST(DriverCli, InteractivePromptReadsTopicsUntilAnEmptyLine) {
  // "Repeat" prints its row and prompts again, then the empty line ends the program. "wait" is
  // never read, so there is no third prompt.
  pelktest::ProgramResult r = Pelk({"-??"}, "Repeat\n\nwait\n");
  EXPECT_EQ(r.Stderr, kBanner +
                          "Help - Enter topic:\n"
                          "       [-* Repeat execution]\n"
                          "Help - Enter topic:\n");
  // The topic may also be an argument of its own, and upper-case TIMINGS finds the row with
  // "timings": the search ignores case.
  r = Pelk({"-?", "TIMINGS"}, "");
  EXPECT_EQ(r.Stderr, kBanner + "       [-t Print timings\nHelp - Enter topic:\n");
}

TEST(DriverCli, QuestionMarkAtAPageBreakOpensThePrompt) {
  pelktest::ProgramResult r = Pelk({"-?"}, "?\nqueue separator\n", {{"PELK_SCREENHEIGHT", "24"}});
  std::string expected = Expected("full_help_24.txt");
  // The 22 is the length of the pause line with its newline, so the expected text ends right after
  // the first page break. What follows comes from the prompt: the rest of the help is not resumed.
  expected = expected.substr(0, expected.find("More <Press Enter>...\n") + 22) +
             "Help - Enter topic:\n"
             "       [-$ Queue Separator character]\n"
             "Help - Enter topic:\n";
  EXPECT_EQ(r.Stderr, expected);
}

TEST(DriverCli, RepeatAsksToConnectAgainAfterTheConnectPhase) {
  // Without a source or target the connect phase ends at once, so each
  // answer beginning with y runs it again.
  pelktest::ProgramResult r = Pelk({"-*", "-s"}, "yes\ny\nno\n");
  const std::string turn = "No MQ source or target specified.\nDo you want to connect again (y/n) ?\n";
  EXPECT_EQ(r.Stderr, turn + turn + turn);
  EXPECT_EQ(r.ExitStatus, 254);
  r = Pelk({"-*", "-s"}, "");  // the end of input ends it too
  EXPECT_EQ(r.Stderr, turn);
}

// The "y" is waiting on standard input, so a wrongly asked repeat question would be answered and
// show up as more output.
TEST(DriverCli, ARefusedCommandLineIsNeverRepeated) {
  pelktest::ProgramResult r = Pelk({"-*", "-mA", "-mB", "-mC"}, "y\n");
  EXPECT_EQ(r.Stderr, kBanner + "The -m parameter can only be used twice.\n");
  EXPECT_EQ(r.ExitStatus, 254);
}

TEST(DriverCli, MachineInformation) {
  pelktest::ProgramResult r = Pelk({"-vm"});
  // The values depend on the machine and user, so just the labels, their place behind the banner
  // and the closing blank line are checked.
  EXPECT_EQ(r.Stderr.rfind(kBanner + "  User Identifier:", 0), 0u) << r.Stderr;
  EXPECT_NE(r.Stderr.find("\n  Machine Name   :"), std::string::npos);
  EXPECT_EQ(r.Stderr.substr(r.Stderr.size() - 2), "\n\n");
  EXPECT_EQ(r.ExitStatus, 254);
}

TEST(DriverCli, CommandLinePrint) {
  // "-q" stands after "-vP" and is still listed: the print covers the whole command line, not just
  // the arguments scanned so far.
  pelktest::ProgramResult r = Pelk({"-s", "-vP", "-q"});
  std::string path = pelktest::BinPath("pelk");
  EXPECT_EQ(r.Stdout, "Command Line Parameters\n"
                      "  argv[0]='" + path + "'\n"
                      "  argv[1]='-s'\n"
                      "  argv[2]='-vP'\n"
                      "  argv[3]='-q'\n"
                      "-----------------------\n");
  EXPECT_EQ(r.Stderr, kBanner + "No MQ source or target specified.\n");
}

TEST(DriverCli, SizesOfThisPlatform) {
  pelktest::ProgramResult r = Pelk({"-?zzz"}, "", {{"DRAVON_PELK_DEBUG", ""}});
  // These are the sizes of a 64-bit Linux build, where long and pointers have 8 bytes; a 32-bit
  // build would fail here.
  EXPECT_EQ(r.Stdout, "sizeof(int)    = 4\nsizeof(long)   = 8\nsizeof(char *) = 8\n");
}

TEST(DriverCli, LocaleNameWithVl) {
  // LC_ALL is fixed so that the result does not depend on the locale of whoever runs the tests.
  pelktest::ProgramResult r = Pelk({"-vl"}, "", {{"LC_ALL", "C"}});
  EXPECT_EQ(r.Stdout, "Locale is: C\n\n");
}

TEST(DriverCli, OverlongValuesAreCutNotOverflowed) {
  // Linux allows 128 KiB (131072 bytes) for one argument, so 120000 characters plus the option
  // letters still fit; a longer one would stop the program from starting at all.
  std::string huge(120000, 'Q');  // near the system's limit for one argument
  std::string levels(120000, '2');
  pelktest::ProgramResult r =
      Pelk({"-m" + std::string(10000, 'M'), "-o" + huge, "-v" + levels + "x"});
  // Finding the message exactly at the banner's length proves two things: nothing else was printed
  // before it, and the 120000 digits are echoed back uncut up to the refused "x".
  EXPECT_EQ(r.Stderr.find("Unrecognised -v" + levels + "x parameter.\n\n"), kBanner.size());
  EXPECT_EQ(r.ExitStatus, 254);
  r = Pelk({"-m" + std::string(10000, 'M'), "-m" + std::string(10000, 'N'), "-mX"});
  EXPECT_EQ(r.Stderr, kBanner + "The -m parameter can only be used twice.\n");
}

TEST(DriverCli, ANegativeDisplayWidthGivesAnEmptySeparatorLine) {
  pelktest::TempDir qmgrs;
  const Env env{{"PELK_QMGR_DIR", qmgrs.Path()}};
  ASSERT_EQ(pelktest::RunPelk({"-oDEV.QUEUE.1", "-Mhello"}, "", env).ExitStatus, 0);
  for (const char *width : {"-dw:-5", "-dw:-1"}) {
    // "-i" browses and leaves the message on the queue, so the one put above serves both widths.
    pelktest::ProgramResult r = pelktest::RunPelk({"-iDEV.QUEUE.1", "-dKd", width}, "", env);
    EXPECT_EQ(r.ExitStatus, 0) << width << r.Stderr;  // the queue is empty at the end
    // Output that starts with a newline means the separator line was written with no characters in
    // it.
    EXPECT_EQ(r.Stdout.rfind("\n", 0), 0u) << width << r.Stdout;
  }
}

// An MQTMC2 as a trigger monitor passes it, blank padded.
std::string TriggerMessage(const std::string &triggerData, const std::string &userData,
                           const std::string &queue = "APP.IN", const std::string &qmgr = "QMT") {
  // Blanks rather than zero bytes, because the structure travels as one command-line argument and
  // a zero byte would end it early.
  std::string tm(sizeof(MQTMC2), ' ');
  // Fills the two 4-character fields at the start: the identifier "TMC " and the version "   2".
  std::memcpy(&tm[0], "TMC    2", 8);
  // The copies are not bounded by the field, so each text must fit its own: 48 characters for the
  // names, 64 for the trigger data and 128 for the user data. A longer one would run into the next
  // field.
  std::memcpy(&tm[offsetof(MQTMC2, QName)], queue.data(), queue.size());
  std::memcpy(&tm[offsetof(MQTMC2, QMgrName)], qmgr.data(), qmgr.size());
  std::memcpy(&tm[offsetof(MQTMC2, TriggerData)], triggerData.data(), triggerData.size());
  std::memcpy(&tm[offsetof(MQTMC2, UserData)], userData.data(), userData.size());
  return tm;
}

TEST(DriverCli, TriggeredStartParsesTheTriggerAndUserData) {
  // The trigger data " -vP " loses its blanks and becomes argv[1]; the user data is split at its
  // blank into argv[2] and argv[3]. The structure itself does not appear in the printed list.
  pelktest::ProgramResult r = Pelk({TriggerMessage(" -vP ", "-vq -x?")});
  EXPECT_EQ(r.Stderr.rfind("Program Triggered\n" + kBanner, 0), 0u) << r.Stderr;
  std::string path = pelktest::BinPath("pelk");
  EXPECT_EQ(r.Stdout, "Command Line Parameters\n"
                      "  argv[0]='" + path + "'\n"
                      "  argv[1]='-vP'\n"
                      "  argv[2]='-vq'\n"
                      "  argv[3]='-x?'\n"
                      "-----------------------\n");
  EXPECT_NE(r.Stderr.find("       [-x[f][s][i][b|n][c][q][N][t] Use MQCONNX]\n"), std::string::npos);
  EXPECT_EQ(r.ExitStatus, 254);
}

TEST(DriverCli, ATriggeredStartGetsFromTheTriggerQueueOnTheTriggerQueueManager) {
  pelktest::TempDir qmgrs;
  const Env env{{"PELK_QMGR_DIR", qmgrs.Path()}};
  ASSERT_EQ(pelktest::RunPelk({"-oDEV.QUEUE.1", "-Mtriggered"}, "", env).ExitStatus, 0);
  // As -IDEV.QUEUE.1 -mQM1 -oDEV.QUEUE.2 -s: the message moves and is shown.
  pelktest::ProgramResult r =
      pelktest::RunPelk({TriggerMessage("-oDEV.QUEUE.2", "-s", "DEV.QUEUE.1", "QM1")}, "", env);
  EXPECT_EQ(r.Stdout, "triggered\n");
  EXPECT_EQ(r.Stderr, "Program Triggered\nConnecting ...connected to 'QM1'.\nNo more messages.\n");
  EXPECT_EQ(r.ExitStatus, 0);
  // Empty, because a triggered start takes the message off the trigger queue, where "-i" would
  // have left it.
  EXPECT_EQ(pelktest::RunPelk({"-iDEV.QUEUE.1"}, "", env).Stdout, "");
  EXPECT_EQ(pelktest::RunPelk({"-iDEV.QUEUE.2"}, "", env).Stdout, "triggered\n");
  // The trigger's queue manager name is the one connected to.
  r = pelktest::RunPelk({TriggerMessage("", "", "DEV.QUEUE.1", "NOSUCHQM")}, "", env);
  EXPECT_NE(r.Stderr.find("MQCONNX on object 'NOSUCHQM' returned 2058"), std::string::npos) << r.Stderr;
  // An exit status keeps the low 8 bits of the reason code: 2058 & 0xFF is 10.
  EXPECT_EQ(r.ExitStatus, MQRC_Q_MGR_NAME_ERROR & 0xFF);
}

TEST(DriverCli, AShortTriggerArgumentIsHarmless) {
  // Five characters are enough to be taken as a trigger start, but they end before any queue name,
  // so the run finishes as one without a source or target.
  pelktest::ProgramResult r = Pelk({"TMC 2"});
  EXPECT_EQ(r.Stderr, "Program Triggered\nNo MQ source or target specified.\n");
  EXPECT_EQ(r.ExitStatus, 254);
}

}  // namespace
