// Where a client connection goes: connection names, MQSERVER, the MQCD,
// the JSON channel table and the choice between local and client.
#include "client/client_channel.h"
#include "client/json.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace pelkqm::client;

// Flattens a list to host:port entries with commas, in order, so one comparison checks count,
// order and values. Brackets are not added: ::1 with port 7 reads ::1:7.
std::string Joined(const std::vector<Endpoint> &list) {
  std::string s;
  for (const Endpoint &e : list) s += (s.empty() ? "" : ",") + e.Host + ":" + std::to_string(e.Port);
  return s;
}

TEST(ConnectionNames, ListsPortsAndAddresses) {
  // A missing port becomes 1414, and blanks around names and ports are dropped. An IPv6 address
  // may come with or without brackets, and the brackets are not kept in the host. One bad entry
  // refuses the whole list, as in a(1),,b(2).
  struct Case {
    const char *Text;
    const char *Want;  // nullptr: refused
  } cases[] = {
      {"localhost(1415)", "localhost:1415"},
      {"localhost", "localhost:1414"},
      {"  host.example(2000) , other(3000)  ", "host.example:2000,other:3000"},
      {"127.0.0.1(1),[::1](65535),::1(7)", "127.0.0.1:1,::1:65535,::1:7"},
      {"a( 99 )", "a:99"},
      {"", nullptr},
      {"a(1),,b(2)", nullptr},          // an empty entry
      {"a(0)", nullptr},                // port out of range
      {"a(65536)", nullptr},
      {"a(12x)", nullptr},
      {"a(1", nullptr},                 // not closed
      {"a(1)b", nullptr},               // text after the port
      {"(1414)", nullptr},              // no host
      {"a b(1)", nullptr},              // a blank inside the host
  };
  for (const Case &c : cases) {
    std::vector<Endpoint> got;
    bool ok = ParseConnectionNames(c.Text, got);
    // For refused text only the result counts; what was left in the list is not looked at.
    if (!c.Want) {
      EXPECT_FALSE(ok) << c.Text;
    } else {
      ASSERT_TRUE(ok) << c.Text;
      EXPECT_EQ(Joined(got), c.Want) << c.Text;
    }
  }
}

TEST(MqServer, ChannelTransportAndNames) {
  // The transport is matched in either case, as tcp shows. Another transport is a configuration
  // error, while a missing channel, a missing connection list or a channel name over 20 characters
  // is a connection error.
  struct Case {
    const char *Text;
    MQLONG Reason;
    const char *Channel;
    const char *Names;
  } cases[] = {
      {"DEV.APP.SVRCONN/TCP/localhost(1415)", MQRC_NONE, "DEV.APP.SVRCONN", "localhost:1415"},
      {"CH/tcp/a(1),b(2)", MQRC_NONE, "CH", "a:1,b:2"},
      {"CH/LU62/a(1)", MQRC_CHANNEL_CONFIG_ERROR, "", ""},
      {"CH/TCP/", MQRC_CLIENT_CONN_ERROR, "", ""},
      {"CH/TCP", MQRC_CLIENT_CONN_ERROR, "", ""},
      {"/TCP/a(1)", MQRC_CLIENT_CONN_ERROR, "", ""},
      {"A23456789012345678901/TCP/a(1)", MQRC_CLIENT_CONN_ERROR, "", ""},  // 21 characters
  };
  for (const Case &c : cases) {
    ClientChannel ch;
    EXPECT_EQ(ParseMqServer(c.Text, ch), c.Reason) << c.Text;
    // A refused text has no channel worth checking.
    if (c.Reason != MQRC_NONE) continue;
    EXPECT_EQ(ch.ChannelName, c.Channel);
    EXPECT_EQ(Joined(ch.Endpoints), c.Names);
    // MQSERVER text has no place for a message length, so the channel gets the largest limit and
    // not the default one a table entry gets.
    EXPECT_EQ(ch.MaxMsgLength, kLargestMaxMsgLength);
  }
}

