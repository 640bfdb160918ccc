// Execution of commands over a catalog: the parameters of each command are
// checked against its row of kCommands, then its routine runs. Every
// failure is a response with a reason, never an exception.
#include "command/command.h"

#include "command/attributes.h"
#include "command/channel_commands.h"
#include "command/pubsub_commands.h"

#include <algorithm>

namespace pelkqm::command {

// The escape command runs MQSC text; it lives with the MQSC layer.
Result ExecuteEscape(Catalog &catalog, const PcfMessage &request);

namespace {

// ---- Parameter checking ----

// A parameter a command takes, beyond the attributes of its object.
struct ParamSpec {
  MQLONG Parameter;
  MQLONG Type;  // MQCFT_INTEGER, _STRING, _INTEGER_LIST
  // When a required parameter is absent, CheckParams answers MQRCCF_PARM_COUNT_TOO_SMALL and names
  // it.
  bool Required;
};

// The reasons of a structure type: its parameter identifier is not one the
// command takes; it appears twice.
struct TypeReasons {
  MQLONG Type;
  MQLONG ParmIdError;
  MQLONG DuplicateError;
};
// The MQCFT_INTEGER row must stay first, because ReasonsOf falls back on it. Integer lists and
// integer filters share the duplicate reason of single integers, and string filters that of
// strings.
constexpr TypeReasons kTypeReasons[] = {
    {MQCFT_INTEGER, MQRCCF_CFIN_PARM_ID_ERROR, MQRCCF_CFIN_DUPLICATE_PARM},
    {MQCFT_INTEGER64, MQRCCF_CFIN_PARM_ID_ERROR, MQRCCF_CFIN_DUPLICATE_PARM},
    {MQCFT_STRING, MQRCCF_CFST_PARM_ID_ERROR, MQRCCF_CFST_DUPLICATE_PARM},
    {MQCFT_INTEGER_LIST, MQRCCF_CFIL_PARM_ID_ERROR, MQRCCF_CFIN_DUPLICATE_PARM},
    {MQCFT_INTEGER64_LIST, MQRCCF_CFIL_PARM_ID_ERROR, MQRCCF_CFIN_DUPLICATE_PARM},
    {MQCFT_STRING_LIST, MQRCCF_CFSL_PARM_ID_ERROR, MQRCCF_CFSL_DUPLICATE_PARM},
    {MQCFT_BYTE_STRING, MQRCCF_CFBS_PARM_ID_ERROR, MQRCCF_CFBS_DUPLICATE_PARM},
    {MQCFT_INTEGER_FILTER, MQRCCF_CFIF_PARM_ID_ERROR, MQRCCF_CFIN_DUPLICATE_PARM},
    {MQCFT_STRING_FILTER, MQRCCF_CFSF_PARM_ID_ERROR, MQRCCF_CFST_DUPLICATE_PARM},
    {MQCFT_BYTE_STRING_FILTER, MQRCCF_CFBF_PARM_ID_ERROR, MQRCCF_CFBS_DUPLICATE_PARM},
};

const TypeReasons &ReasonsOf(MQLONG type) {
  for (const TypeReasons &r : kTypeReasons) {
    if (r.Type == type) return r;
  }
  // A structure type without a row is answered with the reasons of an integer, so the caller has a
  // reason to send in any case.
  return kTypeReasons[0];
}

// A parameter of 0 means that the failure is not tied to one; FailedResult then adds no
// MQIACF_PARAMETER_ID to the response.
Result Failed(MQLONG command, MQLONG reason, MQLONG parameter = 0) { return FailedResult(command, reason, parameter); }

Result Done(MQLONG command) { return DoneResult(command); }

bool IsIntegerType(MQLONG type) { return type == MQCFT_INTEGER || type == MQCFT_INTEGER64; }

// The structure type an attribute's value travels in.
MQLONG TypeOfAttr(AttrKind k) {
  // Dates and times count as strings here, like texts and names; AttrParam sends them so.
  return k == AttrKind::Int || k == AttrKind::Enum || k == AttrKind::Status ? MQCFT_INTEGER : MQCFT_STRING;
}

// True when the parameter is the one the row describes, in a structure of its type.
bool Matches(const ParamSpec &s, const PcfParam &p) {
  if (s.Parameter != p.Parameter) return false;
  // A row that asks for MQCFT_INTEGER also accepts the 64-bit form, and likewise for integer
  // lists, so the specs need no second row for them.
  return s.Type == p.Type || (s.Type == MQCFT_INTEGER && IsIntegerType(p.Type)) ||
         (s.Type == MQCFT_INTEGER_LIST && p.Type == MQCFT_INTEGER64_LIST);
}

// Checks that every parameter is one the command takes (its specs, or an
// attribute settable on qtype when attrs is set), none twice, and every
// required one present. False with the failed result filled.
bool CheckParams(const PcfMessage &req, std::span<const ParamSpec> specs, bool attrs, int64_t qtype, Result &out) {
  // Parameters are checked in the order of the request and the first bad one ends the check, so
  // the response names a single parameter.
  for (size_t i = 0; i < req.Params.size(); ++i) {
    const PcfParam &p = req.Params[i];
    bool known = std::any_of(specs.begin(), specs.end(), [&](const ParamSpec &s) { return Matches(s, p); });
    if (!known && attrs) {
      const QueueAttr *a = FindQueueAttr(p.Parameter, qtype);
      // Knowing the attribute is not enough: SetTypes must include this queue type, or an
      // attribute that can only be inquired would be accepted here and then passed over by
      // ApplyQueueAttrs.
      known = a && (a->SetTypes & QueueTypeBit(qtype)) != 0 &&
              (TypeOfAttr(a->Kind) == p.Type || (TypeOfAttr(a->Kind) == MQCFT_INTEGER && IsIntegerType(p.Type)));
    }
    if (!known) {
      out = Failed(req.Command, ReasonsOf(p.Type).ParmIdError, p.Parameter);
      return false;
    }
    // Compares with the parameters before this one, by identifier alone. The second occurrence is
    // the one reported, with the duplicate reason of its own structure type.
    for (size_t j = 0; j < i; ++j) {
      if (req.Params[j].Parameter == p.Parameter) {
        out = Failed(req.Command, ReasonsOf(p.Type).DuplicateError, p.Parameter);
        return false;
      }
    }
  }
  // Runs after the loop above, so an unknown or repeated parameter is reported ahead of a missing
  // one.
  for (const ParamSpec &s : specs) {
    if (s.Required && !FindParam(req.Params, s.Parameter)) {
      out = Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, s.Parameter);
      return false;
    }
  }
  return true;
}

// Reads the number without looking at the structure type; rejecting a string under an integer's
// identifier is the work of CheckParams.
int64_t IntOf(const PcfMessage &req, MQLONG parameter, int64_t fallback) {
  const PcfParam *p = FindParam(req.Params, parameter);
  return p ? p->Int : fallback;
}

// A queue name parameter: a name, or with generic a pattern ending in '*'.
bool CheckName(const PcfMessage &req, MQLONG parameter, bool generic, std::string &name, Result &out) {
  const PcfParam *p = FindParam(req.Params, parameter);
  // Trimmed first, so padding counts neither toward the length nor in the comparison with stored
  // names.
  name = p ? Trimmed(p->Str) : std::string();
  if (name.size() > MQ_Q_NAME_LENGTH) {
    out = Failed(req.Command, MQRCCF_CFST_STRING_LENGTH_ERR, parameter);
    return false;
  }
  // Only the part before the asterisk has to be a valid name: ORDERS.* is checked as ORDERS. with
  // its final dot. A lone asterisk leaves nothing to check and is let through below.
  std::string stem = generic && !name.empty() && name.back() == '*' ? name.substr(0, name.size() - 1) : name;
  if (!(generic && name == "*") && !ValidName(stem, MQ_Q_NAME_LENGTH)) {
    out = Failed(req.Command, MQRCCF_OBJECT_NAME_ERROR, parameter);
    return false;
  }
  return true;
}

// True when the name matches a pattern whose trailing '*' is generic.
bool NameMatches(const std::string &pattern, const std::string &name) {
  if (!pattern.empty() && pattern.back() == '*') {
    // Compares just the characters before the asterisk: APP.* compares four, so APP.IN matches and
    // APP does not. A lone asterisk compares none and matches every name.
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == name;
}

// The queue type of a command: required or optional, one of the four.
bool CheckQueueType(const PcfMessage &req, bool allowAll, int64_t &qtype, Result &out) {
  // allowAll also makes the type optional. Commands that write a definition pass false, since they
  // cannot choose attributes without knowing the type.
  if (!allowAll && !FindParam(req.Params, MQIA_Q_TYPE)) {
    out = Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, MQIA_Q_TYPE);
    return false;
  }
  qtype = IntOf(req, MQIA_Q_TYPE, allowAll ? MQQT_ALL : 0);
  // QueueTypeBit gives 0 for a number that is no queue type, and MQQT_ALL is accepted only where
  // the caller can work on several types.
  if (QueueTypeBit(qtype) != 0 || (allowAll && qtype == MQQT_ALL)) return true;
  out = Failed(req.Command, MQRCCF_Q_TYPE_ERROR, MQIA_Q_TYPE);
  return false;
}

// Sets the attributes the request carries on def; false with the failed
// result when a value is out of range, unnamed or too long.
bool ApplyQueueAttrs(const PcfMessage &req, QueueDefinition &def, Result &out) {
  // Writes to def as it goes and stops at the first bad value, leaving the earlier ones set.
  // Callers must therefore pass a working copy and drop it on failure, as Define and ChangeQueue
  // do.
  for (const PcfParam &p : req.Params) {
    const QueueAttr *a = FindQueueAttr(p.Parameter, def.QType);
    if (!a || (a->SetTypes & QueueTypeBit(def.QType)) == 0) continue;  // the command's own parameters
    switch (a->Kind) {
      case AttrKind::Int:
        // Both ends of the range are allowed values.
        if (p.Int < a->Min || p.Int > a->Max) {
          out = Failed(req.Command, MQRCCF_ATTR_VALUE_ERROR, p.Parameter);
          return false;
        }
        // The table row holds a pointer to the member of QueueDefinition, so one line serves all
        // the integer attributes.
        def.*(a->Int) = p.Int;
        break;
      case AttrKind::Enum:
        // A number without a name in the attribute's table is not one of its values.
        if (!EnumNameOf(a->Names, p.Int)) {
          out = Failed(req.Command, MQRCCF_ATTR_VALUE_ERROR, p.Parameter);
          return false;
        }
        def.*(a->Int) = p.Int;
        break;
      case AttrKind::Text:
      case AttrKind::Name: {
        std::string v = Trimmed(p.Str);
        // Max is a length for texts and names, where it was the highest value for integers.
        if (static_cast<int64_t>(v.size()) > a->Max) {
          out = Failed(req.Command, MQRCCF_CFST_STRING_LENGTH_ERR, p.Parameter);
          return false;
        }
        // An empty name is accepted without the check, which is how a request clears an attribute
        // that names another object.
        if (a->Kind == AttrKind::Name && !v.empty() && !ValidName(v, static_cast<size_t>(a->Max))) {
          out = Failed(req.Command, MQRCCF_ATTR_VALUE_ERROR, p.Parameter);
          return false;
        }
        def.*(a->Str) = v;
        break;
      }
      default: break;
    }
  }
  return true;
}

// The attributes of a queue for the configuration events.
std::vector<PcfParam> AllAttributes(Catalog &catalog, const QueueDefinition &def) {
  return QueueAttributes(def, QueueStatus{}, {MQIACF_ALL}, catalog.Qmgr().Ccsid);
}

// The default definition of a type: the SYSTEM.DEFAULT object's attributes
// when it exists, as IBM's queue managers take them.
QueueDefinition DefaultsFor(Catalog &catalog, int64_t qtype) {
  static constexpr struct {
    int64_t QType;
    const char *Name;
  } kDefaults[] = {{MQQT_LOCAL, "SYSTEM.DEFAULT.LOCAL.QUEUE"},
                   {MQQT_MODEL, "SYSTEM.DEFAULT.MODEL.QUEUE"},
                   {MQQT_ALIAS, "SYSTEM.DEFAULT.ALIAS.QUEUE"},
                   {MQQT_REMOTE, "SYSTEM.DEFAULT.REMOTE.QUEUE"}};
  // This bare definition is what a new queue starts from when the SYSTEM.DEFAULT object is
  // missing.
  QueueDefinition def;
  def.QType = qtype;
  if (qtype == MQQT_MODEL) def.DefinitionType = MQQDT_TEMPORARY_DYNAMIC;
  for (const auto &d : kDefaults) {
    QueueDefinition found;
    // The type is compared again because an object of that name could be of another type, and
    // taking it over would change the type the caller asked for.
    if (d.QType == qtype && catalog.FindQueue(d.Name, found) && found.QType == qtype) def = found;
  }
  // These dates belong to the default object; Define stamps the new definition with its own.
  def.Created.clear();
  def.Altered.clear();
  // Set after the default object was copied, so that a queue made by command is predefined
  // whatever that object says.
  if (qtype == MQQT_LOCAL) def.DefinitionType = MQQDT_PREDEFINED;
  return def;
}

// ---- The commands ----

constexpr ParamSpec kCreateSpecs[] = {{MQCA_Q_NAME, MQCFT_STRING, true},
                                      {MQIA_Q_TYPE, MQCFT_INTEGER, true},
                                      {MQIACF_REPLACE, MQCFT_INTEGER, false}};
// The specs hold only a command's own parameters. Create, Copy and Change pass attrs as true to
// CheckParams and so take settable queue attributes as well.
constexpr ParamSpec kCopySpecs[] = {{MQCACF_FROM_Q_NAME, MQCFT_STRING, true},
                                    {MQCACF_TO_Q_NAME, MQCFT_STRING, true},
                                    {MQIA_Q_TYPE, MQCFT_INTEGER, true},
                                    {MQIACF_REPLACE, MQCFT_INTEGER, false}};
constexpr ParamSpec kChangeSpecs[] = {{MQCA_Q_NAME, MQCFT_STRING, true},
                                      {MQIA_Q_TYPE, MQCFT_INTEGER, true},
                                      {MQIACF_FORCE, MQCFT_INTEGER, false}};
// Commands that call CheckParams with attrs false take nothing beyond their specs, so a queue
// attribute in a Delete is refused as an unknown parameter.
constexpr ParamSpec kDeleteSpecs[] = {{MQCA_Q_NAME, MQCFT_STRING, true},
                                      {MQIA_Q_TYPE, MQCFT_INTEGER, false},
                                      {MQIACF_PURGE, MQCFT_INTEGER, false}};
constexpr ParamSpec kClearSpecs[] = {{MQCA_Q_NAME, MQCFT_STRING, true}};
constexpr ParamSpec kInquireSpecs[] = {{MQCA_Q_NAME, MQCFT_STRING, true},
                                       {MQIA_Q_TYPE, MQCFT_INTEGER, false},
                                       {MQIACF_Q_ATTRS, MQCFT_INTEGER_LIST, false}};
constexpr ParamSpec kNamesSpecs[] = {{MQCA_Q_NAME, MQCFT_STRING, true}, {MQIA_Q_TYPE, MQCFT_INTEGER, false}};
constexpr ParamSpec kStatusSpecs[] = {{MQCA_Q_NAME, MQCFT_STRING, true},
                                      {MQIACF_Q_STATUS_TYPE, MQCFT_INTEGER, false},
                                      {MQIACF_Q_STATUS_ATTRS, MQCFT_INTEGER_LIST, false}};
constexpr ParamSpec kQmgrSpecs[] = {{MQIACF_Q_MGR_ATTRS, MQCFT_INTEGER_LIST, false}};
constexpr ParamSpec kQmgrStatusSpecs[] = {{MQIACF_Q_MGR_STATUS_ATTRS, MQCFT_INTEGER_LIST, false}};

// A yes/no option (Replace, Purge, Force): absent is no.
bool CheckYesNo(const PcfMessage &req, MQLONG parameter, MQLONG reason, bool &yes, Result &out) {
  int64_t v = IntOf(req, parameter, 0);
  // Numbers other than 0 and 1 are refused with the caller's reason, so each option reports its
  // own error.
  if (v != 0 && v != 1) {
    out = Failed(req.Command, reason, parameter);
    return false;
  }
  yes = v == 1;
  return true;
}

// Writes a new definition (Create and Copy) from base with the request's
// attributes.
Result Define(Catalog &catalog, const PcfMessage &req, const std::string &name, QueueDefinition def, bool replace) {
  // Replacing starts from def and not from the existing definition, so attributes the request
  // leaves out return to the base. If the existing queue has a MaxDepth of 100 and the base 5000,
  // a replace that does not mention it gives 5000.
  Result out;
  QueueDefinition existing;
  bool exists = catalog.FindQueue(name, existing);
  if (exists && !replace) {
    out = Failed(req.Command, MQRCCF_OBJECT_ALREADY_EXISTS);
  } else if (exists && existing.QType != def.QType) {
    out = Failed(req.Command, MQRCCF_OBJECT_WRONG_TYPE);
    out.ExistingType = existing.QType;
  }
  // Failed builds a whole new Result, so the name has to be set after it.
  out.ObjectName = name;
  // A Result without responses means that nothing has failed so far; the check routines fill one
  // only on failure.
  if (!out.Responses.empty()) return out;
  // def still carries the name of the queue it was copied from.
  def.Name = name;
  if (!ApplyQueueAttrs(req, def, out)) {
    out.ObjectName = name;
    return out;
  }
  std::string now = catalog.Now();
  // A replaced queue keeps its creation date and only its alteration date moves.
  def.Created = exists ? existing.Created : now;
  def.Altered = now;
  // Keeps a replaced queue the kind it was, for example permanent dynamic, where the base would
  // make it predefined.
  if (exists && def.QType == MQQT_LOCAL) def.DefinitionType = existing.DefinitionType;
  std::string detail;
  // exists tells the catalog that a definition is being replaced. The success result and its event
  // are built only once the catalog has accepted the definition.
  if (MQLONG reason = catalog.CreateQueue(def, exists, detail); reason != MQRC_NONE) {
    out = Failed(req.Command, reason);
    out.ObjectName = name;
    out.Detail = detail;
    return out;
  }
  out = Done(req.Command);
  out.ObjectName = name;
  out.Replaced = exists;
  // Before is filled only for a replace; the reason then makes ConfigEvents send a before and
  // after pair, and a single message for a new queue.
  ConfigChange c;
  if (exists) {
    c.Reason = MQRC_CONFIG_CHANGE_OBJECT;
    c.Before = AllAttributes(catalog, existing);
  } else {
    c.Reason = MQRC_CONFIG_CREATE_OBJECT;
  }
  c.After = AllAttributes(catalog, def);
  out.Changes.push_back(std::move(c));
  return out;
}

Result CreateQueue(Catalog &catalog, const PcfMessage &req) {
  Result out;
  int64_t qtype = IntOf(req, MQIA_Q_TYPE, 0);
  std::string name;
  bool replace = false;
  // The queue type is checked first because CheckParams needs it to tell which attributes are
  // settable. The first check that fails fills out and the rest do not run.
  if (!CheckQueueType(req, false, qtype, out) || !CheckParams(req, kCreateSpecs, true, qtype, out) ||
      !CheckName(req, MQCA_Q_NAME, false, name, out) ||
      !CheckYesNo(req, MQIACF_REPLACE, MQRCCF_REPLACE_VALUE_ERROR, replace, out)) {
    return out;
  }
  return Define(catalog, req, name, DefaultsFor(catalog, qtype), replace);
}

Result CopyQueue(Catalog &catalog, const PcfMessage &req) {
  Result out;
  int64_t qtype = 0;
  std::string from, to;
  bool replace = false;
  if (!CheckQueueType(req, false, qtype, out) || !CheckParams(req, kCopySpecs, true, qtype, out) ||
      !CheckName(req, MQCACF_FROM_Q_NAME, false, from, out) || !CheckName(req, MQCACF_TO_Q_NAME, false, to, out) ||
      !CheckYesNo(req, MQIACF_REPLACE, MQRCCF_REPLACE_VALUE_ERROR, replace, out)) {
    return out;
  }
  QueueDefinition like;
  if (!catalog.FindQueue(from, like)) {
    out = Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME);
    // The name reported is the source's, since that is the one not found; the target is looked at
    // only in Define.
    out.ObjectName = from;
    return out;
  }
  // The source must be of the type the request states, because the attributes were checked against
  // that type.
  if (like.QType != qtype) {
    out = Failed(req.Command, MQRCCF_LIKE_OBJECT_WRONG_TYPE);
    out.ObjectName = from;
    out.ExistingType = like.QType;
    return out;
  }
  // A copy is defined by command, so it is predefined even when its source was made dynamically.
  if (qtype == MQQT_LOCAL) like.DefinitionType = MQQDT_PREDEFINED;
  // like serves as the base: the copy takes over the source's attributes except for those the
  // request sets.
  return Define(catalog, req, to, like, replace);
}

