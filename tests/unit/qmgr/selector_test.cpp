// Message selectors: what parses and where a syntax error is found, and
// what selects a small fixture message (descriptor fields, JMS names and
// properties in an MQRFH2), with precedence, NULL's three-valued logic and
// LIKE escapes.
#include "core/properties.h"
#include "core/selector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using pelkqm::ParseSelector;
using pelkqm::Selector;
using pelkqm::SelectorParse;

// The fixture: priority 5, persistent, put by "app", CorrelId "C1",
// backed out once, properties Color='red', Size=10, Ratio=0.5,
// Ok=true, Path='a%b_c'.
struct Fixture {
  MQMD Md = MQMD_DEFAULT;
  std::vector<unsigned char> Data;
  Fixture() {
    Md.Priority = 5;
    Md.Persistence = MQPER_PERSISTENT;
    std::memcpy(Md.PutApplName, "app", 3);
    std::memset(Md.CorrelId, 0, 24);
    std::memcpy(Md.CorrelId, "C1", 2);
    std::memcpy(Md.MsgId, "AMQ QM1         \x01\x02\x03\x04\x05\x06\x07\x08", 24);
    std::memcpy(Md.PutDate, "20261225", 8);
    std::memcpy(Md.PutTime, "12000000", 8);
    pelkqm::PropertyList props;
    auto add = [&](const char *name, MQLONG type, int64_t i, double f, const char *s) {
      pelkqm::Property p;
      p.Name = name;
      p.Value.Type = type;
      p.Value.Int = i;
      p.Value.Float = f;
      p.Value.Bytes = s;
      props.push_back(p);
    };
    add("Color", MQTYPE_STRING, 0, 0, "red");
    add("Size", MQTYPE_INT32, 10, 0, "");
    add("Ratio", MQTYPE_FLOAT64, 0, 0.5, "");
    add("Ok", MQTYPE_BOOLEAN, 1, 0, "");
    add("Path", MQTYPE_STRING, 0, 0, "a%b_c");
    Data = pelkqm::BuildRfh2(props, {}, MQENC_NATIVE, MQENC_NATIVE, 1208, MQFMT_STRING);
    const std::string body = "body";
    Data.insert(Data.end(), body.begin(), body.end());
    std::memcpy(Md.Format, MQFMT_RF_HEADER_2, 8);
  }
};

TEST(Selector, SyntaxErrorsAndWhereTheyAre) {
  struct Case {
    const char *Text;
    size_t Offset;
  } cases[] = {
      {"Priority =", 10},             // ends too early
      {"= 5", 0},
      {"Color = 'red", 8},            // string not ended: at its quote
      {"Size = 5 5", 9},              // text after the condition
      {"Size == 5", 6},
      {"(Size = 5", 9},
      {"Size = 09", 7},               // 9 is no octal digit
      {"Size = 12abc", 7},
      {"Size BETWEEN 1 5", 15},
      {"Size IN 1, 2", 8},
      {"Size IN ()", 9},
      {"Color LIKE Path", 11},        // the pattern must be quoted
      {"Color LIKE 'a!' ESCAPE '!'", 11},  // ends with its escape
      {"Color LIKE 'a' ESCAPE 'ab'", 22},
      {"Size IS 5", 8},
      {"Color NOT = 'x'", 6},
      {"Root.MQMD.Colour = 1", 0},    // no such descriptor field
      {"Size + 1", 0},                // not a condition
      {"'a' + 1 = 2", 4},
      {"Color = 'a' < 'b'", 12},
      {"'a' < 'b'", 4},
      {"NOT 5", 0},
      {"Size = 5 AND 7", 9},
      {"Size # 5", 5},
      {"AND = 1", 0},
  };
  for (const Case &c : cases) {
    Selector s;
    SelectorParse p = ParseSelector(c.Text, s);
    EXPECT_EQ(p.Reason, MQRC_SELECTOR_SYNTAX_ERROR) << c.Text;
    EXPECT_EQ(p.ErrorOffset, c.Offset) << c.Text << ": " << p.Error;
  }
}

