// Channel commands over the catalog, read from MQSC through the table of
// channel attributes and written back as runmqsc-style text.
#include "command/channel_commands.h"

#include "command/attributes.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace pelkqm::command {

namespace {

constexpr EnumName kStatuses[] = {{"BINDING", MQCHS_BINDING}, {"STARTING", MQCHS_STARTING},
                                  {"RUNNING", MQCHS_RUNNING}, {"RETRYING", MQCHS_RETRYING},
                                  {"STOPPED", MQCHS_STOPPED}};

bool Settable(const ChannelAttr &a) { return a.Kind != AttrKind::Date && a.Kind != AttrKind::Time; }
bool HasAttr(const ChannelAttr &a, int64_t type) { return (a.Types & ChannelTypeBit(type)) != 0; }

PcfParam Text(MQLONG parameter, const std::string &value) {
  PcfParam p;
  p.Type = MQCFT_STRING;
  p.Parameter = parameter;
  p.Ccsid = MQCCSI_DEFAULT;
  p.Str = value;
  return p;
}

// ---- MQSC to PCF ----

bool ValueOf(const MqscToken &t, const ChannelAttr &a, PcfParam &p, std::string &error) {
  if (!t.HasValue) {
    error = "Attribute " + t.Key + " needs a value";
    return false;
  }
  switch (a.Kind) {
    case AttrKind::Enum: {
      int64_t v = 0;
      if (!EnumValueOf(a.Names, t.Value, v)) {
        error = "Value '" + t.Value + "' of " + t.Key + " is not valid";
        return false;
      }
      p = IntParam(a.Parameter, v);
      return true;
    }
    case AttrKind::Int: {
      int64_t v = 0;
      auto [end, ec] = std::from_chars(t.Value.data(), t.Value.data() + t.Value.size(), v);
      if (t.Value.empty() || ec != std::errc() || end != t.Value.data() + t.Value.size() || v < a.Min || v > a.Max) {
        error = "Value '" + t.Value + "' of " + t.Key + " is not a number from " + std::to_string(a.Min) + " to " +
                std::to_string(a.Max);
        return false;
      }
      p = IntParam(a.Parameter, v);
      return true;
    }
    default: {
      std::string v = t.Value;
      if (a.Kind == AttrKind::Name) {
        while (!v.empty() && v.back() == ' ') v.pop_back();
        if (!v.empty() && !ValidName(v, static_cast<size_t>(a.Max))) {
          error = "Value '" + t.Value + "' of " + t.Key + " is not a valid name";
          return false;
        }
      } else if (static_cast<int64_t>(v.size()) > a.Max) {
        error = "Value of " + t.Key + " is longer than " + std::to_string(a.Max) + " characters";
        return false;
      }
      p = Text(a.Parameter, v);
      return true;
    }
  }
}

struct ChannelVerb {
  const char *Verb;
  const char *Object;
  MQLONG Command;
};
constexpr ChannelVerb kChannelVerbs[] = {
    {"DEFINE", "CHANNEL", MQCMD_CREATE_CHANNEL},       {"ALTER", "CHANNEL", MQCMD_CHANGE_CHANNEL},
    {"DELETE", "CHANNEL", MQCMD_DELETE_CHANNEL},       {"DISPLAY", "CHANNEL", MQCMD_INQUIRE_CHANNEL},
    {"START", "CHANNEL", MQCMD_START_CHANNEL},         {"STOP", "CHANNEL", MQCMD_STOP_CHANNEL},
    {"DISPLAY", "CHSTATUS", MQCMD_INQUIRE_CHANNEL_STATUS},
};

// ---- Execution ----

Result Fail(MQLONG command, MQLONG reason, const std::string &name, const std::string &detail = "",
            MQLONG parameter = 0) {
  Result r;
  r.Command = command;
  r.ObjectName = name;
  r.Detail = detail;
  Response resp;
  resp.CompCode = MQCC_FAILED;
  resp.Reason = reason;
  if (parameter) resp.Params.push_back(IntParam(MQIACF_PARAMETER_ID, parameter));
  r.Responses.push_back(std::move(resp));
  return r;
}

Result Ok(MQLONG command, const std::string &name) {
  Result r;
  r.Command = command;
  r.ObjectName = name;
  r.Responses.emplace_back();
  return r;
}

bool Generic(const std::string &pattern, const std::string &name) {
  if (!pattern.empty() && pattern.back() == '*') return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == name;
}

// The channel's name from the request; empty when missing or not valid.
std::string NameOf(const PcfMessage &req, bool generic) {
  const PcfParam *p = FindParam(req.Params, MQCACH_CHANNEL_NAME);
  if (!p || p->Type != MQCFT_STRING) return "";
  std::string n = Trimmed(p->Str);
  std::string check = generic && !n.empty() && n.back() == '*' ? n.substr(0, n.size() - 1) : n;
  if (generic && check.empty() && !n.empty()) return n;
  return ValidName(check, MQ_CHANNEL_NAME_LENGTH) ? n : "";
}

bool Find(Catalog &catalog, const std::string &name, ChannelDef &def) {
  for (const ChannelDef &d : catalog.Channels()) {
    if (d.Name == name) {
      def = d;
      return true;
    }
  }
  return false;
}

// Applies the attribute parameters of a create or change; the failed
// result when one is not a channel attribute of this type.
bool ApplyAttrs(const PcfMessage &req, ChannelDef &def, Result &out) {
  for (const PcfParam &p : req.Params) {
    if (p.Parameter == MQCACH_CHANNEL_NAME || p.Parameter == MQIACF_REPLACE || p.Parameter == MQIACH_CHANNEL_TYPE) {
      continue;
    }
    const ChannelAttr *a = FindChannelAttr(p.Parameter);
    if (!a || !Settable(*a) || !HasAttr(*a, def.ChlType)) {
      out = Fail(req.Command, p.Type == MQCFT_STRING ? MQRCCF_CFST_PARM_ID_ERROR : MQRCCF_CFIN_PARM_ID_ERROR, def.Name,
                 "", p.Parameter);
      return false;
    }
    if (a->Int) def.*(a->Int) = p.Int;
    if (a->Str) def.*(a->Str) = Trimmed(p.Str);
  }
  return true;
}

Result Store(Catalog &catalog, const PcfMessage &req, bool create) {
  std::string name = NameOf(req, false);
  if (name.empty()) return Fail(req.Command, MQRCCF_CHANNEL_NAME_ERROR, "", "", MQCACH_CHANNEL_NAME);
  const PcfParam *type = FindParam(req.Params, MQIACH_CHANNEL_TYPE);
  if (type && !ChannelTypeName(type->Int)) {
    return Fail(req.Command, MQRCCF_CHANNEL_TYPE_ERROR, name, "", MQIACH_CHANNEL_TYPE);
  }
  ChannelDef def;
  bool exists = Find(catalog, name, def);
  const PcfParam *replace = FindParam(req.Params, MQIACF_REPLACE);
  if (create) {
    if (!type) return Fail(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, name, "", MQIACH_CHANNEL_TYPE);
    if (exists && (!replace || replace->Int != MQRP_YES)) return Fail(req.Command, MQRCCF_OBJECT_ALREADY_EXISTS, name);
    if (exists && def.ChlType != type->Int) return Fail(req.Command, MQRCCF_OBJECT_WRONG_TYPE, name);
    def = ChannelDef{};
    def.Name = name;
    def.ChlType = type->Int;
  } else {
    if (!exists) return Fail(req.Command, MQRCCF_CHANNEL_NOT_FOUND, name);
    if (type && type->Int != def.ChlType) return Fail(req.Command, MQRCCF_OBJECT_WRONG_TYPE, name);
  }
  Result out;
  if (!ApplyAttrs(req, def, out)) return out;
  // A sender needs somewhere to connect to and a queue to send from.
  if (def.ChlType == MQCHT_SENDER && def.ConnName.empty()) {
    return Fail(req.Command, MQRCCF_CONN_NAME_ERROR, name, "", MQCACH_CONNECTION_NAME);
  }
  if (def.ChlType == MQCHT_SENDER && def.XmitQ.empty()) {
    return Fail(req.Command, MQRCCF_XMIT_Q_NAME_ERROR, name, "", MQCACH_XMIT_Q_NAME);
  }
  def.Altered = catalog.Now();
  std::string detail;
  if (MQLONG r = catalog.PutChannel(def, detail); r != MQRC_NONE) return Fail(req.Command, r, name, detail);
  Result done = Ok(req.Command, name);
  done.Replaced = create && exists;
  return done;
}

bool Running(Catalog &catalog, const std::string &name) {
  for (const ChannelStatusRow &s : catalog.ChannelStates()) {
    if (s.Name == name && s.Status != MQCHS_STOPPED) return true;
  }
  return false;
}

Result Delete(Catalog &catalog, const PcfMessage &req) {
  std::string name = NameOf(req, false);
  ChannelDef def;
  if (name.empty() || !Find(catalog, name, def)) return Fail(req.Command, MQRCCF_CHANNEL_NOT_FOUND, name);
  if (Running(catalog, name)) return Fail(req.Command, MQRCCF_CHANNEL_IN_USE, name);
  std::string detail;
  if (MQLONG r = catalog.RemoveChannel(name, detail); r != MQRC_NONE) return Fail(req.Command, r, name, detail);
  return Ok(req.Command, name);
}

std::vector<PcfParam> DefinitionParams(const ChannelDef &d, const std::vector<int64_t> &asked, MQLONG ccsid) {
  bool all = asked.empty() || std::find(asked.begin(), asked.end(), MQIACF_ALL) != asked.end();
  std::vector<PcfParam> out = {StringParam(MQCACH_CHANNEL_NAME, d.Name, MQ_CHANNEL_NAME_LENGTH, ccsid),
                               IntParam(MQIACH_CHANNEL_TYPE, d.ChlType)};
  for (const ChannelAttr &a : ChannelAttrs()) {
    if (a.Parameter == MQIACH_CHANNEL_TYPE || !HasAttr(a, d.ChlType)) continue;
    if (!all && std::find(asked.begin(), asked.end(), a.Parameter) == asked.end()) continue;
    switch (a.Kind) {
      case AttrKind::Enum:
      case AttrKind::Int: out.push_back(IntParam(a.Parameter, d.*(a.Int))); break;
      case AttrKind::Date: out.push_back(StringParam(a.Parameter, d.Altered.substr(0, 10), MQ_DATE_LENGTH, ccsid)); break;
      case AttrKind::Time:
        out.push_back(StringParam(a.Parameter, d.Altered.size() > 11 ? d.Altered.substr(11) : "", MQ_TIME_LENGTH, ccsid));
        break;
      default: out.push_back(StringParam(a.Parameter, d.*(a.Str), static_cast<size_t>(a.Max), ccsid)); break;
    }
  }
  return out;
}

Result Inquire(Catalog &catalog, const PcfMessage &req) {
  std::string name = NameOf(req, true);
  if (name.empty()) return Fail(req.Command, MQRCCF_CHANNEL_NAME_ERROR, "", "", MQCACH_CHANNEL_NAME);
  const PcfParam *attrs = FindParam(req.Params, MQIACF_CHANNEL_ATTRS);
  std::vector<int64_t> asked = attrs ? attrs->Ints : std::vector<int64_t>{};
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  Result out;
  out.Command = req.Command;
  out.ObjectName = name;
  for (const ChannelDef &d : catalog.Channels()) {
    if (!Generic(name, d.Name)) continue;
    Response r;
    r.Params = DefinitionParams(d, asked, ccsid);
    out.Responses.push_back(std::move(r));
  }
  if (out.Responses.empty()) return Fail(req.Command, MQRCCF_CHANNEL_NOT_FOUND, name);
  return out;
}

Result StartStop(Catalog &catalog, const PcfMessage &req, bool start) {
  std::string name = NameOf(req, false);
  ChannelDef def;
  if (name.empty() || !Find(catalog, name, def)) return Fail(req.Command, MQRCCF_CHANNEL_NOT_FOUND, name);
  std::string detail;
  MQLONG r = start ? catalog.StartChannel(def, detail) : catalog.StopChannel(name, detail);
  if (r != MQRC_NONE) return Fail(req.Command, r, name, detail);
  return Ok(req.Command, name);
}

Result InquireStatus(Catalog &catalog, const PcfMessage &req) {
  std::string name = NameOf(req, true);
  if (name.empty()) return Fail(req.Command, MQRCCF_CHANNEL_NAME_ERROR, "", "", MQCACH_CHANNEL_NAME);
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  Result out;
  out.Command = req.Command;
  out.ObjectName = name;
  for (const ChannelStatusRow &s : catalog.ChannelStates()) {
    if (!Generic(name, s.Name)) continue;
    Response r;
    r.Params = {StringParam(MQCACH_CHANNEL_NAME, s.Name, MQ_CHANNEL_NAME_LENGTH, ccsid),
                IntParam(MQIACH_CHANNEL_TYPE, s.Type),
                StringParam(MQCACH_CONNECTION_NAME, s.ConnName, MQ_CONN_NAME_LENGTH, ccsid),
                StringParam(MQCACH_XMIT_Q_NAME, s.XmitQ, MQ_Q_NAME_LENGTH, ccsid),
                StringParam(MQCA_REMOTE_Q_MGR_NAME, s.RemoteQMgr, MQ_Q_MGR_NAME_LENGTH, ccsid),
                IntParam(MQIACH_CHANNEL_STATUS, s.Status),
                IntParam(MQIACH_MSGS, s.Msgs),
                IntParam(MQIACH_BATCHES, s.Batches),
                IntParam(MQIACH_CURRENT_SEQ_NUMBER, s.Sequence)};
    out.Responses.push_back(std::move(r));
  }
  if (out.Responses.empty()) return Fail(req.Command, MQRCCF_CHL_STATUS_NOT_FOUND, name);
  return out;
}

// ---- Rendering ----

std::string Item(const char *key, const std::string &value) { return std::string(key) + "(" + value + ")"; }

std::string TextOf(const Response &r, MQLONG parameter) {
  const PcfParam *p = FindParam(r.Params, parameter);
  return p ? Trimmed(p->Str) : std::string();
}
int64_t IntOf(const Response &r, MQLONG parameter) {
  const PcfParam *p = FindParam(r.Params, parameter);
  return p ? p->Int : 0;
}
std::string NameOf(std::span<const EnumName> names, int64_t v) {
  const char *n = EnumNameOf(names, v);
  return n ? n : std::to_string(v);
}

std::string DefinitionBlock(const Response &r) {
  std::vector<std::string> items = {Item("CHANNEL", TextOf(r, MQCACH_CHANNEL_NAME)),
                                    Item("CHLTYPE", NameOf(ChannelTypeNames(), IntOf(r, MQIACH_CHANNEL_TYPE)))};
  for (const ChannelAttr &a : ChannelAttrs()) {
    const PcfParam *p = a.Parameter == MQIACH_CHANNEL_TYPE ? nullptr : FindParam(r.Params, a.Parameter);
    if (!p) continue;
    items.push_back(Item(a.Keyword, p->Type == MQCFT_STRING ? Trimmed(p->Str)
                                    : a.Kind == AttrKind::Enum ? NameOf(a.Names, p->Int)
                                                               : std::to_string(p->Int)));
  }
  return "Channel details.\n" + MqscItems(items);
}

std::string StatusBlock(const Response &r) {
  return "Channel status details.\n" +
         MqscItems({Item("CHANNEL", TextOf(r, MQCACH_CHANNEL_NAME)),
                    Item("CHLTYPE", NameOf(ChannelTypeNames(), IntOf(r, MQIACH_CHANNEL_TYPE))),
                    Item("CONNAME", TextOf(r, MQCACH_CONNECTION_NAME)), "CURRENT",
                    Item("RQMNAME", TextOf(r, MQCA_REMOTE_Q_MGR_NAME)),
                    Item("STATUS", NameOf(kStatuses, IntOf(r, MQIACH_CHANNEL_STATUS))),
                    Item("XMITQ", TextOf(r, MQCACH_XMIT_Q_NAME)), Item("MSGS", std::to_string(IntOf(r, MQIACH_MSGS))),
                    Item("BATCHES", std::to_string(IntOf(r, MQIACH_BATCHES))),
                    Item("CURSEQNO", std::to_string(IntOf(r, MQIACH_CURRENT_SEQ_NUMBER)))});
}

struct DoneText {
  MQLONG Command;
  const char *Text;  // after "Channel NAME"
};
constexpr DoneText kDoneTexts[] = {
    {MQCMD_CREATE_CHANNEL, " created."}, {MQCMD_CHANGE_CHANNEL, " changed."}, {MQCMD_DELETE_CHANNEL, " deleted."},
    {MQCMD_START_CHANNEL, " started."},  {MQCMD_STOP_CHANNEL, " stopped."},
};

// Failure texts: %N the channel, %D the detail; first match wins.
struct FailText {
  MQLONG Reason;
  const char *Text;
};
constexpr FailText kFailTexts[] = {
    {MQRCCF_CHANNEL_NOT_FOUND, "Channel %N not found"},
    {MQRCCF_CHL_STATUS_NOT_FOUND, "Channel status for %N not found"},
    {MQRCCF_OBJECT_ALREADY_EXISTS, "Channel %N already exists"},
    {MQRCCF_OBJECT_WRONG_TYPE, "Channel %N exists with another CHLTYPE"},
    {MQRCCF_CHANNEL_IN_USE, "Channel %N is running"},
    {MQRCCF_CHANNEL_NOT_ACTIVE, "Channel %N is not running"},
    {MQRCCF_CHANNEL_NAME_ERROR, "Name '%N' is not a valid channel name"},
    {MQRCCF_CHANNEL_TYPE_ERROR, "Channel %N needs a CHLTYPE"},
    {MQRCCF_PARM_COUNT_TOO_SMALL, "Channel %N needs a CHLTYPE"},
    {MQRCCF_CONN_NAME_ERROR, "Sender channel %N needs CONNAME"},
    {MQRCCF_XMIT_Q_NAME_ERROR, "Sender channel %N needs XMITQ"},
    {MQRCCF_CFST_PARM_ID_ERROR, "An attribute given is not valid for channel %N"},
    {MQRCCF_CFIN_PARM_ID_ERROR, "An attribute given is not valid for channel %N"},
    {MQRCCF_COMMAND_FAILED, "Channel %N: %D"},
    {MQRC_RESOURCE_PROBLEM, "Cannot update the queue manager: %D"},
};

std::string FailureOf(const Result &result) {
  MQLONG reason = result.Reason();
  for (const FailText &f : kFailTexts) {
    if (f.Reason != reason) continue;
    std::string out;
    for (const char *p = f.Text; *p; ++p) {
      if (*p == '%' && p[1] == 'N') out += result.ObjectName, ++p;
      else if (*p == '%' && p[1] == 'D') out += result.Detail, ++p;
      else out += *p;
    }
    return out;
  }
  return "Command failed with reason " + std::to_string(reason);
}

std::atomic<const ChannelControl *> gControl{nullptr};

}  // namespace

