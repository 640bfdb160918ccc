/*
 * Maps channel, listener and authentication definitions between their in-memory structs and the
 * text kept in the store's meta rows. One attribute table per object kind drives both directions:
 * encoding walks the table to write KEYWORD=value items, and decoding splits the text and looks
 * each keyword up in the same table. The readers find rows by key prefix or exact key, treat an
 * empty value as no definition, and decode the rest over a default-constructed struct. Callers
 * build a key and an encoded text here and pass both to WriteDefinition.
 */
#include "command/channel_defs.h"

#include "command/pcf_codec.h"
#include "core/store.h"

#include <algorithm>

namespace pelkqm::command {

namespace {

constexpr EnumName kChannelTypes[] = {
    {"SDR", MQCHT_SENDER},   {"SVR", MQCHT_SERVER},       {"RCVR", MQCHT_RECEIVER},   {"RQSTR", MQCHT_REQUESTER},
    {"CLNTCONN", MQCHT_CLNTCONN}, {"SVRCONN", MQCHT_SVRCONN}, {"CLUSRCVR", MQCHT_CLUSRCVR}, {"CLUSSDR", MQCHT_CLUSSDR},
};
constexpr EnumName kTransports[] = {{"TCP", MQXPT_TCP}};
constexpr EnumName kClientAuth[] = {{"REQUIRED", MQSCA_REQUIRED}, {"OPTIONAL", MQSCA_OPTIONAL}};
constexpr EnumName kControls[] = {
    {"MANUAL", MQSVC_CONTROL_MANUAL}, {"QMGR", MQSVC_CONTROL_Q_MGR}, {"STARTONLY", MQSVC_CONTROL_Q_MGR_START}};

// Sets of channel types for the Types column, one bit per type. A sender is type 1 and a server
// type 2, so kSending is 2 + 4 = 6. The cluster types are in none of these sets, so they have just
// the attributes marked kAllChannelTypes.
constexpr unsigned kSvrconn = ChannelTypeBit(MQCHT_SVRCONN);
constexpr unsigned kSending = ChannelTypeBit(MQCHT_SENDER) | ChannelTypeBit(MQCHT_SERVER);
constexpr unsigned kMessageChannels = kSending | ChannelTypeBit(MQCHT_RECEIVER) | ChannelTypeBit(MQCHT_REQUESTER);
constexpr unsigned kConnecting = kSending | ChannelTypeBit(MQCHT_REQUESTER) | ChannelTypeBit(MQCHT_CLNTCONN);

// Each row sets exactly one of the two member pointers, the integer or the string one, and Encode
// and Decode rely on that. The keywords are also the keys of the stored text: after a rename, old
// rows would no longer match and the attribute would fall back to its default. Enum rows leave the
// bounds at 0 and list their values by name instead.
const ChannelAttr kChannelAttrs[] = {
    {"CHLTYPE", MQIACH_CHANNEL_TYPE, AttrKind::Enum, 0, 0, kChannelTypes, &ChannelDef::ChlType, nullptr, kAllChannelTypes},
    {"TRPTYPE", MQIACH_XMIT_PROTOCOL_TYPE, AttrKind::Enum, 0, 0, kTransports, &ChannelDef::TrpType, nullptr,
     kAllChannelTypes},
    {"DESCR", MQCACH_DESC, AttrKind::Text, 0, MQ_CHANNEL_DESC_LENGTH, {}, nullptr, &ChannelDef::Descr, kAllChannelTypes},
    {"CONNAME", MQCACH_CONNECTION_NAME, AttrKind::Text, 0, MQ_CONN_NAME_LENGTH, {}, nullptr, &ChannelDef::ConnName,
     kConnecting},
    {"XMITQ", MQCACH_XMIT_Q_NAME, AttrKind::Name, 0, MQ_Q_NAME_LENGTH, {}, nullptr, &ChannelDef::XmitQ, kSending},
    {"MCAUSER", MQCACH_MCA_USER_ID, AttrKind::Text, 0, MQ_MCA_USER_ID_LENGTH, {}, nullptr, &ChannelDef::McaUser,
     kSvrconn | kMessageChannels},
    {"MAXMSGL", MQIACH_MAX_MSG_LENGTH, AttrKind::Int, 0, 104857600, {}, &ChannelDef::MaxMsgL, nullptr, kAllChannelTypes},
    {"HBINT", MQIACH_HB_INTERVAL, AttrKind::Int, 0, 999999, {}, &ChannelDef::HbInt, nullptr, kAllChannelTypes},
    {"SHARECNV", MQIACH_SHARING_CONVERSATIONS, AttrKind::Int, 0, 999999999, {}, &ChannelDef::ShareCnv, nullptr,
     kSvrconn | ChannelTypeBit(MQCHT_CLNTCONN)},
    {"SSLCIPH", MQCACH_SSL_CIPHER_SPEC, AttrKind::Text, 0, MQ_SSL_CIPHER_SPEC_LENGTH, {}, nullptr, &ChannelDef::SslCiph,
     kAllChannelTypes},
    {"SSLCAUTH", MQIACH_SSL_CLIENT_AUTH, AttrKind::Enum, 0, 0, kClientAuth, &ChannelDef::SslCauth, nullptr,
     kSvrconn | kMessageChannels},
    {"ALTDATE", MQCA_ALTERATION_DATE, AttrKind::Date, 0, 0, {}, nullptr, &ChannelDef::Altered, kAllChannelTypes},
    {"ALTTIME", MQCA_ALTERATION_TIME, AttrKind::Time, 0, 0, {}, nullptr, &ChannelDef::Altered, kAllChannelTypes},
};

// Every row carries kAllChannelTypes, because the Types column distinguishes channels only.
const ListenerAttr kListenerAttrs[] = {
    {"TRPTYPE", MQIACH_XMIT_PROTOCOL_TYPE, AttrKind::Enum, 0, 0, kTransports, &ListenerDef::TrpType, nullptr,
     kAllChannelTypes},
    {"PORT", MQIACH_PORT, AttrKind::Int, 0, 65535, {}, &ListenerDef::Port, nullptr, kAllChannelTypes},
    {"IPADDR", MQCACH_IP_ADDRESS, AttrKind::Text, 0, MQ_IP_ADDRESS_LENGTH, {}, nullptr, &ListenerDef::IpAddr,
     kAllChannelTypes},
    {"BACKLOG", MQIACH_BACKLOG, AttrKind::Int, 0, 999999999, {}, &ListenerDef::Backlog, nullptr, kAllChannelTypes},
    {"CONTROL", MQIACH_LISTENER_CONTROL, AttrKind::Enum, 0, 0, kControls, &ListenerDef::Control, nullptr,
     kAllChannelTypes},
    {"DESCR", MQCACH_LISTENER_DESC, AttrKind::Text, 0, MQ_LISTENER_DESC_LENGTH, {}, nullptr, &ListenerDef::Descr,
     kAllChannelTypes},
    {"ALTDATE", MQCA_ALTERATION_DATE, AttrKind::Date, 0, 0, {}, nullptr, &ListenerDef::Altered, kAllChannelTypes},
    {"ALTTIME", MQCA_ALTERATION_TIME, AttrKind::Time, 0, 0, {}, nullptr, &ListenerDef::Altered, kAllChannelTypes},
};

constexpr EnumName kAuthTypes[] = {{"IDPWOS", MQAIT_IDPW_OS}};
// NONE (credentials taken unchecked) is not offered: a password given is always checked.
constexpr EnumName kCheckClient[] = {
    {"REQUIRED", MQCHK_REQUIRED}, {"REQDADM", MQCHK_REQUIRED_ADMIN}, {"OPTIONAL", MQCHK_OPTIONAL}};

const AuthInfoAttr kAuthInfoAttrs[] = {
    {"AUTHTYPE", MQIA_AUTH_INFO_TYPE, AttrKind::Enum, 0, 0, kAuthTypes, &AuthInfoDef::AuthType, nullptr, kAllChannelTypes},
    {"CHCKCLNT", MQIA_CHECK_CLIENT_BINDING, AttrKind::Enum, 0, 0, kCheckClient, &AuthInfoDef::CheckClient, nullptr,
     kAllChannelTypes},
    {"DESCR", MQCA_AUTH_INFO_DESC, AttrKind::Text, 0, MQ_AUTH_INFO_DESC_LENGTH, {}, nullptr, &AuthInfoDef::Descr,
     kAllChannelTypes},
    {"ALTDATE", MQCA_ALTERATION_DATE, AttrKind::Date, 0, 0, {}, nullptr, &AuthInfoDef::Altered, kAllChannelTypes},
    {"ALTTIME", MQCA_ALTERATION_TIME, AttrKind::Time, 0, 0, {}, nullptr, &AuthInfoDef::Altered, kAllChannelTypes},
};

// The prefixes are part of the stored keys. Changing one would hide the definitions already
// written under it.
constexpr const char *kChannelPrefix = "channel/";
constexpr const char *kListenerPrefix = "listener/";
// A tab is below 0x20, so Clean removes it from values and it can only ever separate items.
constexpr char kSep = '\t';
// No table has this keyword, so the stamp cannot be confused with an attribute.
constexpr const char *kStampKey = "ALTERED";

template <typename Def>
const ObjectAttr<Def> *ByKeyword(std::span<const ObjectAttr<Def>> attrs, const std::string &keyword) {
  // The match is exact, including case. The result points into a static table and is null when
  // nothing matches.
  for (const auto &a : attrs) {
    if (keyword == a.Keyword) return &a;
  }
  return nullptr;
}

template <typename Def>
const ObjectAttr<Def> *ByParameter(std::span<const ObjectAttr<Def>> attrs, MQLONG parameter) {
  for (const auto &a : attrs) {
    if (a.Parameter == parameter) return &a;
  }
  return nullptr;
}

// A stored value never holds the separator or a line end: the commands
// refuse control characters in texts, and encoding drops any that slipped in.
std::string Clean(const std::string &v) {
  std::string out;
  for (char ch : v) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
    // negative, compare below 0x20 and be dropped.
    if (static_cast<unsigned char>(ch) >= 0x20) out += ch;
  }
  return out;
}

// The object's name is not written, since the row's key already holds it. A listener with defaults
// starts "TRPTYPE=TCP's number", then a tab, then "PORT=1414".
template <typename Def>
std::string Encode(std::span<const ObjectAttr<Def>> attrs, const Def &d) {
  std::string out;
  for (const auto &a : attrs) {
    // ALTDATE and ALTTIME are two views of the one Altered string, which is written once after the
    // loop.
    if (a.Kind == AttrKind::Date || a.Kind == AttrKind::Time) continue;
    out += a.Keyword;
    out += '=';
    out += a.Int ? std::to_string(d.*(a.Int)) : Clean(d.*(a.Str));
    out += kSep;
  }
  out += std::string(kStampKey) + "=" + Clean(d.Altered);
  return out;
}

// Fields that the text doesn't mention keep the value d came in with, so callers pass a fresh
// struct to get the defaults. If a key occurs twice, the later item wins.
template <typename Def>
void Decode(std::span<const ObjectAttr<Def>> attrs, const std::string &text, Def &d) {
  size_t pos = 0;
  // The last item has no separator after it, so its end becomes text.size() and pos moves one past
  // that, ending the loop. For "PORT=1414", a tab and "ALTERED=" (18 characters), pos goes 0, 10,
  // 19. An empty text gives one empty item, which is skipped.
  while (pos <= text.size()) {
    size_t end = text.find(kSep, pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    // Splitting at the first '=' lets a value contain further ones.
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == kStampKey) {
      d.Altered = value;
      continue;
    }
    const ObjectAttr<Def> *a = ByKeyword(attrs, key);
    // Unknown keywords are passed over rather than rejected, so a row with an attribute this table
    // lacks still loads.
    if (!a || a->Kind == AttrKind::Date || a->Kind == AttrKind::Time) continue;
    if (a->Str) {
      d.*(a->Str) = value;
      continue;
    }
    // A value that isn't a whole number leaves the field as it was.
    if (int64_t v = 0; ParseWholeNumber(value, v)) d.*(a->Int) = v;
  }
}

template <typename Def, typename Decoder>
std::map<std::string, Def> Stored(const Store &s, const std::string &prefix, Decoder decode) {
  std::map<std::string, Def> out;
  // Meta is ordered by key, so the rows sharing a prefix are adjacent and the scan can stop at the
  // first key without it.
  for (auto it = s.Meta.lower_bound(prefix); it != s.Meta.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    if (it->second.empty()) continue;  // deleted
    std::string name = it->first.substr(prefix.size());
    out.emplace(name, decode(name, it->second));
  }
  return out;
}

}  // namespace

