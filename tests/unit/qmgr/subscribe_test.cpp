// MQSUB, MQSUBRQ and publication over the MQI: what the copies carry, who
// receives them, and the reasons of the calls.
#include "qm_fixture.h"

#include <algorithm>

namespace qmtest {
namespace {

// Runs publish/subscribe calls through the MQI and reads the copies back from queues. Subscribe
// makes a subscription, either on an open queue handle or managed, OpenTopic gives a handle to put
// to, and Publish puts one message there; Get on the destination then shows what arrived. The
// helpers use the fixture's connection Hc when hc is 0, and a second connection where ownership
// matters. A subscription has to exist before the publication it should receive, except where a
// retained one is requested afterwards.
class SubscribeTest : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    Mqsc("DEFINE QLOCAL(LQ)\nDEFINE QLOCAL(LQ2)\n");
  }

  struct Sub {
    MQLONG CompCode = MQCC_FAILED, Reason = 0;
    // Hsub starts as the unusable handle, so a failed MQSUB can be checked for not having handed
    // one out.
    MQHOBJ Hobj = MQHO_NONE, Hsub = MQHO_UNUSABLE_HOBJ;
    MQSD Sd = MQSD_DEFAULT;
    std::string Resolved;
  };

  // MQSUB on topic (and name, when given) with the options; hobj is the
  // destination queue's handle, MQHO_NONE for a managed subscription.
  Sub Subscribe(const std::string &topic, MQLONG options, MQHOBJ hobj = MQHO_NONE, const std::string &name = "",
                MQHCONN hc = 0, MQLONG level = 1, const MQBYTE *correlId = nullptr) {
    Sub s;
    s.Hobj = hobj;
    s.Sd.Options = options;
    s.Sd.SubLevel = level;
    s.Sd.ObjectString.VSPtr = const_cast<char *>(topic.c_str());
    s.Sd.ObjectString.VSLength = static_cast<MQLONG>(topic.size());
    // An empty name leaves SubName at its default, which is how the cases without a name are made.
    if (!name.empty()) {
      s.Sd.SubName.VSPtr = const_cast<char *>(name.c_str());
      s.Sd.SubName.VSLength = static_cast<MQLONG>(name.size());
    }
    if (correlId) std::memcpy(s.Sd.SubCorrelId, correlId, sizeof s.Sd.SubCorrelId);
    char resolved[64] = {};
    s.Sd.ResObjectString.VSPtr = resolved;
    s.Sd.ResObjectString.VSBufSize = sizeof resolved;
    MQSUB(hc ? hc : Hc, &s.Sd, &s.Hobj, &s.Hsub, &s.CompCode, &s.Reason);
    // The reported length is clamped to the buffer, so neither a negative value nor one above 64
    // makes assign read outside resolved. For topic "T" the length is 1 and Resolved becomes "T".
    s.Resolved.assign(resolved, static_cast<size_t>(std::clamp<MQLONG>(s.Sd.ResObjectString.VSLength, 0, 64)));
    // resolved is a local array and Sd is returned by value, so its address must not leave with
    // it.
    s.Sd.ResObjectString.VSPtr = nullptr;
    return s;
  }