// Fills both names as MQI callers do, padded with blanks and without a terminator. Nothing checks
// the lengths, so the arguments must fit their fields.
MQCD ClientCd(const char *channel, const char *conname) {
  MQCD cd = MQCD_CLIENT_CONN_DEFAULT;
  std::memset(cd.ChannelName, ' ', sizeof cd.ChannelName);
  std::memcpy(cd.ChannelName, channel, std::strlen(channel));
  std::memset(cd.ConnectionName, ' ', sizeof cd.ConnectionName);
  std::memcpy(cd.ConnectionName, conname, std::strlen(conname));
  return cd;
}

TEST(Mqcd, FieldsByVersion) {
  MQCD cd = ClientCd("APP.SVRCONN", "localhost(1500),other(1501)");
  // Version 7 makes both the heartbeat and the cipher fields count; the second half of the test
  // lowers it and leaves those fields filled in.
  cd.Version = MQCD_VERSION_7;
  cd.MaxMsgLength = 1000;
  cd.HeartbeatInterval = 5;
  // 22 is the length of the name without its terminator.
  std::memcpy(cd.SSLCipherSpec, "TLS_AES_128_GCM_SHA256", 22);
  MQSCO sco = MQSCO_DEFAULT;
  std::memset(sco.KeyRepository, ' ', sizeof sco.KeyRepository);
  std::memcpy(sco.KeyRepository, "/keys/client", 12);
  ClientChannel ch;
  ASSERT_EQ(ChannelFromMqcd(&cd, &sco, ch), MQRC_NONE);
  EXPECT_EQ(ch.ChannelName, "APP.SVRCONN");
  EXPECT_EQ(Joined(ch.Endpoints), "localhost:1500,other:1501");
  EXPECT_EQ(ch.MaxMsgLength, 1000u);
  EXPECT_EQ(ch.HeartbeatInterval, 5);
  EXPECT_EQ(ch.CipherSpec, "TLS_AES_128_GCM_SHA256");
  EXPECT_EQ(ch.KeyRepository, "/keys/client");

  // Below version 7 the cipher field is not the caller's; below 4 neither is
  // the heartbeat; zero MaxMsgLength leaves the limit to the queue manager.
  cd.Version = MQCD_VERSION_3;
  cd.MaxMsgLength = 0;
  // ch still holds the version 7 results, so this also shows that each call resets what it does
  // not read: the cipher must turn empty and not stay as it was.
  ASSERT_EQ(ChannelFromMqcd(&cd, nullptr, ch), MQRC_NONE);
  EXPECT_EQ(ch.CipherSpec, "");
  EXPECT_EQ(ch.HeartbeatInterval, kDefaultHeartbeatInterval);
  EXPECT_EQ(ch.MaxMsgLength, kLargestMaxMsgLength);

  // Version 1 has only the short connection name.
  MQCD v1 = ClientCd("C", "ignored(1)");
  v1.Version = MQCD_VERSION_1;
  // Copies eight characters and twelve blanks, the full 20 of the short field. The long field
  // holds ignored(1), which must not show up in the result.
  std::memcpy(v1.ShortConnectionName, "short(9)            ", 20);
  ASSERT_EQ(ChannelFromMqcd(&v1, nullptr, ch), MQRC_NONE);
  EXPECT_EQ(Joined(ch.Endpoints), "short:9");
}

TEST(Mqcd, Refusals) {
  MQCD cd = ClientCd("C", "h(1)");
  ClientChannel ch;
  // Each refusal starts again from the good descriptor with one thing changed, so the reasons
  // cannot mix.
  MQCD bad = cd;
  bad.Version = 0;
  EXPECT_EQ(ChannelFromMqcd(&bad, nullptr, ch), MQRC_CD_ERROR);
  bad = cd;
  bad.ChannelType = MQCHT_SVRCONN;
  EXPECT_EQ(ChannelFromMqcd(&bad, nullptr, ch), MQRC_CD_ERROR);
  bad = cd;
  bad.TransportType = MQXPT_LU62;
  EXPECT_EQ(ChannelFromMqcd(&bad, nullptr, ch), MQRC_CHANNEL_CONFIG_ERROR);
  // A connection name of nothing but blanks counts as none.
  bad = ClientCd("C", "");
  EXPECT_EQ(ChannelFromMqcd(&bad, nullptr, ch), MQRC_CLIENT_CONN_ERROR);
  EXPECT_EQ(ChannelFromMqcd(nullptr, nullptr, ch), MQRC_CD_ERROR);
}

