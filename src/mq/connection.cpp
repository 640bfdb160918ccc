/*
 * Holds the input and output queue manager connections and drives them from connect to disconnect.
 * The call wrappers give RunMqCall a lambda around one MqApi entry, so pausing, observing and
 * reporting work alike for them. ConnectQmgr prepares the security parameters, prompting for a
 * password if none was given, connects, and then replaces the connection's name with the one the
 * queue manager reports. CommitAll and EndConnections work on the two shared connections, output
 * first for the commit and input first for the end. The conversion code receives its own copy of
 * the input handle, which has to be set after the connect.
 */
#include "mq/connection.h"
#include "mq/properties.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/fixed_field.h"
#include "common/streams.h"
#include "common/terminal_text.h"
#include "convert/conversion_connection.h"
#include "mq/call_report.h"
#include "mq/event_handler.h"
#include "mq/mq_library.h"
#include "mq/unsupported_call.h"
#include "platform/platform.h"

namespace {

MqConnection gConnections[2];  // input, output

// The console of the password prompt: standard input through the platform
// layer (tests replace it).
std::unique_ptr<platform::EchoOff> gEchoOff;  // the terminal mode while the password is typed
bool StdinValid() { return stdin != nullptr; }
bool StdinIsTerminal() { return platform::IsTerminal(0); }
// The object is kept in gEchoOff rather than on the stack so that it outlives this call;
// StdinRestore ends its effect by destroying it.
bool StdinEchoOff() {
  gEchoOff = std::make_unique<platform::EchoOff>();
  return gEchoOff->Active();
}
void StdinRestore() { gEchoOff.reset(); }
int StdinChar() {
  int c = std::fgetc(stdin);
  // PromptPassword takes any negative value as the end of the input, so EOF is brought to one
  // fixed value.
  return c == EOF ? -1 : c;
}
constexpr PasswordConsole kStdinConsole = {StdinValid, StdinIsTerminal, StdinEchoOff, StdinRestore, StdinChar};
PasswordConsole gConsole = kStdinConsole;

int Verbose() { return CurrentCallPolicy().VerboseLevel; }
std::FILE *Err() { return Streams().Error; }

// The last step of MQCONNX: ConnectionId and the report at verbose level 2.
void ReportConnx(const MqConnection &conn, const MQCNO &cno, MQLONG rc) {
  if (Verbose() < 2) return;
  // ConnectionId belongs to MQCNO from version 5 on. After a fallback to an older version the
  // field was not filled, so it is not printed.
  if (cno.Version >= 5) {
    std::fputs("Connection Id '", Err());
    for (unsigned char b : cno.ConnectionId) std::fprintf(Err(), "%2.2x", b);
    std::fputs("'\n", Err());
  }
  ReportCall("MQCONNX", conn.QmgrName, nullptr, rc);
}

// A failed connect: "failed.", the report naming the queue manager as the
// object, and the error-continue decision.
Flow ConnectFailed(const char *call, const MqConnection &conn, const ConnectSettings &settings, MQLONG rc) {
  if (!settings.VeryQuiet) std::fputs("failed.\n", Err());
  // The report is written even under VeryQuiet, which silences just the progress words.
  ReportCall(call, nullptr, conn.QmgrName, rc);
  return DecideAfterFailure();
}

// MQCONNX at version 7 with the application name, retried once at the
// caller's version (without a second pause) when it fails.
Flow ConnectWithConnx(MqConnection &conn, MQCNO &cno, const ConnectSettings &settings, MQLONG &cc, MQLONG &rc) {
  // The version is saved after ConnectQmgr may have raised it to 5 for a user ID, so the retry
  // still carries the security parameters. For example, version 1 with a user ID arrives here as
  // 5, is tried as 7 and then retried as 5. A caller that already asked for 7 or more gets no
  // retry.
  MQLONG fallbackVersion = cno.Version;
  if (cno.Version < 7) cno.Version = 7;
  if (LoadedAsClientStandIn(conn.Api)) cno.Options |= MQCNO_CLIENT_BINDING;
  CopyPadded(cno.ApplName, sizeof cno.ApplName, settings.ApplName, ' ');
  CallSite site;
  // With Caller the first attempt fails without a report line; ConnectFailed then reports the
  // final outcome, not the one that was retried.
  site.Report = ReportRule::Caller;
  CallOutcome outcome = conn.Connx(cno, site);
  if (outcome.Failed() && cno.Version > fallbackVersion) {
    cno.Version = fallbackVersion;
    site.Pause = PausePoint::None;
    outcome = conn.Connx(cno, site);
  }
  cc = outcome.CompCode;
  rc = outcome.Reason;
  // If the decision is to go on, the function returns Continue after a failed connect, so cc and
  // rc are what tell the caller about the failure.
  if (outcome.Failed() && ConnectFailed("MQCONNX", conn, settings, rc) == Flow::Stop) return Flow::Stop;
  ReportConnx(conn, cno, rc);
  return Flow::Continue;
}

// MQCONN (-x!).
Flow ConnectWithConn(MqConnection &conn, const ConnectSettings &settings, MQLONG &cc, MQLONG &rc) {
  CallSite site;
  site.Report = ReportRule::Caller;
  CallOutcome outcome = conn.Conn(site);
  cc = outcome.CompCode;
  rc = outcome.Reason;
  if (outcome.Failed() && ConnectFailed("MQCONN", conn, settings, rc) == Flow::Stop) return Flow::Stop;
  if (Verbose() >= 2) ReportCall("MQCONN", conn.QmgrName, nullptr, rc);
  return Flow::Continue;
}

// Registers the event handler (-xv), dropping MQCBDO_MC_EVENT_CALL when the
// library refuses it.
void RegisterEventHandler(MqConnection &conn) {
  MQCBD cbd = {};
  std::memcpy(cbd.StrucId, "CBD ", 4);
  cbd.Version = 1;
  cbd.CallbackType = MQCBT_EVENT_HANDLER;
  cbd.Options = MQCBDO_EVENT_CALL | MQCBDO_MC_EVENT_CALL;
  // The library keeps this address and hands it to the handler, so the connection must stay in
  // place for as long as the handler is registered.
  cbd.CallbackArea = &conn;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&EventHandler);
  cbd.MaxMsgLength = MQCBD_FULL_MSG_LENGTH;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  // This goes straight to the API, outside RunMqCall: it has no pause, no observer and no standard
  // report line. The result is printed to standard output, and a failure does not stop the
  // connect.
  conn.Api.MQCB(conn.Handle, MQOP_REGISTER, &cbd, 0, nullptr, nullptr, &cc, &rc);
  while (cc == MQCC_FAILED) {
    // The loop makes at most two attempts. Whatever the first failure was, the option is dropped;
    // a second failure finds the bit already clear and gives up.
    if ((cbd.Options & MQCBDO_MC_EVENT_CALL) == 0) {
      std::printf("Event Handler Register Failed RC(%d)\n", rc);
      return;
    }
    cbd.Options &= ~MQCBDO_MC_EVENT_CALL;
    conn.Api.MQCB(conn.Handle, MQOP_REGISTER, &cbd, 0, nullptr, nullptr, &cc, &rc);
  }
  std::printf("Event Handler Registered\n");
}

}  // namespace

