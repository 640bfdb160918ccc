// Client channels from connection names, MQSERVER and the MQCD, and the
// choice between a local and a client connection.
#include "client/client_channel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace pelkqm::client {

namespace {

// Returns a view into the caller's storage, so that storage must outlive the result. NULs are
// stripped at the end only.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// A fixed-width MQI character field: up to the first NUL, trailing blanks removed.
std::string Field(const char *p, size_t n) {
  size_t len = strnlen(p, n);
  return std::string(Trim(std::string_view(p, len)));
}

// Accepts decimal digits only, from 1 to 65535, and leaves port untouched on failure. Leading
// zeros count towards the five characters: "01414" gives 1414, "001414" is refused.
bool ParsePort(std::string_view s, uint16_t &port) {
  s = Trim(s);
  // Five digits give at most 99999, so v cannot overflow before the range check below.
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

// Splits "host(port)" or a bare "host". " [::1] (1415) " gives host "::1" and port 1415. On false,
// e may already hold a port, so callers must discard it.
bool ParseEndpoint(std::string_view s, Endpoint &e) {
  s = Trim(s);
  size_t open = s.find('(');
  std::string_view host = s;
  // Stands when there are no parentheses. Empty ones, as in "host()", fail in ParsePort instead of
  // falling back to this.
  e.Port = kDefaultPort;
  if (open != std::string_view::npos) {
    size_t close = s.find(')', open);
    // Only blanks may follow the closing parenthesis, so "host(1414)x" is refused.
    if (close == std::string_view::npos || !Trim(s.substr(close + 1)).empty()) return false;
    if (!ParsePort(s.substr(open + 1, close - open - 1), e.Port)) return false;
    host = Trim(s.substr(0, open));
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  for (char c : host) {
    // A host name or an address: never blanks, brackets or control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == '(' || c == ')' || c == '[' || c == ']') return false;
  }
  e.Host = std::string(host);
  return true;
}

}  // namespace

// Keeps the endpoints in the order written: "a(1415),b" gives a on 1415, then b on kDefaultPort.
// One bad entry fails the whole list, and out then still holds the entries before it.
bool ParseConnectionNames(std::string_view text, std::vector<Endpoint> &out) {
  out.clear();
  text = Trim(text);
  if (text.empty()) return false;
  for (;;) {
    size_t comma = text.find(',');
    Endpoint e;
    // Without a comma, substr(0, npos) takes all that is left. An empty entry, as after the
    // trailing comma in "a,", fails here because it has no host.
    if (!ParseEndpoint(text.substr(0, comma), e)) return false;
    out.push_back(std::move(e));
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Splits at the first two slashes: in "CH/TCP/h(1415)" they are at 2 and 6, leaving "h(1415)" as
// the connection names. On an error, out may be partly filled.
MQLONG ParseMqServer(std::string_view text, ClientChannel &out) {
  out = ClientChannel{};
  size_t first = text.find('/');
  size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
  if (second == std::string_view::npos) return MQRC_CLIENT_CONN_ERROR;
  std::string_view channel = Trim(text.substr(0, first));
  std::string_view transport = Trim(text.substr(first + 1, second - first - 1));
  if (channel.empty() || channel.size() > MQ_CHANNEL_NAME_LENGTH) return MQRC_CLIENT_CONN_ERROR;
  // The length is tested first because the view is not NUL-terminated and strncasecmp would
  // otherwise read past the transport. A missing transport is a malformed value; a different one,
  // such as "LU62", is a configuration error.
  if (transport.size() != 3 || strncasecmp(transport.data(), "TCP", 3) != 0) {
    return transport.empty() ? MQRC_CLIENT_CONN_ERROR : MQRC_CHANNEL_CONFIG_ERROR;
  }
  if (!ParseConnectionNames(text.substr(second + 1), out.Endpoints)) return MQRC_CLIENT_CONN_ERROR;
  out.ChannelName = std::string(channel);
  // A channel given by the variable has no MAXMSGL of its own: the
  // largest, so that the queue manager's channel decides.
  out.MaxMsgLength = kLargestMaxMsgLength;
  return MQRC_NONE;
}

// Later fields are read only when Version says the caller's structure has them; otherwise out
// keeps its defaults. sco may be null.
MQLONG ChannelFromMqcd(const MQCD *cd, const MQSCO *sco, ClientChannel &out) {
  out = ClientChannel{};
  if (!cd || cd->Version < MQCD_VERSION_1 || cd->Version > MQCD_CURRENT_VERSION) return MQRC_CD_ERROR;
  if (cd->ChannelType != MQCHT_CLNTCONN) return MQRC_CD_ERROR;
  if (cd->TransportType != MQXPT_TCP) return MQRC_CHANNEL_CONFIG_ERROR;
  std::string name = cd->Version >= MQCD_VERSION_2 ? Field(cd->ConnectionName, sizeof cd->ConnectionName)
                                                   : Field(cd->ShortConnectionName, sizeof cd->ShortConnectionName);
  if (!ParseConnectionNames(name, out.Endpoints)) return MQRC_CLIENT_CONN_ERROR;
  out.ChannelName = Field(cd->ChannelName, sizeof cd->ChannelName);
  // Zero asks for no limit of the client's own: the queue manager's decides.
  out.MaxMsgLength = cd->MaxMsgLength <= 0 ? kLargestMaxMsgLength
                                           : std::min(static_cast<uint32_t>(cd->MaxMsgLength), kLargestMaxMsgLength);
  // Negative values are taken as zero, here and for SharingConversations.
  if (cd->Version >= MQCD_VERSION_4) out.HeartbeatInterval = std::max<MQLONG>(cd->HeartbeatInterval, 0);
  if (cd->Version >= MQCD_VERSION_7) out.CipherSpec = Field(cd->SSLCipherSpec, sizeof cd->SSLCipherSpec);
  if (cd->Version >= MQCD_VERSION_9) out.SharingConversations = std::max<MQLONG>(cd->SharingConversations, 0);
  if (sco) out.KeyRepository = Field(sco->KeyRepository, sizeof sco->KeyRepository);
  return MQRC_NONE;
}

// Copies the matching entries in table order. A blank name or "*" selects every entry; "*GRP"
// selects those whose QMgrName is exactly "GRP", as plain "GRP" does.
std::vector<ClientChannel> ChannelsFor(const std::vector<ClientChannel> &table, std::string_view qmName) {
  std::string_view name = Trim(qmName);
  std::vector<ClientChannel> out;
  // Decided before the asterisk is removed, since "*" alone then becomes an empty name, which
  // would match only entries without a queue manager name.
  bool any = name.empty() || name == "*";
  if (!name.empty() && name.front() == '*') name = Trim(name.substr(1));
  for (const ClientChannel &c : table) {
    if (any || c.QMgrName == name) out.push_back(c);
  }
  return out;
}

// The pointers are null for unset variables and otherwise point into the process environment, so a
// later setenv or putenv can invalidate them.
ClientEnvironment CurrentClientEnvironment() {
  ClientEnvironment e;
  e.ConnectType = std::getenv("MQ_CONNECT_TYPE");
  e.MqServer = std::getenv("MQSERVER");
  e.ChannelLibrary = std::getenv("MQCHLLIB");
  e.ChannelTable = std::getenv("MQCHLTAB");
  return e;
}

namespace {

// The MQCNO's channel definition and TLS settings, by pointer or offset.
const MQCD *ClientConnOf(const MQCNO *cno) {
  // An older MQCNO ends before these fields, so the version must be checked before either is read.
  if (!cno || cno->Version < MQCNO_VERSION_2) return nullptr;
  // The pointer wins when both are given. The offset counts bytes from the start of the MQCNO,
  // hence the char cast.
  if (cno->ClientConnPtr) return static_cast<const MQCD *>(cno->ClientConnPtr);
  if (cno->ClientConnOffset > 0) {
    return reinterpret_cast<const MQCD *>(reinterpret_cast<const char *>(cno) + cno->ClientConnOffset);
  }
  return nullptr;
}

const MQSCO *TlsConfigOf(const MQCNO *cno) {
  if (!cno || cno->Version < MQCNO_VERSION_4) return nullptr;
  if (cno->SSLConfigPtr) return cno->SSLConfigPtr;
  if (cno->SSLConfigOffset > 0) {
    return reinterpret_cast<const MQSCO *>(reinterpret_cast<const char *>(cno) + cno->SSLConfigOffset);
  }
  return nullptr;
}

// A channel definition or the client option wins even over MQCNO_LOCAL_BINDING, and the
// environment is consulted only when the MQCNO settles nothing.
bool WantsClient(const MQCNO *cno, const ClientEnvironment &env) {
  MQLONG options = cno ? cno->Options : 0;
  if (ClientConnOf(cno) || (options & MQCNO_CLIENT_BINDING)) return true;
  if (options & MQCNO_LOCAL_BINDING) return false;
  return env.ConnectType && strcasecmp(env.ConnectType, "CLIENT") == 0;
}

}  // namespace

// Client channels come from the first source present: the MQCD, then MQSERVER, then the channel
// table. An error in one is returned without trying the next. A local connection returns MQRC_NONE
// with no channels; detail is empty when the MQCD is at fault.
MQLONG PlanConnect(const MQCNO *cno, std::string_view qmName, const ClientEnvironment &env, ConnectPlan &plan,
                   std::string &detail) {
  plan = ConnectPlan{};
  detail.clear();
  std::string_view asked = Trim(qmName);
  bool star = !asked.empty() && asked.front() == '*';
  plan.QmName = std::string(star ? Trim(asked.substr(1)) : asked);
  // "QM1" must be checked against the queue manager reached; "*QM1" gives the same QmName without
  // the check, and a blank name leaves nothing to compare.
  plan.CheckQmName = !star && !plan.QmName.empty();
  if (!WantsClient(cno, env)) return MQRC_NONE;
  plan.Client = true;
  const MQSCO *sco = TlsConfigOf(cno);
  if (const MQCD *cd = ClientConnOf(cno)) {
    ClientChannel ch;
    if (MQLONG r = ChannelFromMqcd(cd, sco, ch); r != MQRC_NONE) return r;
    plan.Channels.push_back(std::move(ch));
    return MQRC_NONE;
  }
  // A variable that is set but empty counts as unset, so the channel table is used.
  if (env.MqServer && *env.MqServer) {
    ClientChannel ch;
    if (MQLONG r = ParseMqServer(env.MqServer, ch); r != MQRC_NONE) {
      detail = "MQSERVER is not of the form CHANNEL/TCP/host(port)";
      return r;
    }
    plan.Channels.push_back(std::move(ch));
    return MQRC_NONE;
  }
  std::vector<ClientChannel> table;
  if (!LoadChannelTable(env, table, detail)) return MQRC_Q_MGR_NAME_ERROR;
  plan.Channels = ChannelsFor(table, asked);
  if (plan.Channels.empty()) {
    detail = "the channel table has no client channel for queue manager '" + plan.QmName + "'";
    return MQRC_Q_MGR_NAME_ERROR;
  }
  // The caller's MQSCO replaces the key repository of every selected table entry, even when its
  // own field is blank.
  if (sco) {
    for (ClientChannel &c : plan.Channels) c.KeyRepository = Field(sco->KeyRepository, sizeof sco->KeyRepository);
  }
  return MQRC_NONE;
}

}  // namespace pelkqm::client
