// Connection options: -l -u -U -x, with the connection-tag, client channel,
// exit and TLS prompts of -x.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "common/streams.h"
#include "platform/platform.h"
#include "run/option_handlers.h"
#include "run/option_support.h"
#include "run/options_common.h"
#include "run/run_options.h"
#include "transfer/run_state.h"
#include "transfer/message.h"

namespace {

// The key repository offered when the answer is empty.
constexpr const char *kDefaultKeyRepository = "/var/mqm/ssl/key";
constexpr const char *kDefaultCipherSpec = "TLS_RSA_WITH_AES_256_CBC_SHA256";
// Answers are read up to the message buffer's size (2048 before it exists).
constexpr std::size_t kDefaultAnswerLimit = 2048;

ConnectionOptions &Current() { return Options().Connections[Options().CurrentConnection]; }

// Writes a prompt on standard error, the banner before the first one.
void Prompt(const char *text) {
  WriteBanner();
  std::fputs(text, Streams().Error);
  std::fflush(Streams().Error);
}

// Reads one answer line from standard input: at most the message buffer's
// size less one character, the newline removed. The rest of a longer line is
// read and dropped so that it cannot become the next answer. End of input
// gives an empty answer. The message buffer itself is left alone, so a fixed
// message given before -x survives the prompts.
std::string ReadAnswer() {
  const std::size_t size = RunMessage().Buffer.size() > 1 ? RunMessage().Buffer.size() : kDefaultAnswerLimit;
  std::string answer;
  for (int c = std::fgetc(Streams().Input); c != EOF && c != '\n'; c = std::fgetc(Streams().Input))
    if (answer.size() + 1 < size) answer.push_back(static_cast<char>(c));
  return answer;
}

std::string Ask(const char *prompt) {
  Prompt(prompt);
  return ReadAnswer();
}

// Asks for a secret. When the answers are typed at a terminal, echo is off
// while this one is typed, so that it never shows on the screen; line
// editing goes with the echo, so an erase character rubs out the last one
// here, and the newline the terminal no longer shows is written after it.
std::string AskSecret(const char *prompt) {
  Prompt(prompt);
  if (Streams().Input != stdin) return ReadAnswer();
  const platform::EchoOff echoOff;
  if (!echoOff.Active()) return ReadAnswer();
  const std::size_t size = RunMessage().Buffer.size() > 1 ? RunMessage().Buffer.size() : kDefaultAnswerLimit;
  std::string answer;
  for (int c = std::fgetc(stdin); c != EOF && c != '\n' && c != '\r'; c = std::fgetc(stdin)) {
    if (c == '\b' || c == 127) {
      if (!answer.empty()) answer.pop_back();
    } else if (answer.size() + 1 < size) {
      answer.push_back(static_cast<char>(c));
    }
  }
  std::fputc('\n', Streams().Error);
  return answer;
}

// Copies an answer into a fixed field, cut to the field's width (`width`
// characters; zero padded).
void CopyAnswer(char *field, std::size_t width, std::string_view answer) {
  CopyPadded(field, width, answer, '\0');
}

void RaiseVersion(MQLONG &version, MQLONG atLeast) {
  if (version < atLeast) version = atLeast;
}

// ---- -x letters ----

enum class ConnectAction {
  CnoOption,  // Options += Value
  Flag,       // a RunOptions switch := true
  NoConnx,    // UseConnx := false
  Nothing,    // standard binding
  TagPrompt,  // connection tag prompts
  Channel,    // client channel prompts
};

struct ConnectRow {
  char Letter;
  ConnectAction Action;
  MQLONG Value;             // the MQCNO_ bit for CnoOption
  bool RunOptions::*Field;  // the switch for Flag
};

// Searched in this order; where a letter stands in the value does not matter.
constexpr ConnectRow kConnectLetters[] = {
    {'f', ConnectAction::CnoOption, MQCNO_FASTPATH_BINDING, nullptr},
    {'i', ConnectAction::CnoOption, MQCNO_ISOLATED_BINDING, nullptr},
    {'s', ConnectAction::Nothing, 0, nullptr},
    {'b', ConnectAction::CnoOption, MQCNO_HANDLE_SHARE_BLOCK, nullptr},
    {'m', ConnectAction::CnoOption, MQCNO_RECONNECT_Q_MGR, nullptr},
    {'n', ConnectAction::CnoOption, MQCNO_HANDLE_SHARE_NO_BLOCK, nullptr},
    {'r', ConnectAction::CnoOption, MQCNO_RECONNECT, nullptr},
    {'R', ConnectAction::CnoOption, MQCNO_RECONNECT_DISABLED, nullptr},
    {'q', ConnectAction::Flag, 0, &RunOptions::NoFailIfQuiescing},
    {'S', ConnectAction::CnoOption, MQCNO_NO_CONV_SHARING, nullptr},
    {'N', ConnectAction::Flag, 0, &RunOptions::NoDisconnect},
    {'l', ConnectAction::Flag, 0, &RunOptions::ResolveLocalQ},
    {'C', ConnectAction::Flag, 0, &RunOptions::CloseSubAtEnd},
    {'!', ConnectAction::NoConnx, 0, nullptr},
    {'t', ConnectAction::TagPrompt, 0, nullptr},
    {'v', ConnectAction::Flag, 0, &RunOptions::EventHandler},
    {'c', ConnectAction::Channel, 0, nullptr},
};

// The connection-tag answers 1 to 4.
constexpr MQLONG kTagOptions[] = {MQCNO_SERIALIZE_CONN_TAG_Q_MGR, MQCNO_SERIALIZE_CONN_TAG_QSG,
                                  MQCNO_RESTRICT_CONN_TAG_Q_MGR, MQCNO_RESTRICT_CONN_TAG_QSG};

void AskConnectionTag() {
  MQCNO &cno = Current().ConnectOptions;
  const std::string choice = Ask(
      "Choose Connection Tag option\n"
      " 1: Serialize within Queue Manager\n"
      " 2: Serialize within Queue Sharing Group\n"
      " 3: Restrict within Queue Manager\n"
      " 4: Restrict within Queue Sharing Group\n");
  if (!choice.empty() && choice[0] >= '1' && choice[0] <= '4') cno.Options |= kTagOptions[choice[0] - '1'];
  const std::string tag = Ask("Enter Connection Tag\n");
  CopyAnswer(reinterpret_cast<char *>(cno.ConnTag), sizeof cno.ConnTag, tag);
  RaiseVersion(cno.Version, 3);
}

// ---- exits ----

// One kind of channel exit and the MQCD fields it fills.
struct ExitKind {
  const char *Name;              // as the prompts name it
  bool Single;                   // Security takes one exit only
  MQCHAR128 MQCD::*ExitField;    // the MQCD's single exit name
  MQCHAR32 MQCD::*DataField;     // the MQCD's single user data
  MQPTR MQCD::*ExitPtr;          // list of exit names (nullptr for Security)
  MQPTR MQCD::*DataPtr;          // list of user data
  MQLONG MQCD::*Defined;         // number of exits in the lists
};

constexpr ExitKind kSendExit = {"Send", false, &MQCD::SendExit, &MQCD::SendUserData,
                                &MQCD::SendExitPtr, &MQCD::SendUserDataPtr, &MQCD::SendExitsDefined};
constexpr ExitKind kReceiveExit = {"Receive", false, &MQCD::ReceiveExit, &MQCD::ReceiveUserData,
                                   &MQCD::ReceiveExitPtr, &MQCD::ReceiveUserDataPtr, &MQCD::ReceiveExitsDefined};
constexpr ExitKind kSecurityExit = {"Security", true, &MQCD::SecurityExit, &MQCD::SecurityUserData,
                                    nullptr, nullptr, nullptr};
constexpr ExitKind kMessageExit = {"Message", false, &MQCD::MsgExit, &MQCD::MsgUserData,
                                   &MQCD::MsgExitPtr, &MQCD::MsgUserDataPtr, &MQCD::MsgExitsDefined};

// The input connection offers Send, Receive and Security exits, the output
// connection Send, Receive and Message exits.
constexpr const ExitKind *kInputExits[] = {&kSendExit, &kReceiveExit, &kSecurityExit};
constexpr const ExitKind *kOutputExits[] = {&kSendExit, &kReceiveExit, &kMessageExit};

// Asks for the exits of one kind. false: an eleventh exit was refused and the
// error-continue decision said stop.
bool AskExits(const ExitKind &kind) {
  ConnectionOptions &connection = Current();
  MQCD &cd = connection.ChannelDef;
  const int first = connection.ExitCount;
  char prompt[64];
  for (;;) {
    std::snprintf(prompt, sizeof prompt, "Enter %s exit\n", kind.Name);
    const std::string name = Ask(prompt);
    if (name.empty()) break;
    if (connection.ExitCount == kMaxExits) {
      std::fprintf(stdout, "Sorry, only %d exits supported\n", kMaxExits);
      State().Reason = MQRC_OPTIONS_ERROR;
      if (ErrorContinueDecision() == Flow::Stop) return false;
      break;  // not stored; the next kind is asked
    }
    const int slot = connection.ExitCount++;
    CopyPadded(connection.ExitNames[slot], sizeof connection.ExitNames[slot], name, ' ');
    std::snprintf(prompt, sizeof prompt, "Enter %s user data\n", kind.Name);
    const std::string data = Ask(prompt);
    CopyPadded(connection.ExitUserData[slot], sizeof connection.ExitUserData[slot], data, ' ');
    if (kind.Single) break;
  }
  const int count = connection.ExitCount - first;
  if (count == 1) {
    std::memcpy(cd.*(kind.ExitField), connection.ExitNames[first], sizeof(MQCHAR128));
    std::memcpy(cd.*(kind.DataField), connection.ExitUserData[first], sizeof(MQCHAR32));
  } else if (count > 1) {
    cd.*(kind.ExitPtr) = connection.ExitNames[first];
    cd.*(kind.DataPtr) = connection.ExitUserData[first];
    cd.*(kind.Defined) = count;
    // The lists are read in steps of these widths.
    cd.ExitNameLength = sizeof connection.ExitNames[0];
    cd.ExitDataLength = sizeof connection.ExitUserData[0];
  }
  return true;
}

// ---- TLS ----

void AskTls() {
  RunOptions &options = Options();
  ConnectionOptions &connection = Current();
  MQCD &cd = connection.ChannelDef;
  MQSCO &sco = options.TlsSettings;
  cd.Version = 7;
  const std::string cipher = Ask("Enter Cipher Spec (NULL for TLS_RSA_WITH_AES_256_CBC_SHA256)\n");
  CopyAnswer(cd.SSLCipherSpec, 31, cipher.empty() ? std::string_view(kDefaultCipherSpec) : std::string_view(cipher));
  RaiseVersion(connection.ConnectOptions.Version, 4);
  connection.ConnectOptions.SSLConfigPtr = &sco;
  const std::string keys = Ask("Enter Key Repository (NULL for /var/mqm/ssl/key)\n");
  CopyAnswer(sco.KeyRepository, 255, keys.empty() ? std::string_view(kDefaultKeyRepository) : std::string_view(keys));
  const std::string crypto = Ask("Enter CryptoHardware\n");
  CopyAnswer(sco.CryptoHardware, 255, crypto);
  int count = 0;
  while (count < kMaxAuthInfo) {
    MQAIR &air = options.AuthInfo[count];
    air = MQAIR_DEFAULT;
    air.Version = 2;
    const std::string connName = Ask("Enter Authinfo Conn Name\n");
    if (connName.empty()) break;
    CopyAnswer(air.AuthInfoConnName, 263, connName);
    air.AuthInfoType = MQAIT_CRL_LDAP;
    sco.AuthInfoRecPtr = options.AuthInfo;
    char *userName = options.LdapUserNames[count];
    const std::string user = Ask("Enter LDAP User Name\n");
    CopyAnswer(userName, 63, user);
    userName[63] = '\0';
    if (!user.empty()) {
      air.LDAPUserNamePtr = userName;
      air.LDAPUserNameLength = static_cast<MQLONG>(std::strlen(userName));
      const std::string password = AskSecret("Enter LDAP Password\n");
      CopyAnswer(air.LDAPPassword, 31, password);
    }
    ++count;
  }
  sco.AuthInfoRecCount = count;
  options.AuthInfoCount = count;
}

// ---- client channel ----

// false: the run is to end (an eleventh exit refused with a stop answer).
bool AskClientChannel() {
  RunOptions &options = Options();
  ConnectionOptions &connection = Current();
  MQCD &cd = connection.ChannelDef;
  options.ChannelGiven = true;
  if (!connection.LibraryGiven) {
    connection.LibraryName = "mqic";
    connection.LibraryGiven = true;
  }
  cd.Version = 5;
  CopyAnswer(cd.ChannelName, sizeof cd.ChannelName, Ask("Enter Channel Name\n"));
  const std::string type = Ask("Enter Channel Type (NULL for CLNTCONN) \n");
  cd.ChannelType = type.empty() ? MQCHT_CLNTCONN : ParseDecimal(type);
  const std::string transport = Ask("Enter Transport Type (NULL for TCP)\n");
  cd.TransportType = transport.empty() ? MQXPT_TCP : ParseDecimal(transport);
  const std::string connName = Ask("Enter connection name (NULL for localhost)\n");
  CopyAnswer(cd.ConnectionName, sizeof cd.ConnectionName, connName.empty() ? std::string_view("localhost") : connName);
  const std::string exits = Ask("Do you want exits ?\n");
  if (!exits.empty() && exits[0] == 'y') {
    const auto &kinds = options.CurrentConnection == 0 ? kInputExits : kOutputExits;
    for (const ExitKind *kind : kinds)
      if (!AskExits(*kind)) return false;
  }
  RaiseVersion(connection.ConnectOptions.Version, 2);
  connection.ConnectOptions.ClientConnPtr = &cd;
  const std::string tls = Ask("Do you want SSL ?\n");
  if (!tls.empty() && tls[0] == 'y') AskTls();
  return true;
}

}  // namespace