TEST(Selector, NestingTooDeepIsAnErrorNotACrash) {
  Selector s;
  EXPECT_EQ(ParseSelector(std::string(5000, '(') + "Size = 1" + std::string(5000, ')'), s).Reason,
            MQRC_SELECTOR_SYNTAX_ERROR);
  std::string nots;
  for (int i = 0; i < 2000; ++i) nots += "NOT ";
  EXPECT_EQ(ParseSelector(nots + "Ok", s).Reason, MQRC_SELECTOR_SYNTAX_ERROR);
  EXPECT_EQ(ParseSelector("Size = " + std::string(5000, '-') + "1", s).Reason, MQRC_SELECTOR_SYNTAX_ERROR);
  EXPECT_EQ(ParseSelector(std::string(MQ_SELECTOR_LENGTH + 1, ' '), s).Reason, MQRC_SELECTION_STRING_ERROR);
  // A long chain of ANDs is one node, not a deep one.
  std::string chain = "Size = 10";
  for (int i = 0; i < 500; ++i) chain += " AND Size = 10";
  ASSERT_EQ(ParseSelector(chain, s).Reason, MQRC_NONE);
  Fixture f;
  EXPECT_TRUE(pelkqm::Selects(s, {f.Md, 0, f.Data}));
}

TEST(Selector, ConditionsWithoutTheMessageAreSettledAtOnce) {
  Selector s;
  EXPECT_EQ(ParseSelector("1 = 2", s).Reason, MQRC_SELECTOR_ALWAYS_FALSE);
  EXPECT_EQ(ParseSelector("1 = 1 AND 2 > 1", s).Reason, MQRC_NONE);
  EXPECT_FALSE(s.Tree);  // selects everything
  EXPECT_EQ(ParseSelector("   ", s).Reason, MQRC_NONE);
  EXPECT_FALSE(s.Tree);
}

TEST(Selector, EvaluationOnAMessage) {
  struct Case {
    const char *Text;
    bool Selected;
  } cases[] = {
      // Descriptor fields and their JMS names.
      {"Root.MQMD.Priority = 5", true},
      {"JMSPriority > 4 AND JMSPriority <= 5", true},
      {"Root.MQMD.Priority <> 5", false},
      {"JMSDeliveryMode = 'PERSISTENT'", true},
      {"Root.MQMD.PutApplName = 'app'", true},
      {"JMSCorrelationID = 'C1'", true},
      {"Root.MQMD.CorrelId = 'C2'", false},
      {"JMSMessageID = 'ID:414d5120514d3120202020202020202001020304050607 08'", false},
      {"JMSMessageID = 'ID:414d5120514d312020202020202020200102030405060708'", true},
      {"Root.MQMD.MsgId = 0x414D5120514D312020202020202020200102030405060708", true},
      {"Root.MQMD.BackoutCount = 1 AND JMSRedelivered AND JMSXDeliveryCount = 2", true},
      {"JMSTimestamp = 1798200000000", true},
      // Properties by type.
      {"Color = 'red'", true},
      {"usr.Color = 'red'", true},
      {"Size = 10 AND Size = 10.0 AND Size = 012 AND Size = 0xA", true},
      {"Ratio * 4 = 2", true},
      {"Size / 3 = 3", true},   // integer division
      {"Size - -2 = 12", true},
      {"Ok", true},
      {"Ok = TRUE", true},
      {"NOT Ok", false},
      {"Color = 10", false},    // different types: unknown
      // Precedence: AND before OR, NOT before AND, * before +.
      {"Size = 1 OR Size = 10 AND Color = 'red'", true},
      {"Size = 10 OR Size = 1 AND Color = 'blue'", true},
      {"(Size = 10 OR Size = 1) AND Color = 'blue'", false},
      {"NOT Size = 1 AND Color = 'red'", true},
      {"Size = 2 + 4 * 2", true},
      {"(2 + 4) * 2 = Size + 2", true},
      // NULL: a missing property.
      {"Missing IS NULL", true},
      {"Color IS NOT NULL", true},
      {"Missing = 1", false},
      {"NOT Missing = 1", false},       // unknown stays unknown
      {"Missing = 1 OR Size = 10", true},  // TRUE OR unknown
      {"Missing = 1 AND Size = 99", false},
      {"NOT (Missing = 1 AND Size = 99)", true},  // FALSE AND unknown is FALSE
      {"Missing + 1 > 0", false},
      {"Missing IN ('a', 'b')", false},
      {"Missing NOT IN ('a', 'b')", false},
      {"Missing BETWEEN 1 AND 2", false},
      {"Missing NOT LIKE 'x%'", false},
      // BETWEEN, IN, LIKE.
      {"Size BETWEEN 5 AND 10", true},
      {"Size NOT BETWEEN 5 AND 10", false},
      {"Ratio BETWEEN 0 AND 1", true},
      {"Color IN ('blue', 'red')", true},
      {"Color NOT IN ('blue', 'red')", false},
      {"Size IN (1, 10)", true},
      {"Color LIKE 'r%'", true},
      {"Color LIKE 'r_d'", true},
      {"Color LIKE 'r_'", false},
      {"Color LIKE '%e%'", true},
      {"Path LIKE 'a%b_c'", true},                 // wildcards match themselves too
      {"Path LIKE 'a!%b!_c' ESCAPE '!'", true},
      {"Color LIKE 'r!%' ESCAPE '!'", false},      // an escaped % is only a %
      {"Path LIKE 'a!%%' ESCAPE '!'", true},
      {"Color NOT LIKE 'b%'", true},
      // Keywords are not case-sensitive; strings are.
      {"color = 'red'", false},
      {"Color = 'RED'", false},
      {"Size between 1 and 10 and Color like 'r%' or false", true},
      {"Color = 'it''s'", false},
  };
  Fixture f;
  for (const Case &c : cases) {
    Selector s;
    SelectorParse p = ParseSelector(c.Text, s);
    ASSERT_EQ(p.Reason, MQRC_NONE) << c.Text << ": " << p.Error << " at " << p.ErrorOffset;
    EXPECT_EQ(pelkqm::Selects(s, {f.Md, 1, f.Data}), c.Selected) << c.Text;
  }
}

