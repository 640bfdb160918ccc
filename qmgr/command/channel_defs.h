// Channel and listener definitions: the records the commands define and
// the server reads when a client names a channel or a listener starts,
// with one table of attributes each that drives MQSC keywords, PCF
// parameters, DISPLAY and the stored form.
//
// Definitions are kept in the queue manager's meta table, one row each
// ("channel/NAME", "listener/NAME"), as KEYWORD=value items separated by
// tabs; a row with an empty value is a deleted definition. They are
// written through the store's log writer, so a command reports success
// only once its definition is durable.
#pragma once

#include "command/attributes.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pelkqm {
class Store;
}

namespace pelkqm::command {

struct ChannelDef {
  std::string Name;
  int64_t ChlType = MQCHT_SVRCONN;        // CHLTYPE
  int64_t TrpType = MQXPT_TCP;            // TRPTYPE
  std::string Descr;                      // DESCR
  std::string McaUser;                    // MCAUSER: the identity of its connections when set
  int64_t MaxMsgL = 4194304;              // MAXMSGL
  int64_t HbInt = 300;                    // HBINT, seconds
  int64_t ShareCnv = 10;                  // SHARECNV
  std::string SslCiph;                    // SSLCIPH, empty for none
  int64_t SslCauth = MQSCA_REQUIRED;      // SSLCAUTH
  std::string ConnName;                   // CONNAME (sending channels)
  std::string XmitQ;                      // XMITQ (sending channels)
  std::string Altered;                    // "YYYY-MM-DD HH.MM.SS"
};

struct ListenerDef {
  std::string Name;
  int64_t TrpType = MQXPT_TCP;                  // TRPTYPE
  int64_t Port = 1414;                          // PORT
  std::string IpAddr;                           // IPADDR, empty: loopback only
  int64_t Backlog = 100;                        // BACKLOG
  int64_t Control = MQSVC_CONTROL_MANUAL;       // CONTROL
  std::string Descr;                            // DESCR
  std::string Altered;
};

// The queue manager's connection authentication settings: the one
// AUTHINFO object of type IDPWOS.
struct AuthInfoDef {
  std::string Name = "SYSTEM.DEFAULT.AUTHINFO.IDPWOS";
  int64_t AuthType = MQAIT_IDPW_OS;        // AUTHTYPE
  int64_t CheckClient = MQCHK_REQUIRED_ADMIN;  // CHCKCLNT
  std::string Descr;                       // DESCR
  std::string Altered;
};

// Bits of a channel type in ChannelAttr::Types.
constexpr unsigned ChannelTypeBit(int64_t chlType) { return chlType > 0 && chlType < 32 ? 1u << chlType : 0; }
inline constexpr unsigned kAllChannelTypes = ~0u;

// One attribute of a channel or listener. Kind Int, Enum, Text and Name as
// for queues; Date and Time show the alteration stamp.
template <typename Def>
struct ObjectAttr {
  const char *Keyword;
  MQLONG Parameter;
  AttrKind Kind;
  int64_t Min, Max;
  std::span<const EnumName> Names;
  int64_t Def::*Int;
  std::string Def::*Str;
  unsigned Types;  // channel types that have it (listeners: all)
};
using ChannelAttr = ObjectAttr<ChannelDef>;
using ListenerAttr = ObjectAttr<ListenerDef>;
using AuthInfoAttr = ObjectAttr<AuthInfoDef>;
std::span<const AuthInfoAttr> AuthInfoAttrs();
std::string EncodeAuthInfo(const AuthInfoDef &d);
AuthInfoDef DecodeAuthInfo(const std::string &text);
std::string AuthInfoKey();
// The settings the store holds, the defaults when never changed (the
// store's mutex held).
AuthInfoDef StoredAuthInfo(const Store &s);

// Every attribute in DISPLAY order (after the name).
std::span<const ChannelAttr> ChannelAttrs();
std::span<const ListenerAttr> ListenerAttrs();
const ChannelAttr *FindChannelAttrKeyword(const std::string &keyword);
const ChannelAttr *FindChannelAttr(MQLONG parameter);
const ListenerAttr *FindListenerAttrKeyword(const std::string &keyword);
const ListenerAttr *FindListenerAttr(MQLONG parameter);

// The names of channel types (CHLTYPE values) and transport types.
std::span<const EnumName> ChannelTypeNames();
const char *ChannelTypeName(int64_t chlType);

// The stored form of a definition and back. Decoding takes what it knows
// and keeps the defaults for anything missing or malformed.
std::string EncodeChannel(const ChannelDef &d);
ChannelDef DecodeChannel(const std::string &name, const std::string &text);
std::string EncodeListener(const ListenerDef &d);
ListenerDef DecodeListener(const std::string &name, const std::string &text);

// The meta keys of definitions.
std::string ChannelKey(const std::string &name);
std::string ListenerKey(const std::string &name);

// The definitions held by the store, by name (the store's mutex held).
std::map<std::string, ChannelDef> StoredChannels(const Store &s);
std::map<std::string, ListenerDef> StoredListeners(const Store &s);
bool FindStoredChannel(const Store &s, const std::string &name, ChannelDef &def);
// Writes (or with an empty text removes) a definition durably; the reason
// it failed, with error set.
MQLONG WriteDefinition(Store &s, const std::string &key, const std::string &text, std::string &error);

// The meta rows of the channels and the listener every new queue manager
// of the developer kind starts with.
std::vector<std::pair<std::string, std::string>> DeveloperChannelRows(const std::string &now);

}  // namespace pelkqm::command