void SetChannelControl(const ChannelControl *control) { gControl = control; }
const ChannelControl *CurrentChannelControl() { return gControl; }

// A catalog without channels has none and keeps none.
std::vector<ChannelDef> Catalog::Channels() { return {}; }
MQLONG Catalog::PutChannel(const ChannelDef &, std::string &detail) {
  detail = "channels cannot be defined here";
  return MQRCCF_COMMAND_FAILED;
}
MQLONG Catalog::RemoveChannel(const std::string &, std::string &detail) { return PutChannel({}, detail); }
MQLONG Catalog::StartChannel(const ChannelDef &, std::string &detail) { return PutChannel({}, detail); }
MQLONG Catalog::StopChannel(const std::string &, std::string &detail) { return PutChannel({}, detail); }
std::vector<ChannelStatusRow> Catalog::ChannelStates() { return {}; }

bool ParseChannelMqsc(const std::string &verb, const std::string &object, const std::string &name,
                      const std::vector<MqscToken> &attrs, MqscCommand &cmd, std::string &error) {
  const ChannelVerb *v = nullptr;
  for (const ChannelVerb &c : kChannelVerbs) {
    if (verb == c.Verb && object == c.Object) v = &c;
  }
  if (!v) {
    error = "Unknown object '" + object + "' for " + verb;
    return false;
  }
  bool display = v->Command == MQCMD_INQUIRE_CHANNEL || v->Command == MQCMD_INQUIRE_CHANNEL_STATUS;
  std::string check = display && name.back() == '*' ? name.substr(0, name.size() - 1) : name;
  if (!(display && check.empty()) && !ValidName(check, MQ_CHANNEL_NAME_LENGTH)) {
    error = "Name '" + name + "' is not a valid channel name";
    return false;
  }
  PcfMessage &pcf = cmd.Pcf;
  pcf.Command = v->Command;
  pcf.Params.push_back(Text(MQCACH_CHANNEL_NAME, name));
  std::vector<int64_t> asked;
  for (const MqscToken &t : attrs) {
    if (display) {
      const ChannelAttr *a = FindChannelAttrKeyword(t.Key);
      bool statusWord = v->Command == MQCMD_INQUIRE_CHANNEL_STATUS;
      if (t.Key == "ALL" || (statusWord && !t.HasValue) || (a && !statusWord)) {
        if (a && !statusWord) asked.push_back(a->Parameter);
        else if (t.Key == "ALL") asked.push_back(MQIACF_ALL);
        continue;
      }
      error = "Unknown attribute '" + t.Key + "' for " + object;
      return false;
    }
    if (v->Command == MQCMD_CREATE_CHANNEL && !t.HasValue && (t.Key == "REPLACE" || t.Key == "NOREPLACE")) {
      pcf.Params.push_back(IntParam(MQIACF_REPLACE, t.Key == "REPLACE" ? MQRP_YES : MQRP_NO));
      continue;
    }
    const ChannelAttr *a = FindChannelAttrKeyword(t.Key);
    bool takesAttrs = v->Command == MQCMD_CREATE_CHANNEL || v->Command == MQCMD_CHANGE_CHANNEL;
    if (!a || !takesAttrs || !Settable(*a)) {
      error = "Unknown attribute '" + t.Key + "' for " + verb + " " + object;
      return false;
    }
    PcfParam p;
    if (!ValueOf(t, *a, p, error)) return false;
    pcf.Params.push_back(std::move(p));
  }
  if (v->Command == MQCMD_INQUIRE_CHANNEL) {
    if (asked.empty()) asked.push_back(MQIACF_ALL);
    pcf.Params.push_back(IntListParam(MQIACF_CHANNEL_ATTRS, asked));
  }
  return true;
}