Result ChangeQueue(Catalog &catalog, const PcfMessage &req) {
  Result out;
  int64_t qtype = 0;
  std::string name;
  bool force = false;
  if (!CheckQueueType(req, false, qtype, out) || !CheckParams(req, kChangeSpecs, true, qtype, out) ||
      !CheckName(req, MQCA_Q_NAME, false, name, out) ||
      !CheckYesNo(req, MQIACF_FORCE, MQRCCF_FORCE_VALUE_ERROR, force, out)) {
    return out;
  }
  QueueDefinition before;
  if (!catalog.FindQueue(name, before)) {
    out = Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME);
  } else if (before.QType != qtype) {
    out = Failed(req.Command, MQRCCF_OBJECT_WRONG_TYPE);
    out.ExistingType = before.QType;
  }
  out.ObjectName = name;
  if (!out.Responses.empty()) return out;
  // before is left as it was, since the event needs both versions; a failure while setting
  // attributes simply drops after.
  QueueDefinition after = before;
  if (!ApplyQueueAttrs(req, after, out)) {
    out.ObjectName = name;
    return out;
  }
  after.Altered = catalog.Now();
  std::string detail;
  // Nothing is stored until this call, so a request with one bad value changes none of the
  // attributes.
  if (MQLONG reason = catalog.ChangeQueue(after, detail); reason != MQRC_NONE) {
    out = Failed(req.Command, reason);
    out.ObjectName = name;
    out.Detail = detail;
    return out;
  }
  out = Done(req.Command);
  out.ObjectName = name;
  out.Changes.push_back({MQRC_CONFIG_CHANGE_OBJECT, MQOT_Q, AllAttributes(catalog, before), AllAttributes(catalog, after)});
  return out;
}