// ---- Call wrappers ----

CallOutcome MqConnection::Open(MQOD &od, MQLONG options, MQHOBJ &hobj, const CallSite &site) {
  MqCallStructures passed;
  passed.Od = &od;
  // Capturing by reference is sound because RunMqCall invokes the lambda before it returns. It
  // also lets MQOPEN write the new handle directly into the caller's variable.
  return RunMqCall("MQOPEN", QmgrName, passed, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQOPEN(Handle, &od, options, &hobj, &cc, &rc); });
}
CallOutcome MqConnection::Close(MQHOBJ &hobj, MQLONG options, const CallSite &site) {
  return RunMqCall("MQCLOSE", QmgrName, {}, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQCLOSE(Handle, &hobj, options, &cc, &rc); });
}
CallOutcome MqConnection::Subscribe(MQSD &sd, MQHOBJ &hobj, MQHOBJ &hsub, const CallSite &site) {
  MqCallStructures passed;
  passed.Sd = &sd;
  return RunMqCall("MQSUB", QmgrName, passed, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQSUB(Handle, &sd, &hobj, &hsub, &cc, &rc); });
}
CallOutcome MqConnection::SubscriptionRequest(MQHOBJ hsub, MQLONG action, MQSRO &sro, const CallSite &site) {
  MqCallStructures passed;
  passed.Sro = &sro;
  return RunMqCall("MQSUBRQ", QmgrName, passed, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQSUBRQ(Handle, hsub, action, &sro, &cc, &rc); });
}
CallOutcome MqConnection::Get(MQHOBJ hobj, MQMD &md, MQGMO &gmo, MQLONG bufferLength, void *buffer,
                              MQLONG &dataLength, const CallSite &site) {
  MqCallStructures passed;
  passed.Md = &md;
  passed.Gmo = &gmo;
  return RunMqCall("MQGET", QmgrName, passed, site, [&](MQLONG &cc, MQLONG &rc) {
    Api.MQGET(Handle, hobj, &md, &gmo, bufferLength, buffer, &dataLength, &cc, &rc);
  });
}
CallOutcome MqConnection::Put(MQHOBJ hobj, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, const CallSite &site) {
  MqCallStructures passed;
  passed.Md = &md;
  passed.Pmo = &pmo;
  return RunMqCall("MQPUT", QmgrName, passed, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQPUT(Handle, hobj, &md, &pmo, length, buffer, &cc, &rc); });
}
CallOutcome MqConnection::Put1(MQOD &od, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, const CallSite &site) {
  MqCallStructures passed;
  passed.Od = &od;
  passed.Md = &md;
  passed.Pmo = &pmo;
  return RunMqCall("MQPUT1", QmgrName, passed, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQPUT1(Handle, &od, &md, &pmo, length, buffer, &cc, &rc); });
}
CallOutcome MqConnection::Inquire(MQHOBJ hobj, MQLONG selector, MQLONG charLength, char *chars, const CallSite &site) {
  return RunMqCall("MQINQ", QmgrName, {}, site, [&](MQLONG &cc, MQLONG &rc) {
    // One selector, no integer attributes and one character buffer: this wrapper suits character
    // attributes alone. The queue manager pads the value with blanks and adds no NUL.
    Api.MQINQ(Handle, hobj, 1, &selector, 0, nullptr, charLength, chars, &cc, &rc);
  });
}
CallOutcome MqConnection::Commit(const CallSite &site) {
  return RunMqCall("MQCMIT", QmgrName, {}, site, [&](MQLONG &cc, MQLONG &rc) { Api.MQCMIT(Handle, &cc, &rc); });
}
CallOutcome MqConnection::Backout(const CallSite &site) {
  return RunMqCall("MQBACK", QmgrName, {}, site, [&](MQLONG &cc, MQLONG &rc) { Api.MQBACK(Handle, &cc, &rc); });
}
CallOutcome MqConnection::Disconnect(const CallSite &site) {
  // MQDISC gets the address of the handle and sets it to MQHC_UNUSABLE_HCONN on success, which is
  // the value EndConnections tests for.
  return RunMqCall("MQDISC", QmgrName, {}, site, [&](MQLONG &cc, MQLONG &rc) { Api.MQDISC(&Handle, &cc, &rc); });
}
CallOutcome MqConnection::CreateMessageHandle(MQCMHO &cmho, MQHMSG &hmsg, const CallSite &site) {
  return RunMqCall("MQCRTMH", QmgrName, {}, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQCRTMH(Handle, &cmho, &hmsg, &cc, &rc); });
}
CallOutcome MqConnection::Conn(const CallSite &site) {
  return RunMqCall("MQCONN", QmgrName, {}, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQCONN(QmgrName, &Handle, &cc, &rc); });
}
CallOutcome MqConnection::Connx(MQCNO &cno, const CallSite &site) {
  MqCallStructures passed;
  passed.Cno = &cno;
  return RunMqCall("MQCONNX", QmgrName, passed, site,
                   [&](MQLONG &cc, MQLONG &rc) { Api.MQCONNX(QmgrName, &cno, &Handle, &cc, &rc); });
}