TEST(Selector, AnIdentifierEqualityNamesItsIndex) {
  struct Case {
    const char *Text;
    bool Indexed, MsgId;
  } cases[] = {
      {"JMSCorrelationID = 'C1'", true, false},
      {"Color = 'red' AND Root.MQMD.MsgId = 0x414D5120514D312020202020202020200102030405060708", true, true},
      {"Color = 'red' OR JMSCorrelationID = 'C1'", false, false},
      {"NOT JMSCorrelationID = 'C1'", false, false},
      {"Root.MQMD.CorrelId <> 'C1'", false, false},
      {"Root.MQMD.Priority = 5", false, false},
  };
  for (const Case &c : cases) {
    Selector s;
    ASSERT_EQ(ParseSelector(c.Text, s).Reason, MQRC_NONE) << c.Text;
    pelkqm::SelectorIndexKey key;
    EXPECT_EQ(pelkqm::SelectorIndex(s, key), c.Indexed) << c.Text;
    if (c.Indexed) {
      EXPECT_EQ(key.MsgId, c.MsgId) << c.Text;
    }
  }
  Selector s;
  ASSERT_EQ(ParseSelector("JMSCorrelationID = 'C1'", s).Reason, MQRC_NONE);
  pelkqm::SelectorIndexKey key;
  ASSERT_TRUE(pelkqm::SelectorIndex(s, key));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(key.Id.data()), 24), std::string("C1") + std::string(22, '\0'));
}

}  // namespace

// Through MQOPEN and MQGET on a queue manager.
#include "qm_fixture.h"

#include <thread>