// The queue a Delete or Clear names, of the type asked for when one is.
bool FindNamed(Catalog &catalog, const PcfMessage &req, const std::string &name, int64_t qtype, QueueDefinition &def,
               Result &out) {
  if (!catalog.FindQueue(name, def)) {
    out = Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME);
  } else if (qtype != 0 && qtype != MQQT_ALL && def.QType != qtype) {
    out = Failed(req.Command, MQRCCF_OBJECT_WRONG_TYPE);
    out.ExistingType = def.QType;
  }
  out.ObjectName = name;
  return out.Responses.empty();
}

Result DeleteQueue(Catalog &catalog, const PcfMessage &req) {
  Result out;
  std::string name;
  bool purge = false;
  if (!CheckParams(req, kDeleteSpecs, false, 0, out) || !CheckName(req, MQCA_Q_NAME, false, name, out) ||
      !CheckYesNo(req, MQIACF_PURGE, MQRCCF_PURGE_VALUE_ERROR, purge, out)) {
    return out;
  }
  int64_t qtype = IntOf(req, MQIA_Q_TYPE, 0);
  // Checked only when a type was given; here MQQT_ALL is valid too and then matches a queue of
  // whatever type has the name.
  if (qtype != 0 && !CheckQueueType(req, true, qtype, out)) return out;
  QueueDefinition def;
  if (!FindNamed(catalog, req, name, qtype, def, out)) return out;
  std::string detail;
  MQLONG reason = MQRC_NONE;
  // Only a local queue is asked for its depth. With 3 messages on it the delete fails with
  // MQRC_Q_NOT_EMPTY unless the request says purge.
  if (def.QType == MQQT_LOCAL && !purge && catalog.Status(def).Depth > 0) reason = MQRC_Q_NOT_EMPTY;
  std::vector<PcfParam> attrs = AllAttributes(catalog, def);
  // Reached only when the queue may go, so a refusal above leaves it untouched.
  if (reason == MQRC_NONE) reason = catalog.DeleteQueue(def, detail);
  if (reason != MQRC_NONE) {
    out = Failed(req.Command, reason);
    out.ObjectName = name;
    out.Detail = detail;
    return out;
  }
  out = Done(req.Command);
  out.ObjectName = name;
  // The attributes go into After although the object is gone, because ConfigEvents reads that side
  // for all reasons but a change.
  out.Changes.push_back({MQRC_CONFIG_DELETE_OBJECT, MQOT_Q, {}, std::move(attrs)});
  return out;
}

