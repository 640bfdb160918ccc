// The shared checks: names, queue names, format values and numbers, each
// with the exact message it prints when it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "format_fixture.h"
#include "userformat/token_checks.h"

namespace {

using uftest::FormatTest;

// Calls the checks directly, without parsing a definition. They need a source only for the
// position in their messages, so one small file is opened and left standing on its second line for
// the whole test.
class TokenChecks : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    Open(Source_, Write("checks.fmt", "x\ny\n"));
    ASSERT_TRUE(ReadFormatLine(Source_));
    ASSERT_TRUE(ReadFormatLine(Source_));
    At_ = "User Format File Parse Error At line 2 of file '" + Dir_.File("checks.fmt") + "'\n\n";
  }
  void TearDown() override {
    CloseFormatSource(Source_);
    FormatTest::TearDown();
  }
  // The message printed since the last call, without the location part; ""
  // when nothing was printed.
  std::string Message() {
    // The early return also guards back() below, which must not be called on an empty string. The
    // location part is checked before it is cut off, along with the final newline.
    std::string errors = Errors();
    if (errors.empty()) return "";
    EXPECT_EQ(errors.rfind(At_, 0), 0u) << errors;
    EXPECT_EQ(errors.back(), '\n');
    return errors.substr(At_.size(), errors.size() - At_.size() - 1);
  }

  FormatSource Source_;
  // Can be built once because the tests read no further lines, so the position stays the same.
  std::string At_;
};

struct CheckCase {
  const char *Token;    // the token checked
  const char *Message;  // what is printed, "" when accepted
};

TEST_F(TokenChecks, Names) {
  // A name starts with a letter and goes on with letters, digits, dots or underscores; a single
  // letter is enough. The last row is a UTF-8 word whose accented letters are refused.
  const CheckCase cases[] = {
      {"Order", ""},
      {"a.b_c9", ""},
      {"Z", ""},
      {"", "Field name missing."},
      {"9x", "'9x' is not a valid Field name."},
      {"_x", "'_x' is not a valid Field name."},
      {"A{", "'A{' is not a valid Field name."},
      {"a-b", "'a-b' is not a valid Field name."},
      {"\xC3\xA9t\xC3\xA9", "'\xC3\xA9t\xC3\xA9' is not a valid Field name."},
  };
  for (const CheckCase &c : cases) {
    bool accepted = CheckName(Source_, "Field", c.Token);
    EXPECT_EQ(accepted, c.Message[0] == '\0') << c.Token;
    EXPECT_EQ(Message(), c.Message) << c.Token;
  }
  // The kind is only text put into the message, so each word must turn up in both the missing and
  // the invalid form.
  for (const char *kind : {"Structure", "Enumeration", "Array"}) {
    EXPECT_FALSE(CheckName(Source_, kind, ""));
    EXPECT_EQ(Message(), std::string(kind) + " name missing.");
    EXPECT_FALSE(CheckName(Source_, kind, "1st"));
    EXPECT_EQ(Message(), std::string("'1st' is not a valid ") + kind + " name.");
  }
}

TEST_F(TokenChecks, QueueNames) {
  // Wildcards are accepted, but not in first place, where a letter is required: Q* passes and
  // *.ORDERS does not.
  const CheckCase cases[] = {
      {"APP.ORDERS", ""},
      {"Q*", ""},
      {"A%/._?9", ""},
      {"", "Queue name expected."},
      {"*.ORDERS", "'*.ORDERS' is not a valid queue name."},
      {"1Q", "'1Q' is not a valid queue name."},
      {"Q-1", "'Q-1' is not a valid queue name."},
      {"Q\"", "'Q\"' is not a valid queue name."},
  };
  for (const CheckCase &c : cases) {
    EXPECT_EQ(CheckQueueName(Source_, c.Token), c.Message[0] == '\0') << c.Token;
    EXPECT_EQ(Message(), c.Message) << c.Token;
  }
}

TEST_F(TokenChecks, FormatValues) {
  // Only the length is checked: digits or a lone '*' pass, eight characters are the most, and nine
  // are refused.
  const CheckCase cases[] = {
      {"MQSTR", ""},
      {"12345678", ""},
      {"*", ""},
      {"", "Format value expected."},
      {"123456789", "Format values must be 8 characters or less."},
  };
  for (const CheckCase &c : cases) {
    EXPECT_EQ(CheckFormatValue(Source_, c.Token), c.Message[0] == '\0') << c.Token;
    EXPECT_EQ(Message(), c.Message) << c.Token;
  }
}

struct NumberCase {
  std::string Token;     // the token parsed
  std::int64_t Value;    // the result when accepted
  std::string Message;   // what is printed, "" when accepted
};

TEST_F(TokenChecks, Numbers) {
  const std::string fortyOne(41, '1');
  // Decimal is strict: a plus sign, a leading zero, "-0" and anything after the digits are
  // refused. Hex stops at the first character that is no digit, takes no sign, and ignores leading
  // zeros when it counts towards 16 digits; sixteen F's fill all 64 bits and so read as -1. Length
  // is judged before value: 41 characters are "too large", whereas 40 sevens pass that test and
  // fail as not valid because they overflow.
  const NumberCase cases[] = {
      {"0", 0, ""},
      {"42", 42, ""},
      {"-12", -12, ""},
      {"0x1F", 31, ""},
      {"0X1f", 31, ""},
      {"0x1Fzz", 31, ""},  // nothing after the digits is looked at
      {"0x0000000000000000000010", 16, ""},
      {"0xFFFFFFFFFFFFFFFF", -1, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {std::string(40, '7'), 0, "'" + std::string(40, '7') + "' is not a valid number."},
      {"", 0, "Number expected."},
      {fortyOne, 0, "Number '" + fortyOne + "' too large."},
      {"0x1FFFFFFFFFFFFFFFF", 0, "Number '0x1FFFFFFFFFFFFFFFF' too large."},
      {"012", 0, "'012' is not a valid number."},
      {"+5", 0, "'+5' is not a valid number."},
      {"-0", 0, "'-0' is not a valid number."},
      {"5x", 0, "'5x' is not a valid number."},
      {"-", 0, "'-' is not a valid number."},
      {"x", 0, "'x' is not a valid number."},
      {"9223372036854775808", 0, "'9223372036854775808' is not a valid number."},
      {"0x", 0, "'0x' is not a valid number."},
      {"0xG1", 0, "'0xG1' is not a valid number."},
      {"-0x10", 0, "'-0x10' is not a valid number."},
  };
  for (const NumberCase &c : cases) {
    // A value that no row expects, so that a refused token which still wrote a result, even 0, is
    // caught below.
    std::int64_t value = 12345;
    bool accepted = ParseNumber(Source_, c.Token, value);
    EXPECT_EQ(accepted, c.Message.empty()) << c.Token;
    EXPECT_EQ(value, accepted ? c.Value : 12345) << c.Token;  // untouched when refused
    EXPECT_EQ(Message(), c.Message) << c.Token;
  }
}

}  // namespace
