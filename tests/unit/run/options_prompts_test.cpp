// The -x prompts answered from standard input: connection tag, client
// channel, exits and TLS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "options_test_util.h"
#include "run_program.h"
#include "transfer/message.h"

namespace optiontest {
namespace {

// Drives the prompts by pointing standard input at a file of scripted answers, then checks the
// connection structures, TLS settings and captured text that result. A test passes Answer one line
// per prompt, in the order the prompts appear, so one line too many or too few shifts the later
// answers. An empty line takes the default or ends a list of exits or records. State that stands
// for earlier options, such as AskOnError, has to be set before Answer; err_ and out_ hold text
// only after it.
class PromptTest : public OptionsTest {
 protected:
  // Runs the options with `answers` as standard input; keeps what was
  // written to standard error and standard output.
  OptionOutcome Answer(const std::vector<Opt> &options, const std::string &answers) {
    const std::string path = dir_.File("answers");
    pelktest::WriteFile(path, answers);
    // Reopening makes stdin read the new file from its start, with nothing left from earlier
    // input. EXPECT is used because a gtest ASSERT cannot appear in a function that returns a
    // value.
    EXPECT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const OptionOutcome outcome = Apply(options);
    // Both captures are fetched before returning, since gtest allows only one capture per stream
    // at a time and a second Answer would start new ones.
    err_ = ::testing::internal::GetCapturedStderr();
    out_ = ::testing::internal::GetCapturedStdout();
    return outcome;
  }

