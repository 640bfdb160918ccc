// Channel and listener commands: definitions through the catalog's
// definition rows, live state through the server's runtime. Every failure
// is a response with a reason, never an exception.
#include "command/channel_commands.h"

#include "command/channel_defs.h"
#include "command/channel_runtime.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>

namespace pelkqm::command {

namespace {

// Answers the PCF commands that define, change, delete, show, start and stop channels and
// listeners, and those that change and show the one authentication object. A caller finds the
// handler in the command table at the end; the handler checks the parameters, then the name, and
// then writes a definition row, drives the runtime or builds one response per match. Definitions
// are read from the catalog again for each command, so this pointer is the only changing state the
// handlers share. It is null until SetChannelRuntime is called, and every handler that uses the
// runtime has to cope with that.
std::atomic<ChannelRuntime *> gRuntime{nullptr};

// A parameter of 0 means that no single parameter is at fault, as when an object does not exist.
// The name is left blank while it has not been checked yet.
Result Failed(MQLONG command, MQLONG reason, MQLONG parameter = 0, const std::string &name = "") {
  return FailedResult(command, reason, parameter, name);
}

Result Done(MQLONG command, const std::string &name) { return DoneResult(command, name); }

bool IsInteger(MQLONG type) { return type == MQCFT_INTEGER || type == MQCFT_INTEGER64; }
// Int and Enum attributes travel as integers, while text, names, dates and times travel as
// strings. CheckParams compares this with the type the request really used.
MQLONG TypeOfKind(AttrKind k) { return k == AttrKind::Int || k == AttrKind::Enum ? MQCFT_INTEGER : MQCFT_STRING; }

// Picks the "parameter not expected" reason that fits the structure the parameter came in. Types
// without a case of their own, the 64-bit integers and their lists included, get the plain integer
// reason.
MQLONG ParmIdError(MQLONG type) {
  switch (type) {
    case MQCFT_STRING: return MQRCCF_CFST_PARM_ID_ERROR;
    case MQCFT_INTEGER_LIST: return MQRCCF_CFIL_PARM_ID_ERROR;
    case MQCFT_STRING_LIST: return MQRCCF_CFSL_PARM_ID_ERROR;
    case MQCFT_BYTE_STRING: return MQRCCF_CFBS_PARM_ID_ERROR;
    default: return MQRCCF_CFIN_PARM_ID_ERROR;
  }
}

// A trailing '*' makes the pattern a prefix: "PAY.*" compares the first 4 characters, so "PAY.IN"
// matches and "PAY" does not. A lone '*' compares zero characters and matches every name. A star
// anywhere else is an ordinary character.
bool NameMatches(const std::string &pattern, const std::string &name) {
  if (!pattern.empty() && pattern.back() == '*') {
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == name;
}

// Returns null when the request does not carry the parameter, which is how the handlers tell an
// optional parameter left out from one given as 0.
const PcfParam *Param(const PcfMessage &req, MQLONG parameter) { return FindParam(req.Params, parameter); }

// A parameter a command takes besides its object's attributes.
struct Spec {
  MQLONG Parameter;
  // MQCFT_INTEGER here also admits the 64-bit form, and MQCFT_INTEGER_LIST admits the 64-bit list;
  // SpecMatches does the widening, so the tables name only the short forms.
  MQLONG Type;
  bool Required;
};

bool SpecMatches(const Spec &s, const PcfParam &p) {
  return s.Parameter == p.Parameter &&
         (s.Type == p.Type || (s.Type == MQCFT_INTEGER && IsInteger(p.Type)) ||
          (s.Type == MQCFT_INTEGER_LIST && p.Type == MQCFT_INTEGER64_LIST));
}

// Every parameter is one of specs, or (attrs set) an attribute the object
// type may have; none twice; every required one present.
template <typename Attr>
bool CheckParams(const PcfMessage &req, std::span<const Spec> specs, std::span<const Attr> attrs, unsigned typeBit,
                 Result &out) {
  // Parameters are judged in request order, so the first bad one decides the reason. Missing ones
  // are looked for only after all those present have passed.
  for (size_t i = 0; i < req.Params.size(); ++i) {
    const PcfParam &p = req.Params[i];
    bool known = std::any_of(specs.begin(), specs.end(), [&](const Spec &s) { return SpecMatches(s, p); });
    if (!known) {
      for (const Attr &a : attrs) {
        // The row must exist for this object type, and its stamps can be shown but not set, so a
        // Date or Time parameter is refused like an unknown one. Passing an empty attrs and a
        // typeBit of 0 leaves specs as the whole list of what is allowed.
        if (a.Parameter == p.Parameter && (a.Types & typeBit) && a.Kind != AttrKind::Date && a.Kind != AttrKind::Time &&
            (TypeOfKind(a.Kind) == p.Type || (TypeOfKind(a.Kind) == MQCFT_INTEGER && IsInteger(p.Type)))) {
          known = true;
        }
      }
    }
    if (!known) {
      out = Failed(req.Command, ParmIdError(p.Type), p.Parameter);
      return false;
    }
    // Only earlier parameters are compared, so the second occurrence is the one reported.
    // Identifiers alone count: the same parameter sent once as a 32-bit and once as a 64-bit
    // integer is still a duplicate.
    for (size_t j = 0; j < i; ++j) {
      if (req.Params[j].Parameter == p.Parameter) {
        out = Failed(req.Command, p.Type == MQCFT_STRING ? MQRCCF_CFST_DUPLICATE_PARM : MQRCCF_CFIN_DUPLICATE_PARM,
                     p.Parameter);
        return false;
      }
    }
  }
  // Needed because the loop above sees only what was sent; a request with no parameters at all
  // passes it and is stopped here.
  for (const Spec &s : specs) {
    if (s.Required && !Param(req, s.Parameter)) {
      out = Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, s.Parameter);
      return false;
    }
  }
  return true;
}

// The object name parameter: an object name of at most max characters, or
// with generic a pattern ending in '*'.
bool CheckName(const PcfMessage &req, MQLONG parameter, size_t max, bool generic, std::string &name, Result &out) {
  // The name is handed back even when the check fails, but callers use it only after true. A
  // missing parameter becomes an empty name, which ValidName refuses.
  const PcfParam *p = Param(req, parameter);
  name = p ? Trimmed(p->Str) : std::string();
  // The length is tested before the characters, so an overlong name gets the length reason
  // whatever it contains. In a generic name the star counts too: with a max of 20, a stem of 20
  // characters plus '*' is 21 and fails.
  if (name.size() > max) {
    out = Failed(req.Command, MQRCCF_CFST_STRING_LENGTH_ERR, parameter);
    return false;
  }
  // Only the part before the star has to be a valid name: "PAY.*" is checked as "PAY.". Without
  // generic the star stays in the stem and the name is refused, so commands that change something
  // act on exactly one object.
  std::string stem = generic && !name.empty() && name.back() == '*' ? name.substr(0, name.size() - 1) : name;
  // A lone '*' needs its own exception because its stem is empty, and an empty name is not valid.
  if (!(generic && name == "*") && !ValidName(stem, max)) {
    out = Failed(req.Command, parameter == MQCACH_CHANNEL_NAME ? MQRCCF_CHANNEL_NAME_ERROR : MQRCCF_OBJECT_NAME_ERROR,
                 parameter);
    return false;
  }
  return true;
}

// A text that may be stored and shown: no control characters.
bool Printable(const std::string &v) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise read as -61,
  // fall below 0x20 and make any accented text fail.
  return std::none_of(v.begin(), v.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
}

// Blank is allowed, so the address can be cleared. inet_pton takes numeric IPv4 or IPv6 only, so
// host names are refused. The 16-byte buffer fits the larger IPv6 form, and the converted bytes
// are not used.
bool ValidIpAddress(const std::string &v) {
  unsigned char buf[16];
  return v.empty() || inet_pton(AF_INET, v.c_str(), buf) == 1 || inet_pton(AF_INET6, v.c_str(), buf) == 1;
}

// Checks each attribute the request carries and sets it on def; false with
// the failed result.
template <typename Def>
bool ApplyAttrs(const PcfMessage &req, std::span<const ObjectAttr<Def>> attrs, unsigned typeBit, Def &def,
                Result &out) {
  // Parameters that match no attribute row, such as the object's name or the replace option, are
  // passed over silently. CheckParams must therefore run first with the same typeBit, or an
  // attribute of another type would be ignored instead of refused.
  for (const PcfParam &p : req.Params) {
    for (const ObjectAttr<Def> &a : attrs) {
      if (a.Parameter != p.Parameter || !(a.Types & typeBit) || a.Kind == AttrKind::Date || a.Kind == AttrKind::Time) {
        continue;
      }
      bool ok = true;
      MQLONG reason = MQRCCF_ATTR_VALUE_ERROR;
      // A row keeps its value in a number or in a string, and the Int member pointer tells which.
      // A row without Int must have Str set, since the other branch writes through it.
      if (a.Int) {
        // An Enum value must be one the table names, while other numbers must lie in the range
        // with both ends included: with Min 0 and Max 9, 9 is stored and 10 is refused.
        ok = a.Kind == AttrKind::Enum ? EnumNameOf(a.Names, p.Int) != nullptr : p.Int >= a.Min && p.Int <= a.Max;
        if (ok) def.*(a.Int) = p.Int;
      } else {
        std::string v = Trimmed(p.Str);
        // The length is measured in bytes after trimming, so padding in a fixed-length PCF string
        // does not count. It has its own reason, apart from the one for a bad value.
        if (static_cast<int64_t>(v.size()) > a.Max) {
          ok = false;
          reason = MQRCCF_CFST_STRING_LENGTH_ERR;
        } else {
          // A Name may be blank, which clears it, but must otherwise be a valid object name. Two
          // parameters have rules the table cannot express: the address must be numeric, and the
          // user identifier may contain no space.
          ok = Printable(v) && (a.Kind != AttrKind::Name || v.empty() || ValidName(v, static_cast<size_t>(a.Max))) &&
               (p.Parameter != MQCACH_IP_ADDRESS || ValidIpAddress(v)) &&
               (p.Parameter != MQCACH_MCA_USER_ID || v.find(' ') == std::string::npos);
          if (ok) def.*(a.Str) = v;
        }
      }
      // Attributes before the failing one are already set on def by now. That does no harm because
      // callers pass a local copy and do not write it after false. The result quotes def.Name, so
      // the name has to be set before this is called.
      if (!ok) {
        out = Failed(req.Command, reason, p.Parameter, def.Name);
        return false;
      }
    }
  }
  return true;
}

// A missing or empty selector list means everything, so a plain inquiry shows every attribute.
std::vector<int64_t> Selectors(const PcfMessage &req, MQLONG parameter) {
  const PcfParam *p = Param(req, parameter);
  if (!p || p->Ints.empty()) return {MQIACF_ALL};
  return p->Ints;
}

// MQIACF_ALL anywhere in the list selects all, even beside single identifiers.
bool Asked(const std::vector<int64_t> &asked, MQLONG parameter) {
  return std::find(asked.begin(), asked.end(), MQIACF_ALL) != asked.end() ||
         std::find(asked.begin(), asked.end(), parameter) != asked.end();
}

// Qmgr() returns the whole attribute set by value, so the inquiries call this once and reuse the
// number for all their strings.
MQLONG CcsidOf(Catalog &c) { return static_cast<MQLONG>(c.Qmgr().Ccsid); }

// Appends the attributes that the object's type has and the request asked for, in table order
// whatever the order of the selectors. A selector that belongs to another type adds nothing and is
// not an error.
template <typename Def>
void AttrParams(std::span<const ObjectAttr<Def>> attrs, unsigned typeBit, const Def &def,
                const std::vector<int64_t> &asked, MQLONG ccsid, std::vector<PcfParam> &out) {
  for (const ObjectAttr<Def> &a : attrs) {
    if (!(a.Types & typeBit) || !Asked(asked, a.Parameter)) continue;
    if (a.Parameter == MQIACH_CHANNEL_TYPE) continue;  // it follows the name in every response
    switch (a.Kind) {
      // A stamp reads "YYYY-MM-DD HH.MM.SS", so the first 10 characters are the date. An empty
      // stamp gives an empty date, as substr from position 0 is valid on an empty string.
      case AttrKind::Date: out.push_back(StringParam(a.Parameter, (def.*(a.Str)).substr(0, 10), MQ_DATE_LENGTH, ccsid)); break;
      case AttrKind::Time: {
        const std::string &s = def.*(a.Str);
        // The time starts at position 11, after the date and a space. The size test is needed
        // because substr throws when it starts past the end, as it would for an object with no
        // stamp.
        out.push_back(StringParam(a.Parameter, s.size() > 11 ? s.substr(11) : "", MQ_TIME_LENGTH, ccsid));
        break;
      }
      case AttrKind::Text:
      case AttrKind::Name: out.push_back(StringParam(a.Parameter, def.*(a.Str), static_cast<size_t>(a.Max), ccsid)); break;
      default: out.push_back(IntParam(a.Parameter, def.*(a.Int))); break;
    }
  }
}

ChannelRuntime *Runtime() { return gRuntime.load(); }

// ---- Channel definitions ----

std::map<std::string, ChannelDef> Channels(Catalog &c) {
  // The map is keyed by bare name, the catalog's key with its prefix cut off. Being sorted, it
  // also gives inquiries their name order.
  std::map<std::string, ChannelDef> out;
  std::string prefix = ChannelKey("");
  for (const auto &[key, text] : c.DefinitionRows(prefix)) {
    std::string name = key.substr(prefix.size());
    out.emplace(name, DecodeChannel(name, text));
  }
  return out;
}

// Reads and decodes every channel row to find one, then looks for the exact name. def is left
// untouched when the channel does not exist.
bool FindChannel(Catalog &c, const std::string &name, ChannelDef &def) {
  auto all = Channels(c);
  auto it = all.find(name);
  if (it == all.end()) return false;
  def = it->second;
  return true;
}

// The type is required here because it decides which attributes the rest of the request may carry.
constexpr Spec kCreateChannel[] = {{MQCACH_CHANNEL_NAME, MQCFT_STRING, true},
                                   {MQIACH_CHANNEL_TYPE, MQCFT_INTEGER, true},
                                   {MQIACF_REPLACE, MQCFT_INTEGER, false}};
// The type is optional here: it only confirms what the stored definition says and cannot change
// it.
constexpr Spec kChangeChannel[] = {{MQCACH_CHANNEL_NAME, MQCFT_STRING, true},
                                   {MQIACH_CHANNEL_TYPE, MQCFT_INTEGER, false}};

// The channel types a definition may have here: the server serves SVRCONN
// channels itself and hands the others to their own code.
bool KnownChannelType(int64_t t) { return EnumNameOf(ChannelTypeNames(), t) != nullptr; }

// Takes def by value, so the new alteration stamp goes on this copy. A refusal by the catalog is
// passed on with its own reason, and its text goes into Detail.
Result WriteChannel(Catalog &c, const PcfMessage &req, ChannelDef def, bool replaced) {
  def.Altered = c.Now();
  std::string detail;
  if (MQLONG reason = c.WriteDefinitionRow(ChannelKey(def.Name), EncodeChannel(def), detail); reason != MQRC_NONE) {
    Result out = Failed(req.Command, reason, 0, def.Name);
    out.Detail = detail;
    return out;
  }
  Result out = Done(req.Command, def.Name);
  out.Replaced = replaced;
  return out;
}

Result CreateChannel(Catalog &c, const PcfMessage &req) {
  Result out;
  const PcfParam *type = Param(req, MQIACH_CHANNEL_TYPE);
  // A request without the type gets 0 here and goes no further, since CheckParams insists on that
  // parameter.
  int64_t chlType = type ? type->Int : 0;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kCreateChannel), ChannelAttrs(), ChannelTypeBit(chlType), out) ||
      !CheckName(req, MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH, false, name, out)) {
    return out;
  }
  if (!KnownChannelType(chlType)) return Failed(req.Command, MQRCCF_CHANNEL_TYPE_ERROR, MQIACH_CHANNEL_TYPE, name);
  const PcfParam *replace = Param(req, MQIACF_REPLACE);
  // Leaving the option out means no replacement; any value other than yes or no is an error and
  // not taken as no.
  if (replace && replace->Int != MQRP_YES && replace->Int != MQRP_NO) {
    return Failed(req.Command, MQRCCF_REPLACE_VALUE_ERROR, MQIACF_REPLACE, name);
  }
  ChannelDef existing;
  bool exists = FindChannel(c, name, existing);
  if (exists && !(replace && replace->Int == MQRP_YES)) return Failed(req.Command, MQRCCF_OBJECT_ALREADY_EXISTS, 0, name);
  // Replacement keeps the channel's type. The result carries the type found so that the caller can
  // say what is in the way.
  if (exists && existing.ChlType != chlType) {
    Result r = Failed(req.Command, MQRCCF_OBJECT_WRONG_TYPE, 0, name);
    r.ExistingType = existing.ChlType;
    return r;
  }
  // Starts from a default definition and not from the existing one, so on replacement each
  // attribute the request leaves out goes back to its default. ChangeChannel is the command that
  // keeps them.
  ChannelDef def;
  def.Name = name;
  def.ChlType = chlType;
  if (!ApplyAttrs(req, ChannelAttrs(), ChannelTypeBit(chlType), def, out)) return out;
  return WriteChannel(c, req, def, exists);
}