std::span<const ChannelAttr> ChannelAttrs() { return kChannelAttrs; }
std::span<const ListenerAttr> ListenerAttrs() { return kListenerAttrs; }
const ChannelAttr *FindChannelAttrKeyword(const std::string &k) { return ByKeyword(ChannelAttrs(), k); }
const ChannelAttr *FindChannelAttr(MQLONG p) { return ByParameter(ChannelAttrs(), p); }
const ListenerAttr *FindListenerAttrKeyword(const std::string &k) { return ByKeyword(ListenerAttrs(), k); }
const ListenerAttr *FindListenerAttr(MQLONG p) { return ByParameter(ListenerAttrs(), p); }

std::span<const EnumName> ChannelTypeNames() { return kChannelTypes; }
// Never returns null, so the result can go straight into a message.
const char *ChannelTypeName(int64_t chlType) {
  const char *n = EnumNameOf(kChannelTypes, chlType);
  return n ? n : "UNKNOWN";
}

std::string EncodeChannel(const ChannelDef &d) { return Encode(ChannelAttrs(), d); }
ChannelDef DecodeChannel(const std::string &name, const std::string &text) {
  ChannelDef d;
  d.Name = name;
  Decode(ChannelAttrs(), text, d);
  return d;
}
std::string EncodeListener(const ListenerDef &d) { return Encode(ListenerAttrs(), d); }
ListenerDef DecodeListener(const std::string &name, const std::string &text) {
  ListenerDef d;
  d.Name = name;
  Decode(ListenerAttrs(), text, d);
  return d;
}