MqConnection &InputConnection() { return gConnections[0]; }
MqConnection &OutputConnection() { return gConnections[1]; }
// Overwrites both slots without disconnecting anything, so live connections have to be ended first
// or their handles are lost.
void ResetConnections() {
  ResetPropertyHandle();
  gConnections[0] = MqConnection{};
  gConnections[1] = MqConnection{};
}

// ---- Connecting ----

Flow ConnectQmgr(MqConnection &conn, MQCNO &cno, const ConnectSettings &settings, MQLONG &cc, MQLONG &rc) {
  if (conn.UserId != nullptr) {
    // SecurityParmsPtr is part of MQCNO from version 5 on; at a lower version the queue manager
    // would ignore the credentials.
    if (cno.Version < 5) cno.Version = 5;
    if (conn.Password == nullptr) {
      // A prompt that cannot be held stops the connect before any MQI call, with cc and rc left as
      // the caller set them.
      if (PromptPassword(conn, conn.PromptedPassword) == 0) return Flow::Stop;
      conn.Password = conn.PromptedPassword;
    }
    // The structure lives in the connection because cno holds just a pointer to it, and a retry in
    // ConnectWithConnx reads it again. It in turn points at the user ID and password text, which
    // must stay valid until the connect is done.
    conn.Csp = MQCSP_DEFAULT;
    std::memcpy(conn.Csp.StrucId, "CSP ", 4);
    conn.Csp.Version = 1;
    conn.Csp.AuthenticationType = MQCSP_AUTH_USER_ID_AND_PWD;
    conn.Csp.CSPUserIdPtr = const_cast<char *>(conn.UserId);
    conn.Csp.CSPUserIdLength = static_cast<MQLONG>(std::strlen(conn.UserId));
    conn.Csp.CSPPasswordPtr = const_cast<char *>(conn.Password);
    conn.Csp.CSPPasswordLength = static_cast<MQLONG>(std::strlen(conn.Password));
    cno.SecurityParmsPtr = &conn.Csp;
  }
  if (!settings.VeryQuiet) {
    std::fputs("Connecting ...", Err());
    // Below level 2 the line stays open so that "connected to" or "failed." completes it. From
    // level 2 on, report lines come in between and need a line of their own.
    if (Verbose() >= 2) std::fputs("\n", Err());
    std::fflush(Err());
  }
  Flow next = settings.UseConnx ? ConnectWithConnx(conn, cno, settings, cc, rc)
                                : ConnectWithConn(conn, settings, cc, rc);
  if (next == Flow::Stop) return Flow::Stop;
  if (Verbose() >= 3) std::fprintf(Err(), "MQHCONN = %d\n", conn.Handle);
  // The name asked for may be empty, meaning the default queue manager, so the real one is
  // fetched. The returned reason is not used: if the inquiry fails, the name simply stays as it
  // was.
  InquireQmgrName(conn, conn.QmgrName);
  // The answer fills 48 characters with no terminator, so the array needs a 49th. The loop then
  // strips the padding from the right: "QM1" followed by 45 blanks becomes "QM1".
  conn.QmgrName[48] = '\0';
  for (std::size_t n = std::strlen(conn.QmgrName); n > 0 && conn.QmgrName[n - 1] == ' '; --n)
    conn.QmgrName[n - 1] = '\0';
  if (!settings.VeryQuiet) std::fprintf(Err(), "connected to '%s'.\n", TerminalSafeText(conn.QmgrName).c_str());
  if (settings.EventHandler) RegisterEventHandler(conn);
  return Flow::Continue;
}