Result ChangeChannel(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  const PcfParam *type = Param(req, MQIACH_CHANNEL_TYPE);
  ChannelDef def;
  // The stored type is not known yet, so this first pass accepts an attribute that any channel
  // type has. It still catches unknown, duplicate and missing parameters before the catalog is
  // read.
  if (!CheckParams(req, std::span<const Spec>(kChangeChannel), ChannelAttrs(), kAllChannelTypes, out) ||
      !CheckName(req, MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH, false, name, out)) {
    return out;
  }
  // def now holds the stored values, and ApplyAttrs overwrites only those the request names.
  if (!FindChannel(c, name, def)) return Failed(req.Command, MQRCCF_CHANNEL_NOT_FOUND, 0, name);
  if (type && type->Int != def.ChlType) {
    Result r = Failed(req.Command, MQRCCF_OBJECT_WRONG_TYPE, 0, name);
    r.ExistingType = def.ChlType;
    return r;
  }
  // Attributes of another channel type are refused, not ignored.
  if (!CheckParams(req, std::span<const Spec>(kChangeChannel), ChannelAttrs(), ChannelTypeBit(def.ChlType), out) ||
      !ApplyAttrs(req, ChannelAttrs(), ChannelTypeBit(def.ChlType), def, out)) {
    return out;
  }
  return WriteChannel(c, req, def, false);
}