std::span<const AuthInfoAttr> AuthInfoAttrs() { return kAuthInfoAttrs; }
std::string EncodeAuthInfo(const AuthInfoDef &d) { return Encode(AuthInfoAttrs(), d); }
AuthInfoDef DecodeAuthInfo(const std::string &text) {
  AuthInfoDef d;
  Decode(AuthInfoAttrs(), text, d);
  return d;
}
// The key is built from the struct's default name, so changing that default would also change
// where the settings are looked up.
std::string AuthInfoKey() { return "authinfo/" + AuthInfoDef{}.Name; }
AuthInfoDef StoredAuthInfo(const Store &s) {
  auto it = s.Meta.find(AuthInfoKey());
  return it == s.Meta.end() || it->second.empty() ? AuthInfoDef{} : DecodeAuthInfo(it->second);
}

std::string ChannelKey(const std::string &name) { return kChannelPrefix + name; }
std::string ListenerKey(const std::string &name) { return kListenerPrefix + name; }

std::map<std::string, ChannelDef> StoredChannels(const Store &s) {
  return Stored<ChannelDef>(s, kChannelPrefix, DecodeChannel);
}
std::map<std::string, ListenerDef> StoredListeners(const Store &s) {
  return Stored<ListenerDef>(s, kListenerPrefix, DecodeListener);
}