  // A member rather than a local of Answer, because stdin stays open on a file in it after Answer
  // returns.
  pelktest::TempDir dir_;
  std::string err_;
  std::string out_;
};

// One unbroken string, so a match also proves the order and that nothing is printed between the
// prompts.
const char *kChannelPrompts =
    "Enter Channel Name\n"
    "Enter Channel Type (NULL for CLNTCONN) \n"
    "Enter Transport Type (NULL for TCP)\n"
    "Enter connection name (NULL for localhost)\n"
    "Do you want exits ?\n"
    "Do you want SSL ?\n";

TEST_F(PromptTest, EmptyAnswersGiveClientChannelOverTcpToLocalhost) {
  // With no input at all, end of file counts as an empty answer to each prompt.
  ASSERT_EQ(Answer({{'x', "c"}}, ""), OptionOutcome::Accepted);
  const ConnectionOptions &c = Options().Connections[0];
  EXPECT_NE(err_.find(kChannelPrompts), std::string::npos) << err_;
  // The prompts change the version from its starting 6, which
  // SecondConnectionIsOfferedMessageExits sees on an untouched connection. Without TLS it becomes
  // 5, with TLS 7.
  EXPECT_EQ(c.ChannelDef.Version, 5);
  EXPECT_EQ(c.ChannelDef.ChannelType, MQCHT_CLNTCONN);
  EXPECT_EQ(c.ChannelDef.TransportType, MQXPT_TCP);
  EXPECT_EQ(Name(c.ChannelDef.ConnectionName), "localhost");
  EXPECT_EQ(Name(c.ChannelDef.ChannelName), "");
  EXPECT_EQ(c.ConnectOptions.Version, 2);
  // The pointer refers to the ChannelDef inside the same ConnectionOptions, so a copied
  // ConnectionOptions would still point into the one it was copied from.
  EXPECT_EQ(c.ConnectOptions.ClientConnPtr, static_cast<const void *>(&c.ChannelDef));
  EXPECT_EQ(c.ConnectOptions.SSLConfigPtr, nullptr);
  EXPECT_EQ(c.LibraryName, "mqic");
  EXPECT_TRUE(Options().ChannelGiven);
}

TEST_F(PromptTest, AnswersFillChannelAndLongAnswersAreCut) {
  const std::string longName(30, 'C');
  const std::string longConn(300, 'h');
  ASSERT_EQ(Answer({{'l', "pelkqm"}, {'x', "cq"}}, longName + "\n7\n4\n" + longConn + "\nn\nn\n"),
            OptionOutcome::Accepted);
  const ConnectionOptions &c = Options().Connections[0];
  // Field compares the full width: 30 letters are cut to 20 and 300 to 264, filling the fields
  // with no room for a terminator.
  EXPECT_EQ(Field(c.ChannelDef.ChannelName), std::string(20, 'C'));
  EXPECT_EQ(c.ChannelDef.ChannelType, 7);
  EXPECT_EQ(c.ChannelDef.TransportType, 4);
  EXPECT_EQ(Field(c.ChannelDef.ConnectionName), std::string(264, 'h'));
  EXPECT_EQ(c.LibraryName, "pelkqm");  // an earlier -l is kept
  EXPECT_TRUE(Options().NoFailIfQuiescing);
}

TEST_F(PromptTest, TwoSendExitsUseTheListsAndOneReceiveExitTheField) {
  // After the four channel answers and "y" come two send exits with their data, an empty line
  // ending them, one receive exit, then empty lines for the next receive exit, the security exit
  // and TLS.
  ASSERT_EQ(Answer({{'x', "c"}}, "CH\n\n\n\ny\nsendA\ndataA\nsendB\ndataB\n\nrecv\nrdata\n\n\n\n"),
            OptionOutcome::Accepted);
  const ConnectionOptions &c = Options().Connections[0];
  const MQCD &cd = c.ChannelDef;
  EXPECT_EQ(cd.SendExitsDefined, 2);
  // Send exits were entered first and take slots 0 and 1 of the shared arrays, so the lists start
  // at slot 0.
  EXPECT_EQ(cd.SendExitPtr, static_cast<const void *>(c.ExitNames[0]));
  EXPECT_EQ(cd.SendUserDataPtr, static_cast<const void *>(c.ExitUserData[0]));
  EXPECT_EQ(Field(cd.SendExit), std::string(128, '\0'));  // the single field is untouched
  EXPECT_EQ(Field(c.ExitNames[1]), "sendB" + std::string(123, ' '));
  EXPECT_EQ(Field(c.ExitUserData[1]), "dataB" + std::string(27, ' '));
  EXPECT_EQ(Field(cd.ReceiveExit), "recv" + std::string(124, ' '));
  EXPECT_EQ(Field(cd.ReceiveUserData), "rdata" + std::string(27, ' '));
  // A single exit goes into the plain field and leaves the count at 0; only the list form counts.
  // ExitCount still includes it: 2 send + 1 receive = 3.
  EXPECT_EQ(cd.ReceiveExitsDefined, 0);
  EXPECT_EQ(c.ExitCount, 3);
  // The input connection is offered a security exit, not a message exit.
  EXPECT_NE(err_.find("Enter Security exit\n"), std::string::npos);
  EXPECT_EQ(err_.find("Enter Message exit\n"), std::string::npos);
}

TEST_F(PromptTest, SecondConnectionIsOfferedMessageExits) {
  Options().CurrentConnection = 1;  // as after a second -m
  ASSERT_EQ(Answer({{'x', "c"}}, "\n\n\n\ny\n\n\nmsgx\nmdata\n\n\n"), OptionOutcome::Accepted);
  const MQCD &cd = Options().Connections[1].ChannelDef;
  // An empty exit name skips its user data prompt, so the Send, Receive and Message prompts follow
  // each other directly.
  EXPECT_NE(err_.find("Enter Send exit\nEnter Receive exit\nEnter Message exit\nEnter Message user data\n"),
            std::string::npos) << err_;
  EXPECT_EQ(Field(cd.MsgExit), "msgx" + std::string(124, ' '));
  EXPECT_EQ(Options().Connections[0].ChannelDef.Version, 6);  // the first connection is untouched
}

TEST_F(PromptTest, EleventhExitIsRefusedAndNotStored) {
  std::string answers = "\n\n\n\ny\n";
  // No empty line ends the send list, so i = 10 supplies an eleventh send exit.
  for (int i = 0; i < 11; ++i) answers += "exit" + std::to_string(i) + "\ndata\n";
  ASSERT_EQ(Answer({{'x', "c"}}, answers), OptionOutcome::EndRun);
  EXPECT_NE(out_.find("Sorry, only 10 exits supported\n"), std::string::npos);
  EXPECT_EQ(Options().Connections[0].ExitCount, 10);
  EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
}

TEST_F(PromptTest, EleventhExitAnsweredContinueIsDropped) {
  Options().AskOnError = true;  // as after -ve
  std::string answers = "\n\n\n\ny\n";
  for (int i = 0; i < 10; ++i) answers += "exit" + std::to_string(i) + "\ndata\n";
  // The refusal comes before the user data prompt, so the line after the name answers the exit
  // question instead; a data line here would be read as that answer.
  answers += "exit10\nn\n";   // the eleventh, then "continue"
  answers += "\n\nn\n";       // no receive or security exit, no TLS
  ASSERT_EQ(Answer({{'x', "c"}}, answers), OptionOutcome::Accepted) << err_;
  const ConnectionOptions &c = Options().Connections[0];
  EXPECT_EQ(c.ExitCount, 10);
  EXPECT_EQ(c.ChannelDef.SendExitsDefined, 10);
  EXPECT_EQ(Field(c.ExitNames[9]), "exit9" + std::string(123, ' '));
  EXPECT_EQ(err_.find("Enter Send user data\nEnter Send user data"), std::string::npos);
  // Refusing the eleventh exit also ends the send list: the next prompt is for the receive exit.
  EXPECT_NE(err_.find("Error: would you like to exit ? [y]\nEnter Receive exit\n"), std::string::npos) << err_;
}

TEST_F(PromptTest, EleventhOutputAnsweredContinueIsDropped) {
  Options().AskOnError = true;
  std::vector<Opt> outputs;
  static const char *names[] = {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7", "Q8", "Q9", "Q10", "Q11"};
  for (const char *name : names) outputs.push_back({'o', name});
  // The options themselves ask nothing, so the single "n" is read by the question that the
  // eleventh output raises.
  ASSERT_EQ(Answer(outputs, "n\n"), OptionOutcome::Accepted);
  EXPECT_EQ(Options().OutputCount, 10);
  EXPECT_EQ(Name(Options().Outputs[9].ObjectName), "Q10");
  EXPECT_NE(err_.find("Sorry Pelk only supports 10 output destinations.\n"), std::string::npos);
}

TEST_F(PromptTest, EleventhBindOnOpenOutputAnsweredContinueChangesNoOpenOption) {
  Options().AskOnError = true;
  std::vector<Opt> outputs(10, Opt{'o', "Q"});
  outputs.push_back({'O', "Q11"});
  ASSERT_EQ(Answer(outputs, "n\n"), OptionOutcome::Accepted);
  EXPECT_EQ(Options().OutputCount, 10);
  // The open options are shared by the outputs, so a refused -O must not leave MQOO_BIND_ON_OPEN
  // behind for the ten accepted ones.
  EXPECT_EQ(Options().OutputOpenOptions, MQOO_OUTPUT);
}

TEST_F(PromptTest, SslWithEmptyAnswersGivesDefaults) {
  ASSERT_EQ(Answer({{'x', "c"}}, "\n\n\n\nn\ny\n\n\n\n\n"), OptionOutcome::Accepted);
  const RunOptions &o = Options();
  const ConnectionOptions &c = o.Connections[0];
  EXPECT_NE(err_.find("Do you want SSL ?\n"
                      "Enter Cipher Spec (NULL for TLS_RSA_WITH_AES_256_CBC_SHA256)\n"
                      "Enter Key Repository (NULL for /var/mqm/ssl/key)\n"
                      "Enter CryptoHardware\n"
                      "Enter Authinfo Conn Name\n"),
            std::string::npos) << err_;
  EXPECT_EQ(c.ChannelDef.Version, 7);
  EXPECT_EQ(Name(c.ChannelDef.SSLCipherSpec), "TLS_RSA_WITH_AES_256_CBC_SHA256");
  EXPECT_EQ(Name(o.TlsSettings.KeyRepository), "/var/mqm/ssl/key");
  // An empty connection name at the first record ends the list, leaving no records and a null
  // pointer.
  EXPECT_EQ(o.TlsSettings.AuthInfoRecCount, 0);
  EXPECT_EQ(o.TlsSettings.AuthInfoRecPtr, nullptr);
  EXPECT_EQ(c.ConnectOptions.Version, 4);
  // The TLS settings live once in RunOptions, not in the connection; version 4 is the first MQCNO
  // with this pointer.
  EXPECT_EQ(c.ConnectOptions.SSLConfigPtr, &o.TlsSettings);
}

TEST_F(PromptTest, AuthInfoRecordsWithAndWithoutLdapUser) {
  // ldap1 gets a user and a password; ldap2 gets an empty user, so the last empty line answers the
  // next connection name and ends the list.
  ASSERT_EQ(Answer({{'x', "c"}},
                   "\n\n\n\nn\ny\nMY_CIPHER\n/keys/k\nhw\nldap1(389)\ncn=admin\npw1\nldap2\n\n\n"),
            OptionOutcome::Accepted);
  const RunOptions &o = Options();
  EXPECT_EQ(Name(o.Connections[0].ChannelDef.SSLCipherSpec), "MY_CIPHER");
  EXPECT_EQ(Name(o.TlsSettings.KeyRepository), "/keys/k");
  EXPECT_EQ(Name(o.TlsSettings.CryptoHardware), "hw");
  ASSERT_EQ(o.TlsSettings.AuthInfoRecCount, 2);
  EXPECT_EQ(o.TlsSettings.AuthInfoRecPtr, o.AuthInfo);
  EXPECT_EQ(o.AuthInfo[0].Version, 2);
  EXPECT_EQ(o.AuthInfo[0].AuthInfoType, MQAIT_CRL_LDAP);
  EXPECT_EQ(Name(o.AuthInfo[0].AuthInfoConnName), "ldap1(389)");
  EXPECT_STREQ(o.AuthInfo[0].LDAPUserNamePtr, "cn=admin");
  // The length excludes the terminator: "cn=admin" has 8 characters.
  EXPECT_EQ(o.AuthInfo[0].LDAPUserNameLength, 8);
  EXPECT_EQ(Name(o.AuthInfo[0].LDAPPassword), "pw1");
  EXPECT_EQ(o.AuthInfo[1].LDAPUserNamePtr, nullptr);
  // No password is asked for a record without an LDAP user.
  EXPECT_EQ(err_.find("Enter LDAP Password\nEnter LDAP Password"), std::string::npos);
}

TEST_F(PromptTest, ConnectionTagChoiceAndTag) {
  ASSERT_EQ(Answer({{'x', "t"}}, "3\nMYTAG\n"), OptionOutcome::Accepted);
  const MQCNO &cno = Options().Connections[0].ConnectOptions;
  EXPECT_NE(err_.find("Choose Connection Tag option\n 1: Serialize within Queue Manager\n"
                      " 2: Serialize within Queue Sharing Group\n 3: Restrict within Queue Manager\n"
                      " 4: Restrict within Queue Sharing Group\nEnter Connection Tag\n"),
            std::string::npos);
  EXPECT_EQ(cno.Options, MQCNO_RESTRICT_CONN_TAG_Q_MGR);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(cno.ConnTag)), "MYTAG");
  EXPECT_EQ(cno.Version, 3);
}

TEST_F(PromptTest, OtherTagChoiceAddsNothing) {
  // 9 is outside the four choices; it is accepted without setting an option bit, and the tag is
  // still asked for.
  ASSERT_EQ(Answer({{'x', "t"}}, "9\n\n"), OptionOutcome::Accepted);
  EXPECT_EQ(Options().Connections[0].ConnectOptions.Options, 0);
}

TEST_F(PromptTest, PromptsLeaveAnEarlierFixedMessageAlone) {
  // The channel name is longer than "hello", so answers read into the message buffer would show up
  // in the comparison.
  ASSERT_EQ(Answer({{'M', "hello"}, {'x', "c"}}, "CHANNEL.NAME.LONGER\n\n\nhost\nn\nn\n"), OptionOutcome::Accepted);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(RunMessage().Buffer.data()), RunMessage().Length), "hello");
}

TEST_F(PromptTest, PasswordIsNeverWritten) {
  Options().VerboseLevel = 5;  // as after -v5
  ASSERT_EQ(Answer({{'U', "s3cr3t-pw"}, {'u', "bob"}, {'x', "c"}}, ""), OptionOutcome::Accepted);
  EXPECT_EQ(Options().Connections[0].Password, "s3cr3t-pw");
  EXPECT_EQ(err_.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(out_.find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace optiontest
