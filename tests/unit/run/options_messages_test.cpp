// The exact refusal texts of the option handlers and the checks after the
// last option, with the stream each goes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formatters/formatter_choice.h"
#include "options_test_util.h"
#include "run/option_checks.h"

namespace optiontest {
namespace {

// Most refusals go to stderr, but the flag errors of -A and -y and the odd length of -yd: go to
// stdout.
enum class Stream { Err, Out };

// The options are applied in order and the last one is the one refused; those before it only set
// the scene.
struct Refusal {
  // Becomes part of the test name, so it must be unique and consist of letters, digits and
  // underscores.
  const char *Name;
  std::vector<Opt> Options;
  Stream Where;
  const char *Text;  // the message (after the banner, when one is written)
};

// In "eleventh_output" ten queues are accepted and the eleventh is refused. "n_token" splits its
// list at the commas without trimming, so the message quotes 'passm ' with its blank. "dU_unknown"
// passes MQDEAD and names only FOO. The -F rows depend on order, since -i or -o must come before
// it.
const std::vector<Refusal> &Refusals() {
  // Built on the first call, so the suite instantiation below can ask for the size whatever the
  // order in which static objects are set up. Rows are reached by index, so their order is free.
  static const std::vector<Refusal> rows = {
      {"eleventh_output",
       {{'o', "Q"}, {'o', "Q"}, {'o', "Q"}, {'o', "Q"}, {'o', "Q"}, {'o', "Q"}, {'o', "Q"}, {'o', "Q"}, {'o', "Q"},
        {'o', "Q"}, {'o', "Q"}},
       Stream::Err, "Sorry Pelk only supports 10 output destinations.\n"},
      {"input_file", {{'f', "/no/such/file"}}, Stream::Err, "Can not open input file '/no/such/file'\n"},
      {"input_file_directory", {{'f', "/"}}, Stream::Err, "Can not open input file '/'\n"},
      {"load_file_directory", {{'o', "Q"}, {'F', "/"}}, Stream::Err, "Can not open input file '/'\n"},
      {"hex_file_directory", {{'o', "Q"}, {'X', "/"}}, Stream::Err, "Can not open input file '/'\n"},
      {"load_without_queue", {{'F', "x"}}, Stream::Err,
       "Sorry to use a load/unload file you must either be loading or unloading\n"
       "Specify either '-i' or '-o' before the -F flag\n"},
      {"load_with_both", {{'i', "A"}, {'o', "B"}, {'F', "x"}}, Stream::Err,
       "Sorry to use a load/unload file you must either be loading or unloading\n"
       "Specify *either* '-i' or '-o' before the -F flag\n"},
      {"unload_cannot_open", {{'I', "A"}, {'F', "/no/such/dir/out"}}, Stream::Err,
       "Can not open output file '/no/such/dir/out'\n"},
      {"hex_with_input", {{'I', "A"}, {'X', "x"}}, Stream::Err,
       "Sorry to load a file you can not also specify an input queue\nDo not specify either 'i' or 'I'\n"},
      {"hex_without_output", {{'X', "x"}}, Stream::Err,
       "Sorry to load a file you must specify an output queue\nSpecify '-o'\n"},
      {"hex_cannot_open", {{'o', "A"}, {'X', "/no/such/hex"}}, Stream::Err, "Can not open input file '/no/such/hex'\n"},
      {"a_hash", {{'a', "#q"}}, Stream::Err, "Unrecognised -a#q parameter.\n"},
      {"A_flag", {{'A', "x:1"}}, Stream::Out, "Unrecognised flag 'Ax'\n"},
      {"n_star", {{'n', "*"}}, Stream::Err, "Report option '*' is only allowed in subtract mode\n"},
      {"n_token", {{'n', "ca,passm ,e"}}, Stream::Err, "Unrecognised report option 'passm '\n"},
      {"y_flag", {{'y', "q:1"}}, Stream::Out, "Unrecognised flag 'Aq'\n"},
      {"yd_odd", {{'y', "d:[]]"}}, Stream::Out, "Message Header and Footer parameter (-yd:) must be even in length.\n"},
      {"d_too_many", {{'d', "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"}}, Stream::Err, "Too many display format parameters.\n\n"},
      {"dU_colon", {{'d', "U"}}, Stream::Err, "Expected ':' after -dU parameter"},
      {"dU_unknown", {{'d', "U:MQDEAD,FOO"}}, Stream::Err, "Unknown message format 'FOO' specified in -dU parameter.\n"},
      {"S_two_letters", {{'S', "ns:X"}}, Stream::Err, "Please choose one of n,u,s or o on each use of -S\n"},
      {"S_topic_twice", {{'S', "s:A"}, {'S', "s:B"}}, Stream::Err, "You can only specify one topic string\n"},
      {"S_name_twice", {{'S', "n:A"}, {'S', "n:B"}}, Stream::Err, "You can only specify one subscription name\n"},
      {"S_user_data_twice", {{'S', "u:A"}, {'S', "u:B"}}, Stream::Err, "You can only specify one sub user data\n"},
      {"S_unknown", {{'S', "cx"}}, Stream::Err, "Unrecognised Subscription option 'x'\n"},
      {"T_two_letters", {{'T', "os:X"}}, Stream::Err, "Please choose one of s or o on each use of -T\n"},
      {"T_topic_twice", {{'T', "s:A"}, {'T', "s:B"}}, Stream::Err, "You can only specify one topic string\n"},
      {"T_unknown", {{'T', "rx"}}, Stream::Err, "Unrecognised Publication option 'x'\n"},
  };
  return rows;
}

bool EndsWith(const std::string &text, const std::string &tail) {
  // The length is tested first because the subtraction is unsigned: a text of 2 characters and a
  // tail of 3 would give a huge start position, and compare would throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The parameter is an index into Refusals(), not the row itself.
class RefusalTable : public OptionsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RefusalTable, ExactMessage) {
  const Refusal &r = Refusals()[GetParam()];
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const OptionOutcome outcome = Apply(r.Options);
  // Both captures are ended before the first check, so that failure messages reach the real
  // streams.
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome, OptionOutcome::EndRun);
  // Only the stream named in the row is compared. The text must stand at its end, which allows for
  // a banner in front of it.
  const std::string &where = r.Where == Stream::Err ? err : out;
  // The help lines of -d may follow "Too many display format parameters."
  if (std::string(r.Name) == "d_too_many") EXPECT_NE(where.find(r.Text), std::string::npos) << where;
  else EXPECT_TRUE(EndsWith(where, r.Text)) << "got: [" << where << "]";
  // The reason must be set along with the text, whichever handler refused.
  EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
}

// The end of the range is exclusive, so the indexes run from 0 to the last row, and a row added to
// the table is tested without any change here.
INSTANTIATE_TEST_SUITE_P(Options, RefusalTable, ::testing::Range<std::size_t>(0, Refusals().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &row) {
                           return std::string(Refusals()[row.param].Name);
                         });

// ---- the checks after the last option ----

struct Combination {
  const char *Name;
  // Each of these options must be acceptable on its own; only their combination is judged.
  std::vector<Opt> Options;
  const char *Text;  // nullptr: accepted
};

class CombinationTest : public OptionsTest {};

TEST_F(CombinationTest, RefusedAndAcceptedCombinations) {
  // The accepted rows mark the limits of the rules. -L 5 gives a count and no start, so it works
  // with -I, whereas 3:5 has a start and is refused. -T r sets only a publish flag and names no
  // topic, so it does not clash with -o.
  const Combination rows[] = {
      {"summary_without_browse", {{'d', "y"}}, "Message Summary (-dy) should be used with Browse (-i)\n"},
      {"summary_with_get", {{'I', "Q"}, {'d', "y"}}, "Message Summary (-dy) should be used with Browse (-i)\n"},
      {"filter_without_browse", {{'I', "Q"}, {'h', "x"}}, "Filtering message (-h) should be used with Browse (-i)\n"},
      {"start_without_browse", {{'I', "Q"}, {'L', "3:5"}},
       "Message start index (-L<start>:) should be used with Browse (-i)\n"},
      {"queue_and_topic", {{'o', "Q"}, {'T', "s:News"}},
       "Sorry, you cannot open a queue and a topic for output\nOnly use one of '-o' and '-T'\n"},
      {"queue_and_topic_object", {{'o', "Q"}, {'T', "o:SPORTS"}},
       "Sorry, you cannot open a queue and a topic for output\nOnly use one of '-o' and '-T'\n"},
      {"browse_with_all", {{'i', "Q"}, {'d', "y"}, {'h', "x"}, {'L', "2:4"}, {'d', "F:xml"}}, nullptr},
      {"count_only_needs_no_browse", {{'I', "Q"}, {'L', "5"}}, nullptr},
      {"queue_with_publish_flags_only", {{'o', "Q"}, {'T', "r"}}, nullptr},
  };
  for (const Combination &c : rows) {
    // The framework runs this once per test, not once per row, so it is called again here to keep
    // the options of one row out of the next.
    SetUp();
    // Refusal at this stage would be the handler's doing, and the combination check would then not
    // be tested at all.
    ASSERT_EQ(Apply(c.Options), OptionOutcome::Accepted) << c.Name;
    ::testing::internal::CaptureStderr();
    const bool ok = CheckOptionCombinations() == Flow::Continue;
    // The capture must end in every pass, before the checks and before the next row starts a new
    // one.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // An accepted row has no text, and a null pointer must not reach EndsWith, which would build a
    // string from it.
    if (c.Text == nullptr) {
      EXPECT_TRUE(ok) << c.Name << ": " << err;
    } else {
      EXPECT_FALSE(ok) << c.Name;
      EXPECT_TRUE(EndsWith(err, c.Text)) << c.Name << ": [" << err << "]";
      EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
    }
  }
}

TEST_F(CombinationTest, UserStructureCheckedAgainstTheLoadedFormats) {
  ASSERT_EQ(Apply({{'i', "Q"}, {'d', "F:MyStruct"}}), OptionOutcome::Accepted);
  ::testing::internal::CaptureStderr();
  // A null lookup function stands for no loaded formats, so a user structure name cannot be found
  // and the run stops.
  EXPECT_EQ(CheckFormatterStructure(nullptr), Flow::Stop);
  EXPECT_TRUE(EndsWith(::testing::internal::GetCapturedStderr(),
                       "Unrecognised user format structure name -dF:MyStruct\n\n"));
  // The options are unchanged between these calls; only the lookup decides. The name given after
  // -dF: has to be known to it.
  EXPECT_EQ(CheckFormatterStructure([](std::string_view name) { return name == "MyStruct"; }), Flow::Continue);
  EXPECT_EQ(CheckFormatterStructure([](std::string_view name) { return name == "Other"; }), Flow::Stop);
  // Clears MyStruct, so that the last check sees only the xml choice.
  ResetRunOptions();
  ASSERT_EQ(Apply({{'d', "F:xml"}}), OptionOutcome::Accepted);
  // The name xml needs no loaded format, so even the null lookup is accepted.
  EXPECT_EQ(CheckFormatterStructure(nullptr), Flow::Continue);
}

TEST_F(CombinationTest, SummaryWithBrowseLimitsLengthTo500AndAcceptsTruncation) {
  ASSERT_EQ(Apply({{'i', "Q"}, {'d', "y"}}), OptionOutcome::Accepted);
  // This call does more than check: it also changes the options, so it has to run before the
  // values below are read.
  ASSERT_EQ(CheckOptionCombinations(), Flow::Continue);
  EXPECT_EQ(Options().MaxMsgLength, 500);
  // Goes together with the limit. Without it, getting a message longer than 500 bytes would fail
  // instead of returning its first part.
  EXPECT_TRUE(Options().AcceptTruncated);
}

}  // namespace
}  // namespace optiontest