constexpr Spec kDeleteChannel[] = {{MQCACH_CHANNEL_NAME, MQCFT_STRING, true},
                                   {MQIACH_CHANNEL_TYPE, MQCFT_INTEGER, false}};

Result DeleteChannel(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  ChannelDef def;
  if (!CheckParams(req, std::span<const Spec>(kDeleteChannel), std::span<const ChannelAttr>(), 0, out) ||
      !CheckName(req, MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH, false, name, out)) {
    return out;
  }
  if (!FindChannel(c, name, def)) return Failed(req.Command, MQRCCF_CHANNEL_NOT_FOUND, 0, name);
  std::string detail;
  // An empty text removes the row. Looking the channel up first is what lets a missing one be
  // reported as not found.
  if (MQLONG reason = c.WriteDefinitionRow(ChannelKey(name), "", detail); reason != MQRC_NONE) {
    Result r = Failed(req.Command, reason, 0, name);
    r.Detail = detail;
    return r;
  }
  return Done(req.Command, name);
}

constexpr Spec kInquireChannel[] = {{MQCACH_CHANNEL_NAME, MQCFT_STRING, true},
                                    {MQIACH_CHANNEL_TYPE, MQCFT_INTEGER, false},
                                    {MQIACF_CHANNEL_ATTRS, MQCFT_INTEGER_LIST, false}};