namespace qmtest {
namespace {

class SelectingOpen : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    Mqsc("DEFINE QLOCAL(SQ)\n");
    Out = Open("SQ", MQOO_OUTPUT);
  }
  // Opens SQ for input with a selection string; the reason of the open.
  MQLONG OpenSelecting(const std::string &selection, MQHOBJ &h, MQLONG objectType = MQOT_Q, MQHCONN hc = 0) {
    MQOD od = MQOD_DEFAULT;
    od.Version = MQOD_VERSION_4;
    od.ObjectType = objectType;
    if (objectType == MQOT_Q) SetName(od.ObjectName, 48, "SQ");
    od.SelectionString.VSPtr = const_cast<char *>(selection.data());
    od.SelectionString.VSLength = static_cast<MQLONG>(selection.size());
    MQLONG cc, rc;
    MQOPEN(hc ? hc : Hc, &od, objectType == MQOT_Q ? MQOO_INPUT_SHARED | MQOO_BROWSE : MQOO_INQUIRE, &h, &cc,
           &rc);
    return rc;
  }
  void PutWith(const std::string &text, MQLONG priority, const char *correlId = "") {
    MQMD md = MQMD_DEFAULT;
    md.Priority = priority;
    std::memset(md.CorrelId, 0, 24);
    std::memcpy(md.CorrelId, correlId, std::strlen(correlId));
    ASSERT_EQ(Put(Out, text, MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  }
  MQHOBJ Out = 0;
};

TEST_F(SelectingOpen, OnlySelectedMessagesAreGotAndTheRestStay) {
  PutWith("p1", 1);
  PutWith("p5a", 5);
  PutWith("p3", 3);
  PutWith("p5b", 5);
  MQHOBJ h = 0;
  ASSERT_EQ(OpenSelecting("Root.MQMD.Priority = 5", h), MQRC_NONE);
  EXPECT_EQ(Get(h, MQGMO_BROWSE_FIRST).Data, "p5a");
  EXPECT_EQ(Get(h, MQGMO_BROWSE_NEXT).Data, "p5b");
  EXPECT_EQ(Get(h, MQGMO_BROWSE_NEXT).Reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(Get(h).Data, "p5a");
  EXPECT_EQ(Get(h).Data, "p5b");
  EXPECT_EQ(Get(h).Reason, MQRC_NO_MSG_AVAILABLE);
  MQHOBJ all = Open("SQ", MQOO_INPUT_SHARED);
  EXPECT_EQ(Get(all).Data, "p3");
  EXPECT_EQ(Get(all).Data, "p1");
}

TEST_F(SelectingOpen, AnIdentifierSelectionCombinesWithMatchOptions) {
  PutWith("a", 0, "C1");
  PutWith("b", 0, "C2");
  PutWith("c", 0, "C1");
  MQHOBJ h = 0;
  ASSERT_EQ(OpenSelecting("JMSCorrelationID = 'C1' AND Root.MQMD.Priority = 0", h), MQRC_NONE);
  EXPECT_EQ(Get(h).Data, "a");
  MQMD match = MQMD_DEFAULT;
  std::memcpy(match.CorrelId, "C2\0\0", 4);
  EXPECT_EQ(Get(h, MQGMO_NO_SYNCPOINT, 1024, &match, MQMO_MATCH_CORREL_ID).Reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(Get(h).Data, "c");
}

TEST_F(SelectingOpen, RefusedSelections) {
  MQHOBJ h = 0;
  EXPECT_EQ(OpenSelecting("Root.MQMD.Priority = ", h), MQRC_SELECTOR_SYNTAX_ERROR);
  EXPECT_EQ(OpenSelecting("1 = 0", h), MQRC_SELECTOR_ALWAYS_FALSE);
  EXPECT_EQ(OpenSelecting("Root.MQMD.Priority = 5", h, MQOT_Q_MGR), MQRC_SELECTOR_INVALID_FOR_TYPE);
}

TEST_F(SelectingOpen, AWaitingSelectorDoesNotSwallowTheWakeOfAMessageItDoesNotSelect) {
  // Two getters wait: one selects priority 9 only, the other takes anything.
  // A priority 1 message must reach the second, however the store picks
  // whom to wake.
  MQHCONN other = Connect("QMT");
  MQHOBJ selecting = 0;
  ASSERT_EQ(OpenSelecting("Root.MQMD.Priority = 9", selecting, MQOT_Q, other), MQRC_NONE);
  MQHOBJ plain = Open("SQ", MQOO_INPUT_SHARED);
  Got nine, any;
  // The selecting getter starts waiting first, so it is the first the
  // store considers (the pauses only make the fault show; passing does not
  // depend on them).
  std::thread a([&] { nine = Get(selecting, MQGMO_NO_SYNCPOINT | MQGMO_WAIT, 1024, nullptr, MQMO_NONE, 20000, other); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::thread b([&] { any = Get(plain, MQGMO_NO_SYNCPOINT | MQGMO_WAIT, 1024, nullptr, MQMO_NONE, 20000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  MQHCONN putter = Connect("QMT");
  MQHOBJ out = Open("SQ", MQOO_OUTPUT, nullptr, putter);
  MQMD md = MQMD_DEFAULT;
  md.Priority = 1;
  ASSERT_EQ(Put(out, "one", MQPMO_NO_SYNCPOINT, &md, putter), MQRC_NONE);
  b.join();
  EXPECT_EQ(any.Data, "one");
  md.Priority = 9;
  ASSERT_EQ(Put(out, "nine", MQPMO_NO_SYNCPOINT, &md, putter), MQRC_NONE);
  a.join();
  EXPECT_EQ(nine.Data, "nine");
  MQLONG cc, rc;
  MQDISC(&putter, &cc, &rc);
  MQDISC(&other, &cc, &rc);
}

}  // namespace
}  // namespace qmtest