void SetPasswordConsole(const PasswordConsole &console) { gConsole = console; }
const PasswordConsole &DefaultPasswordConsole() { return kStdinConsole; }

// Returns 1 once input has been read, even when Enter came at once and the password is empty; 0
// means that no prompt was possible. The buffer must hold kMaxPasswordLength characters and a NUL.
int PromptPassword(const MqConnection &conn, char *buffer) {
  buffer[0] = '\0';
  if (!gConsole.InputValid()) {
    std::fputs("Can not access input stream for password\n", Err());
    return 0;
  }
  if (!gConsole.InputIsTerminal()) {
    std::fputs("Password prompt not supported for non-stdin file\n", Err());
    return 0;
  }
  const char *user = conn.UserId != nullptr ? conn.UserId : "";
  if (conn.QmgrName[0] != '\0')
    std::fprintf(Err(), "Please enter password for QM(%s) User(%s) >", conn.QmgrName, user);
  else
    std::fprintf(Err(), "Please enter password for User(%s) >", user);
  std::fflush(Err());
  bool echoOff = gConsole.EchoOff();
  std::size_t length = 0;
  while (length < kMaxPasswordLength) {
    int c = gConsole.ReadChar();
    if (c < 0 || c == '\n' || c == '\r') break;
    // Backspace and DEL both remove the last character: typing "ab", backspace, "c" yields "ac".
    // On an empty password nothing is erased, which keeps the prompt text intact.
    if (c == '\b' || c == 127) {
      if (length > 0) {
        --length;
        // Steps back, covers the star with a blank and steps back again, since a backspace by
        // itself only moves the cursor.
        std::fputs("\b \b", stdout);
        std::fflush(stdout);
      }
      continue;
    }
    buffer[length++] = static_cast<char>(c);
    std::fputc('*', stdout);
    std::fflush(stdout);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  buffer[length] = '\0';
  if (echoOff) gConsole.Restore();
  return 1;
}

MQLONG InquireQmgrName(MqConnection &conn, char *name) {
  MQOD od = MQOD_DEFAULT;
  od.Version = 1;
  od.ObjectType = MQOT_Q_MGR;
  // An empty object name with type MQOT_Q_MGR means the queue manager this connection is attached
  // to, so its name need not be known.
  std::memset(od.ObjectName, 0, sizeof od.ObjectName);
  std::memset(od.ObjectQMgrName, 0, sizeof od.ObjectQMgrName);
  std::memset(od.DynamicQName, 0, sizeof od.DynamicQName);
  std::memcpy(od.DynamicQName, "AMQ.*", 5);
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  // None of these three calls has a pause point; each names the queue
  // manager as the object, as it stood before the answer came.
  CallSite site;
  site.Object = name;
  site.Pause = PausePoint::None;
  CallOutcome opened = conn.Open(od, MQOO_INQUIRE, hobj, site);
  if (opened.Failed()) return opened.Reason;
  if (Verbose() >= 3) std::fprintf(Err(), "MQHOBJ = %d\n", hobj);
  char chars[48];
  CallOutcome inquired = conn.Inquire(hobj, MQCA_Q_MGR_NAME, sizeof chars, chars, site);
  // Copies exactly 48 bytes and no NUL, so the terminator is the caller's task. On a failed
  // inquiry the old name is left untouched.
  if (!inquired.Failed()) std::memcpy(name, chars, sizeof chars);
  site.Report = ReportRule::VerboseOnly;
  CallOutcome closed = conn.Close(hobj, MQCO_NONE, site);
  // A reason from the close takes precedence over one from the inquiry. With a clean close the
  // inquiry's reason is returned, which is MQRC_NONE when both went well.
  return closed.Reason != MQRC_NONE ? closed.Reason : inquired.Reason;
}

namespace {

// The close options in the words of the MQCLOSE pause point.
std::string CloseOptionWords(MQLONG options) {
  std::string words;
  if (options & MQCO_QUIESCE) words += " QUIESCE ";
  if (options & MQCO_DELETE) words += " DELETE ";
  return words;
}

}  // namespace

bool CloseObject(MqConnection &conn, const char *qmgr, const char *object, MQHOBJ &hobj, MQLONG closeOptions,
                 MQLONG *reason) {
  // CallSite keeps a bare pointer to this text, so the string has to live until Close returns.
  // MQCO_DELETE gives "MQCLOSE( DELETE )" and MQCO_NONE gives "MQCLOSE()".
  std::string pauseName = "MQCLOSE(" + CloseOptionWords(closeOptions) + ")";
  CallSite site;
  site.Qmgr = qmgr;
  site.Object = object;
  site.Report = ReportRule::AnyReason;
  site.PauseName = pauseName.c_str();
  CallOutcome outcome = conn.Close(hobj, closeOptions, site);
  if (reason != nullptr) *reason = outcome.Reason;
  // True means that a delete was refused because the queue still holds messages, or that a quiesce
  // found messages left in the read-ahead buffer. Other failures return false too, so a caller
  // that must notice them has to pass `reason`.
  return outcome.Reason == MQRC_Q_NOT_EMPTY || outcome.Reason == MQRC_READ_AHEAD_MSGS;
}

CallOutcome CommitAll(bool twoQmgrs) {
  // One pause covers both commits, which is why the sites below switch theirs off.
  PauseBefore("MQCMIT");
  // A failed commit is reported also when verbose level 2 reported it.
  auto commit = [](MqConnection &conn) {
    CallSite site;
    site.Qmgr = conn.QmgrName;
    site.Pause = PausePoint::None;
    site.Report = ReportRule::VerboseOnly;
    CallOutcome outcome = conn.Commit(site);
    if (outcome.Reason != MQRC_NONE) ReportCall("MQCMIT", conn.QmgrName, nullptr, outcome.Reason);
    return outcome;
  };
  if (twoQmgrs) {
    CallOutcome out = commit(OutputConnection());
    // The puts are committed before the gets. If the output commit gives any reason, the input
    // stays uncommitted and its messages can still be backed out, so a failure between the two may
    // duplicate messages but does not lose them.
    if (out.Reason != MQRC_NONE) return out;
  }
  return commit(InputConnection());
}

void EndConnections(bool twoQmgrs) {
  auto end = [](MqConnection &conn) {
    // A connection that was never made, or that MQDISC has already ended, is skipped, so calling
    // this twice does no harm.
    if (conn.Handle == MQHC_UNUSABLE_HCONN) return;
    CallSite site;
    site.Qmgr = conn.QmgrName;
    site.Pause = PausePoint::None;
    site.Report = ReportRule::VerboseOnly;
    // The backout has to come first, because MQDISC would otherwise commit a unit of work that is
    // still open.
    conn.Backout(site);
    conn.Disconnect(site);
  };
  end(InputConnection());
  // Pass false when the output is a copy made by ShareInputConnection; otherwise the same handle
  // would be backed out and disconnected a second time.
  if (twoQmgrs) end(OutputConnection());
}

// Copies the whole connection, handle included, so it must run after the input is connected; later
// changes to one slot do not show in the other.
void ShareInputConnection() { OutputConnection() = InputConnection(); }

void UseInputConnectionForConversion() {
  const MqConnection &in = InputConnection();
  ConvertConnection conversion;
  // The handle is copied as it is now, so a later reconnect needs another call here, and
  // EndConversionConnection has to clear it once the handle is no longer usable.
  conversion.Hconn = in.Handle;
  conversion.Mqxcnvc = reinterpret_cast<MqxcnvcEntry>(in.Api.MQXCNVC);
  MQXCNVC_FN substitute =
      &UnsupportedCall11<MQHCONN, MQLONG, MQLONG, MQLONG, PMQCHAR, MQLONG, MQLONG, PMQCHAR, PMQLONG>;
  // A pointer that is not null may still be the placeholder for an entry the library lacks.
  // Comparing it with the instantiation of the same signature tells the two apart.
  conversion.EntryIsReal = in.Api.MQXCNVC != nullptr && in.Api.MQXCNVC != substitute;
  SetConversionConnection(conversion);
}

void EndConversionConnection() { SetConversionConnection(ConvertConnection{}); }
