// MQSC for channels and listeners: DEFINE, ALTER, DELETE, DISPLAY, START
// and STOP of CHANNEL and LISTENER, DISPLAY CHSTATUS and LSSTATUS, read
// into the PCF commands of channel_commands.cpp and their results written
// back as runmqsc-style text.
#include "command/channel_commands.h"

#include "command/channel_defs.h"

#include <algorithm>

namespace pelkqm::command {

namespace {

// Turns tokenized commands into PCF requests and executed results back into text, in three entry
// points at the end. IsChannelMqsc decides from the leading tokens whether a command belongs here.
// ParseChannelMqsc, which relies on that answer, checks verb, object and name and hands the
// remaining tokens to one Parse function per kind of object. These look keywords up in the shared
// attribute tables and append typed parameters to cmd.Pcf. After execution RenderChannelMqsc works
// from the Result alone, using the same tables in reverse to print keywords. The code keeps no
// mutable state between calls; its own tables are constant.
enum class Obj { Channel, Listener, ChannelStatus, ListenerStatus, AuthInfo };
// The order matters: ParseListener casts an Act to int and indexes its command code array with it.
// A verb inserted or moved here needs the same change there, or listener commands get the wrong
// code.
enum class Act { Define, Alter, Delete, Display, Start, Stop };

struct ObjRow {
  const char *Name;
  const char *Abbrev;
  Obj O;
};
// Where a keyword has no shorter form, the full name fills both columns, so FindObj can compare
// both without testing for null.
constexpr ObjRow kObjs[] = {{"CHANNEL", "CHL", Obj::Channel},
                            {"LISTENER", "LSTR", Obj::Listener},
                            {"CHSTATUS", "CHS", Obj::ChannelStatus},
                            {"LSSTATUS", "LSSTATUS", Obj::ListenerStatus},
                            {"AUTHINFO", "AUTHINFO", Obj::AuthInfo}};
struct ActRow {
  const char *Name;
  const char *Abbrev;
  Act A;
};
constexpr ActRow kActs[] = {{"DEFINE", "DEF", Act::Define}, {"ALTER", "ALT", Act::Alter},   {"DELETE", "DELETE", Act::Delete},
                            {"DISPLAY", "DIS", Act::Display}, {"START", "STA", Act::Start}, {"STOP", "STOP", Act::Stop}};

// Matches the key only and ignores whether a value is present, so CHL(TO.QM2) and a bare CHL both
// find the CHANNEL row. A missing name is reported later by ParseChannelMqsc. The comparison is
// exact, including case. Null means the keyword is no object of this table.
const ObjRow *FindObj(const MqscToken &t) {
  for (const ObjRow &o : kObjs) {
    if (t.Key == o.Name || t.Key == o.Abbrev) return &o;
  }
  return nullptr;
}
// A verb stands without parentheses, so a token with a value, such as DEFINE(X), is not taken as
// one even when its key matches.
const ActRow *FindAct(const MqscToken &t) {
  if (t.HasValue) return nullptr;
  for (const ActRow &a : kActs) {
    if (t.Key == a.Name || t.Key == a.Abbrev) return &a;
  }
  return nullptr;
}

// Which verbs each object takes.
bool Takes(Act a, Obj o) {
  // This switch is what lets the parsers below assume their verb: ParseStatus sees only DISPLAY,
  // and ParseAuthInfo only DISPLAY or ALTER. Allowing another verb here needs a branch for it
  // there first.
  switch (o) {
    case Obj::Channel:
    case Obj::Listener: return true;
    case Obj::ChannelStatus:
    case Obj::ListenerStatus: return a == Act::Display;
    case Obj::AuthInfo: return a == Act::Display || a == Act::Alter;
  }
  return false;
}

// One keyword's value as its attribute row takes it.
template <typename Def>
bool Value(const MqscToken &t, const ObjectAttr<Def> &a, PcfParam &p, std::string &error) {
  if (!t.HasValue) {
    error = "Attribute " + t.Key + " needs a value";
    return false;
  }
  if (a.Kind == AttrKind::Date || a.Kind == AttrKind::Time) {
    error = "Attribute " + t.Key + " cannot be set";
    return false;
  }
  if (a.Str) {
    // Trailing blanks are dropped before the length check, so they don't count towards the limit:
    // with a Max of 4, 'ABCD  ' is cut to 4 characters and accepted, while 'ABCDE' is refused.
    std::string v = t.Value;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    if (static_cast<int64_t>(v.size()) > a.Max) {
      error = "Value of " + t.Key + " is longer than " + std::to_string(a.Max) + " characters";
      return false;
    }
    // An empty value skips the name check, so NAME() or a value of blanks alone passes as an empty
    // string instead of failing as an invalid name.
    if (a.Kind == AttrKind::Name && !v.empty() && !ValidName(v, static_cast<size_t>(a.Max))) {
      error = "Value '" + t.Value + "' of " + t.Key + " is not a valid name";
      return false;
    }
    p = RequestStringParam(a.Parameter, v);
    return true;
  }
  int64_t v = 0;
  // The conditional binds more loosely than ||, so the range tests belong to the numeric branch
  // alone. An enumerated value is judged only by whether its name is in the row's list. With Min 0
  // and Max 10, the text 11 parses but fails on v > a.Max; both limits themselves are accepted.
  if (a.Kind == AttrKind::Enum ? !EnumValueOf(a.Names, t.Value, v) : !ParseWholeNumber(t.Value, v) || v < a.Min || v > a.Max) {
    error = a.Kind == AttrKind::Enum ? "Value '" + t.Value + "' of " + t.Key + " is not valid"
                                     : "Value '" + t.Value + "' of " + t.Key + " is not a number from " +
                                           std::to_string(a.Min) + " to " + std::to_string(a.Max);
    return false;
  }
  p = IntParam(a.Parameter, v);
  return true;
}

using Tokens = std::vector<MqscToken>;

template <typename Def>
const ObjectAttr<Def> *ByKeyword(std::span<const ObjectAttr<Def>> attrs, const std::string &k) {
  for (const auto &a : attrs) {
    if (k == a.Keyword) return &a;
  }
  return nullptr;
}

// DEFINE and ALTER: the object's attributes, REPLACE on DEFINE.
template <typename Def>
bool ParseAttrs(const Tokens &attrs, std::span<const ObjectAttr<Def>> table, Act act, const char *object,
                unsigned typeBit, std::vector<PcfParam> &out, std::string &error) {
  for (const MqscToken &t : attrs) {
    // Tested before the table lookup because these keywords stand bare, and Value refuses an
    // attribute without a value. With any other verb, or with a value in parentheses, they go
    // through the normal lookup instead.
    if (act == Act::Define && !t.HasValue && (t.Key == "REPLACE" || t.Key == "NOREPLACE")) {
      out.push_back(IntParam(MQIACF_REPLACE, t.Key == "REPLACE" ? MQRP_YES : MQRP_NO));
      continue;
    }
    if (t.Key == "CHLTYPE") continue;  // read by the caller
    const ObjectAttr<Def> *a = ByKeyword(table, t.Key);
    if (!a) {
      error = "Unknown attribute '" + t.Key + "' for " + object;
      return false;
    }
    // The row's Types is a bit set, and one bit shared with typeBit is enough. With a mask of
    // several types, as ALTER without CHLTYPE passes, an attribute is accepted if it fits at least
    // one of them.
    if (!(a->Types & typeBit)) {
      error = "Attribute '" + t.Key + "' is not valid for this channel type";
      return false;
    }
    PcfParam p;
    if (!Value(t, *a, p, error)) return false;
    out.push_back(std::move(p));
  }
  return true;
}

// The CHLTYPE a command names; 0 when none.
bool ChannelType(const Tokens &attrs, int64_t &type, std::string &error) {
  type = 0;
  for (const MqscToken &t : attrs) {
    if (t.Key != "CHLTYPE") continue;
    if (!t.HasValue || !EnumValueOf(ChannelTypeNames(), t.Value, type)) {
      error = "Value '" + t.Value + "' of CHLTYPE is not valid";
      return false;
    }
  }
  return true;
}

// DISPLAY: ALL, or the attributes named (their parameters).
template <typename Def>
bool ParseShown(const Tokens &attrs, std::span<const ObjectAttr<Def>> table, const char *object, bool generic,
                std::vector<int64_t> &asked, std::string &error) {
  bool all = false;
  for (const MqscToken &t : attrs) {
    if (!t.HasValue && t.Key == "ALL") {
      all = true;
      continue;
    }
    // These keywords add nothing to the list, so they don't count as naming an attribute: DISPLAY
    // CHANNEL(A) CHLTYPE(SDR) still ends with an empty list and therefore shows everything.
    if (t.Key == "CHLTYPE" || t.Key == "TRPTYPE") continue;
    const ObjectAttr<Def> *a = ByKeyword(table, t.Key);
    if (!a) {
      error = "Unknown attribute '" + t.Key + "' for " + object;
      return false;
    }
    asked.push_back(a->Parameter);
  }
  // As in runmqsc, naming one object and no attribute shows them all; a
  // generic name alone shows the names.
  if (all || (asked.empty() && !generic)) asked = {MQIACF_ALL};
  if (asked.empty()) asked = {MQCACH_CHANNEL_NAME};
  return true;
}

// Fills cmd.Pcf with the command code, the channel name, the type where one is sent, and then the
// attributes. The name must not be empty, because the DISPLAY case reads its last character;
// ParseChannelMqsc has checked that. On false, cmd may be partly filled and must not be executed.
bool ParseChannel(Act act, const std::string &name, const Tokens &attrs, MqscCommand &cmd, std::string &error) {
  PcfMessage &pcf = cmd.Pcf;
  int64_t type = 0;
  if (!ChannelType(attrs, type, error)) return false;
  pcf.Params.push_back(RequestStringParam(MQCACH_CHANNEL_NAME, name));
  // Attributes are collected apart and appended after the switch, which keeps the name and channel
  // type ahead of them in the request whatever order the user typed.
  std::vector<PcfParam> values;
  switch (act) {
    case Act::Define:
      // The type is required here because it selects the bit that ParseAttrs checks each attribute
      // against; without it the mask for a new channel would be unknown.
      if (type == 0) {
        error = "DEFINE CHANNEL needs CHLTYPE";
        return false;
      }
      pcf.Command = MQCMD_CREATE_CHANNEL;
      pcf.Params.push_back(IntParam(MQIACH_CHANNEL_TYPE, type));
      if (!ParseAttrs(attrs, ChannelAttrs(), act, "CHANNEL", ChannelTypeBit(type), values, error)) return false;
      break;
    case Act::Alter:
      pcf.Command = MQCMD_CHANGE_CHANNEL;
      if (type != 0) pcf.Params.push_back(IntParam(MQIACH_CHANNEL_TYPE, type));
      // Without CHLTYPE the existing channel's type is not known at this point, so the mask admits
      // attributes of every type. Naming the type narrows the check and also sends it in the
      // request.
      if (!ParseAttrs(attrs, ChannelAttrs(), act, "CHANNEL", type ? ChannelTypeBit(type) : kAllChannelTypes, values,
                      error)) {
        return false;
      }
      break;
    case Act::Delete:
    case Act::Start:
      pcf.Command = act == Act::Delete ? MQCMD_DELETE_CHANNEL : MQCMD_START_CHANNEL;
      // The first token that is not an accepted CHLTYPE ends the command with an error, so the
      // loop finishes only when nothing else was given. START accepts no attribute at all, not
      // even a CHLTYPE that ChannelType found valid.
      for (const MqscToken &t : attrs) {
        if (act == Act::Delete && t.Key == "CHLTYPE") continue;
        error = "Unknown attribute '" + t.Key + "' for " + (act == Act::Delete ? "DELETE" : "START") + " CHANNEL";
        return false;
      }
      break;
    case Act::Stop: {
      pcf.Command = MQCMD_STOP_CHANNEL;
      static constexpr EnumName kModes[] = {{"QUIESCE", MQMODE_QUIESCE}, {"FORCE", MQMODE_FORCE}, {"TERMINATE", MQMODE_TERMINATE}};
      static constexpr EnumName kStatus[] = {{"STOPPED", MQCHS_STOPPED}, {"INACTIVE", MQCHS_INACTIVE}};
      for (const MqscToken &t : attrs) {
        int64_t v = 0;
        // A known keyword with a missing or unlisted value fails the whole condition and falls
        // through to the same error as an unknown keyword. MODE and STATUS may both be given, in
        // either order.
        if (t.Key == "MODE" && t.HasValue && EnumValueOf(kModes, t.Value, v)) {
          values.push_back(IntParam(MQIACF_MODE, v));
        } else if (t.Key == "STATUS" && t.HasValue && EnumValueOf(kStatus, t.Value, v)) {
          values.push_back(IntParam(MQIACH_CHANNEL_STATUS, v));
        } else {
          error = "Unknown attribute '" + t.Key + "' for STOP CHANNEL";
          return false;
        }
      }
      break;
    }
    case Act::Display: {
      pcf.Command = MQCMD_INQUIRE_CHANNEL;
      // On DISPLAY a named type goes into the request as a parameter of its own, next to the
      // attribute list, because ParseShown leaves CHLTYPE out of that list.
      if (type != 0) pcf.Params.push_back(IntParam(MQIACH_CHANNEL_TYPE, type));
      std::vector<int64_t> asked;
      if (!ParseShown(attrs, ChannelAttrs(), "CHANNEL", name.back() == '*', asked, error)) return false;
      values.push_back(IntListParam(MQIACF_CHANNEL_ATTRS, asked));
      break;
    }
  }
  pcf.Params.insert(pcf.Params.end(), values.begin(), values.end());
  return true;
}

bool ParseListener(Act act, const std::string &name, const Tokens &attrs, MqscCommand &cmd, std::string &error) {
  PcfMessage &pcf = cmd.Pcf;
  pcf.Params.push_back(RequestStringParam(MQCACH_LISTENER_NAME, name));
  std::vector<PcfParam> values;
  // Indexed by the numeric value of Act, so the entries must follow that enum exactly: Define is 0
  // and gives CREATE, Display is 3 and gives INQUIRE, Stop is 5 and gives STOP.
  static constexpr MQLONG kCodes[] = {MQCMD_CREATE_LISTENER, MQCMD_CHANGE_LISTENER, MQCMD_DELETE_LISTENER,
                                      MQCMD_INQUIRE_LISTENER, MQCMD_START_CHANNEL_LISTENER,
                                      MQCMD_STOP_CHANNEL_LISTENER};
  pcf.Command = kCodes[static_cast<int>(act)];
  switch (act) {
    case Act::Define:
    case Act::Alter:
      if (!ParseAttrs(attrs, ListenerAttrs(), act, "LISTENER", kAllChannelTypes, values, error)) return false;
      break;
    case Act::Display: {
      std::vector<int64_t> asked;
      if (!ParseShown(attrs, ListenerAttrs(), "LISTENER", name.back() == '*', asked, error)) return false;
      values.push_back(IntListParam(MQIACF_LISTENER_ATTRS, asked));
      break;
    }
    // DELETE, START and STOP reach this branch; they take the listener's name and nothing more, so
    // the first extra token is reported.
    default:
      if (!attrs.empty()) {
        error = "Unknown attribute '" + attrs[0].Key + "' for LISTENER";
        return false;
      }
      break;
  }
  pcf.Params.insert(pcf.Params.end(), values.begin(), values.end());
  return true;
}

// The else branch treats everything but ALTER as DISPLAY, which holds because Takes lets no other
// verb through for this object.
bool ParseAuthInfo(Act act, const std::string &name, const Tokens &attrs, MqscCommand &cmd, std::string &error) {
  PcfMessage &pcf = cmd.Pcf;
  pcf.Params.push_back(RequestStringParam(MQCA_AUTH_INFO_NAME, name));
  std::vector<PcfParam> values;
  if (act == Act::Alter) {
    pcf.Command = MQCMD_CHANGE_AUTH_INFO;
    if (!ParseAttrs(attrs, AuthInfoAttrs(), act, "AUTHINFO", kAllChannelTypes, values, error)) return false;
  } else {
    pcf.Command = MQCMD_INQUIRE_AUTH_INFO;
    std::vector<int64_t> asked;
    // Passing false for generic means a name ending in '*' gets the full attribute list too,
    // unlike channels, where such a name alone gives the short form.
    if (!ParseShown(attrs, AuthInfoAttrs(), "AUTHINFO", false, asked, error)) return false;
    values.push_back(IntListParam(MQIACF_AUTH_INFO_ATTRS, asked));
  }
  pcf.Params.insert(pcf.Params.end(), values.begin(), values.end());
  return true;
}

// DISPLAY CHSTATUS and LSSTATUS show every figure; ALL and the figures'
// keywords are taken and change nothing.
bool ParseStatus(Obj o, const std::string &name, const Tokens &attrs, MqscCommand &cmd, std::string &error) {
  static constexpr const char *kChs[] = {"ALL",     "CHLTYPE", "CONNAME", "CURRENT", "STATUS",  "MCAUSER",
                                         "MAXMSGL", "HBINT",   "CURSHCNV", "MAXSHCNV", "CHSTADA", "CHSTATI",
                                         "XMITQ",   "RQMNAME", "MSGS",     "BATCHES",  "CURSEQNO"};
  static constexpr const char *kLss[] = {"ALL",     "STATUS", "PID",    "STARTDA", "STARTTI", "DESCR",
                                         "TRPTYPE", "CONTROL", "IPADDR", "PORT",    "BACKLOG"};
  // Viewing either array as a span lets one check serve both objects although the arrays differ in
  // length. The arrays are static, so the span never outlives them.
  std::span<const char *const> known = o == Obj::ChannelStatus ? std::span<const char *const>(kChs) : kLss;
  for (const MqscToken &t : attrs) {
    if (std::none_of(known.begin(), known.end(), [&](const char *k) { return t.Key == k; })) {
      error = "Unknown attribute '" + t.Key + "' for " + (o == Obj::ChannelStatus ? "CHSTATUS" : "LSSTATUS");
      return false;
    }
  }
  cmd.Pcf.Command = o == Obj::ChannelStatus ? MQCMD_INQUIRE_CHANNEL_STATUS : MQCMD_INQUIRE_LISTENER_STATUS;
  cmd.Pcf.Params.push_back(RequestStringParam(o == Obj::ChannelStatus ? MQCACH_CHANNEL_NAME : MQCACH_LISTENER_NAME, name));
  return true;
}

// ---- Rendering ----

std::string Item(const char *key, const std::string &value) { return std::string(key) + "(" + value + ")"; }

// An absent parameter gives an empty string, so the caller prints KEY() rather than failing. IntOf
// does likewise with 0, which makes an absent number look the same as a real zero; test with
// FindParam where the difference matters.
std::string TextOf(const Response &r, MQLONG parameter) {
  const PcfParam *p = FindParam(r.Params, parameter);
  return p ? Trimmed(p->Str) : std::string();
}
int64_t IntOf(const Response &r, MQLONG parameter) {
  const PcfParam *p = FindParam(r.Params, parameter);
  return p ? p->Int : 0;
}

template <typename Def>
void AttrItems(const Response &r, std::span<const ObjectAttr<Def>> table, std::vector<std::string> &items) {
  for (const auto &a : table) {
    // ChannelBlock has already written CHLTYPE right after the name; without this skip a table row
    // for it would print it twice.
    if (a.Parameter == MQIACH_CHANNEL_TYPE) continue;
    const PcfParam *p = FindParam(r.Params, a.Parameter);
    if (!p) continue;
    if (p->Type == MQCFT_STRING) {
      items.push_back(Item(a.Keyword, Trimmed(p->Str)));
    } else {
      // An enumerated value without a name in the row's list prints as its number, so it stays
      // visible instead of being dropped or passing a null pointer to Item.
      const char *n = a.Kind == AttrKind::Enum ? EnumNameOf(a.Names, p->Int) : nullptr;
      items.push_back(Item(a.Keyword, n ? n : std::to_string(p->Int)));
    }
  }
}

std::string ChannelBlock(const Response &r) {
  std::vector<std::string> items = {Item("CHANNEL", TextOf(r, MQCACH_CHANNEL_NAME)),
                                    Item("CHLTYPE", ChannelTypeName(IntOf(r, MQIACH_CHANNEL_TYPE)))};
  AttrItems(r, ChannelAttrs(), items);
  return "Channel details.\n" + MqscItems(items);
}

std::string ListenerBlock(const Response &r) {
  std::vector<std::string> items = {Item("LISTENER", TextOf(r, MQCACH_LISTENER_NAME))};
  AttrItems(r, ListenerAttrs(), items);
  return "Listener details.\n" + MqscItems(items);
}

std::string AuthInfoBlock(const Response &r) {
  std::vector<std::string> items = {Item("AUTHINFO", TextOf(r, MQCA_AUTH_INFO_NAME))};
  AttrItems(r, AuthInfoAttrs(), items);
  return "Authentication information details.\n" + MqscItems(items);
}

constexpr EnumName kChannelStatuses[] = {{"BINDING", MQCHS_BINDING},   {"STARTING", MQCHS_STARTING},
                                         {"RUNNING", MQCHS_RUNNING},   {"RETRYING", MQCHS_RETRYING},
                                         {"STOPPING", MQCHS_STOPPING}, {"STOPPED", MQCHS_STOPPED}};

// The first items are common to all channels; the rest depends on which parameters the response
// carries. A response with neither message figures nor a start date, shows the common items alone.
std::string ChannelStatusBlock(const Response &r) {
  const char *status = EnumNameOf(kChannelStatuses, IntOf(r, MQIACH_CHANNEL_STATUS));
  std::vector<std::string> items = {Item("CHANNEL", TextOf(r, MQCACH_CHANNEL_NAME)),
                                    Item("CHLTYPE", ChannelTypeName(IntOf(r, MQIACH_CHANNEL_TYPE))),
                                    Item("CONNAME", TextOf(r, MQCACH_CONNECTION_NAME)), "CURRENT",
                                    Item("STATUS", status ? status : "STOPPED")};
  // Presence picks the layout, not the value: a message channel that has moved nothing still
  // carries MQIACH_MSGS and prints MSGS(0). This test comes first, so a response with both this
  // and a start date uses the message channel layout.
  if (FindParam(r.Params, MQIACH_MSGS)) {
    items.push_back(Item("XMITQ", TextOf(r, MQCACH_XMIT_Q_NAME)));
    items.push_back(Item("RQMNAME", TextOf(r, MQCA_REMOTE_Q_MGR_NAME)));
    items.push_back(Item("MSGS", std::to_string(IntOf(r, MQIACH_MSGS))));
    items.push_back(Item("BATCHES", std::to_string(IntOf(r, MQIACH_BATCHES))));
    items.push_back(Item("CURSEQNO", std::to_string(IntOf(r, MQIACH_CURRENT_SEQ_NUMBER))));
  } else if (FindParam(r.Params, MQCACH_CHANNEL_START_DATE)) {
    items.push_back(Item("MCAUSER", TextOf(r, MQCACH_MCA_USER_ID)));
    items.push_back(Item("MAXMSGL", std::to_string(IntOf(r, MQIACH_MAX_MSG_LENGTH))));
    items.push_back(Item("HBINT", std::to_string(IntOf(r, MQIACH_HB_INTERVAL))));
    items.push_back(Item("CURSHCNV", std::to_string(IntOf(r, MQIACH_CURRENT_SHARING_CONVS))));
    items.push_back(Item("MAXSHCNV", std::to_string(IntOf(r, MQIACH_MAX_SHARING_CONVS))));
    items.push_back(Item("CHSTADA", TextOf(r, MQCACH_CHANNEL_START_DATE)));
    items.push_back(Item("CHSTATI", TextOf(r, MQCACH_CHANNEL_START_TIME)));
  }
  return "Channel status details.\n" + MqscItems(items);
}

// STATUS and TRPTYPE are fixed words here, not read from the response. A control value outside the
// small table prints as MANUAL.
std::string ListenerStatusBlock(const Response &r) {
  static constexpr EnumName kControls[] = {
      {"MANUAL", MQSVC_CONTROL_MANUAL}, {"QMGR", MQSVC_CONTROL_Q_MGR}, {"STARTONLY", MQSVC_CONTROL_Q_MGR_START}};
  const char *control = EnumNameOf(kControls, IntOf(r, MQIACH_LISTENER_CONTROL));
  return "Listener status details.\n" +
         MqscItems({Item("LISTENER", TextOf(r, MQCACH_LISTENER_NAME)), Item("STATUS", "RUNNING"),
                    Item("PID", std::to_string(IntOf(r, MQIACF_PROCESS_ID))),
                    Item("STARTDA", TextOf(r, MQCACH_LISTENER_START_DATE)),
                    Item("STARTTI", TextOf(r, MQCACH_LISTENER_START_TIME)), Item("DESCR", TextOf(r, MQCACH_LISTENER_DESC)),
                    Item("TRPTYPE", "TCP"), Item("CONTROL", control ? control : "MANUAL"),
                    Item("IPADDR", TextOf(r, MQCACH_IP_ADDRESS)), Item("PORT", std::to_string(IntOf(r, MQIACH_PORT))),
                    Item("BACKLOG", std::to_string(IntOf(r, MQIACH_BACKLOG)))});
}

bool IsAuthInfoCommand(MQLONG c) { return c == MQCMD_CHANGE_AUTH_INFO || c == MQCMD_INQUIRE_AUTH_INFO; }

// Selects the word "Listener" in both failure and completion texts. A new listener command missing
// from this list would be reported as a channel.
bool IsListenerCommand(MQLONG c) {
  return c == MQCMD_CREATE_LISTENER || c == MQCMD_CHANGE_LISTENER || c == MQCMD_DELETE_LISTENER ||
         c == MQCMD_INQUIRE_LISTENER || c == MQCMD_START_CHANNEL_LISTENER || c == MQCMD_STOP_CHANNEL_LISTENER ||
         c == MQCMD_INQUIRE_LISTENER_STATUS;
}

struct DoneText {
  MQLONG Command;
  const char *Text;
};
// Inquiries have no row, so a successful DISPLAY ends with its blocks and no completion line. Each
// command appears once; a second row would print a second line.
constexpr DoneText kDone[] = {
    {MQCMD_CREATE_CHANNEL, "created"},   {MQCMD_CHANGE_CHANNEL, "changed"},
    {MQCMD_DELETE_CHANNEL, "deleted"},   {MQCMD_STOP_CHANNEL, "stopped"},
    {MQCMD_START_CHANNEL, "started"},    {MQCMD_CREATE_LISTENER, "created"},
    {MQCMD_CHANGE_LISTENER, "changed"},  {MQCMD_DELETE_LISTENER, "deleted"},
    {MQCMD_START_CHANNEL_LISTENER, "started"}, {MQCMD_STOP_CHANNEL_LISTENER, "stopped"},
    {MQCMD_CHANGE_AUTH_INFO, "changed"},
};

// Failure texts: %N the name, %T the existing channel type, %D the detail,
// %P the keyword of the parameter at fault.
struct FailText {
  MQLONG Reason;
  const char *Text;
};
// Holds the reasons whose wording is the same for every command. Reasons shared between object
// kinds, such as an object that already exists, are worded in FailureText before this table is
// searched.
constexpr FailText kFails[] = {
    {MQRCCF_CHANNEL_NOT_FOUND, "Channel %N not found"},
    {MQRCCF_CHL_STATUS_NOT_FOUND, "No status found for channel %N"},
    {MQRCCF_LSTR_STATUS_NOT_FOUND, "No status found for listener %N"},
    {MQRCCF_CHANNEL_NOT_ACTIVE, "Channel %N is not active"},
    {MQRCCF_CHANNEL_IN_USE, "Channel %N is already running"},
    {MQRCCF_CHANNEL_NOT_STARTED, "Channel %N cannot be started: the queue manager's server is not running"},
    {MQRCCF_OBJECT_WRONG_TYPE, "Channel %N is a %T channel"},
    {MQRCCF_LISTENER_RUNNING, "Listener %N is already running"},
    {MQRCCF_LISTENER_STOPPED, "Listener %N is not running"},
    {MQRCCF_LISTENER_STILL_ACTIVE, "Listener %N is running; stop it first"},
    {MQRCCF_LISTENER_NOT_STARTED, "Listener %N did not start: %D"},
    {MQRCCF_ATTR_VALUE_ERROR, "Value of %P is not valid"},
    {MQRCCF_CFST_STRING_LENGTH_ERR, "Value of %P is too long"},
    {MQRC_RESOURCE_PROBLEM, "Cannot update the queue manager: %D"},
};

// Tries the channel table, then listeners, then authentication information, so an identifier found
// in more than one gets the channel keyword. An identifier in none of them comes back as its
// number.
std::string KeywordOf(MQLONG parameter) {
  if (const ChannelAttr *a = FindChannelAttr(parameter)) return a->Keyword;
  if (const ListenerAttr *a = FindListenerAttr(parameter)) return a->Keyword;
  for (const AuthInfoAttr &a : AuthInfoAttrs()) {
    if (a.Parameter == parameter) return a.Keyword;
  }
  return std::to_string(parameter);
}

// Picks a template by reason and command, then fills in its % marks. Texts chosen by the kind of
// object come first, and the table search leaves them alone because it only acts while text is
// null. A reason with no template gives the bare number.
std::string FailureText(const Result &result) {
  MQLONG reason = result.Reason();
  bool listener = IsListenerCommand(result.Command);
  const char *text = nullptr;
  if (reason == MQRCCF_OBJECT_ALREADY_EXISTS) text = listener ? "Listener %N already exists" : "Channel %N already exists";
  if (reason == MQRC_UNKNOWN_OBJECT_NAME && listener) text = "Listener %N not found";
  if (reason == MQRC_UNKNOWN_OBJECT_NAME && IsAuthInfoCommand(result.Command)) {
    text = "Authentication information %N not found";
  }
  for (const FailText &f : kFails) {
    if (!text && f.Reason == reason) text = f.Text;
  }
  if (!text) return "Command failed with reason " + std::to_string(reason);
  // Only the first response is searched for the parameter at fault. When it carries none, %P
  // becomes "an attribute".
  const PcfParam *pid = result.Responses.empty() ? nullptr : FindParam(result.Responses[0].Params, MQIACF_PARAMETER_ID);
  std::string out;
  for (const char *p = text; *p; ++p) {
    // Testing p[1] keeps a '%' at the very end of a template literal; without it the ++p below
    // would step onto the terminator and the loop would run past it. For the object TO.QM2,
    // "Channel %N not found" becomes "Channel TO.QM2 not found". Inserted text is not scanned
    // again, so a '%' in a name is harmless.
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'N': out += result.ObjectName; break;
      case 'T': out += ChannelTypeName(result.ExistingType); break;
      case 'D': out += result.Detail; break;
      case 'P': out += pid ? KeywordOf(static_cast<MQLONG>(pid->Int)) : "an attribute"; break;
      default: out += *p; break;
    }
  }
  return out;
}

}  // namespace