Result InquireChannel(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kInquireChannel), std::span<const ChannelAttr>(), 0, out) ||
      !CheckName(req, MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH, true, name, out)) {
    return out;
  }
  const PcfParam *type = Param(req, MQIACH_CHANNEL_TYPE);
  std::vector<int64_t> asked = Selectors(req, MQIACF_CHANNEL_ATTRS);
  MQLONG ccsid = CcsidOf(c);
  out.Command = req.Command;
  out.ObjectName = name;
  for (const auto &[n, def] : Channels(c)) {
    // The filter applies only when a type is given and is not MQCHT_ALL. Name and type must both
    // match.
    if (!NameMatches(name, n) || (type && type->Int != MQCHT_ALL && type->Int != def.ChlType)) continue;
    Response r;
    // Name and type come first in every response whatever was selected; AttrParams skips the type
    // so that it does not appear twice.
    r.Params.push_back(StringParam(MQCACH_CHANNEL_NAME, n, MQ_CHANNEL_NAME_LENGTH, ccsid));
    r.Params.push_back(IntParam(MQIACH_CHANNEL_TYPE, def.ChlType));
    AttrParams(ChannelAttrs(), ChannelTypeBit(def.ChlType), def, asked, ccsid, r.Params);
    out.Responses.push_back(std::move(r));
  }
  // No match is a failure even for a generic name, so '*' with no channels defined answers not
  // found and not an empty success.
  if (out.Responses.empty()) return Failed(req.Command, MQRCCF_CHANNEL_NOT_FOUND, 0, name);
  return out;
}

// ---- Channel status ----

constexpr Spec kChannelStatus[] = {{MQCACH_CHANNEL_NAME, MQCFT_STRING, true},
                                   {MQIACH_CHANNEL_INSTANCE_TYPE, MQCFT_INTEGER, false},
                                   {MQIACH_CHANNEL_INSTANCE_ATTRS, MQCFT_INTEGER_LIST, false}};

