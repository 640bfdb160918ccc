// MQINQ and MQSET: selectors of queues and the queue manager, warnings and
// failures.
#include "qm_fixture.h"

namespace qmtest {
namespace {

// Reads attributes with MQINQ and changes them with MQSET, on a local queue, on an alias of it and
// on the queue manager itself. The fixture defines the queue with known values, so the tests can
// compare what comes back with what was defined. Each test opens its own handles, because the open
// options decide which calls are allowed and also show up in the open counts. Integer and
// character attributes travel in two separate arrays, and the checks follow the order in which the
// selectors fill them.
class InqTest : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    Mqsc("DEFINE QLOCAL(LQ) MAXDEPTH(77) DESCR('inquire me')\nDEFINE QALIAS(AQ) TARGET(LQ)\n");
  }
};

TEST_F(InqTest, QueueSelectors) {
  MQHOBJ h = Open("LQ", MQOO_INQUIRE | MQOO_OUTPUT | MQOO_INPUT_SHARED);
  // Opened just to be counted: with it the queue has two handles for input and one for output.
  MQHOBJ h2 = Open("LQ", MQOO_INPUT_SHARED);
  ASSERT_EQ(Put(h, "1"), MQRC_NONE);
  ASSERT_EQ(Put(h, "2"), MQRC_NONE);
  MQLONG sel[] = {MQIA_CURRENT_Q_DEPTH, MQCA_Q_NAME, MQIA_MAX_Q_DEPTH, MQIA_Q_TYPE, MQIA_OPEN_INPUT_COUNT,
                  MQIA_OPEN_OUTPUT_COUNT, MQCA_Q_DESC, MQIA_INHIBIT_GET, MQIA_INHIBIT_PUT};
  // Seven of the nine selectors are integers. They fill this array in their own order, skipping
  // the character ones, so MQIA_MAX_Q_DEPTH is third in the list but lands in ints[1].
  MQLONG ints[7];
  // The name takes 48 bytes and the description the next 64, back to back, padded with blanks and
  // without terminators.
  char chars[48 + 64];
  MQLONG cc, rc;
  MQINQ(Hc, h, 9, sel, 7, ints, sizeof chars, chars, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(ints[1], 77);
  EXPECT_EQ(ints[2], MQQT_LOCAL);
  EXPECT_EQ(ints[3], 2);
  EXPECT_EQ(ints[4], 1);
  EXPECT_EQ(ints[5], MQQA_GET_ALLOWED);
  EXPECT_EQ(ints[6], MQQA_PUT_ALLOWED);
  EXPECT_EQ(std::string(chars, 48), "LQ" + std::string(46, ' '));
  EXPECT_EQ(Trim(chars + 48, 64), "inquire me");
  Close(h2);
}

TEST_F(InqTest, WarningsAndFailures) {
  MQHOBJ alias = Open("AQ", MQOO_INQUIRE);
  MQLONG cc, rc;
  // CURDEPTH is not an attribute of an alias: warning, value not applicable.
  MQLONG sel[] = {MQIA_Q_TYPE, MQIA_CURRENT_Q_DEPTH, MQCA_BASE_Q_NAME};
  // An integer selector that does not apply still uses up its place here, and the selectors after
  // it are still answered.
  MQLONG ints[2];
  char chars[48];
  MQINQ(Hc, alias, 3, sel, 2, ints, 48, chars, &cc, &rc);
  EXPECT_EQ(cc, MQCC_WARNING);
  EXPECT_EQ(rc, MQRC_SELECTOR_NOT_FOR_TYPE);
  EXPECT_EQ(ints[0], MQQT_ALIAS);
  EXPECT_EQ(ints[1], MQIAV_NOT_APPLICABLE);
  EXPECT_EQ(Trim(chars, 48), "LQ");
  // The first two rows give too little room, none for the integer and 10 bytes for a name of 48,
  // and get a warning. The others are invalid calls and fail outright.
  struct Case {
    MQLONG Count;
    MQLONG Selector;
    MQLONG IntCount;
    MQLONG CharLen;
    MQLONG Comp;
    MQLONG Reason;
  } cases[] = {
      {1, MQIA_Q_TYPE, 0, 0, MQCC_WARNING, MQRC_INT_ATTR_COUNT_TOO_SMALL},
      {1, MQCA_Q_NAME, 0, 10, MQCC_WARNING, MQRC_CHAR_ATTRS_TOO_SHORT},
      {1, 99999, 1, 0, MQCC_FAILED, MQRC_SELECTOR_ERROR},
      {-1, MQIA_Q_TYPE, 1, 0, MQCC_FAILED, MQRC_SELECTOR_COUNT_ERROR},
      {1, MQIA_Q_TYPE, -1, 0, MQCC_FAILED, MQRC_INT_ATTR_COUNT_ERROR},
      {1, MQIA_Q_TYPE, 1, -1, MQCC_FAILED, MQRC_CHAR_ATTR_LENGTH_ERROR},
  };
  for (const Case &c : cases) {
    MQLONG s = c.Selector, v = 0;
    char ch[48];
    MQINQ(Hc, alias, c.Count, &s, c.IntCount, &v, c.CharLen, ch, &cc, &rc);
    EXPECT_EQ(cc, c.Comp) << c.Selector;
    EXPECT_EQ(rc, c.Reason) << c.Selector;
  }
  // Opened for output alone, so the handle may neither inquire nor set.
  MQHOBJ out = Open("LQ", MQOO_OUTPUT);
  MQLONG s = MQIA_Q_TYPE, v;
  MQINQ(Hc, out, 1, &s, 1, &v, 0, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NOT_OPEN_FOR_INQUIRE);
  MQSET(Hc, out, 1, &s, 1, &v, 0, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NOT_OPEN_FOR_SET);
}

TEST_F(InqTest, SetInhibitsAndRefusesOthers) {
  MQHOBJ h = Open("LQ", MQOO_SET | MQOO_INQUIRE);
  MQLONG cc, rc;
  MQLONG sel[] = {MQIA_INHIBIT_GET, MQIA_INHIBIT_PUT};
  MQLONG vals[] = {MQQA_GET_INHIBITED, MQQA_PUT_INHIBITED};
  MQSET(Hc, h, 2, sel, 2, vals, 0, nullptr, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQLONG got[2];
  MQINQ(Hc, h, 2, sel, 2, got, 0, nullptr, &cc, &rc);
  EXPECT_EQ(got[0], MQQA_GET_INHIBITED);
  EXPECT_EQ(got[1], MQQA_PUT_INHIBITED);
  // An inhibit attribute with a value that is not defined for it, then two attributes that can be
  // inquired on but not set.
  struct Case {
    MQLONG Selector, Value, Reason;
  } cases[] = {
      {MQIA_INHIBIT_GET, 5, MQRC_INHIBIT_VALUE_ERROR},
      {MQIA_MAX_Q_DEPTH, 10, MQRC_SELECTOR_ERROR},
      {MQIA_CURRENT_Q_DEPTH, 0, MQRC_SELECTOR_ERROR},
  };
  for (const Case &c : cases) {
    MQLONG s = c.Selector, v = c.Value;
    MQSET(Hc, h, 1, &s, 1, &v, 0, nullptr, &cc, &rc);
    EXPECT_EQ(rc, c.Reason) << c.Selector;
  }
  MQINQ(Hc, h, 2, sel, 2, got, 0, nullptr, &cc, &rc);
  EXPECT_EQ(got[0], MQQA_GET_INHIBITED);  // a refused MQSET changed nothing
}

TEST_F(InqTest, QueueManagerSelectors) {
  MQOD od = MQOD_DEFAULT;
  // The queue manager is opened by its type, with the object name left at its default.
  od.ObjectType = MQOT_Q_MGR;
  MQHOBJ h;
  MQLONG cc, rc;
  MQOPEN(Hc, &od, MQOO_INQUIRE, &h, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  // Four integers and one name. The current depth belongs to queues, so it alone causes the
  // warning, and the other values are still filled in.
  MQLONG sel[] = {MQCA_Q_MGR_NAME, MQIA_PLATFORM, MQIA_CODED_CHAR_SET_ID, MQIA_MAX_PRIORITY, MQIA_CURRENT_Q_DEPTH};
  MQLONG ints[4];
  char chars[48];
  MQINQ(Hc, h, 5, sel, 4, ints, 48, chars, &cc, &rc);
  EXPECT_EQ(rc, MQRC_SELECTOR_NOT_FOR_TYPE);
  EXPECT_EQ(std::string(chars, 48), "QMT" + std::string(45, ' '));
  EXPECT_EQ(ints[0], MQPL_UNIX);
  EXPECT_EQ(ints[1], 1208);
  EXPECT_EQ(ints[2], 9);
  EXPECT_EQ(ints[3], MQIAV_NOT_APPLICABLE);
}

}  // namespace
}  // namespace qmtest