Result ClearQueue(Catalog &catalog, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, kClearSpecs, false, 0, out) || !CheckName(req, MQCA_Q_NAME, false, name, out)) return out;
  QueueDefinition def;
  if (!FindNamed(catalog, req, name, 0, def, out)) return out;
  // FindNamed was told to accept any type, so the type is judged here, where a wrong one has a
  // reason of its own for this command.
  if (def.QType != MQQT_LOCAL) {
    out = Failed(req.Command, MQRCCF_Q_WRONG_TYPE);
    out.ObjectName = name;
    out.ExistingType = def.QType;
    return out;
  }
  std::string detail;
  if (MQLONG reason = catalog.ClearQueue(def, detail); reason != MQRC_NONE) {
    out = Failed(req.Command, reason);
    out.ObjectName = name;
    out.Detail = detail;
    return out;
  }
  // No ConfigChange is added: clearing removes messages and leaves the definition as it was.
  out = Done(req.Command);
  out.ObjectName = name;
  return out;
}

// The selectors of an attribute list parameter; MQIACF_ALL when absent.
std::vector<int64_t> Selectors(const PcfMessage &req, MQLONG parameter) {
  const PcfParam *p = FindParam(req.Params, parameter);
  // An empty list counts like a missing one and asks for everything.
  if (!p || p->Ints.empty()) return {MQIACF_ALL};
  return p->Ints;
}