Result InquireChannelStatus(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kChannelStatus), std::span<const ChannelAttr>(), 0, out) ||
      !CheckName(req, MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH, true, name, out)) {
    return out;
  }
  const PcfParam *instance = Param(req, MQIACH_CHANNEL_INSTANCE_TYPE);
  if (instance && instance->Int != MQOT_CURRENT_CHANNEL && instance->Int != MQOT_SAVED_CHANNEL) {
    return Failed(req.Command, MQRCCF_PARM_VALUE_ERROR, MQIACH_CHANNEL_INSTANCE_TYPE, name);
  }
  out.Command = req.Command;
  out.ObjectName = name;
  ChannelRuntime *rt = Runtime();
  // No status is saved for server-connection channels: only current ones.
  if (!rt || (instance && instance->Int == MQOT_SAVED_CHANNEL)) return Failed(req.Command, MQRCCF_CHL_STATUS_NOT_FOUND, 0, name);
  MQLONG ccsid = CcsidOf(c);
  // Builds one response. i is null for a channel that is stopped and has no instance to describe;
  // it then gets only the common fields, with a blank connection name.
  auto add = [&](const std::string &channel, int64_t chlType, int64_t status, const ChannelInstanceInfo *i) {
    Response r;
    r.Params.push_back(StringParam(MQCACH_CHANNEL_NAME, channel, MQ_CHANNEL_NAME_LENGTH, ccsid));
    r.Params.push_back(IntParam(MQIACH_CHANNEL_TYPE, chlType));
    r.Params.push_back(IntParam(MQIACH_CHANNEL_INSTANCE_TYPE, MQOT_CURRENT_CHANNEL));
    r.Params.push_back(IntParam(MQIACH_CHANNEL_STATUS, status));
    r.Params.push_back(StringParam(MQCACH_CONNECTION_NAME, i ? i->ConnName : "", MQ_CONN_NAME_LENGTH, ccsid));
    // Message channels report their transmission queue, partner and batch progress, while the
    // other instances report start time, user and negotiated limits. The two sets do not mix.
    if (i && i->MessageChannel) {
      r.Params.push_back(StringParam(MQCACH_XMIT_Q_NAME, i->XmitQ, MQ_Q_NAME_LENGTH, ccsid));
      r.Params.push_back(StringParam(MQCA_REMOTE_Q_MGR_NAME, i->RemoteQMgr, MQ_Q_MGR_NAME_LENGTH, ccsid));
      r.Params.push_back(IntParam(MQIACH_MSGS, i->Msgs));
      r.Params.push_back(IntParam(MQIACH_BATCHES, i->Batches));
      r.Params.push_back(IntParam(MQIACH_CURRENT_SEQ_NUMBER, i->Sequence));
    } else if (i) {
      r.Params.push_back(StringParam(MQCACH_CHANNEL_START_DATE, i->StartedAt.substr(0, 10), MQ_DATE_LENGTH, ccsid));
      r.Params.push_back(StringParam(MQCACH_CHANNEL_START_TIME, i->StartedAt.size() > 11 ? i->StartedAt.substr(11) : "",
                                     MQ_TIME_LENGTH, ccsid));
      r.Params.push_back(StringParam(MQCACH_MCA_USER_ID, i->User, MQ_MCA_USER_ID_LENGTH, ccsid));
      r.Params.push_back(IntParam(MQIACH_MAX_MSG_LENGTH, i->MaxMsgL));
      r.Params.push_back(IntParam(MQIACH_HB_INTERVAL, i->HbInt));
      // Each instance counts as one conversation when sharing is on and as none when ShareCnv is
      // 0. With ShareCnv 10 the pair reported is 1 current and 10 at most.
      r.Params.push_back(IntParam(MQIACH_CURRENT_SHARING_CONVS, i->ShareCnv > 0 ? 1 : 0));
      r.Params.push_back(IntParam(MQIACH_MAX_SHARING_CONVS, i->ShareCnv));
    }
    out.Responses.push_back(std::move(r));
  };
  for (const ChannelInstanceInfo &i : rt->Instances()) {
    if (NameMatches(name, i.Channel)) add(i.Channel, i.ChlType, i.Status, &i);
  }
  auto defs = Channels(c);
  // Stopped channels are added after the live instances. The runtime knows them by name only, so
  // the type comes from the definition, and a name whose definition is gone is left out.
  for (const std::string &stopped : rt->StoppedChannels()) {
    auto it = defs.find(stopped);
    if (NameMatches(name, stopped) && it != defs.end()) add(stopped, it->second.ChlType, MQCHS_STOPPED, nullptr);
  }
  if (out.Responses.empty()) return Failed(req.Command, MQRCCF_CHL_STATUS_NOT_FOUND, 0, name);
  return out;
}

constexpr Spec kStopChannel[] = {{MQCACH_CHANNEL_NAME, MQCFT_STRING, true},
                                 {MQIACF_MODE, MQCFT_INTEGER, false},
                                 {MQIACH_CHANNEL_STATUS, MQCFT_INTEGER, false}};
constexpr Spec kStartChannel[] = {{MQCACH_CHANNEL_NAME, MQCFT_STRING, true}};

Result StopChannel(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kStopChannel), std::span<const ChannelAttr>(), 0, out) ||
      !CheckName(req, MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH, false, name, out)) {
    return out;
  }
  const PcfParam *mode = Param(req, MQIACF_MODE);
  if (mode && mode->Int != MQMODE_QUIESCE && mode->Int != MQMODE_FORCE && mode->Int != MQMODE_TERMINATE) {
    return Failed(req.Command, MQRCCF_MODE_VALUE_ERROR, MQIACF_MODE, name);
  }
  const PcfParam *status = Param(req, MQIACH_CHANNEL_STATUS);
  if (status && status->Int != MQCHS_STOPPED && status->Int != MQCHS_INACTIVE) {
    return Failed(req.Command, MQRCCF_PARM_VALUE_ERROR, MQIACH_CHANNEL_STATUS, name);
  }
  ChannelDef def;
  if (!FindChannel(c, name, def)) return Failed(req.Command, MQRCCF_CHANNEL_NOT_FOUND, 0, name);
  ChannelRuntime *rt = Runtime();
  if (!rt) return Failed(req.Command, MQRCCF_CHANNEL_NOT_ACTIVE, 0, name);
  // STATUS(STOPPED) also refuses new connections until START CHANNEL;
  // STATUS(INACTIVE) only ends the running ones, so it needs some.
  bool disable = !status || status->Int == MQCHS_STOPPED;
  int ended = rt->StopChannel(name, disable);
  // When the channel is being disabled, ending 0 instances is still a success because the refusal
  // of new connections took effect. Only the INACTIVE form can find nothing to do.
  if (!disable && ended == 0) return Failed(req.Command, MQRCCF_CHANNEL_NOT_ACTIVE, 0, name);
  return Done(req.Command, name);
}

