// Command lines that pelk refuses before connecting: the exact message, the
// stream it goes to, and exit status 254 (MQRC_OPTIONS_ERROR, 2046, in 8 bits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

// A table of command lines is run row by row, each with the stream and text it must produce, while
// the tests after it cover hex files, the -xc prompts and the masking of passwords. Prompts are
// answered by text piped to standard input, one line for each answer, so the order of the answers
// has to follow the order of the prompts. Each run goes through RunWithQmgrDir and shares no queue
// manager with another.
enum class Stream { Err, Out };

// Text is looked for anywhere in the chosen stream, so a row holds only the telling part of the
// output and may leave off the line end.
struct Refusal {
  std::vector<std::string> Args;
  Stream Where;
  std::string Text;
};

// The directory is a local that lives until the run has ended, so two calls within one test start
// from separate, new directories.
pelktest::ProgramResult RunWithQmgrDir(const std::vector<std::string> &args, const std::string &input = "") {
  pelktest::TempDir qmgrs;
  return pelktest::RunPelk(args, input, {{"PELK_QMGR_DIR", qmgrs.Path()}});
}

TEST(OptionRefusals, MessagesStreamsAndStatus) {
  std::vector<std::string> eleven;
  // Builds -oQ1 to -oQ11, one more than the ten destinations pelk accepts.
  for (int i = 1; i <= 11; ++i) eleven.push_back("-oQ" + std::to_string(i));
  // The order of arguments within a row matters, because options are judged as they are read: "-X
  // hex.txt -oQ1" is refused for lacking an output queue although one follows. The three
  // characters in "-yd:[]]" cannot be split into two equal halves.
  const Refusal rows[] = {
      {{"-oQ1", "-aP5"}, Stream::Err, "Expected ':' after parameter -aP\n"},
      {{"-oQ1", "-a#q1"}, Stream::Err, "Unrecognised -a#q parameter.\n"},
      {{"-oQ1", "-Ax:1"}, Stream::Out, "Unrecognised flag 'Ax'\n"},
      {{"-oQ1", "-n", "*"}, Stream::Err, "Report option '*' is only allowed in subtract mode\n"},
      {{"-oQ1", "-n", "ca,bogus"}, Stream::Err, "Unrecognised report option 'bogus'\n"},
      {{"-oQ1", "-yd:[]]"}, Stream::Out, "Message Header and Footer parameter (-yd:) must be even in length.\n"},
      {{"-iQ1", "-dU:FOO"}, Stream::Err, "Unknown message format 'FOO' specified in -dU parameter.\n"},
      {{"-iQ1", "-dUMQDEAD"}, Stream::Err, "Expected ':' after -dU parameter"},
      {{"-iQ1", "-dw200"}, Stream::Err, "Expected ':' after parameter -dw\n"},
      {{"-iQ1", "-dF:MyStruct"}, Stream::Err, "Unrecognised user format structure name -dF:MyStruct\n\n"},
      {{"-Sns:X"}, Stream::Err, "Please choose one of n,u,s or o on each use of -S\n"},
      {{"-Ss:A", "-Ss:B"}, Stream::Err, "You can only specify one topic string\n"},
      {{"-Sl5"}, Stream::Err, "Expected ':' after parameter -Sl\n"},
      {{"-Sq"}, Stream::Err, "Unrecognised Subscription option 'q'\n"},
      {{"-Tso:X"}, Stream::Err, "Please choose one of s or o on each use of -T\n"},
      {{"-Tq"}, Stream::Err, "Unrecognised Publication option 'q'\n"},
      {eleven, Stream::Err, "Sorry Pelk only supports 10 output destinations.\n"},
      {{"-X", "hex.txt", "-oQ1"}, Stream::Err, "Sorry to load a file you must specify an output queue\nSpecify '-o'\n"},
      {{"-iQ1", "-oQ2", "-X", "hex.txt"}, Stream::Err,
       "Sorry to load a file you can not also specify an input queue\nDo not specify either 'i' or 'I'\n"},
      {{"-F", "data.bin", "-oQ1"}, Stream::Err,
       "Sorry to use a load/unload file you must either be loading or unloading\n"
       "Specify either '-i' or '-o' before the -F flag\n"},
      {{"-oQ1", "-F", "/no/such/file"}, Stream::Err, "Can not open input file '/no/such/file'\n"},
      {{"-f", "/no/such/file", "-oQ1"}, Stream::Err, "Can not open input file '/no/such/file'\n"},
      {{"-f", "/", "-oQ1"}, Stream::Err, "Can not open input file '/'\n"},
      {{"-oQ1", "-F", "/"}, Stream::Err, "Can not open input file '/'\n"},
      {{"-dy"}, Stream::Err, "Message Summary (-dy) should be used with Browse (-i)\n"},
      {{"-IQ1", "-hneedle"}, Stream::Err, "Filtering message (-h) should be used with Browse (-i)\n"},
      {{"-IQ1", "-L3:5"}, Stream::Err, "Message start index (-L<start>:) should be used with Browse (-i)\n"},
      {{"-oQ1", "-Ts:News"}, Stream::Err,
       "Sorry, you cannot open a queue and a topic for output\nOnly use one of '-o' and '-T'\n"},
      {{"-iQ1", "-d" + std::string(30, 'h')}, Stream::Err, "Too many display format parameters.\n\n"},
  };
  for (const Refusal &r : rows) {
    const pelktest::ProgramResult result = RunWithQmgrDir(r.Args);
    std::string line;
    for (const std::string &a : r.Args) line += a + " ";
    const std::string &where = r.Where == Stream::Err ? result.Stderr : result.Stdout;
    // The row is printed with both streams, so a message that went to the wrong one shows up in
    // the failure.
    EXPECT_NE(where.find(r.Text), std::string::npos) << line << "\nstderr: " << result.Stderr
                                                     << "\nstdout: " << result.Stdout;
    // An exit status keeps the low eight bits: 2046 - 7 * 256 = 254.
    EXPECT_EQ(result.ExitStatus, 254) << line;
    // Nothing is connected after a refusal.
    EXPECT_EQ(result.Stderr.find("Error loading MQ library"), std::string::npos) << line;
    // pelk writes this word when it tries to connect, as the channel prompt test below expects, so
    // its absence shows that the refusal came first.
    EXPECT_EQ(result.Stderr.find("Connecting"), std::string::npos) << line;
  }
}