// START and STOP are claimed whatever follows, even nothing, so a missing or unknown object gets
// its error from ParseChannelMqsc. The other verbs are claimed only with an object from kObjs:
// DEFINE QLOCAL(Q) gives false. A claimed pair may still be refused, as DEFINE CHSTATUS(A) is by
// Takes.
bool IsChannelMqsc(const std::vector<MqscToken> &tokens) {
  if (tokens.empty()) return false;
  const ActRow *a = FindAct(tokens[0]);
  if (a && (a->A == Act::Start || a->A == Act::Stop)) return true;
  return a && tokens.size() >= 2 && FindObj(tokens[1]) != nullptr;
}

// Call it only after IsChannelMqsc returned true for the same tokens: the first token must be a
// known verb, since its row is used without a null test. It resets cmd, so nothing from an earlier
// command survives. On false, error is set and cmd holds only what was filled in so far.
bool ParseChannelMqsc(const std::vector<MqscToken> &tokens, MqscCommand &cmd, std::string &error) {
  const ActRow *act = FindAct(tokens[0]);
  cmd = MqscCommand{};
  cmd.Verb = act->Name;
  const ObjRow *obj = tokens.size() >= 2 ? FindObj(tokens[1]) : nullptr;
  if (!obj || !Takes(act->A, obj->O)) {
    error = tokens.size() < 2 ? std::string("Command ") + act->Name + " needs an object, such as CHANNEL(name)"
                              : "Unknown object '" + tokens[1].Key + "' for " + act->Name;
    return false;
  }
  cmd.Object = obj->Name;
  // This check must stay ahead of the name handling, because the lines below and the parsers for
  // channels and listeners call name.back(), which is undefined on an empty string.
  if (!tokens[1].HasValue || tokens[1].Value.empty()) {
    error = std::string("Object ") + obj->Name + " needs a name in parentheses";
    return false;
  }
  const std::string &name = tokens[1].Value;
  // Authentication information shares the listener's limit. The error text below recognises a
  // channel by comparing max with the channel limit, so that relies on the two limits being
  // different.
  size_t max = obj->O == Obj::Channel || obj->O == Obj::ChannelStatus ? MQ_CHANNEL_NAME_LENGTH : MQ_LISTENER_NAME_LENGTH;
  // A '*' is a wildcard only at the end and only on DISPLAY. SYS* is checked as the stem SYS, and
  // a lone '*' leaves an empty stem, which is let through without ValidName. For DELETE the star
  // stays in the string that ValidName judges. The parsers receive the full name, star included.
  bool generic = act->A == Act::Display && name.back() == '*';
  std::string stem = generic ? name.substr(0, name.size() - 1) : name;
  if (!(generic && stem.empty()) && !ValidName(stem, max)) {
    const char *kind = max == MQ_CHANNEL_NAME_LENGTH ? "channel" : obj->O == Obj::AuthInfo ? "authentication information" : "listener";
    error = "Name '" + name + "' is not a valid " + kind + " name";
    return false;
  }
  // Skips the verb and the object. At least two tokens are certain here, because obj is null for
  // fewer and that case has already returned.
  Tokens attrs(tokens.begin() + 2, tokens.end());
  switch (obj->O) {
    case Obj::Channel: return ParseChannel(act->A, name, attrs, cmd, error);
    case Obj::Listener: return ParseListener(act->A, name, attrs, cmd, error);
    case Obj::AuthInfo: return ParseAuthInfo(act->A, name, attrs, cmd, error);
    default: return ParseStatus(obj->O, name, attrs, cmd, error);
  }
}