// ALPHA sets the optional fields and BETA leaves them out, so one table covers both given values
// and defaults. The comma after "me" is not standard JSON, and the parser has to accept it for the
// tests to pass.
constexpr const char *kTable = R"({
  "channel": [
    {
      "general": { "description": "first", "maximumMessageLength": 104857600 },
      "name": "ALPHA",
      "clientConnection": {
        "connection": [ { "host": "localhost", "port": 1501 }, { "host": "::1", "port": 1502 } ],
        "queueManager": "QM1"
      },
      "connectionManagement": { "heartbeatInterval": 10, "sharingConversations": 1, "defaultReconnect": "yes",
                                "clientWeight": 1, "affinity": "none" },
      "transmissionSecurity": { "cipherSpecification": "ANY_TLS12_OR_HIGHER", "certificateLabel": "me", },
      "type": "clientConnection"
    },
    { "name": "TO.QM2", "type": "sender" },
    {
      "name": "BETA",
      "clientConnection": { "connection": [ { "host": "beta.example" } ], "queueManager": "QM2" },
      "type": "clientConnection"
    }
  ]
})";

TEST(ChannelTable, ReadsClientChannelsInOrder) {
  std::vector<ClientChannel> table;
  std::string error;
  ASSERT_TRUE(ParseChannelTable(kTable, table, error)) << error;
  ASSERT_EQ(table.size(), 2u);  // the sender channel is not a client's
  EXPECT_EQ(table[0].ChannelName, "ALPHA");
  EXPECT_EQ(Joined(table[0].Endpoints), "localhost:1501,::1:1502");
  EXPECT_EQ(table[0].QMgrName, "QM1");
  EXPECT_EQ(table[0].MaxMsgLength, 104857600u);
  EXPECT_EQ(table[0].HeartbeatInterval, 10);
  EXPECT_EQ(table[0].SharingConversations, 1);
  EXPECT_EQ(table[0].ReconnectOptions, MQCNO_RECONNECT);
  EXPECT_EQ(table[0].CipherSpec, "ANY_TLS12_OR_HIGHER");
  EXPECT_EQ(table[1].ChannelName, "BETA");
  // BETA gives no port, so it gets 1414 as a connection name without one does.
  EXPECT_EQ(Joined(table[1].Endpoints), "beta.example:1414");
  EXPECT_EQ(table[1].MaxMsgLength, kDefaultMaxMsgLength);
  EXPECT_EQ(table[1].HeartbeatInterval, kDefaultHeartbeatInterval);

  // An empty name or a lone asterisk takes every channel, in table order. A leading asterisk is
  // dropped before matching, so *QM1 finds ALPHA, and trailing blanks are ignored as in a
  // fixed-length MQI name. A name no channel has gives an empty list, not an error.
  struct Pick {
    const char *Name;
    const char *Want;
  } picks[] = {{"", "ALPHA,BETA"}, {"*", "ALPHA,BETA"}, {"QM2", "BETA"}, {"*QM1", "ALPHA"}, {"QM9", ""},
               {"QM1                                             ", "ALPHA"}};
  for (const Pick &p : picks) {
    std::string names;
    for (const ClientChannel &c : ChannelsFor(table, p.Name)) names += (names.empty() ? "" : ",") + c.ChannelName;
    EXPECT_EQ(names, p.Want) << "'" << p.Name << "'";
  }
}