// The definitions whose names match the pattern and whose type is qtype
// (MQQT_ALL: any), in name order.
std::vector<QueueDefinition> Matching(Catalog &catalog, const std::string &pattern, int64_t qtype) {
  std::vector<QueueDefinition> found;
  for (const std::string &n : catalog.QueueNames()) {
    QueueDefinition def;
    // Names are listed first and looked up one by one, so a name whose lookup fails is passed over
    // rather than ending the inquiry.
    if (!NameMatches(pattern, n) || !catalog.FindQueue(n, def)) continue;
    if (qtype == MQQT_ALL || def.QType == qtype) found.push_back(std::move(def));
  }
  return found;
}

// A generic or exact name that matched no object is answered as IBM does.
Result UnknownWhenNoneMatched(Result out, MQLONG command, const std::string &name) {
  // Empty responses mean that nothing matched, so the caller must not have started from Done,
  // which adds one.
  if (!out.Responses.empty()) return out;
  Result failed = Failed(command, MQRC_UNKNOWN_OBJECT_NAME);
  failed.ObjectName = name;
  return failed;
}

Result InquireQueue(Catalog &catalog, const PcfMessage &req) {
  Result out;
  std::string name;
  int64_t qtype = MQQT_ALL;
  if (!CheckParams(req, kInquireSpecs, false, 0, out) || !CheckName(req, MQCA_Q_NAME, true, name, out) ||
      !CheckQueueType(req, true, qtype, out)) {
    return out;
  }
  std::vector<int64_t> asked = Selectors(req, MQIACF_Q_ATTRS);
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  // Command is set by hand instead of through Done, whose ready-made response would hide that
  // nothing matched.
  out.Command = req.Command;
  out.ObjectName = name;
  for (const QueueDefinition &def : Matching(catalog, name, qtype)) {
    Response r;
    // Each matching queue gets a response of its own.
    r.Params = QueueAttributes(def, catalog.Status(def), asked, ccsid);
    out.Responses.push_back(std::move(r));
  }
  return UnknownWhenNoneMatched(std::move(out), req.Command, name);
}

Result InquireQueueNames(Catalog &catalog, const PcfMessage &req) {
  Result out;
  std::string name;
  int64_t qtype = MQQT_ALL;
  if (!CheckParams(req, kNamesSpecs, false, 0, out) || !CheckName(req, MQCA_Q_NAME, true, name, out) ||
      !CheckQueueType(req, true, qtype, out)) {
    return out;
  }
  std::vector<std::string> names;
  std::vector<int64_t> types;
  // The two lists run in parallel: the type at an index belongs to the name at the same index, so
  // both must be filled together.
  for (const QueueDefinition &def : Matching(catalog, name, qtype)) {
    names.push_back(def.Name);
    types.push_back(def.QType);
  }
  // Uses Done because the answer is one response in any case; a pattern without a match gives a
  // success with empty lists, unlike InquireQueue.
  out = Done(req.Command);
  out.ObjectName = name;
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  out.Responses[0].Params.push_back(StringListParam(MQCACF_Q_NAMES, names, MQ_Q_NAME_LENGTH, ccsid));
  out.Responses[0].Params.push_back(IntListParam(MQIACF_Q_TYPES, types));
  return out;
}