Result StartChannel(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kStartChannel), std::span<const ChannelAttr>(), 0, out) ||
      !CheckName(req, MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH, false, name, out)) {
    return out;
  }
  ChannelDef def;
  if (!FindChannel(c, name, def)) return Failed(req.Command, MQRCCF_CHANNEL_NOT_FOUND, 0, name);
  ChannelRuntime *rt = Runtime();
  if (!rt) return Failed(req.Command, MQRCCF_CHANNEL_NOT_STARTED, 0, name);
  // A sender has to open its own connection, so the runtime gets the whole definition and may
  // refuse with a reason. For the other types the name is enough, and the call reports no failure.
  if (def.ChlType == MQCHT_SENDER) {
    std::string detail;
    if (MQLONG r = rt->StartSending(def, detail); r != MQRC_NONE) return Failed(req.Command, r, 0, name);
    return Done(req.Command, name);
  }
  rt->StartChannel(name);
  return Done(req.Command, name);
}

// ---- Listeners ----

std::map<std::string, ListenerDef> ListenerDefs(Catalog &c) {
  std::map<std::string, ListenerDef> out;
  std::string prefix = ListenerKey("");
  for (const auto &[key, text] : c.DefinitionRows(prefix)) {
    std::string name = key.substr(prefix.size());
    out.emplace(name, DecodeListener(name, text));
  }
  return out;
}

bool FindListener(Catalog &c, const std::string &name, ListenerDef &def) {
  auto all = ListenerDefs(c);
  auto it = all.find(name);
  if (it == all.end()) return false;
  def = it->second;
  return true;
}

// Without a runtime no listener counts as running, so definitions can still be deleted then. The
// name must match exactly, with no patterns.
bool ListenerRunning(const std::string &name) {
  ChannelRuntime *rt = Runtime();
  if (!rt) return false;
  for (const ListenerInfo &l : rt->Listeners()) {
    if (l.Name == name) return true;
  }
  return false;
}

constexpr Spec kCreateListener[] = {{MQCACH_LISTENER_NAME, MQCFT_STRING, true},
                                    {MQIACF_REPLACE, MQCFT_INTEGER, false}};
constexpr Spec kListenerName[] = {{MQCACH_LISTENER_NAME, MQCFT_STRING, true}};

// The listener counterpart of WriteChannel: it stamps its own copy, writes the row and passes on
// the catalog's reason and text when that fails.
Result WriteListener(Catalog &c, const PcfMessage &req, ListenerDef def, bool replaced) {
  def.Altered = c.Now();
  std::string detail;
  if (MQLONG reason = c.WriteDefinitionRow(ListenerKey(def.Name), EncodeListener(def), detail); reason != MQRC_NONE) {
    Result out = Failed(req.Command, reason, 0, def.Name);
    out.Detail = detail;
    return out;
  }
  Result out = Done(req.Command, def.Name);
  out.Replaced = replaced;
  return out;
}

Result CreateListener(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  // Listeners have no types of their own, so the full mask stands where a channel would pass its
  // type bit. Without it the type test in CheckParams would refuse every attribute.
  if (!CheckParams(req, std::span<const Spec>(kCreateListener), ListenerAttrs(), kAllChannelTypes, out) ||
      !CheckName(req, MQCACH_LISTENER_NAME, MQ_LISTENER_NAME_LENGTH, false, name, out)) {
    return out;
  }
  const PcfParam *replace = Param(req, MQIACF_REPLACE);
  if (replace && replace->Int != MQRP_YES && replace->Int != MQRP_NO) {
    return Failed(req.Command, MQRCCF_REPLACE_VALUE_ERROR, MQIACF_REPLACE, name);
  }
  ListenerDef existing;
  bool exists = FindListener(c, name, existing);
  if (exists && !(replace && replace->Int == MQRP_YES)) return Failed(req.Command, MQRCCF_OBJECT_ALREADY_EXISTS, 0, name);
  // As with channels, replacing starts from defaults and carries nothing over from the existing
  // listener.
  ListenerDef def;
  def.Name = name;
  if (!ApplyAttrs(req, ListenerAttrs(), kAllChannelTypes, def, out)) return out;
  return WriteListener(c, req, def, exists);
}

Result ChangeListener(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  ListenerDef def;
  if (!CheckParams(req, std::span<const Spec>(kListenerName), ListenerAttrs(), kAllChannelTypes, out) ||
      !CheckName(req, MQCACH_LISTENER_NAME, MQ_LISTENER_NAME_LENGTH, false, name, out)) {
    return out;
  }
  // Loads the stored definition into def, so attributes the request does not name keep their
  // values.
  if (!FindListener(c, name, def)) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, 0, name);
  if (!ApplyAttrs(req, ListenerAttrs(), kAllChannelTypes, def, out)) return out;
  return WriteListener(c, req, def, false);
}

Result DeleteListener(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  ListenerDef def;
  if (!CheckParams(req, std::span<const Spec>(kListenerName), std::span<const ListenerAttr>(), 0, out) ||
      !CheckName(req, MQCACH_LISTENER_NAME, MQ_LISTENER_NAME_LENGTH, false, name, out)) {
    return out;
  }
  if (!FindListener(c, name, def)) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, 0, name);
  // Deletion is refused while the listener runs; it has to be stopped first. This comes after the
  // lookup, so an unknown name is reported as unknown.
  if (ListenerRunning(name)) return Failed(req.Command, MQRCCF_LISTENER_STILL_ACTIVE, 0, name);
  std::string detail;
  if (MQLONG reason = c.WriteDefinitionRow(ListenerKey(name), "", detail); reason != MQRC_NONE) {
    Result r = Failed(req.Command, reason, 0, name);
    r.Detail = detail;
    return r;
  }
  return Done(req.Command, name);
}