TEST(OptionRefusals, HexFileWithoutPairs) {
  pelktest::TempDir dir;
  // The second text ends in half a pair. The first has whole pairs and is refused too; it differs
  // from the hex file that options_files_test.cpp loads in its lower-case digit and its missing
  // final line end.
  for (const char *content : {"48 65 6c", "48 65 6"}) {
    pelktest::WriteFile(dir.File("hex.txt"), content);
    const pelktest::ProgramResult r = RunWithQmgrDir({"-oQ1", "-X", dir.File("hex.txt")});
    EXPECT_NE(r.Stderr.find("Hex File does not contain character pairs\n"), std::string::npos) << r.Stderr;
    EXPECT_EQ(r.ExitStatus, 254);
  }
}

// A connection name answer where nothing listens, so no test reaches
// whatever may listen on the default port.
std::string DeadConnectionName() { return "127.0.0.1(" + std::to_string(pelktest::FreeLoopbackPort()) + ")"; }

TEST(OptionRefusals, ChannelPromptsAnsweredFromStandardInput) {
  // Empty answers but the address: a client channel, so the client library
  // is chosen; with no IBM MQ client installed the embedded library stands
  // in and reports the address it could not reach.
  const pelktest::ProgramResult r = RunWithQmgrDir({"-oQ1", "-xc"}, "\n\n\n" + DeadConnectionName() + "\n");
  // The prompts are matched as one block, which fixes their order and shows that no exit or SSL
  // details are asked for in between. The input ends after the address, so the last two questions
  // meet end of input and count as no.
  const std::string prompts =
      "Enter Channel Name\n"
      "Enter Channel Type (NULL for CLNTCONN) \n"
      "Enter Transport Type (NULL for TCP)\n"
      "Enter connection name (NULL for localhost)\n"
      "Do you want exits ?\n"
      "Do you want SSL ?\n";
  EXPECT_NE(r.Stderr.find(prompts), std::string::npos) << r.Stderr;
  // A missing banner gives npos, the largest value, and fails the comparison. A missing prompt
  // would pass here, but the check above has already caught it.
  EXPECT_LT(r.Stderr.find("IBM MQ Queue Utility"), r.Stderr.find("Enter Channel Name"));
  EXPECT_NE(r.Stderr.find("Connecting ...failed.\nMQCONNX returned 2538 Host not available"), std::string::npos)
      << r.Stderr;
}

TEST(OptionRefusals, SecondQueueManagerGetsMessageExitPrompts) {
  // In order: three empty answers for the channel name, channel type and transport, the address, y
  // for exits, three empty exit names, and n for SSL.
  const std::string answers = "\n\n\n" + DeadConnectionName() + "\ny\n\n\n\nn\n";
  const pelktest::ProgramResult r = RunWithQmgrDir({"-mQM1", "-mQM2", "-oQ1", "-xc"}, answers);
  EXPECT_NE(r.Stderr.find("Enter Send exit\nEnter Receive exit\nEnter Message exit\nDo you want SSL ?\n"),
            std::string::npos) << r.Stderr;
  // Both runs name two queue managers and get the same answers; only the place of -xc differs.
  // After the second -m the third exit asked for is the message exit, and after the first -m it is
  // the security exit.
  const pelktest::ProgramResult first = RunWithQmgrDir({"-mQM1", "-xc", "-mQM2", "-oQ1"}, answers);
  EXPECT_NE(first.Stderr.find("Enter Send exit\nEnter Receive exit\nEnter Security exit\nDo you want SSL ?\n"),
            std::string::npos) << first.Stderr;
}

TEST(OptionRefusals, PasswordIsNotPrinted) {
  // The password is given both joined to -U and as an argument of its own, since each form has to
  // be masked separately.
  const pelktest::ProgramResult r = RunWithQmgrDir({"-v5", "-vP", "-uuser", "-Utopsecret", "-U", "topsecret", "-oQ1", "-Mhi"});
  // Counting from the program as argv[0], the joined form is argv[4] and the separate one argv[5]
  // and argv[6]. The mask shows eight asterisks for a password of nine characters.
  EXPECT_NE(r.Stdout.find("argv[4]='-U********'\n  argv[5]='-U'\n  argv[6]='********'\n"), std::string::npos)
      << r.Stdout;
  EXPECT_EQ(r.Stderr.find("topsecret"), std::string::npos) << r.Stderr;
  EXPECT_EQ(r.Stdout.find("topsecret"), std::string::npos) << r.Stdout;
}

}  // namespace