// The figures of queue status, in the order responses carry them.
struct StatusFigure {
  MQLONG Parameter;
  // A pointer to a member of QueueStatus, so that a new figure needs only a row in the table
  // below.
  int64_t QueueStatus::*Figure;
};
constexpr StatusFigure kStatusFigures[] = {
    {MQIA_CURRENT_Q_DEPTH, &QueueStatus::Depth},
    {MQIA_OPEN_INPUT_COUNT, &QueueStatus::OpenInput},
    {MQIA_OPEN_OUTPUT_COUNT, &QueueStatus::OpenOutput},
    {MQIACF_UNCOMMITTED_MSGS, &QueueStatus::Uncommitted},
};

bool Asked(const std::vector<int64_t> &asked, MQLONG parameter) {
  // MQIACF_ALL anywhere in the list selects everything, even beside single selectors.
  return std::find(asked.begin(), asked.end(), MQIACF_ALL) != asked.end() ||
         std::find(asked.begin(), asked.end(), parameter) != asked.end();
}

Result InquireQueueStatus(Catalog &catalog, const PcfMessage &req) {
  Result out;
  std::string name;
  if (!CheckParams(req, kStatusSpecs, false, 0, out) || !CheckName(req, MQCA_Q_NAME, true, name, out)) return out;
  // Only the status of queues is kept; the handles that have them open are not.
  if (IntOf(req, MQIACF_Q_STATUS_TYPE, MQIACF_Q_STATUS) != MQIACF_Q_STATUS) {
    return Failed(req.Command, MQRCCF_PARM_VALUE_ERROR, MQIACF_Q_STATUS_TYPE);
  }
  std::vector<int64_t> asked = Selectors(req, MQIACF_Q_STATUS_ATTRS);
  out.Command = req.Command;
  out.ObjectName = name;
  // Limited to local queues, so a name that matches only an alias ends as an unknown object.
  for (const QueueDefinition &def : Matching(catalog, name, MQQT_LOCAL)) {
    QueueStatus st = catalog.Status(def);
    Response r;
    // The name and the status type lead each response whether asked for or not, so the reader can
    // tell which queue the figures belong to.
    r.Params.push_back(StringParam(MQCA_Q_NAME, def.Name, MQ_Q_NAME_LENGTH, static_cast<MQLONG>(catalog.Qmgr().Ccsid)));
    r.Params.push_back(IntParam(MQIACF_Q_STATUS_TYPE, MQIACF_Q_STATUS));
    for (const StatusFigure &f : kStatusFigures) {
      if (Asked(asked, f.Parameter)) r.Params.push_back(IntParam(f.Parameter, st.*(f.Figure)));
    }
    out.Responses.push_back(std::move(r));
  }
  return UnknownWhenNoneMatched(std::move(out), req.Command, name);
}

Result InquireQmgr(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, kQmgrSpecs, false, 0, out)) return out;
  out = Done(req.Command);
  // Done has already put one response in place, so index 0 exists.
  out.Responses[0].Params = QmgrAttributeParams(catalog.Qmgr(), Selectors(req, MQIACF_Q_MGR_ATTRS));
  return out;
}

Result ChangeQmgr(Catalog &catalog, const PcfMessage &req) {
  QmgrAttributes before = catalog.Qmgr();
  // Changes gather in a copy that is stored only after every parameter has passed, so a bad one
  // leaves the queue manager as it was.
  QmgrAttributes after = before;
  for (const PcfParam &p : req.Params) {
    const QmgrAttr *a = FindQmgrAttr(p.Parameter);
    if (p.Parameter == MQIACF_FORCE && IsIntegerType(p.Type)) continue;
    // Both integer types are folded into MQCFT_INTEGER before the comparison, as TypeOfAttr knows
    // only that one.
    if (!a || !a->Settable || TypeOfAttr(a->Kind) != (IsIntegerType(p.Type) ? MQCFT_INTEGER : p.Type)) {
      return Failed(req.Command, ReasonsOf(p.Type).ParmIdError, p.Parameter);
    }
    std::string v = Trimmed(p.Str);
    // The range of an integer includes both ends, an empty name clears its attribute, and the
    // remaining kinds are checked for length alone.
    bool ok = a->Kind == AttrKind::Int    ? p.Int >= a->Min && p.Int <= a->Max
              : a->Kind == AttrKind::Enum ? EnumNameOf(a->Names, p.Int) != nullptr
              : a->Kind == AttrKind::Name ? v.empty() || ValidName(v, static_cast<size_t>(a->Max))
                                          : static_cast<int64_t>(v.size()) <= a->Max;
    if (!ok) return Failed(req.Command, MQRCCF_ATTR_VALUE_ERROR, p.Parameter);
    // A row points at either an integer or a string member; the one without an Int must have a
    // Str, which is used unchecked.
    if (a->Int) after.*(a->Int) = p.Int;
    else after.*(a->Str) = v;
  }
  after.Altered = catalog.Now();
  std::string detail;
  if (MQLONG reason = catalog.ChangeQmgr(after, detail); reason != MQRC_NONE) {
    Result out = Failed(req.Command, reason);
    out.Detail = detail;
    return out;
  }
  Result out = Done(req.Command);
  out.ObjectName = after.Name;
  // Both versions are sent in full, so a reader finds what changed by comparing the two.
  out.Changes.push_back({MQRC_CONFIG_CHANGE_OBJECT, MQOT_Q_MGR, QmgrAttributeParams(before, {MQIACF_ALL}),
                         QmgrAttributeParams(after, {MQIACF_ALL})});
  return out;
}

