#include "mq/connection.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/terminal_text.h"
#include "convert/conversion_connection.h"
#include "mq/call_report.h"
#include "mq/mq_library.h"
#include "mq/unsupported_call.h"
#include "platform/platform.h"
#include "run/option_support.h"
#include "run/run_phases.h"
#include "run/run_options.h"
#include "run/run_state.h"

namespace {

MqConnection gConnections[2];  // input, output

// The console of the password prompt: standard input through the platform
// layer (tests replace it).
std::unique_ptr<platform::EchoOff> gEchoOff;  // the terminal mode while the password is typed
bool StdinValid() { return stdin != nullptr; }
bool StdinIsTerminal() { return platform::IsTerminal(0); }
bool StdinEchoOff() {
  gEchoOff = std::make_unique<platform::EchoOff>();
  return gEchoOff->Active();
}
void StdinRestore() { gEchoOff.reset(); }
int StdinChar() {
  int c = std::fgetc(stdin);
  return c == EOF ? -1 : c;
}
constexpr PasswordConsole kStdinConsole = {StdinValid, StdinIsTerminal, StdinEchoOff, StdinRestore, StdinChar};
PasswordConsole gConsole = kStdinConsole;

int Verbose() { return Options().VerboseLevel; }

// The callback registered with -xv. The reconnection status lines are
// written by the event handler proper; until then events pass silently.
void EventCallback(MQHCONN, MQMD *, MQGMO *, void *, MQCBC *) {}

// Copies `text` into a blank-padded fixed field of `size` bytes.
void BlankPad(char *field, std::size_t size, const std::string &text) {
  std::size_t n = text.size() < size ? text.size() : size;
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), n);
}

// The last step of MQCONNX: ConnectionId and the report at verbose level 2.
void ReportConnx(const MqConnection &conn, const MQCNO &cno, MQLONG rc) {
  if (Verbose() < 2) return;
  if (cno.Version >= 5) {
    std::fputs("Connection Id '", stderr);
    for (unsigned char b : cno.ConnectionId) std::fprintf(stderr, "%2.2x", b);
    std::fputs("'\n", stderr);
  }
  ReportCall("MQCONNX", conn.QmgrName, nullptr, rc);
}

// MQCONNX at version 7 with the application name, retried once at the
// caller's version when it fails. Returns true to stop the run.
bool ConnectWithConnx(MqConnection &conn, MQCNO &cno, MQLONG &cc, MQLONG &rc) {
  MQLONG fallbackVersion = cno.Version;
  if (cno.Version < 7) cno.Version = 7;
  const RunOptions &o = Options();
  BlankPad(cno.ApplName, sizeof cno.ApplName, o.ApplNameSet ? o.ApplName : std::string("Dravon Software Pelk"));
  PauseBefore("MQCONNX");
  conn.Api.MQCONNX(conn.QmgrName, &cno, &conn.Handle, &cc, &rc);
  while (cc == MQCC_FAILED) {
    if (cno.Version > fallbackVersion) {
      cno.Version = fallbackVersion;
      conn.Api.MQCONNX(conn.QmgrName, &cno, &conn.Handle, &cc, &rc);
      continue;
    }
    if (!o.VeryQuiet) std::fputs("failed.\n", stderr);
    ReportCall("MQCONNX", nullptr, conn.QmgrName, rc);
    if (ErrorContinueStop()) return true;
    break;
  }
  ReportConnx(conn, cno, rc);
  return false;
}

// MQCONN (-x!). Returns true to stop the run.
bool ConnectWithConn(MqConnection &conn, MQLONG &cc, MQLONG &rc) {
  PauseBefore("MQCONN");
  conn.Api.MQCONN(conn.QmgrName, &conn.Handle, &cc, &rc);
  if (cc == MQCC_FAILED) {
    if (!Options().VeryQuiet) std::fputs("failed.\n", stderr);
    ReportCall("MQCONN", nullptr, conn.QmgrName, rc);
    if (ErrorContinueStop()) return true;
  }
  if (Verbose() >= 2) ReportCall("MQCONN", conn.QmgrName, nullptr, rc);
  return false;
}

