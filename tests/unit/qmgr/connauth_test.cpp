// Who a TCP connection acts as, and whether it is let in, from what it
// presented, the channel's MCAUSER and the queue manager's CHCKCLNT; and
// the stored form of channel definitions.
#include "command/channel_defs.h"
#include "server/connauth.h"

#include <gtest/gtest.h>

namespace {

using pelkqm::server::AuthRequest;
using pelkqm::server::Authenticate;
using pelkqm::server::PasswordCheck;

TEST(ConnAuth, DecidesAdmissionAndIdentity) {
  struct Case {
    const char *Name;
    int64_t CheckClient;
    bool Credentials;
    PasswordCheck Verdict;
    bool Loopback;
    const char *McaUser;
    bool Allowed;
    const char *User;  // identity when allowed; a word of the refusal otherwise
  } cases[] = {
      {"right password acts as its user", MQCHK_REQUIRED_ADMIN, true, PasswordCheck::Right, true, "", true, "app"},
      {"MCAUSER wins over the user", MQCHK_REQUIRED, true, PasswordCheck::Right, true, "chl", true, "chl"},
      {"wrong password", MQCHK_OPTIONAL, true, PasswordCheck::Wrong, true, "chl", false, "wrong password"},
      {"unknown user", MQCHK_OPTIONAL, true, PasswordCheck::UnknownUser, true, "", false, "no password is set"},
      {"password from elsewhere", MQCHK_OPTIONAL, true, PasswordCheck::Right, false, "", false, "in the clear"},
      {"none under REQUIRED", MQCHK_REQUIRED, false, PasswordCheck::Wrong, true, "chl", false, "REQUIRED"},
      {"none as the owner", MQCHK_REQUIRED_ADMIN, false, PasswordCheck::Wrong, true, "", false, "REQDADM"},
      {"none with MCAUSER owner", MQCHK_REQUIRED_ADMIN, false, PasswordCheck::Wrong, true, "owner", false, "REQDADM"},
      {"none with another MCAUSER", MQCHK_REQUIRED_ADMIN, false, PasswordCheck::Wrong, true, "chl", true, "chl"},
      {"none under OPTIONAL", MQCHK_OPTIONAL, false, PasswordCheck::Wrong, true, "", true, "owner"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.Name);
    AuthRequest r;
    r.CheckClient = k.CheckClient;
    r.HasCredentials = k.Credentials;
    r.User = "app";
    r.Verdict = k.Verdict;
    r.Loopback = k.Loopback;
    r.McaUser = k.McaUser;
    r.Owner = "owner";
    auto out = Authenticate(r);
    EXPECT_EQ(out.Allowed, k.Allowed);
    if (k.Allowed) {
      EXPECT_EQ(out.User, k.User);
    } else {
      EXPECT_NE(out.Why.find(k.User), std::string::npos) << out.Why;
    }
  }
}

TEST(ChannelDefs, StoredFormKeepsEveryAttributeAndSurvivesDamage) {
  using namespace pelkqm::command;
  ChannelDef d;
  d.Name = "APP.SVRCONN";
  d.Descr = "with = and\ttab";
  d.McaUser = "app";
  d.MaxMsgL = 1000;
  d.HbInt = 0;
  d.ShareCnv = 1;
  d.SslCauth = MQSCA_OPTIONAL;
  d.Altered = "2026-01-02 03.04.05";
  ChannelDef back = DecodeChannel("APP.SVRCONN", EncodeChannel(d));
  EXPECT_EQ(back.Descr, "with = andtab");  // control characters never reach the stored form
  EXPECT_EQ(back.McaUser, "app");
  EXPECT_EQ(back.MaxMsgL, 1000);
  EXPECT_EQ(back.HbInt, 0);
  EXPECT_EQ(back.ShareCnv, 1);
  EXPECT_EQ(back.SslCauth, MQSCA_OPTIONAL);
  EXPECT_EQ(back.Altered, "2026-01-02 03.04.05");
  // Unknown keys, items without '=' and numbers that are not numbers leave
  // the defaults.
  ChannelDef damaged = DecodeChannel("X", "NOSUCH=1\tHBINT=12x\tjunk\tMAXMSGL=77\tCHLTYPE=");
  EXPECT_EQ(damaged.HbInt, 300);
  EXPECT_EQ(damaged.MaxMsgL, 77);
  EXPECT_EQ(damaged.ChlType, MQCHT_SVRCONN);
}

}  // namespace