OptionOutcome OptionLibrary(const OptionCall &call) {
  Current().LibraryName = std::string(OptionValue(call));
  Current().LibraryGiven = true;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionUserId(const OptionCall &call) {
  Options().UseConnx = true;
  Current().UserId = std::string(OptionValue(call));
  Current().UserIdGiven = true;
  return OptionOutcome::Accepted;
}

// The password stays in the connection record only; nothing writes it out.
OptionOutcome OptionPassword(const OptionCall &call) {
  Current().Password = std::string(OptionValue(call));
  Current().PasswordGiven = true;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionConnect(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  options.UseConnx = true;
  for (const ConnectRow &row : kConnectLetters) {
    if (value.find(row.Letter) == std::string_view::npos) continue;
    switch (row.Action) {
      case ConnectAction::CnoOption:
        Current().ConnectOptions.Options |= row.Value;
        break;
      case ConnectAction::Flag:
        options.*(row.Field) = true;
        break;
      case ConnectAction::NoConnx:
        options.UseConnx = false;
        break;
      case ConnectAction::Nothing:
        break;
      case ConnectAction::TagPrompt:
        AskConnectionTag();
        break;
      case ConnectAction::Channel:
        if (!AskClientChannel()) return OptionOutcome::EndRun;
        break;
    }
  }
  return OptionOutcome::Accepted;
}