bool IsChannelCommand(MQLONG command) {
  return std::any_of(std::begin(kChannelVerbs), std::end(kChannelVerbs),
                     [&](const ChannelVerb &v) { return v.Command == command; });
}

Result ExecuteChannelCommand(Catalog &catalog, const PcfMessage &request) {
  if (!FindParam(request.Params, MQCACH_CHANNEL_NAME)) {
    return Fail(request.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", "", MQCACH_CHANNEL_NAME);
  }
  switch (request.Command) {
    case MQCMD_CREATE_CHANNEL: return Store(catalog, request, true);
    case MQCMD_CHANGE_CHANNEL: return Store(catalog, request, false);
    case MQCMD_DELETE_CHANNEL: return Delete(catalog, request);
    case MQCMD_INQUIRE_CHANNEL: return Inquire(catalog, request);
    case MQCMD_START_CHANNEL: return StartStop(catalog, request, true);
    case MQCMD_STOP_CHANNEL: return StartStop(catalog, request, false);
    case MQCMD_INQUIRE_CHANNEL_STATUS: return InquireStatus(catalog, request);
    default: return Fail(request.Command, MQRCCF_CFH_COMMAND_ERROR, "");
  }
}

MqscText RenderChannelResult(const MqscCommand &, const Result &result) {
  MqscText text;
  if (!result.Ok()) {
    text.Error = FailureOf(result);
    return text;
  }
  for (const Response &r : result.Responses) {
    if (result.Command == MQCMD_INQUIRE_CHANNEL) text.Blocks.push_back(DefinitionBlock(r));
    if (result.Command == MQCMD_INQUIRE_CHANNEL_STATUS) text.Blocks.push_back(StatusBlock(r));
  }
  for (const DoneText &d : kDoneTexts) {
    if (d.Command == result.Command) {
      text.Blocks.push_back("Channel " + result.ObjectName + (result.Replaced ? " replaced." : d.Text) + "\n");
    }
  }
  return text;
}

}  // namespace pelkqm::command