TEST(ChannelTable, MalformedTablesSayWhy) {
  struct Case {
    const char *Text;
    const char *Says;
  } cases[] = {
      {"", "line 1: unexpected end"},
      {"{\"channel\": [ {\"name\": \"A\",\n \"type\": clientConnection} ]}", "line 2: a value expected"},
      {"{\"chan\": []}", "no \"channel\" list"},
      {R"({"channel": [ {"name": "A", "type": "clientConnection"} ]})", "channel 1: no \"clientConnection\""},
      {R"({"channel": [ {"name": "A", "type": "clientConnection", "clientConnection": {"connection": []}} ]})",
       "no \"connection\" list"},
      {R"({"channel": [ {"name": "A", "type": "clientConnection",
          "clientConnection": {"connection": [{"host": "h", "port": 70000}]}} ]})", "\"port\" is not a whole number"},
      {R"x({"channel": [ {"name": "A", "type": "clientConnection",
          "clientConnection": {"connection": [{"host": "h(1)", "port": 1}]}} ]})x", "no usable \"host\""},
      {R"({"channel": [ {"name": "A", "type": "clientConnection",
          "clientConnection": {"connection": [{"host": "h"}]},
          "connectionManagement": {"heartbeatInterval": "10"}} ]})", "\"heartbeatInterval\" is not a whole number"},
      {R"({"channel": [ {"name": "A", "type": "clientConnection",
          "clientConnection": {"connection": [{"host": "h"}]},
          "connectionManagement": {"defaultReconnect": "always"}} ]})", "\"defaultReconnect\" is none of"},
      {R"({"channel": [ {"name": "A23456789012345678901", "type": "clientConnection",
          "clientConnection": {"connection": [{"host": "h"}]}} ]})", "longer than 20"},
      {"{\"channel\": [] } x", "text after the end"},
      {"{\"a\": \"\\ud800\"}", "unpaired surrogate"},
  };
  for (const Case &c : cases) {
    std::vector<ClientChannel> table;
    std::string error;
    EXPECT_FALSE(ParseChannelTable(c.Text, table, error)) << c.Text;
    // Searching for a fragment lets the rest of the message change without breaking the case.
    EXPECT_NE(error.find(c.Says), std::string::npos) << "got: " << error;
  }
}