constexpr Spec kInquireListener[] = {{MQCACH_LISTENER_NAME, MQCFT_STRING, true},
                                     {MQIACH_XMIT_PROTOCOL_TYPE, MQCFT_INTEGER, false},
                                     {MQIACF_LISTENER_ATTRS, MQCFT_INTEGER_LIST, false}};

Result InquireListener(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kInquireListener), std::span<const ListenerAttr>(), 0, out) ||
      !CheckName(req, MQCACH_LISTENER_NAME, MQ_LISTENER_NAME_LENGTH, true, name, out)) {
    return out;
  }
  std::vector<int64_t> asked = Selectors(req, MQIACF_LISTENER_ATTRS);
  MQLONG ccsid = CcsidOf(c);
  out.Command = req.Command;
  out.ObjectName = name;
  for (const auto &[n, def] : ListenerDefs(c)) {
    if (!NameMatches(name, n)) continue;
    Response r;
    r.Params.push_back(StringParam(MQCACH_LISTENER_NAME, n, MQ_LISTENER_NAME_LENGTH, ccsid));
    AttrParams(ListenerAttrs(), kAllChannelTypes, def, asked, ccsid, r.Params);
    out.Responses.push_back(std::move(r));
  }
  if (out.Responses.empty()) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, 0, name);
  return out;
}

Result StartListener(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  ListenerDef def;
  if (!CheckParams(req, std::span<const Spec>(kListenerName), std::span<const ListenerAttr>(), 0, out) ||
      !CheckName(req, MQCACH_LISTENER_NAME, MQ_LISTENER_NAME_LENGTH, false, name, out)) {
    return out;
  }
  if (!FindListener(c, name, def)) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, 0, name);
  ChannelRuntime *rt = Runtime();
  // Asked before starting, so a second start gets its own reason and the runtime is not called
  // again for the same name.
  if (ListenerRunning(name)) return Failed(req.Command, MQRCCF_LISTENER_RUNNING, 0, name);
  // This text is for the case without a runtime, where no call is made that could fill in a better
  // one.
  std::string detail = "the queue manager's server is not running";
  MQLONG reason = rt ? rt->StartListener(def, detail) : MQRCCF_LISTENER_NOT_STARTED;
  if (reason != MQRC_NONE) {
    Result r = Failed(req.Command, reason, 0, name);
    r.Detail = detail;
    return r;
  }
  return Done(req.Command, name);
}

// The catalog goes unused, but the parameter stays so that the signature fits the command table.
// No definition is looked up, so the outcome rests on the runtime alone.
Result StopListener(Catalog &, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kListenerName), std::span<const ListenerAttr>(), 0, out) ||
      !CheckName(req, MQCACH_LISTENER_NAME, MQ_LISTENER_NAME_LENGTH, false, name, out)) {
    return out;
  }
  ChannelRuntime *rt = Runtime();
  std::string detail;
  if (!rt || rt->StopListener(name, detail) != MQRC_NONE) return Failed(req.Command, MQRCCF_LISTENER_STOPPED, 0, name);
  return Done(req.Command, name);
}

constexpr Spec kListenerStatus[] = {{MQCACH_LISTENER_NAME, MQCFT_STRING, true},
                                    {MQIACF_LISTENER_STATUS_ATTRS, MQCFT_INTEGER_LIST, false}};

Result InquireListenerStatus(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kListenerStatus), std::span<const ListenerAttr>(), 0, out) ||
      !CheckName(req, MQCACH_LISTENER_NAME, MQ_LISTENER_NAME_LENGTH, true, name, out)) {
    return out;
  }
  ChannelRuntime *rt = Runtime();
  MQLONG ccsid = CcsidOf(c);
  auto defs = ListenerDefs(c);
  out.Command = req.Command;
  out.ObjectName = name;
  // The list comes from the runtime and not from the definitions, so a listener that is defined
  // but not running has no status. Without a runtime an empty list is used, and the command ends
  // as not found.
  for (const ListenerInfo &l : rt ? rt->Listeners() : std::vector<ListenerInfo>{}) {
    if (!NameMatches(name, l.Name)) continue;
    auto it = defs.find(l.Name);
    Response r;
    r.Params.push_back(StringParam(MQCACH_LISTENER_NAME, l.Name, MQ_LISTENER_NAME_LENGTH, ccsid));
    r.Params.push_back(IntParam(MQIACH_LISTENER_STATUS, MQSVC_STATUS_RUNNING));
    r.Params.push_back(StringParam(MQCACH_LISTENER_START_DATE, l.StartedAt.substr(0, 10), MQ_DATE_LENGTH, ccsid));
    r.Params.push_back(StringParam(MQCACH_LISTENER_START_TIME, l.StartedAt.size() > 11 ? l.StartedAt.substr(11) : "",
                                   MQ_TIME_LENGTH, ccsid));
    // Description and control come from the definition because the runtime's entry is not asked
    // for them. If the definition is missing they fall back to blank and manual, and the listener
    // is still shown.
    r.Params.push_back(StringParam(MQCACH_LISTENER_DESC, it != defs.end() ? it->second.Descr : "",
                                   MQ_LISTENER_DESC_LENGTH, ccsid));
    r.Params.push_back(IntParam(MQIACH_XMIT_PROTOCOL_TYPE, MQXPT_TCP));
    r.Params.push_back(IntParam(MQIACH_LISTENER_CONTROL, it != defs.end() ? it->second.Control : MQSVC_CONTROL_MANUAL));
    r.Params.push_back(StringParam(MQCACH_IP_ADDRESS, l.Address, MQ_IP_ADDRESS_LENGTH, ccsid));
    r.Params.push_back(IntParam(MQIACH_PORT, l.Port));
    r.Params.push_back(IntParam(MQIACH_BACKLOG, l.Backlog));
    r.Params.push_back(IntParam(MQIACF_PROCESS_ID, l.Pid));
    out.Responses.push_back(std::move(r));
  }
  if (out.Responses.empty()) return Failed(req.Command, MQRCCF_LSTR_STATUS_NOT_FOUND, 0, name);
  return out;
}