Result InquireQmgrStatus(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, kQmgrStatusSpecs, false, 0, out)) return out;
  QmgrAttributes qm = catalog.Qmgr();
  QmgrStatus st = catalog.QmgrState();
  out = Done(req.Command);
  std::vector<PcfParam> &p = out.Responses[0].Params;
  MQLONG ccsid = static_cast<MQLONG>(qm.Ccsid);
  p.push_back(StringParam(MQCA_Q_MGR_NAME, qm.Name, MQ_Q_MGR_NAME_LENGTH, ccsid));
  p.push_back(IntParam(MQIACF_Q_MGR_STATUS, st.Quiescing ? MQQMSTA_QUIESCING : MQQMSTA_RUNNING));
  // One stored text gives both parameters: the first ten characters are the date, the eleventh
  // separates them and the rest is the time.
  p.push_back(StringParam(MQCACF_Q_MGR_START_DATE, st.StartedAt.substr(0, 10), MQ_DATE_LENGTH, ccsid));
  // The length test comes first because substr throws when its start lies beyond the end of the
  // text.
  p.push_back(StringParam(MQCACF_Q_MGR_START_TIME, st.StartedAt.size() > 11 ? st.StartedAt.substr(11) : "",
                          MQ_TIME_LENGTH, ccsid));
  p.push_back(IntParam(MQIACF_CONNECTION_COUNT, st.Connections));
  return out;
}

constexpr ParamSpec kConnectionSpecs[] = {{MQBACF_GENERIC_CONNECTION_ID, MQCFT_BYTE_STRING, false},
                                          {MQBACF_CONNECTION_ID, MQCFT_BYTE_STRING, false},
                                          {MQIACF_CONN_INFO_TYPE, MQCFT_INTEGER, false},
                                          {MQIACF_CONNECTION_ATTRS, MQCFT_INTEGER_LIST, false}};

// Inquire Connection: the connections whose ConnectionId begins with the
// generic identifier (empty: all), or is the one named.
Result InquireConnection(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, kConnectionSpecs, false, 0, out)) return out;
  const PcfParam *generic = FindParam(req.Params, MQBACF_GENERIC_CONNECTION_ID);
  const PcfParam *one = FindParam(req.Params, MQBACF_CONNECTION_ID);
  // True when both parameters are given and when neither is; exactly one has to be there.
  if ((generic == nullptr) == (one == nullptr)) {
    return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, MQBACF_GENERIC_CONNECTION_ID);
  }
  // A generic identifier may be a prefix of any length up to the full one, while a single
  // connection has to be named in full.
  if (generic ? generic->Str.size() > MQ_CONNECTION_ID_LENGTH : one->Str.size() != MQ_CONNECTION_ID_LENGTH) {
    return Failed(req.Command, MQRCCF_CONNECTION_ID_ERROR, generic ? MQBACF_GENERIC_CONNECTION_ID : MQBACF_CONNECTION_ID);
  }
  if (IntOf(req, MQIACF_CONN_INFO_TYPE, MQIACF_CONN_INFO_CONN) != MQIACF_CONN_INFO_CONN) {
    return Failed(req.Command, MQRCCF_PARM_VALUE_ERROR, MQIACF_CONN_INFO_TYPE);
  }
  QmgrAttributes qm = catalog.Qmgr();
  MQLONG ccsid = static_cast<MQLONG>(qm.Ccsid);
  out.Command = req.Command;
  for (const ConnectionInfo &c : catalog.Connections()) {
    // Identifiers are computed and not stored, so a request must match what ConnectionIdOf yields
    // for this queue manager.
    std::string id = ConnectionIdOf(qm.Identifier, c.Id);
    // Compares as many bytes as the generic identifier has; an empty one compares none and keeps
    // every connection.
    if (generic ? id.compare(0, generic->Str.size(), generic->Str) != 0 : id != one->Str) continue;
    Response r;
    PcfParam idParam;
    idParam.Type = MQCFT_BYTE_STRING;
    idParam.Parameter = MQBACF_CONNECTION_ID;
    idParam.Str = id;
    r.Params.push_back(std::move(idParam));
    r.Params.push_back(IntParam(MQIACF_CONN_INFO_TYPE, MQIACF_CONN_INFO_CONN));
    r.Params.push_back(IntParam(MQIACF_PROCESS_ID, c.Pid));
    r.Params.push_back(StringParam(MQCACF_APPL_TAG, c.Appl, MQ_APPL_TAG_LENGTH, ccsid));
    r.Params.push_back(IntParam(MQIA_APPL_TYPE, MQAT_UNIX));
    r.Params.push_back(StringParam(MQCACF_USER_IDENTIFIER, c.User, MQ_USER_ID_LENGTH, ccsid));
    // Pending above 0 means that the connection has a unit of work under way.
    r.Params.push_back(IntParam(MQIACF_UOW_STATE, c.Pending > 0 ? MQUOWST_ACTIVE : MQUOWST_NONE));
    r.Params.push_back(StringParam(MQCACH_CHANNEL_NAME, "", MQ_CHANNEL_NAME_LENGTH, ccsid));
    r.Params.push_back(StringParam(MQCACH_CONNECTION_NAME, "", MQ_CONN_NAME_LENGTH, ccsid));
    out.Responses.push_back(std::move(r));
  }
  // Both forms end here when nothing matches, with a reason of their own rather than the unknown
  // object name of the queue inquiries.
  if (out.Responses.empty()) return Failed(req.Command, MQRCCF_NONE_FOUND);
  return out;
}

struct CommandRow {
  MQLONG Code;
  Result (*Run)(Catalog &, const PcfMessage &);
};
// A routine can be reached through Execute only if its code has a row here or in the channel or
// publish/subscribe table.
constexpr CommandRow kCommands[] = {
    {MQCMD_CREATE_Q, CreateQueue},
    {MQCMD_COPY_Q, CopyQueue},
    {MQCMD_CHANGE_Q, ChangeQueue},
    {MQCMD_DELETE_Q, DeleteQueue},
    {MQCMD_CLEAR_Q, ClearQueue},
    {MQCMD_INQUIRE_Q, InquireQueue},
    {MQCMD_INQUIRE_Q_NAMES, InquireQueueNames},
    {MQCMD_INQUIRE_Q_STATUS, InquireQueueStatus},
    {MQCMD_INQUIRE_Q_MGR, InquireQmgr},
    {MQCMD_CHANGE_Q_MGR, ChangeQmgr},
    {MQCMD_INQUIRE_Q_MGR_STATUS, InquireQmgrStatus},
    {MQCMD_INQUIRE_CONNECTION, InquireConnection},
    {MQCMD_ESCAPE, ExecuteEscape},
};