TEST(Json, DepthIsBounded) {
  // One level over the limit, properly closed, so that depth is the only reason to refuse it.
  std::string deep(kJsonMaxDepth + 1, '[');
  deep += std::string(kJsonMaxDepth + 1, ']');
  JsonValue v;
  std::string error;
  EXPECT_FALSE(ParseJson(deep, v, error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos);
  // One level under the limit must still parse.
  std::string fine(kJsonMaxDepth - 1, '[');
  fine += std::string(kJsonMaxDepth - 1, ']');
  EXPECT_TRUE(ParseJson(fine, v, error)) << error;
}

TEST(Json, StringsAndNumbers) {
  JsonValue v;
  std::string error;
  ASSERT_TRUE(ParseJson(R"({"s": "a\"b\\c\u00e9\ud83d\ude00", "n": -12.5e1, "t": true, "z": null})", v, error))
      << error;
  EXPECT_EQ(v.Find("s")->Text, "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v.Find("n")->Number, -125);
  EXPECT_TRUE(v.Find("t")->Bool);
  EXPECT_EQ(v.Find("z")->Kind, JsonKind::Null);
  // An absent member gives a null pointer, unlike z above, which is present and holds a JSON null.
  EXPECT_EQ(v.Find("missing"), nullptr);
}

// A temporary directory with a channel table in it.
struct TableDir {
  // mkdtemp writes the real name over the X characters, so this has to be a writable array.
  char Path[64] = "/tmp/pelk-ccdt-XXXXXX";
  // EXPECT and not ASSERT, because a fatal assertion returns a value-less statement that a
  // constructor cannot use.
  TableDir() { EXPECT_NE(mkdtemp(Path), nullptr); }
  // rmdir removes only an empty directory, so the files go first. A test that writes a file under
  // another name must add it here, or the directory stays behind.
  ~TableDir() {
    std::remove((std::string(Path) + "/AMQCLCHL.TAB").c_str());
    std::remove((std::string(Path) + "/ccdt.json").c_str());
    rmdir(Path);
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the table is read.
  void Write(const char *name, const std::string &text) { std::ofstream(std::string(Path) + "/" + name) << text; }
};

TEST(PlanConnect, LocalUnlessAClientIsAskedFor) {
  ClientEnvironment env;
  env.MqServer = "CH/TCP/localhost(1500)";  // alone it does not make a client connection
  ConnectPlan plan;
  std::string detail;
  MQCNO cno = MQCNO_DEFAULT;
  ASSERT_EQ(PlanConnect(&cno, "QM1", env, plan, detail), MQRC_NONE);
  EXPECT_FALSE(plan.Client);

  // The same MQSERVER text is used now that the variable asks for a client.
  env.ConnectType = "client";
  ASSERT_EQ(PlanConnect(&cno, "QM1", env, plan, detail), MQRC_NONE);
  ASSERT_TRUE(plan.Client);
  ASSERT_EQ(plan.Channels.size(), 1u);
  EXPECT_EQ(plan.Channels[0].ChannelName, "CH");
  EXPECT_TRUE(plan.CheckQmName);
  EXPECT_EQ(plan.QmName, "QM1");

  // Local binding overrides the variable; client binding needs no variable.
  cno.Options = MQCNO_LOCAL_BINDING;
  // plan still says client from the call before, so PlanConnect has to set the choice back and not
  // only set it.
  ASSERT_EQ(PlanConnect(&cno, "QM1", env, plan, detail), MQRC_NONE);
  EXPECT_FALSE(plan.Client);
  env.ConnectType = nullptr;
  cno.Options = MQCNO_CLIENT_BINDING;
  // The asterisk turns off the check of the queue manager's name and is not part of it: QmName
  // comes out as QM1.
  ASSERT_EQ(PlanConnect(&cno, "*QM1", env, plan, detail), MQRC_NONE);
  EXPECT_TRUE(plan.Client);
  EXPECT_FALSE(plan.CheckQmName);
  EXPECT_EQ(plan.QmName, "QM1");
}

TEST(PlanConnect, MqcdBeforeMqServerBeforeTable) {
  TableDir dir;
  dir.Write("ccdt.json", kTable);
  ClientEnvironment env;
  env.ChannelLibrary = dir.Path;
  env.ChannelTable = "ccdt.json";
  env.MqServer = "FROM.VAR/TCP/var(1)";
  MQCD cd = ClientCd("FROM.MQCD", "mqcd(2)");
  MQCNO cno = MQCNO_DEFAULT;
  // ClientConnPtr exists from version 2 of the MQCNO; in version 1 it is not part of the
  // structure.
  cno.Version = MQCNO_VERSION_2;
  cno.ClientConnPtr = &cd;
  ConnectPlan plan;
  std::string detail;
  ASSERT_EQ(PlanConnect(&cno, "", env, plan, detail), MQRC_NONE);
  ASSERT_EQ(plan.Channels.size(), 1u);
  EXPECT_EQ(plan.Channels[0].ChannelName, "FROM.MQCD");

  // With the MQCD gone, nothing else here asks for a client, so the option must. The table is
  // present too, yet the variable wins.
  cno.ClientConnPtr = nullptr;
  cno.Options = MQCNO_CLIENT_BINDING;
  ASSERT_EQ(PlanConnect(&cno, "", env, plan, detail), MQRC_NONE);
  EXPECT_EQ(plan.Channels[0].ChannelName, "FROM.VAR");

  // Only now, with neither MQCD nor MQSERVER, is the table read; QM2 matches BETA alone.
  env.MqServer = nullptr;
  ASSERT_EQ(PlanConnect(&cno, "QM2", env, plan, detail), MQRC_NONE) << detail;
  ASSERT_EQ(plan.Channels.size(), 1u);
  EXPECT_EQ(plan.Channels[0].ChannelName, "BETA");

  // The table is readable but has no channel for QM7, and the detail names the queue manager
  // looked for.
  EXPECT_EQ(PlanConnect(&cno, "QM7", env, plan, detail), MQRC_Q_MGR_NAME_ERROR);
  EXPECT_NE(detail.find("QM7"), std::string::npos);

  // The default file name, and a binary table, which is not read.
  env.ChannelTable = nullptr;
  EXPECT_EQ(PlanConnect(&cno, "QM2", env, plan, detail), MQRC_Q_MGR_NAME_ERROR);
  EXPECT_NE(detail.find("AMQCLCHL.TAB"), std::string::npos);
  // The length is given because the text holds zero bytes: built from the pointer alone, the
  // string would stop after AMQR.
  dir.Write("AMQCLCHL.TAB", std::string("AMQR\0\0\x01", 7));
  // The reason is the same as for the missing file, so the detail is what tells the two apart.
  EXPECT_EQ(PlanConnect(&cno, "QM2", env, plan, detail), MQRC_Q_MGR_NAME_ERROR);
  EXPECT_NE(detail.find("not in JSON form"), std::string::npos);
}

}  // namespace