// Depends on the Result alone; the parsed command is not used. A failure fills Error and returns
// without blocks, even if some responses succeeded. Otherwise an inquiry gives one block per
// response, and a command listed in kDone gives one completion line.
MqscText RenderChannelMqsc(const MqscCommand &, const Result &result) {
  MqscText text;
  if (!result.Ok()) {
    text.Error = FailureText(result);
    return text;
  }
  for (const Response &r : result.Responses) {
    switch (result.Command) {
      case MQCMD_INQUIRE_CHANNEL: text.Blocks.push_back(ChannelBlock(r)); break;
      case MQCMD_INQUIRE_LISTENER: text.Blocks.push_back(ListenerBlock(r)); break;
      case MQCMD_INQUIRE_CHANNEL_STATUS: text.Blocks.push_back(ChannelStatusBlock(r)); break;
      case MQCMD_INQUIRE_LISTENER_STATUS: text.Blocks.push_back(ListenerStatusBlock(r)); break;
      case MQCMD_INQUIRE_AUTH_INFO: text.Blocks.push_back(AuthInfoBlock(r)); break;
      default: break;
    }
  }
  for (const DoneText &d : kDone) {
    if (d.Command != result.Command) continue;
    // Replaced takes precedence over the table's word, so a DEFINE that overwrote an existing
    // channel A reads "Channel A replaced." instead of "Channel A created."
    std::string what = result.Replaced ? "replaced" : d.Text;
    const char *kind = IsListenerCommand(d.Command)   ? "Listener "
                       : IsAuthInfoCommand(d.Command) ? "Authentication information "
                                                      : "Channel ";
    text.Blocks.push_back(kind + result.ObjectName + " " + what + ".\n");
  }
  return text;
}

}  // namespace pelkqm::command