  MQHOBJ OpenTopic(const std::string &topic, MQHCONN hc = 0) {
    MQOD od = MQOD_DEFAULT;
    od.Version = MQOD_VERSION_4;
    od.ObjectType = MQOT_TOPIC;
    od.ObjectString.VSPtr = const_cast<char *>(topic.c_str());
    od.ObjectString.VSLength = static_cast<MQLONG>(topic.size());
    MQHOBJ h = MQHO_UNUSABLE_HOBJ;
    MQLONG cc, rc;
    MQOPEN(hc ? hc : Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // After a refused open the test goes on with whatever handle is in h.
    EXPECT_EQ(rc, MQRC_NONE) << topic;
    return h;
  }

  // Publishes text; the put's completion code and reason.
  std::pair<MQLONG, MQLONG> Publish(MQHOBJ topic, const std::string &text, MQLONG options, MQLONG level = 9,
                                    MQMD *mdio = nullptr, MQHCONN hc = 0) {
    MQMD md = MQMD_DEFAULT;
    // The put works on a copy that is written back afterwards, so a caller passing mdio sees what
    // MQPUT changed in the descriptor, and must set its fields again before reusing it.
    if (mdio) md = *mdio;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Version = MQPMO_VERSION_3;
    // Outside syncpoint, so the copies can be read at once without a commit.
    pmo.Options = options | MQPMO_NO_SYNCPOINT;
    pmo.PubLevel = level;
    MQLONG cc, rc;
    MQPUT(hc ? hc : Hc, topic, &md, &pmo, static_cast<MQLONG>(text.size()), const_cast<char *>(text.data()), &cc,
          &rc);
    if (mdio) *mdio = md;
    return {cc, rc};
  }
};

// Both patterns match Sports/Football, so one publication makes two copies whose descriptors can
// be compared.
TEST_F(SubscribeTest, EachCopyCarriesItsSubscriptionsIdentity) {
  MQBYTE mine[24];
  std::memset(mine, 'C', sizeof mine);
  MQHOBJ lq = Open("LQ", MQOO_OUTPUT);
  Sub own = Subscribe("Sports/+", MQSO_CREATE | MQSO_SET_CORREL_ID, lq, "", 0, 1, mine);
  ASSERT_EQ(own.Reason, MQRC_NONE);
  Sub managed = Subscribe("Sports/#", MQSO_CREATE | MQSO_MANAGED);
  ASSERT_EQ(managed.Reason, MQRC_NONE);
  EXPECT_NE(managed.Hobj, MQHO_NONE);
  EXPECT_EQ(managed.Resolved, "Sports/#");
  MQHOBJ topic = OpenTopic("Sports/Football");
  MQMD md = MQMD_DEFAULT;
  SetName(md.ReplyToQ, 48, "REPLIES");
  ASSERT_EQ(Publish(topic, "goal", MQPMO_SUPPRESS_REPLYTO, 9, &md).second, MQRC_NONE);
  // Set again because the previous Publish wrote its descriptor back into md. This time the reply
  // queue is not suppressed, so the second copy must carry it.
  SetName(md.ReplyToQ, 48, "REPLIES");
  ASSERT_EQ(Publish(topic, "second", MQPMO_NONE, 9, &md).second, MQRC_NONE);

  MQHOBJ in = Open("LQ", MQOO_INPUT_SHARED);
  Got a = Get(in), b = Get(managed.Hobj);
  ASSERT_EQ(a.Reason, MQRC_NONE);
  ASSERT_EQ(b.Reason, MQRC_NONE);
  EXPECT_EQ(a.Data, "goal");
  EXPECT_EQ(b.Data, "goal");
  // The CorrelId the subscriber chose, or the one MQSUB returned.
  EXPECT_EQ(std::memcmp(a.Md.CorrelId, mine, 24), 0);
  EXPECT_EQ(std::memcmp(b.Md.CorrelId, managed.Sd.SubCorrelId, 24), 0);
  // Two all-zero identifiers would also pass the comparison above, so the returned one must have a
  // byte that is not zero.
  EXPECT_FALSE(std::all_of(std::begin(managed.Sd.SubCorrelId), std::end(managed.Sd.SubCorrelId),
                           [](MQBYTE c) { return c == 0; }));
  // A message identifier of its own for every copy.
  EXPECT_NE(std::memcmp(a.Md.MsgId, b.Md.MsgId, 24), 0);
  EXPECT_NE(std::memcmp(a.Md.MsgId, md.MsgId, 24), 0);
  EXPECT_EQ(Trim(a.Md.ReplyToQ, 48), "");
  // The second message on LQ, the one published without MQPMO_SUPPRESS_REPLYTO.
  Got c = Get(in);
  ASSERT_EQ(c.Reason, MQRC_NONE);
  EXPECT_EQ(Trim(c.Md.ReplyToQ, 48), "REPLIES");
}

TEST_F(SubscribeTest, LevelsOwnSubscriptionsAndWildcardSchemes) {
  MQHOBJ lq = Open("LQ", MQOO_OUTPUT), lq2 = Open("LQ2", MQOO_OUTPUT);
  ASSERT_EQ(Subscribe("News/#", MQSO_CREATE, lq, "", 0, 1).Reason, MQRC_NONE);
  ASSERT_EQ(Subscribe("News/#", MQSO_CREATE, lq2, "", 0, 5).Reason, MQRC_NONE);
  MQHOBJ topic = OpenTopic("News/Local");
  // Only the highest level at or below the publication's receives it.
  ASSERT_EQ(Publish(topic, "at nine", MQPMO_NONE, 9).second, MQRC_NONE);
  ASSERT_EQ(Publish(topic, "at three", MQPMO_NONE, 3).second, MQRC_NONE);
  MQHOBJ in = Open("LQ", MQOO_INPUT_SHARED), in2 = Open("LQ2", MQOO_INPUT_SHARED);
  // Levels 1 (LQ) and 5 (LQ2) both match the topic. Publishing at 9 picks 5, the highest not above
  // 9; publishing at 3 rules out 5 and leaves 1.
  EXPECT_EQ(Get(in2).Data, "at nine");
  EXPECT_EQ(Get(in2).Reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(Get(in).Data, "at three");
  EXPECT_EQ(Get(in).Reason, MQRC_NO_MSG_AVAILABLE);
  // A connection's own subscriptions are left out on request; then nobody matched.
  auto r = Publish(topic, "not mine", MQPMO_NOT_OWN_SUBS | MQPMO_WARN_IF_NO_SUBS_MATCHED);
  EXPECT_EQ(r, std::make_pair(MQLONG{MQCC_WARNING}, MQLONG{MQRC_NO_SUBS_MATCHED}));
  MQHCONN other = Connect("QMT");
  MQHOBJ fromOther = OpenTopic("News/Local", other);
  r = Publish(fromOther, "theirs", MQPMO_NOT_OWN_SUBS | MQPMO_WARN_IF_NO_SUBS_MATCHED, 9, nullptr, other);
  EXPECT_EQ(r, std::make_pair(MQLONG{MQCC_OK}, MQLONG{MQRC_NONE}));
  // Both subscriptions belong to Hc, so they are not the publisher's own here, and level 9 again
  // picks LQ2. Reading "theirs" first also shows that "not mine" was never queued there.
  EXPECT_EQ(Get(in2).Data, "theirs");
  MQLONG cc, rc;
  MQDISC(&other, &cc, &rc);
  // Character wildcards cross levels; the topic scheme takes '*' literally.
  Sub chars = Subscribe("Weather*", MQSO_CREATE | MQSO_MANAGED | MQSO_WILDCARD_CHAR);
  Sub levels = Subscribe("Weather*", MQSO_CREATE | MQSO_MANAGED);
  ASSERT_EQ(chars.Reason, MQRC_NONE);
  ASSERT_EQ(levels.Reason, MQRC_NONE);
  ASSERT_EQ(Publish(OpenTopic("Weather/Today/Rain"), "wet", MQPMO_NONE).second, MQRC_NONE);
  EXPECT_EQ(Get(chars.Hobj).Data, "wet");
  EXPECT_EQ(Get(levels.Hobj).Reason, MQRC_NO_MSG_AVAILABLE);
}

TEST_F(SubscribeTest, SelectorChoosesThePublicationsSent) {
  // Subscribe has no parameter for a selection string, so this fills the descriptor itself.
  auto subscribe = [&](const std::string &topic, const std::string &selector) {
    Sub s;
    s.Sd.Options = MQSO_CREATE | MQSO_MANAGED;
    s.Sd.ObjectString.VSPtr = const_cast<char *>(topic.c_str());
    s.Sd.ObjectString.VSLength = static_cast<MQLONG>(topic.size());
    s.Sd.SelectionString.VSPtr = const_cast<char *>(selector.c_str());
    s.Sd.SelectionString.VSLength = static_cast<MQLONG>(selector.size());
    MQSUB(Hc, &s.Sd, &s.Hobj, &s.Hsub, &s.CompCode, &s.Reason);
    return s;
  };
  Sub urgent = subscribe("Alerts", "Root.MQMD.Priority > 4");
  ASSERT_EQ(urgent.Reason, MQRC_NONE);
  EXPECT_EQ(subscribe("Alerts", "Priority >").Reason, MQRC_SELECTOR_SYNTAX_ERROR);
  MQHOBJ topic = OpenTopic("Alerts");
  MQMD md = MQMD_DEFAULT;
  md.Priority = 2;
  auto r = Publish(topic, "low", MQPMO_WARN_IF_NO_SUBS_MATCHED, 9, &md);
  // Priority 2 fails "> 4", and a subscription whose selector refuses the message counts as not
  // matched.
  EXPECT_EQ(r.second, MQRC_NO_SUBS_MATCHED);
  // Starts from a fresh descriptor, since the last Publish wrote its results into md.
  md = MQMD_DEFAULT;
  md.Priority = 7;
  EXPECT_EQ(Publish(topic, "high", MQPMO_WARN_IF_NO_SUBS_MATCHED, 9, &md).second, MQRC_NONE);
  EXPECT_EQ(Get(urgent.Hobj).Data, "high");
  EXPECT_EQ(Get(urgent.Hobj).Reason, MQRC_NO_MSG_AVAILABLE);
}

TEST_F(SubscribeTest, ReasonsOfTheSubscriptionCalls) {
  MQHOBJ lq = Open("LQ", MQOO_OUTPUT);
  struct Case {
    const char *What;
    std::string Topic;
    MQLONG Options;
    // True passes no queue handle, false passes LQ. It is independent of MQSO_MANAGED in Options,
    // so the two can be made to contradict each other.
    bool Managed;
    std::string Name;
    MQLONG Reason;
  };
  const Case cases[] = {
      {"durable without a name", "T", MQSO_CREATE | MQSO_DURABLE | MQSO_MANAGED, true, "", MQRC_SUB_NAME_ERROR},
      {"resume without a name", "T", MQSO_RESUME | MQSO_MANAGED, true, "", MQRC_SUB_NAME_ERROR},
      {"managed with a queue", "T", MQSO_CREATE | MQSO_MANAGED, false, "", MQRC_HOBJ_ERROR},
      {"no queue, not managed", "T", MQSO_CREATE, true, "", MQRC_HOBJ_ERROR},
      {"both wildcard schemes", "T", MQSO_CREATE | MQSO_MANAGED | MQSO_WILDCARD_CHAR | MQSO_WILDCARD_TOPIC, true, "",
       MQRC_OPTIONS_ERROR},
      {"no action", "T", MQSO_MANAGED, true, "", MQRC_OPTIONS_ERROR},
      {"no topic", "", MQSO_CREATE | MQSO_MANAGED, true, "", MQRC_UNKNOWN_OBJECT_NAME},
      {"resume of none", "", MQSO_RESUME | MQSO_DURABLE | MQSO_MANAGED, true, "NONE", MQRC_NO_SUBSCRIPTION},
  };
  for (const Case &c : cases) {
    Sub s = Subscribe(c.Topic, c.Options, c.Managed ? MQHO_NONE : lq, c.Name);
    EXPECT_EQ(s.Reason, c.Reason) << c.What;
    EXPECT_EQ(s.CompCode, MQCC_FAILED) << c.What;
    EXPECT_EQ(s.Hsub, MQHO_UNUSABLE_HOBJ) << c.What;
  }
  Sub first = Subscribe("T", MQSO_CREATE | MQSO_DURABLE | MQSO_MANAGED, MQHO_NONE, "D1");
  ASSERT_EQ(first.Reason, MQRC_NONE);
  EXPECT_EQ(Subscribe("T", MQSO_CREATE | MQSO_DURABLE | MQSO_MANAGED, MQHO_NONE, "D1").Reason,
            MQRC_SUB_ALREADY_EXISTS);
  // Held by its handle: nobody resumes it meanwhile.
  MQHCONN other = Connect("QMT");
  EXPECT_EQ(Subscribe("", MQSO_RESUME | MQSO_MANAGED, MQHO_NONE, "D1", other).Reason, MQRC_SUBSCRIPTION_IN_USE);
  MQLONG cc, rc;
  // MQCO_NONE gives up the handle but leaves the durable subscription, so the other connection can
  // now resume it.
  MQCLOSE(Hc, &first.Hsub, MQCO_NONE, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  Sub resumed = Subscribe("", MQSO_RESUME | MQSO_MANAGED, MQHO_NONE, "D1", other);
  EXPECT_EQ(resumed.Reason, MQRC_NONE);
  // The resume passed an empty topic, so "T" comes from the subscription itself.
  EXPECT_EQ(resumed.Resolved, "T");
  // MQSUBRQ: only for publications on request, and only when one is retained.
  MQSRO sro = MQSRO_DEFAULT;
  // D1 was made without MQSO_PUBLICATIONS_ON_REQUEST, so the request is refused for its options.
  MQSUBRQ(other, resumed.Hsub, MQSR_ACTION_PUBLICATION, &sro, &cc, &rc);
  EXPECT_EQ(rc, MQRC_OPTIONS_ERROR);
  Sub onRequest = Subscribe("R", MQSO_CREATE | MQSO_MANAGED | MQSO_PUBLICATIONS_ON_REQUEST);
  ASSERT_EQ(onRequest.Reason, MQRC_NONE);
  // The subscription itself allows requests, so the action code 7 is what gets refused.
  MQSUBRQ(Hc, onRequest.Hsub, 7, &sro, &cc, &rc);
  EXPECT_EQ(rc, MQRC_ACTION_ERROR);
  MQSUBRQ(Hc, onRequest.Hsub, MQSR_ACTION_PUBLICATION, &sro, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NO_RETAINED_MSG);
  ASSERT_EQ(Publish(OpenTopic("R"), "kept", MQPMO_RETAIN).second, MQRC_NONE);
  EXPECT_EQ(Get(onRequest.Hobj).Reason, MQRC_NO_MSG_AVAILABLE);  // not sent without a request
  MQSUBRQ(Hc, onRequest.Hsub, MQSR_ACTION_PUBLICATION, &sro, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  // The topic has no wildcard, so a single retained publication answers the request.
  EXPECT_EQ(sro.NumPubs, 1);
  EXPECT_EQ(Get(onRequest.Hobj).Data, "kept");
  // Removed with its last handle's MQCO_REMOVE_SUB.
  MQCLOSE(other, &resumed.Hsub, MQCO_REMOVE_SUB, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  // Resuming by name finds nothing, which shows the close removed the subscription and not just
  // the handle.
  EXPECT_EQ(Subscribe("", MQSO_RESUME | MQSO_MANAGED, MQHO_NONE, "D1").Reason, MQRC_NO_SUBSCRIPTION);
  MQDISC(&other, &cc, &rc);
}

}  // namespace
}  // namespace qmtest