// Registers the event handler (-xv), dropping MQCBDO_MC_EVENT_CALL when the
// library refuses it.
void RegisterEventHandler(MqConnection &conn) {
  MQCBD cbd = {};
  std::memcpy(cbd.StrucId, "CBD ", 4);
  cbd.Version = 1;
  cbd.CallbackType = MQCBT_EVENT_HANDLER;
  cbd.Options = MQCBDO_EVENT_CALL | MQCBDO_MC_EVENT_CALL;
  cbd.CallbackArea = &conn;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&EventCallback);
  cbd.MaxMsgLength = MQCBD_FULL_MSG_LENGTH;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  conn.Api.MQCB(conn.Handle, MQOP_REGISTER, &cbd, 0, nullptr, nullptr, &cc, &rc);
  while (cc == MQCC_FAILED) {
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

void MqConnection::Open(MQOD &od, MQLONG options, MQHOBJ &hobj, MQLONG &cc, MQLONG &rc) {
  Api.MQOPEN(Handle, &od, options, &hobj, &cc, &rc);
}
void MqConnection::Close(MQHOBJ &hobj, MQLONG options, MQLONG &cc, MQLONG &rc) {
  Api.MQCLOSE(Handle, &hobj, options, &cc, &rc);
}
void MqConnection::Get(MQHOBJ hobj, MQMD &md, MQGMO &gmo, MQLONG bufferLength, void *buffer, MQLONG &dataLength,
                       MQLONG &cc, MQLONG &rc) {
  Api.MQGET(Handle, hobj, &md, &gmo, bufferLength, buffer, &dataLength, &cc, &rc);
}
void MqConnection::Put(MQHOBJ hobj, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, MQLONG &cc, MQLONG &rc) {
  Api.MQPUT(Handle, hobj, &md, &pmo, length, buffer, &cc, &rc);
}
void MqConnection::Put1(MQOD &od, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, MQLONG &cc, MQLONG &rc) {
  Api.MQPUT1(Handle, &od, &md, &pmo, length, buffer, &cc, &rc);
}
void MqConnection::Inquire(MQHOBJ hobj, MQLONG selector, MQLONG charLength, char *chars, MQLONG &cc, MQLONG &rc) {
  Api.MQINQ(Handle, hobj, 1, &selector, 0, nullptr, charLength, chars, &cc, &rc);
}
void MqConnection::Commit(MQLONG &cc, MQLONG &rc) { Api.MQCMIT(Handle, &cc, &rc); }
void MqConnection::Backout(MQLONG &cc, MQLONG &rc) { Api.MQBACK(Handle, &cc, &rc); }
void MqConnection::CreateMessageHandle(MQCMHO &cmho, MQHMSG &hmsg, MQLONG &cc, MQLONG &rc) {
  Api.MQCRTMH(Handle, &cmho, &hmsg, &cc, &rc);
}

MqConnection &InputConnection() { return gConnections[0]; }
MqConnection &OutputConnection() { return gConnections[1]; }
void ResetConnections() {
  gConnections[0] = MqConnection{};
  gConnections[1] = MqConnection{};
}

// ---- Reporting ----

void ReportCall(const char *call, const char *qmgr, const char *object, MQLONG reason) {
  ReportMqCall(call, qmgr, object, reason, State().ErrorStream);
}

void PauseBefore(const char *call) { PauseBeforeMqCall(call, State().ErrorStream, State().InputStream); }

// ---- Connecting ----

bool ConnectQmgr(MqConnection &conn, MQCNO &cno, MQLONG &cc, MQLONG &rc) {
  const RunOptions &o = Options();
  if (conn.UserId != nullptr) {
    if (cno.Version < 5) cno.Version = 5;
    if (conn.Password == nullptr) {
      if (PromptPassword(conn, conn.PromptedPassword) == 0) return true;
      conn.Password = conn.PromptedPassword;
    }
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
  if (!o.VeryQuiet) {
    std::fputs("Connecting ...", stderr);
    if (Verbose() >= 2) std::fputs("\n", stderr);
    std::fflush(stderr);
  }
  bool stop = o.UseConnx ? ConnectWithConnx(conn, cno, cc, rc) : ConnectWithConn(conn, cc, rc);
  if (stop) return true;
  if (Verbose() >= 3) std::fprintf(stderr, "MQHCONN = %d\n", conn.Handle);
  InquireQmgrName(conn, conn.QmgrName);
  conn.QmgrName[48] = '\0';
  for (std::size_t n = std::strlen(conn.QmgrName); n > 0 && conn.QmgrName[n - 1] == ' '; --n)
    conn.QmgrName[n - 1] = '\0';
  if (!o.VeryQuiet) std::fprintf(stderr, "connected to '%s'.\n", TerminalSafeText(conn.QmgrName).c_str());
  if (o.EventHandler) RegisterEventHandler(conn);
  return false;
}

void SetPasswordConsole(const PasswordConsole &console) { gConsole = console; }
const PasswordConsole &DefaultPasswordConsole() { return kStdinConsole; }

int PromptPassword(const MqConnection &conn, char *buffer) {
  buffer[0] = '\0';
  if (!gConsole.InputValid()) {
    std::fputs("Can not access input stream for password\n", stderr);
    return 0;
  }
  if (!gConsole.InputIsTerminal()) {
    std::fputs("Password prompt not supported for non-stdin file\n", stderr);
    return 0;
  }
  const char *user = conn.UserId != nullptr ? conn.UserId : "";
  if (conn.QmgrName[0] != '\0')
    std::fprintf(stderr, "Please enter password for QM(%s) User(%s) >", conn.QmgrName, user);
  else
    std::fprintf(stderr, "Please enter password for User(%s) >", user);
  std::fflush(stderr);
  bool echoOff = gConsole.EchoOff();
  std::size_t length = 0;
  while (length < kMaxPasswordLength) {
    int c = gConsole.ReadChar();
    if (c < 0 || c == '\n' || c == '\r') break;
    if (c == '\b' || c == 127) {
      if (length > 0) {
        --length;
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
  std::memset(od.ObjectName, 0, sizeof od.ObjectName);
  std::memset(od.ObjectQMgrName, 0, sizeof od.ObjectQMgrName);
  std::memset(od.DynamicQName, 0, sizeof od.DynamicQName);
  std::memcpy(od.DynamicQName, "AMQ.*", 5);
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  conn.Open(od, MQOO_INQUIRE, hobj, cc, rc);
  if (cc == MQCC_FAILED) {
    ReportCall("MQOPEN", nullptr, name, rc);
    return rc;
  }
  if (Verbose() >= 2) ReportCall("MQOPEN", nullptr, name, rc);
  if (Verbose() >= 3) std::fprintf(stderr, "MQHOBJ = %d\n", hobj);
  char chars[48];
  conn.Inquire(hobj, MQCA_Q_MGR_NAME, sizeof chars, chars, cc, rc);
  if (cc != MQCC_FAILED) std::memcpy(name, chars, sizeof chars);
  if (cc == MQCC_FAILED || Verbose() >= 2) ReportCall("MQINQ", nullptr, name, rc);
  MQLONG closeCc = MQCC_OK, closeRc = MQRC_NONE;
  conn.Close(hobj, MQCO_NONE, closeCc, closeRc);
  if (Verbose() >= 2) ReportCall("MQCLOSE", nullptr, name, closeRc);
  return closeRc != MQRC_NONE ? closeRc : rc;
}

int CloseObject(MqConnection &conn, const char *qmgr, const char *object, MQHOBJ &hobj, MQLONG *reason) {
  const RunOptions &o = Options();
  MQLONG options = MQCO_NONE;
  std::string words;
  if (o.CloseQuiesce) {
    options |= MQCO_QUIESCE;
    words += " QUIESCE ";
  }
  if (o.CloseDelete) {
    options |= MQCO_DELETE;
    words += " DELETE ";
  }
  PauseBeforeMqClose(words, State().ErrorStream, State().InputStream);
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  conn.Close(hobj, options, cc, rc);
  if (rc != MQRC_NONE || Verbose() >= 2) ReportCall("MQCLOSE", qmgr, object, rc);
  if (reason != nullptr) *reason = rc;
  return rc == MQRC_Q_NOT_EMPTY || rc == MQRC_READ_AHEAD_MSGS ? 1 : 0;
}

int CommitAll() {
  PauseBefore("MQCMIT");
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  if (Options().TwoQmgrs) {
    MqConnection &out = OutputConnection();
    out.Commit(cc, rc);
    if (Verbose() >= 2) ReportCall("MQCMIT", out.QmgrName, nullptr, rc);
    if (rc != MQRC_NONE) {
      ReportCall("MQCMIT", out.QmgrName, nullptr, rc);
      State().CompCode = cc;
      State().Reason = rc;
      return 0;
    }
  }
  MqConnection &in = InputConnection();
  in.Commit(cc, rc);
  if (Verbose() >= 2) ReportCall("MQCMIT", in.QmgrName, nullptr, rc);
  if (rc != MQRC_NONE) {
    ReportCall("MQCMIT", in.QmgrName, nullptr, rc);
    State().CompCode = cc;
    State().Reason = rc;
    return 0;
  }
  State().PendingCount = 0;
  return 1;
}

void EndConnections() {
  auto end = [](MqConnection &conn) {
    if (conn.Handle == MQHC_UNUSABLE_HCONN) return;
    MQLONG cc = MQCC_OK, rc = MQRC_NONE;
    conn.Backout(cc, rc);
    if (Verbose() >= 2) ReportCall("MQBACK", conn.QmgrName, nullptr, rc);
    conn.Api.MQDISC(&conn.Handle, &cc, &rc);
    if (Verbose() >= 2) ReportCall("MQDISC", conn.QmgrName, nullptr, rc);
  };
  end(InputConnection());
  if (Options().TwoQmgrs) end(OutputConnection());
}

// ---- The driver's connect and end-of-run phases ----

int LoadConnectionLibrary(int side) {
  const ConnectionOptions &options = Options().Connections[side];
  MqConnection &conn = side == kInputSide ? InputConnection() : OutputConnection();
  return LoadMqLibrary(options.LibraryGiven ? std::string_view(options.LibraryName) : std::string_view(), conn.Api);
}

void ConnectSide(int side) {
  ConnectionOptions &options = Options().Connections[side];
  MqConnection &conn = side == kInputSide ? InputConnection() : OutputConnection();
  RunState &s = State();
  std::memcpy(conn.QmgrName, options.QmgrName, sizeof conn.QmgrName);
  conn.QmgrName[48] = '\0';
  conn.UserId = options.UserIdGiven ? options.UserId.c_str() : nullptr;
  if (options.PasswordGiven) conn.Password = options.Password.c_str();
  MQLONG cc = s.CompCode, rc = s.Reason;
  ConnectQmgr(conn, options.ConnectOptions, cc, rc);
  s.CompCode = cc;
  s.Reason = rc;
}

void ShareInputConnection() { OutputConnection() = InputConnection(); }

void UseInputConnectionForConversion() {
  const MqConnection &in = InputConnection();
  ConvertConnection conversion;
  conversion.Hconn = in.Handle;
  conversion.Mqxcnvc = reinterpret_cast<MqxcnvcEntry>(in.Api.MQXCNVC);
  MQXCNVC_FN substitute =
      &UnsupportedCall11<MQHCONN, MQLONG, MQLONG, MQLONG, PMQCHAR, MQLONG, MQLONG, PMQCHAR, PMQLONG>;
  conversion.EntryIsReal = in.Api.MQXCNVC != nullptr && in.Api.MQXCNVC != substitute;
  SetConversionConnection(conversion);
}

bool CommitPendingWork() { return CommitAll() == 1; }

void EndRunConnections() {
  EndConnections();
  SetConversionConnection(ConvertConnection{});
}