// The value of an attribute as a response parameter.
PcfParam AttrParam(MQLONG parameter, AttrKind kind, int64_t number, const std::string &text, MQLONG ccsid) {
  switch (kind) {
    // Date and time attributes are cut from one stored timestamp: characters 0 to 9 for the date,
    // and from 11 on for the time.
    case AttrKind::Date: return StringParam(parameter, text.substr(0, 10), StringLength(parameter), ccsid);
    case AttrKind::Time:
      // A text too short to hold a time, such as the empty one of an unset date, gives an empty
      // value instead of an exception.
      return StringParam(parameter, text.size() > 11 ? text.substr(11) : "", StringLength(parameter), ccsid);
    case AttrKind::Text:
    case AttrKind::Name: return StringParam(parameter, text, StringLength(parameter), ccsid);
    default: return IntParam(parameter, number);
  }
}

}  // namespace

Result FailedResult(MQLONG command, MQLONG reason, MQLONG parameter, const std::string &name) {
  Result r;
  r.Command = command;
  Response resp;
  resp.CompCode = MQCC_FAILED;
  resp.Reason = reason;
  // Tells the sender which parameter was at fault; 0 stands for none.
  if (parameter != 0) resp.Params.push_back(IntParam(MQIACF_PARAMETER_ID, parameter));
  r.Responses.push_back(std::move(resp));
  r.ObjectName = name;
  return r;
}

Result DoneResult(MQLONG command, const std::string &name) {
  Result r;
  r.Command = command;
  // One default response is what callers fill through Responses[0].
  r.Responses.emplace_back();
  r.ObjectName = name;
  return r;
}

bool Result::Ok() const {
  // True for a Result without responses as well, since no response has failed.
  return std::all_of(Responses.begin(), Responses.end(), [](const Response &r) { return r.CompCode == MQCC_OK; });
}

MQLONG Result::Reason() const {
  // The first response with a reason wins, so later reasons do not show here.
  for (const Response &r : Responses) {
    if (r.Reason != MQRC_NONE) return r.Reason;
  }
  return MQRC_NONE;
}

// The first 8 bytes come from the first 16 hex digits of the queue manager's identifier, the last
// 8 are the connection's number with the high byte first, and the bytes between stay zero. An
// identifier that begins with 4A gives a first byte of 74, and the number 258 ends the result with
// the bytes 1 and 2.
std::string ConnectionIdOf(const std::string &qmgrIdentifier, int64_t id) {
  std::string out(MQ_CONNECTION_ID_LENGTH, '\0');
  auto nibble = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return 0;
  };
  // Stops early when the identifier runs out of digit pairs, leaving the remaining bytes zero.
  for (size_t i = 0; i < 8 && 2 * i + 1 < qmgrIdentifier.size(); ++i) {
    out[i] = static_cast<char>(nibble(qmgrIdentifier[2 * i]) << 4 | nibble(qmgrIdentifier[2 * i + 1]));
  }
  // The cast to unsigned makes the shifts well defined for every number; i = 0 takes the top byte
  // and i = 7 the lowest.
  for (int i = 0; i < 8; ++i) out[16 + i] = static_cast<char>(static_cast<uint64_t>(id) >> (56 - 8 * i));
  return out;
}

const PcfParam *FindParam(const std::vector<PcfParam> &params, MQLONG parameter) {
  for (const PcfParam &p : params) {
    // The pointer leads into the caller's vector and holds only as long as that vector is not
    // changed.
    if (p.Parameter == parameter) return &p;
  }
  return nullptr;
}

std::vector<PcfParam> QueueAttributes(const QueueDefinition &def, const QueueStatus &status,
                                      const std::vector<int64_t> &asked, MQLONG ccsid) {
  std::vector<PcfParam> out;
  out.push_back(StringParam(MQCA_Q_NAME, def.Name, MQ_Q_NAME_LENGTH, ccsid));
  out.push_back(IntParam(MQIA_Q_TYPE, def.QType));
  for (const QueueAttr &a : QueueAttrs()) {
    // Attributes that do not apply to this type of queue are left out silently, even when asked
    // for by name.
    if ((a.Types & QueueTypeBit(def.QType)) == 0 || !Asked(asked, a.Parameter)) continue;
    // The value comes from the definition or, for a live figure, from the status; rows with
    // neither are texts, for which AttrParam ignores the number.
    int64_t number = a.Int ? def.*(a.Int) : a.Figure ? status.*(a.Figure) : 0;
    out.push_back(AttrParam(a.Parameter, a.Kind, number, a.Str ? def.*(a.Str) : std::string(), ccsid));
  }
  return out;
}

std::vector<PcfParam> QmgrAttributeParams(const QmgrAttributes &qm, const std::vector<int64_t> &asked) {
  std::vector<PcfParam> out;
  MQLONG ccsid = static_cast<MQLONG>(qm.Ccsid);
  for (const QmgrAttr &a : QmgrAttrs()) {
    // The name of the queue manager is sent even when it was not asked for.
    if (a.Parameter != MQCA_Q_MGR_NAME && !Asked(asked, a.Parameter)) continue;
    out.push_back(AttrParam(a.Parameter, a.Kind, a.Int ? qm.*(a.Int) : 0, a.Str ? qm.*(a.Str) : std::string(), ccsid));
  }
  return out;
}

// Looks through the three tables in turn and runs the first routine with the request's code, so a
// code listed twice would reach only the earlier one. The routines check their own parameters;
// nothing is checked here.
Result Execute(Catalog &catalog, const PcfMessage &request) {
  for (const CommandRow &c : kCommands) {
    if (c.Code == request.Command) return c.Run(catalog, request);
  }
  for (const ChannelCommandRow &c : ChannelCommands()) {
    if (c.Code == request.Command) return c.Run(catalog, request);
  }
  for (const PubSubCommandRow &c : PubSubCommands()) {
    if (c.Code == request.Command) return c.Run(catalog, request);
  }
  // A code in none of the tables is answered like any other failure, with a Result.
  return Failed(request.Command, MQRCCF_CFH_COMMAND_ERROR);
}

}  // namespace pelkqm::command