// def is left untouched when the result is false; a deleted row counts as not found.
bool FindStoredChannel(const Store &s, const std::string &name, ChannelDef &def) {
  auto it = s.Meta.find(ChannelKey(name));
  if (it == s.Meta.end() || it->second.empty()) return false;
  def = DecodeChannel(name, it->second);
  return true;
}

MQLONG WriteDefinition(Store &s, const std::string &key, const std::string &text, std::string &error) {
  return s.SetAttributes({{key, text}}, error);
}

// Only builds the rows; storing them is up to the caller. Everything not set here comes from the
// struct defaults, such as port 1414 and manual control for the listener.
std::vector<std::pair<std::string, std::string>> DeveloperChannelRows(const std::string &now) {
  ChannelDef app;
  app.Name = "DEV.APP.SVRCONN";
  app.Descr = "Developer channel for applications";
  app.Altered = now;
  // Copied after Altered is set, so both channels carry the same stamp; only the name and
  // description are then replaced.
  ChannelDef admin = app;
  admin.Name = "DEV.ADMIN.SVRCONN";
  admin.Descr = "Developer channel for administration";
  ListenerDef lsn;
  lsn.Name = "DEV.LISTENER.TCP";
  lsn.Descr = "Developer listener, started when asked";
  lsn.Altered = now;
  return {{ChannelKey(app.Name), EncodeChannel(app)},
          {ChannelKey(admin.Name), EncodeChannel(admin)},
          {ListenerKey(lsn.Name), EncodeListener(lsn)}};
}

}  // namespace pelkqm::command