// ---- Connection authentication (the one AUTHINFO object) ----

AuthInfoDef StoredAuth(Catalog &c) {
  // The catalog matches by prefix and may return other rows whose keys begin the same way, so the
  // exact key is looked up again. With no row the defaults apply, so the object exists before
  // anyone has changed it.
  auto rows = c.DefinitionRows(AuthInfoKey());
  auto it = rows.find(AuthInfoKey());
  return it == rows.end() ? AuthInfoDef{} : DecodeAuthInfo(it->second);
}

constexpr Spec kChangeAuthInfo[] = {{MQCA_AUTH_INFO_NAME, MQCFT_STRING, true}};
constexpr Spec kInquireAuthInfo[] = {{MQCA_AUTH_INFO_NAME, MQCFT_STRING, true},
                                     {MQIACF_AUTH_INFO_ATTRS, MQCFT_INTEGER_LIST, false}};

Result ChangeAuthInfo(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kChangeAuthInfo), AuthInfoAttrs(), kAllChannelTypes, out) ||
      !CheckName(req, MQCA_AUTH_INFO_NAME, MQ_AUTH_INFO_NAME_LENGTH, false, name, out)) {
    return out;
  }
  AuthInfoDef def = StoredAuth(c);
  // There is one such object, and a command cannot create another: any other name is unknown. The
  // first successful change writes the row that StoredAuth had been replacing with defaults.
  if (name != def.Name) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, 0, name);
  if (!ApplyAttrs(req, AuthInfoAttrs(), kAllChannelTypes, def, out)) return out;
  def.Altered = c.Now();
  std::string detail;
  if (MQLONG reason = c.WriteDefinitionRow(AuthInfoKey(), EncodeAuthInfo(def), detail); reason != MQRC_NONE) {
    Result r = Failed(req.Command, reason, 0, name);
    r.Detail = detail;
    return r;
  }
  return Done(req.Command, name);
}

Result InquireAuthInfo(Catalog &c, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, std::span<const Spec>(kInquireAuthInfo), std::span<const AuthInfoAttr>(), 0, out) ||
      !CheckName(req, MQCA_AUTH_INFO_NAME, MQ_AUTH_INFO_NAME_LENGTH, true, name, out)) {
    return out;
  }
  AuthInfoDef def = StoredAuth(c);
  if (!NameMatches(name, def.Name)) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, 0, name);
  MQLONG ccsid = CcsidOf(c);
  out = Done(req.Command, name);
  // Writes into the first response, which relies on DoneResult having put one there. The other
  // inquiries build their own list because they may have several matches or none.
  out.Responses[0].Params.push_back(StringParam(MQCA_AUTH_INFO_NAME, def.Name, MQ_AUTH_INFO_NAME_LENGTH, ccsid));
  AttrParams(AuthInfoAttrs(), kAllChannelTypes, def, Selectors(req, MQIACF_AUTH_INFO_ATTRS), ccsid,
             out.Responses[0].Params);
  return out;
}

// The one list of commands handled here. ChannelCommands and IsChannelCommand both read it, so a
// new command needs a handler with this signature and a row, and nothing else in this table's
// users changes.
constexpr ChannelCommandRow kRows[] = {
    {MQCMD_CHANGE_AUTH_INFO, ChangeAuthInfo},
    {MQCMD_INQUIRE_AUTH_INFO, InquireAuthInfo},
    {MQCMD_CREATE_CHANNEL, CreateChannel},
    {MQCMD_CHANGE_CHANNEL, ChangeChannel},
    {MQCMD_DELETE_CHANNEL, DeleteChannel},
    {MQCMD_INQUIRE_CHANNEL, InquireChannel},
    {MQCMD_INQUIRE_CHANNEL_STATUS, InquireChannelStatus},
    {MQCMD_STOP_CHANNEL, StopChannel},
    {MQCMD_START_CHANNEL, StartChannel},
    {MQCMD_CREATE_LISTENER, CreateListener},
    {MQCMD_CHANGE_LISTENER, ChangeListener},
    {MQCMD_DELETE_LISTENER, DeleteListener},
    {MQCMD_INQUIRE_LISTENER, InquireListener},
    {MQCMD_START_CHANNEL_LISTENER, StartListener},
    {MQCMD_STOP_CHANNEL_LISTENER, StopListener},
    {MQCMD_INQUIRE_LISTENER_STATUS, InquireListenerStatus},
};

}  // namespace

// Keeps the pointer without owning it. The atomic makes the swap itself sound across threads but
// does not keep the runtime alive, so it must outlast any command that has already loaded it.
// Passing null brings back the replies for a server that is not running.
void SetChannelRuntime(ChannelRuntime *runtime) { gRuntime = runtime; }
ChannelRuntime *CurrentChannelRuntime() { return gRuntime.load(); }

std::span<const ChannelCommandRow> ChannelCommands() { return kRows; }

bool IsChannelCommand(MQLONG command) {
  return std::any_of(std::begin(kRows), std::end(kRows), [&](const ChannelCommandRow &r) { return r.Code == command; });
}

}  // namespace pelkqm::command
