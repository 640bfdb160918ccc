// MQSC-style commands: DEFINE, ALTER, DELETE, CLEAR and DISPLAY of queues,
// ALTER and DISPLAY of the queue manager, DISPLAY QMSTATUS and CONN,
// with runmqsc's syntax for the objects and attributes supported. Every
// keyword, attribute and value is read through the tables below.
#include "mqsc/mqsc.h"

#include "core/server_hooks.h"

#include "core/objects.h"
#include "mq/mqi.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

namespace pelkqm {

namespace {

// ---- Vocabulary ----

enum class Verb { Define, Alter, Delete, Clear, Display };

struct VerbRow {
  const char *Name;    // full keyword
  const char *Abbrev;  // short form accepted by runmqsc
  Verb V;
};
constexpr VerbRow kVerbs[] = {
    {"DEFINE", "DEF", Verb::Define},   {"ALTER", "ALT", Verb::Alter},     {"DELETE", "DELETE", Verb::Delete},
    {"CLEAR", "CLEAR", Verb::Clear},   {"DISPLAY", "DIS", Verb::Display},
};

// Object keywords; QType 0 is "any queue" (QUEUE), negative for the others.
constexpr int kAnyQueue = 0;
constexpr int kQueueStatus = -1;
constexpr int kQmgrObject = -2;
constexpr int kQmgrStatus = -3;
constexpr int kConnObject = -4;
struct ObjectRow {
  const char *Name;
  const char *Abbrev;
  int QType;
  const char *TypeName;  // shown as TYPE(...)
};
constexpr ObjectRow kObjects[] = {
    {"QLOCAL", "QL", MQQT_LOCAL, "QLOCAL"},   {"QMODEL", "QM", MQQT_MODEL, "QMODEL"},
    {"QALIAS", "QA", MQQT_ALIAS, "QALIAS"},   {"QREMOTE", "QR", MQQT_REMOTE, "QREMOTE"},
    {"QUEUE", "Q", kAnyQueue, ""},            {"QSTATUS", "QS", kQueueStatus, "QUEUE"},
    {"QMGR", "QMGR", kQmgrObject, ""},        {"QMSTATUS", "QMSTATUS", kQmgrStatus, ""},
    {"CONN", "CONN", kConnObject, ""},
};

// Which verbs an object keyword takes.
bool VerbTakesObject(Verb v, int qtype) {
  switch (v) {
    case Verb::Define: return qtype > 0;
    case Verb::Alter: return qtype > 0 || qtype == kQmgrObject;
    case Verb::Delete: return qtype > 0 || qtype == kAnyQueue;
    case Verb::Clear: return qtype == MQQT_LOCAL;
    case Verb::Display: return true;
  }
  return false;
}

// The MQSC name of a queue type, as DISPLAY shows it in TYPE(...).
const char *TypeName(int qtype) {
  for (const ObjectRow &o : kObjects) {
    if (o.QType == qtype && o.QType > 0) return o.TypeName;
  }
  return "QUEUE";
}

// Named values of enumerated attributes.
struct EnumRow {
  const char *Name;
  int Value;
};
constexpr EnumRow kYesNo[] = {{"NO", MQPER_NOT_PERSISTENT}, {"YES", MQPER_PERSISTENT}};
constexpr EnumRow kEnabled[] = {{"ENABLED", 0}, {"DISABLED", 1}};
constexpr EnumRow kUsage[] = {{"NORMAL", MQUS_NORMAL}, {"XMITQ", MQUS_TRANSMISSION}};
constexpr EnumRow kDelivery[] = {{"PRIORITY", MQMDS_PRIORITY}, {"FIFO", MQMDS_FIFO}};
constexpr EnumRow kDefType[] = {{"TEMPDYN", MQQDT_TEMPORARY_DYNAMIC}, {"PERMDYN", MQQDT_PERMANENT_DYNAMIC}};
constexpr EnumRow kDefinition[] = {{"PREDEFINED", MQQDT_PREDEFINED},
                                   {"PERMDYN", MQQDT_PERMANENT_DYNAMIC},
                                   {"TEMPDYN", MQQDT_TEMPORARY_DYNAMIC}};

enum Types : unsigned { kL = 1, kM = 2, kA = 4, kR = 8, kAll = kL | kM | kA | kR };

// The attribute table's bit for a queue type.
unsigned TypeBit(int qtype) {
  switch (qtype) {
    case MQQT_LOCAL: return kL;
    case MQQT_MODEL: return kM;
    case MQQT_ALIAS: return kA;
    case MQQT_REMOTE: return kR;
    default: return 0;
  }
}

enum class Kind { Text, Name, Int, Enum, Shown };

// Live figures of a queue for DISPLAY.
struct Status {
  OpenCounts Opens;
  int64_t Depth = 0;
  int64_t Uncommitted = 0;
};

// One queue attribute: its keyword, the queue types that have it, how its
// value is read and written, and how it is shown.
struct AttrRow {
  const char *Name;
  const char *Synonym;  // older keyword accepted as well, or null
  unsigned Types;
  Kind K;
  int64_t Min, Max;        // Int range; Text/Name maximum length in Max
  const EnumRow *Enums;    // Enum values
  size_t EnumCount;
  int64_t (*GetInt)(const QueueRow &);
  void (*SetInt)(QueueRow &, int64_t);
  std::string QueueRow::*Str;
  std::string (*Show)(const QueueRow &, const Status &);  // Shown attributes only
};

template <size_t N>
constexpr size_t Count(const EnumRow (&)[N]) { return N; }

#define PELKQM_INT(field) [](const QueueRow &q) -> int64_t { return q.field; }, \
                          [](QueueRow &q, int64_t v) { q.field = static_cast<decltype(q.field)>(v); }

const AttrRow kAttrs[] = {
    {"DESCR", nullptr, kAll, Kind::Text, 0, MQ_Q_DESC_LENGTH, nullptr, 0, nullptr, nullptr, &QueueRow::Descr, nullptr},
    {"DEFPSIST", nullptr, kAll, Kind::Enum, 0, 0, kYesNo, Count(kYesNo), PELKQM_INT(DefPersistence), nullptr, nullptr},
    {"DEFPRTY", nullptr, kAll, Kind::Int, 0, 9, nullptr, 0, PELKQM_INT(DefPriority), nullptr, nullptr},
    {"GET", nullptr, kL | kM | kA, Kind::Enum, 0, 0, kEnabled, Count(kEnabled), PELKQM_INT(InhibitGet), nullptr, nullptr},
    {"PUT", nullptr, kAll, Kind::Enum, 0, 0, kEnabled, Count(kEnabled), PELKQM_INT(InhibitPut), nullptr, nullptr},
    {"MAXDEPTH", nullptr, kL | kM, Kind::Int, 0, 999999999, nullptr, 0, PELKQM_INT(MaxDepth), nullptr, nullptr},
    {"MAXMSGL", nullptr, kL | kM, Kind::Int, 0, 104857600, nullptr, 0, PELKQM_INT(MaxMsgLen), nullptr, nullptr},
    {"USAGE", nullptr, kL | kM, Kind::Enum, 0, 0, kUsage, Count(kUsage), PELKQM_INT(Usage), nullptr, nullptr},
    {"MSGDLVSQ", nullptr, kL | kM, Kind::Enum, 0, 0, kDelivery, Count(kDelivery), PELKQM_INT(MsgDelivery), nullptr,
     nullptr},
    {"DEFTYPE", nullptr, kM, Kind::Enum, 0, 0, kDefType, Count(kDefType), PELKQM_INT(DefType), nullptr, nullptr},
    {"TARGET", "TARGQ", kA, Kind::Name, 0, MQ_Q_NAME_LENGTH, nullptr, 0, nullptr, nullptr, &QueueRow::Target, nullptr},
    {"RNAME", nullptr, kR, Kind::Name, 0, MQ_Q_NAME_LENGTH, nullptr, 0, nullptr, nullptr, &QueueRow::RemoteName, nullptr},
    {"RQMNAME", nullptr, kR, Kind::Name, 0, MQ_Q_MGR_NAME_LENGTH, nullptr, 0, nullptr, nullptr, &QueueRow::RemoteQMgr,
     nullptr},
    {"XMITQ", nullptr, kR, Kind::Name, 0, MQ_Q_NAME_LENGTH, nullptr, 0, nullptr, nullptr, &QueueRow::XmitQ, nullptr},
    {"CURDEPTH", nullptr, kL, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &, const Status &s) { return std::to_string(s.Depth); }},
    {"IPPROCS", nullptr, kL, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &, const Status &s) { return std::to_string(s.Opens.Input); }},
    {"OPPROCS", nullptr, kL, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &, const Status &s) { return std::to_string(s.Opens.Output); }},
    {"DEFTYPE", nullptr, kL, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &q, const Status &) {
       for (const EnumRow &e : kDefinition) {
         if (e.Value == q.Definition) return std::string(e.Name);
       }
       return std::string("PREDEFINED");
     }},
    {"CRDATE", nullptr, kAll, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &q, const Status &) { return q.Created.substr(0, 10); }},
    {"CRTIME", nullptr, kAll, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &q, const Status &) { return q.Created.size() > 11 ? q.Created.substr(11) : std::string(); }},
    {"ALTDATE", nullptr, kAll, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &q, const Status &) { return q.Altered.substr(0, 10); }},
    {"ALTTIME", nullptr, kAll, Kind::Shown, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
     [](const QueueRow &q, const Status &) { return q.Altered.size() > 11 ? q.Altered.substr(11) : std::string(); }},
};
#undef PELKQM_INT

// The attributes DISPLAY QSTATUS shows, in order.
constexpr const char *kStatusAttrs[] = {"CURDEPTH", "IPPROCS", "OPPROCS", "UNCOM"};

// The attribute row for a keyword or its synonym; null when unknown.
const AttrRow *FindAttr(const std::string &key) {
  for (const AttrRow &a : kAttrs) {
    if (key == a.Name || (a.Synonym && key == a.Synonym)) return &a;
  }
  return nullptr;
}

// ---- Output ----

// Writes attribute items two to a line, as runmqsc lays them out.
void WriteItems(std::ostream &out, const std::vector<std::string> &items) {
  for (size_t i = 0; i < items.size(); i += 2) {
    std::string line = "   " + items[i];
    if (i + 1 < items.size()) {
      if (line.size() < 43) line.resize(43, ' ');
      else line += ' ';
      line += items[i + 1];
    }
    out << line << "\n";
  }
}

std::string Item(const char *key, const std::string &value) { return std::string(key) + "(" + value + ")"; }

// The value of an attribute as DISPLAY shows it.
std::string ShowAttr(const AttrRow &a, const QueueRow &q, const Status &st) {
  switch (a.K) {
    case Kind::Text:
    case Kind::Name: return q.*(a.Str);
    case Kind::Int: return std::to_string(a.GetInt(q));
    case Kind::Enum:
      for (size_t i = 0; i < a.EnumCount; ++i) {
        if (a.Enums[i].Value == a.GetInt(q)) return a.Enums[i].Name;
      }
      return std::to_string(a.GetInt(q));
    case Kind::Shown: return a.Show(q, st);
  }
  return "";
}

// ---- Parsing ----

// Reads a parenthesised value starting at s[i] == '('; quoted parts keep
// their case and '' stands for one quote.
bool ReadValue(const std::string &s, size_t &i, std::string &value, std::string &error) {
  ++i;  // past '('
  value.clear();
  while (i < s.size() && s[i] != ')') {
    if (s[i] == '\'') {
      ++i;
      for (;;) {
        if (i >= s.size()) {
          error = "Missing closing quote";
          return false;
        }
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            value += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += s[i++];
      }
    } else if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else {
      value += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i++])));
    }
  }
  if (i >= s.size()) {
    error = "Missing closing parenthesis";
    return false;
  }
  ++i;  // past ')'
  return true;
}

// A whole decimal number and nothing else.
bool ParseInt(const std::string &v, int64_t &out) {
  if (v.empty()) return false;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && p == v.data() + v.size();
}

// Sets one attribute from its token; false with a message naming the word.
bool ApplyAttr(const AttrRow &a, const MqscToken &t, QueueRow &q, std::string &error) {
  if (!t.HasValue) {
    error = "Attribute " + t.Key + " needs a value";
    return false;
  }
  switch (a.K) {
    case Kind::Text:
      if (static_cast<int64_t>(t.Value.size()) > a.Max) {
        error = "Value of " + t.Key + " is longer than " + std::to_string(a.Max) + " characters";
        return false;
      }
      q.*(a.Str) = t.Value;
      return true;
    case Kind::Name: {
      // Names are blank-padded fields: RNAME(' ') is the usual way to blank one.
      std::string v = t.Value;
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (!v.empty() && !ValidObjectName(v)) {
        error = "Value '" + t.Value + "' of " + t.Key + " is not a valid name";
        return false;
      }
      q.*(a.Str) = v;
      return true;
    }
    case Kind::Int: {
      int64_t v = 0;
      if (!ParseInt(t.Value, v) || v < a.Min || v > a.Max) {
        error = "Value '" + t.Value + "' of " + t.Key + " is not a number from " + std::to_string(a.Min) + " to " +
                std::to_string(a.Max);
        return false;
      }
      a.SetInt(q, v);
      return true;
    }
    case Kind::Enum:
      for (size_t i = 0; i < a.EnumCount; ++i) {
        if (t.Value == a.Enums[i].Name) {
          a.SetInt(q, a.Enums[i].Value);
          return true;
        }
      }
      error = "Value '" + t.Value + "' of " + t.Key + " is not valid";
      return false;
    case Kind::Shown:
      error = "Attribute " + t.Key + " cannot be set";
      return false;
  }
  return false;
}

// True when the name matches a DISPLAY pattern (a trailing '*' is generic).
bool NameMatches(const std::string &pattern, const std::string &name) {
  if (!pattern.empty() && pattern.back() == '*') {
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == name;
}

// The default definition a new queue of this type starts from.
QueueRow DefaultsFor(MqscSession &s, int qtype) {
  const char *name = qtype == MQQT_MODEL   ? "SYSTEM.DEFAULT.MODEL.QUEUE"
                     : qtype == MQQT_ALIAS ? "SYSTEM.DEFAULT.ALIAS.QUEUE"
                     : qtype == MQQT_REMOTE ? "SYSTEM.DEFAULT.REMOTE.QUEUE"
                                            : "SYSTEM.DEFAULT.LOCAL.QUEUE";
  QueueRow q;
  LiveQueue *def = s.S->Queue(name);
  if (def && def->Def.QType == qtype) {
    q = def->Def;
    q.Id = 0;
    q.Created.clear();
    q.Altered.clear();
  } else {
    q = QueueRow{};
  }
  q.QType = qtype;
  q.Definition = MQQDT_PREDEFINED;
  q.OwnerConn = 0;
  return q;
}

// A parsed command.
struct Command {
  Verb V = Verb::Display;
  const ObjectRow *Obj = nullptr;
  std::string Name;                 // object name or DISPLAY pattern
  std::vector<MqscToken> Attrs;     // the remaining tokens
};

// Reads the verb, the object and its name; the rest stays as attributes.
bool ParseCommand(const std::vector<MqscToken> &tokens, Command &cmd, std::string &error) {
  const VerbRow *verb = nullptr;
  for (const VerbRow &v : kVerbs) {
    if (!tokens[0].HasValue && (tokens[0].Key == v.Name || tokens[0].Key == v.Abbrev)) verb = &v;
  }
  if (!verb) {
    error = "Unknown command '" + tokens[0].Key + "'";
    return false;
  }
  cmd.V = verb->V;
  if (tokens.size() < 2) {
    error = std::string("Command ") + verb->Name + " needs an object, such as QLOCAL(name)";
    return false;
  }
  for (const ObjectRow &o : kObjects) {
    if (tokens[1].Key == o.Name || tokens[1].Key == o.Abbrev) cmd.Obj = &o;
  }
  if (!cmd.Obj || !VerbTakesObject(cmd.V, cmd.Obj->QType)) {
    error = "Unknown object '" + tokens[1].Key + "' for " + verb->Name;
    return false;
  }
  if (cmd.Obj->QType != kQmgrObject && cmd.Obj->QType != kQmgrStatus) {
    if (!tokens[1].HasValue || tokens[1].Value.empty()) {
      error = std::string("Object ") + cmd.Obj->Name + " needs a name in parentheses";
      return false;
    }
    cmd.Name = tokens[1].Value;
    bool generic = cmd.V == Verb::Display && cmd.Name.back() == '*';
    std::string check = generic ? cmd.Name.substr(0, cmd.Name.size() - 1) : cmd.Name;
    if (cmd.Obj->QType != kConnObject && !(generic && check.empty()) && !ValidObjectName(check)) {
      error = "Name '" + cmd.Name + "' is not a valid queue name";
      return false;
    }
  }
  cmd.Attrs.assign(tokens.begin() + 2, tokens.end());
  return true;
}

// ---- Commands ----

// DEFINE and ALTER.
bool DefineOrAlter(MqscSession &s, const Command &cmd, std::ostream &out, std::string &error) {
  int qtype = cmd.Obj->QType;
  bool replace = false;
  for (const MqscToken &t : cmd.Attrs) {
    if (cmd.V == Verb::Define && !t.HasValue && (t.Key == "REPLACE" || t.Key == "NOREPLACE")) {
      replace = t.Key == "REPLACE";
      continue;
    }
    const AttrRow *a = FindAttr(t.Key);
    if (!a || a->K == Kind::Shown) {
      error = "Unknown attribute '" + t.Key + "' for " + cmd.Obj->Name;
      return false;
    }
    if ((a->Types & TypeBit(qtype)) == 0) {
      error = "Attribute '" + t.Key + "' is not valid for " + cmd.Obj->Name;
      return false;
    }
  }
  LiveQueue *live = s.S->Queue(cmd.Name);
  bool exists = live != nullptr;
  QueueRow existing = exists ? live->Def : QueueRow{};
  QueueRow q;
  if (cmd.V == Verb::Alter) {
    if (!exists || existing.QType != qtype) {
      error = exists ? "Queue " + cmd.Name + " is a " + TypeName(existing.QType) + ", not a " + cmd.Obj->Name
                     : "Queue " + cmd.Name + " not found";
      return false;
    }
    q = existing;
  } else {
    if (exists && !replace) {
      error = "Queue " + cmd.Name + " already exists";
      return false;
    }
    if (exists && existing.QType != qtype) {
      error = "Queue " + cmd.Name + " exists as a " + TypeName(existing.QType);
      return false;
    }
    q = DefaultsFor(s, qtype);
    q.Name = cmd.Name;
    if (exists) {
      q.Id = existing.Id;
      q.Created = existing.Created;
      q.Definition = existing.Definition;
      q.OwnerConn = existing.OwnerConn;
    }
  }
  for (const MqscToken &t : cmd.Attrs) {
    if (const AttrRow *a = FindAttr(t.Key); a && !ApplyAttr(*a, t, q, error)) return false;
  }
  q.Altered = TimeStamp();
  std::string why;
  MQLONG r = exists ? s.S->ChangeQueue(*live, q, why) : s.S->AddQueue(q, true, why);
  if (r != MQRC_NONE) {
    error = "Cannot update the queue manager: " + why;
    return false;
  }
  out << "Queue " << q.Name << (cmd.V == Verb::Alter ? " changed.\n" : exists ? " replaced.\n" : " created.\n");
  return true;
}

// Refuses a change to a queue that an application has open or that holds
// uncommitted messages.
bool CheckNotInUse(const LiveQueue &q, std::string &error) {
  if (q.Opens.Any > 0) {
    error = "Queue " + q.Def.Name + " is in use";
    return false;
  }
  if (q.Uncommitted > 0) {
    error = "Queue " + q.Def.Name + " has uncommitted messages";
    return false;
  }
  return true;
}

// DELETE and CLEAR.
bool DeleteOrClear(MqscSession &s, const Command &cmd, std::ostream &out, std::string &error) {
  bool purge = false;
  for (const MqscToken &t : cmd.Attrs) {
    if (cmd.V == Verb::Delete && !t.HasValue && (t.Key == "PURGE" || t.Key == "NOPURGE")) {
      purge = t.Key == "PURGE";
      continue;
    }
    error = "Unknown attribute '" + t.Key + "' for " + (cmd.V == Verb::Delete ? "DELETE" : "CLEAR");
    return false;
  }
  LiveQueue *live = s.S->Queue(cmd.Name);
  if (!live || (cmd.Obj->QType != kAnyQueue && live->Def.QType != cmd.Obj->QType)) {
    error = "Queue " + cmd.Name + " not found";
    return false;
  }
  const QueueRow &q = live->Def;
  if (q.QType == MQQT_LOCAL && !CheckNotInUse(*live, error)) return false;
  std::string why;
  if (cmd.V == Verb::Clear) {
    std::vector<MsgPtr> all;
    for (auto &[k, m] : live->Ready) all.push_back(m);
    std::vector<LogOp> ops;
    for (const MsgPtr &m : all) s.S->DiscardMsg(*live, m, ops);
    auto t = s.S->Log.Submit(std::move(ops), true);
    if (!s.S->Log.Wait(t)) {
      error = "Cannot update the queue manager: " + t->Error;
      return false;
    }
  } else {
    if (live->Depth > 0 && !purge) {
      error = "Queue " + q.Name + " is not empty; use PURGE to delete it with its messages";
      return false;
    }
    std::string name = q.Name;
    if (s.S->RemoveQueue(*live, why) != MQRC_NONE) {
      error = "Cannot update the queue manager: " + why;
      return false;
    }
    out << "Queue " << name << " deleted.\n";
    return true;
  }
  out << "Queue " << q.Name << (cmd.V == Verb::Clear ? " cleared.\n" : " deleted.\n");
  return true;
}

// The queue manager's attributes: the meta key each is kept under, how it
// is checked, and whether ALTER QMGR may change it.
struct QmgrAttrRow {
  const char *Name;
  const char *MetaKey;  // null: not kept in the meta table
  Kind K;               // Text, Name or Int
  int64_t Min, Max;     // Int range; Text/Name maximum length in Max
  bool Alterable;
};
constexpr QmgrAttrRow kQmgrAttrs[] = {
    {"QMNAME", nullptr, Kind::Name, 0, MQ_Q_MGR_NAME_LENGTH, false},
    {"DESCR", "descr", Kind::Text, 0, MQ_Q_MGR_DESC_LENGTH, true},
    {"DEADQ", "deadq", Kind::Name, 0, MQ_Q_NAME_LENGTH, true},
    {"CCSID", "ccsid", Kind::Int, 1, 65535, true},
    {"MAXMSGL", "maxmsgl", Kind::Int, 32768, 104857600, true},
    {"CRDATE", "created", Kind::Shown, 0, 0, false},
};

const QmgrAttrRow *FindQmgrAttr(const std::string &key) {
  for (const QmgrAttrRow &a : kQmgrAttrs) {
    if (key == a.Name) return &a;
  }
  return nullptr;
}

std::string MetaOf(MqscSession &s, const char *key) {
  auto it = s.S->Meta.find(key);
  return it == s.S->Meta.end() ? std::string() : it->second;
}

// DISPLAY QMGR.
bool DisplayQmgr(MqscSession &s, const Command &cmd, std::ostream &out, std::string &error) {
  for (const MqscToken &t : cmd.Attrs) {
    if (t.Key != "ALL" && !FindQmgrAttr(t.Key)) {
      error = "Unknown attribute '" + t.Key + "' for QMGR";
      return false;
    }
  }
  out << "Queue manager details.\n";
  WriteItems(out, {Item("QMNAME", s.QmName), Item("DESCR", MetaOf(s, "descr")), Item("DEADQ", MetaOf(s, "deadq")),
                   Item("CCSID", MetaOf(s, "ccsid")), Item("MAXMSGL", MetaOf(s, "maxmsgl")),
                   Item("CRDATE", MetaOf(s, "created").substr(0, 10))});
  return true;
}

// ALTER QMGR: every value is checked before any is written.
bool AlterQmgr(MqscSession &s, const Command &cmd, std::ostream &out, std::string &error) {
  std::map<std::string, std::string> values;
  for (const MqscToken &t : cmd.Attrs) {
    const QmgrAttrRow *a = FindQmgrAttr(t.Key);
    if (!a) {
      error = "Unknown attribute '" + t.Key + "' for QMGR";
      return false;
    }
    if (!a->Alterable) {
      error = "Attribute " + t.Key + " cannot be set";
      return false;
    }
    if (!t.HasValue) {
      error = "Attribute " + t.Key + " needs a value";
      return false;
    }
    std::string v = t.Value;
    if (a->K == Kind::Int) {
      int64_t n = 0;
      if (!ParseInt(v, n) || n < a->Min || n > a->Max) {
        error = "Value '" + v + "' of " + t.Key + " is not a number from " + std::to_string(a->Min) + " to " +
                std::to_string(a->Max);
        return false;
      }
    } else {
      if (a->K == Kind::Name) {
        while (!v.empty() && v.back() == ' ') v.pop_back();
        if (!v.empty() && !ValidObjectName(v)) {
          error = "Value '" + t.Value + "' of " + t.Key + " is not a valid name";
          return false;
        }
      }
      if (static_cast<int64_t>(v.size()) > a->Max) {
        error = "Value of " + t.Key + " is longer than " + std::to_string(a->Max) + " characters";
        return false;
      }
    }
    values[a->MetaKey] = v;
  }
  std::string why;
  if (s.S->SetAttributes(values, why) != MQRC_NONE) {
    error = "Cannot update the queue manager: " + why;
    return false;
  }
  out << "Queue manager " << s.QmName << " changed.\n";
  return true;
}

// DISPLAY QMSTATUS.
bool DisplayQmgrStatus(MqscSession &s, const Command &cmd, std::ostream &out, std::string &error) {
  static constexpr const char *known[] = {"ALL", "QMNAME", "STATUS", "STARTDA", "STARTTI", "CONNS"};
  for (const MqscToken &t : cmd.Attrs) {
    if (std::find_if(std::begin(known), std::end(known), [&](const char *k) { return t.Key == k; }) ==
        std::end(known)) {
      error = "Unknown attribute '" + t.Key + "' for QMSTATUS";
      return false;
    }
  }
  const std::string &started = s.S->StartedAt;
  out << "Queue manager status details.\n";
  WriteItems(out, {Item("QMNAME", s.QmName), Item("STATUS", QueueManagerQuiescing() ? "QUIESCING" : "RUNNING"),
                   Item("STARTDA", started.substr(0, 10)), Item("STARTTI", started.size() > 11 ? started.substr(11) : ""),
                   Item("CONNS", std::to_string(s.S->Conns.size()))});
  return true;
}

// A number as upper-case hexadecimal of 16 digits (CONN).
std::string Hex16(int64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// DISPLAY CONN(id or *): the connections of the store.
bool DisplayConns(MqscSession &s, const Command &cmd, std::ostream &out, std::string &error) {
  static constexpr const char *known[] = {"ALL", "TYPE", "PID", "APPLTAG", "APPLTYPE", "USERID", "UOWSTATE",
                                          "EXTCONN", "CONNAME", "CHANNEL"};
  for (const MqscToken &t : cmd.Attrs) {
    if (std::find_if(std::begin(known), std::end(known), [&](const char *k) { return t.Key == k; }) ==
        std::end(known)) {
      error = "Unknown attribute '" + t.Key + "' for CONN";
      return false;
    }
  }
  std::string qmid = MetaOf(s, "qmgr_id");
  for (char &ch : qmid) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  int shown = 0;
  for (const auto &[id, rec] : s.S->Conns) {
    std::string conn = Hex16(id);
    if (!NameMatches(cmd.Name, conn)) continue;
    out << "Connection details.\n";
    WriteItems(out, {Item("CONN", conn), Item("EXTCONN", qmid + std::string(16, '0')), Item("TYPE", "CONN"),
                     Item("PID", std::to_string(rec.Pid)), Item("APPLTAG", rec.Appl), Item("APPLTYPE", "USER"),
                     Item("USERID", rec.User), Item("CHANNEL", ""), Item("CONNAME", ""),
                     Item("UOWSTATE", rec.Pending > 0 ? "ACTIVE" : "NONE")});
    ++shown;
  }
  if (shown == 0) {
    error = "Connection " + cmd.Name + " not found";
    return false;
  }
  return true;
}

// DISPLAY of queues and queue status.
bool DisplayQueues(MqscSession &s, const Command &cmd, std::ostream &out, std::string &error) {
  bool status = cmd.Obj->QType == kQueueStatus;
  bool all = false;
  std::vector<const AttrRow *> wanted;
  for (const MqscToken &t : cmd.Attrs) {
    if (!t.HasValue && t.Key == "ALL") {
      all = true;
      continue;
    }
    if (status) {
      if (t.Key == "TYPE" && t.HasValue && t.Value == "QUEUE") continue;
      if (std::find_if(std::begin(kStatusAttrs), std::end(kStatusAttrs), [&](const char *k) { return t.Key == k; }) ==
          std::end(kStatusAttrs)) {
        error = "Unknown attribute '" + t.Key + "' for QSTATUS";
        return false;
      }
      continue;  // queue status always shows its four figures
    }
    if (t.Key == "TYPE" && t.HasValue) continue;  // DISPLAY QUEUE(*) TYPE(...) filters below
    const AttrRow *a = FindAttr(t.Key);
    if (!a) {
      error = "Unknown attribute '" + t.Key + "' for " + cmd.Obj->Name;
      return false;
    }
    wanted.push_back(a);
  }
  // As in runmqsc, naming one queue and no attribute shows them all.
  bool generic = !cmd.Name.empty() && cmd.Name.back() == '*';
  if (!status && wanted.empty() && !generic) all = true;
  int typeFilter = cmd.Obj->QType > 0 ? cmd.Obj->QType : status ? MQQT_LOCAL : 0;
  for (const MqscToken &t : cmd.Attrs) {
    if (!status && t.Key == "TYPE" && t.HasValue) {
      for (const ObjectRow &o : kObjects) {
        if (o.QType > 0 && (t.Value == o.Name || t.Value == o.Abbrev)) typeFilter = o.QType;
      }
    }
  }
  int shown = 0;
  for (const auto &[name, live] : s.S->ByName) {
    if (!NameMatches(cmd.Name, name)) continue;
    const QueueRow &q = live->Def;
    if (typeFilter && q.QType != typeFilter) continue;
    Status st;
    st.Opens = live->Opens;
    st.Depth = live->Depth;
    st.Uncommitted = live->Uncommitted;
    std::vector<std::string> items = {Item("QUEUE", q.Name), Item("TYPE", status ? "QUEUE" : TypeName(q.QType))};
    if (status) {
      items.push_back(Item("CURDEPTH", std::to_string(st.Depth)));
      items.push_back(Item("IPPROCS", std::to_string(st.Opens.Input)));
      items.push_back(Item("OPPROCS", std::to_string(st.Opens.Output)));
      // NO, or the number of uncommitted puts and gets pending.
      items.push_back(Item("UNCOM", st.Uncommitted > 0 ? std::to_string(st.Uncommitted) : "NO"));
    } else {
      for (const AttrRow &a : kAttrs) {
        bool asked = all || std::find_if(wanted.begin(), wanted.end(), [&](const AttrRow *w) {
                              return std::strcmp(w->Name, a.Name) == 0;
                            }) != wanted.end();
        if (asked && (a.Types & TypeBit(q.QType)) != 0) items.push_back(Item(a.Name, ShowAttr(a, q, st)));
      }
    }
    out << (status ? "Queue status details.\n" : "Queue details.\n");
    WriteItems(out, items);
    ++shown;
  }
  if (shown == 0) {
    error = "Queue " + cmd.Name + " not found";
    return false;
  }
  return true;
}

}  // namespace

bool OpenLocalMqscSession(const std::string &qmName, MqscSession &s, std::string *error) {
  MQLONG reason = MQRC_NONE;
  std::string why;
  s.S = Store::Open(qmName, reason, why);
  if (!s.S) {
    if (error) *error = why;
    return false;
  }
  s.QmName = qmName;
  return true;
}

bool TokenizeMqsc(const std::string &command, std::vector<MqscToken> &tokens, std::string &error) {
  tokens.clear();
  size_t i = 0;
  while (i < command.size()) {
    unsigned char ch = static_cast<unsigned char>(command[i]);
    if (std::isspace(ch) || ch == ',') {
      ++i;
      continue;
    }
    if (!std::isalnum(ch)) {
      error = std::string("Unexpected character '") + command[i] + "'";
      return false;
    }
    MqscToken t;
    while (i < command.size() && (std::isalnum(static_cast<unsigned char>(command[i])) || command[i] == '_')) {
      t.Key += static_cast<char>(std::toupper(static_cast<unsigned char>(command[i++])));
    }
    size_t j = i;
    while (j < command.size() && std::isspace(static_cast<unsigned char>(command[j]))) ++j;
    if (j < command.size() && command[j] == '(') {
      i = j;
      t.HasValue = true;
      if (!ReadValue(command, i, t.Value, error)) return false;
    }
    tokens.push_back(std::move(t));
  }
  return true;
}

bool MqscReader::ReadLine(std::string &line, bool &tooLong, char &last) {
  line.clear();
  tooLong = false;
  last = '\0';
  int c = In_.get();
  if (c == std::char_traits<char>::eof()) return false;
  ++LineNumber_;
  // One character beyond the limit is kept, so that a line of exactly the
  // limit followed by a carriage return still fits once it is removed.
  for (; c != std::char_traits<char>::eof() && c != '\n'; c = In_.get()) {
    if (c != ' ' && c != '\t' && c != '\r') last = static_cast<char>(c);
    if (line.size() <= kMaxMqscLine) line += static_cast<char>(c);
    else tooLong = true;
  }
  if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxMqscLine) tooLong = true;
  return true;
}

bool MqscReader::Next(std::string &command, std::string &error) {
  command.clear();
  error.clear();
  std::string line;
  bool tooLong = false;
  char last = '\0';
  char pending = '\0';  // '-' or '+' when the previous line continues
  bool reading = false;   // a command has begun
  while (ReadLine(line, tooLong, last)) {
    size_t first = line.find_first_not_of(" \t");
    if (pending == '\0' && (first == std::string::npos || line[first] == '*')) continue;
    if (tooLong) {
      if (error.empty())
        error = "Line " + std::to_string(LineNumber_) + " is longer than " + std::to_string(kMaxMqscLine) +
                " characters";
      command.clear();
      if (last == '-' || last == '+') {
        pending = last;
        reading = true;
        continue;
      }
      return true;
    }
    if (pending == '+') line = first == std::string::npos ? "" : line.substr(first);  // '+' drops leading blanks
    size_t end = line.find_last_not_of(" \t");
    std::string part = end == std::string::npos ? "" : line.substr(0, end + 1);
    char tail = part.empty() ? '\0' : part.back();
    bool continues = tail == '-' || tail == '+';
    if (continues) part.pop_back();
    reading = true;
    if (error.empty()) {
      if (command.size() + part.size() > kMaxMqscCommand) {
        error = "Command is longer than " + std::to_string(kMaxMqscCommand) + " characters at line " +
                std::to_string(LineNumber_);
        command.clear();
      } else {
        command += part;
      }
    }
    if (!continues) return true;
    pending = tail;
  }
  // A continuation at the very end of the input ends the command there.
  if (!reading) return false;
  if (!error.empty()) command.clear();
  return !command.empty() || !error.empty();
}

std::vector<std::string> SplitMqscScript(std::istream &in) {
  std::vector<std::string> commands;
  MqscReader reader(in);
  std::string command, error;
  while (reader.Next(command, error))
    if (error.empty()) commands.push_back(command);
  return commands;
}

bool RunMqscCommand(MqscSession &s, const std::string &command, std::ostream &out, std::ostream &err) {
  std::vector<MqscToken> tokens;
  std::string error;
  Command cmd;
  bool ok = TokenizeMqsc(command, tokens, error);
  if (ok && tokens.empty()) return true;
  if (ok && !s.S) return s.Remote && s.Remote(command, out, err);
  ok = ok && ParseCommand(tokens, cmd, error);
  if (ok) {
    std::lock_guard<std::mutex> g(s.S->Mu);
    int obj = cmd.Obj->QType;
    switch (cmd.V) {
      case Verb::Define: ok = DefineOrAlter(s, cmd, out, error); break;
      case Verb::Alter: ok = obj == kQmgrObject ? AlterQmgr(s, cmd, out, error) : DefineOrAlter(s, cmd, out, error); break;
      case Verb::Delete:
      case Verb::Clear: ok = DeleteOrClear(s, cmd, out, error); break;
      case Verb::Display:
        ok = obj == kQmgrObject   ? DisplayQmgr(s, cmd, out, error)
             : obj == kQmgrStatus ? DisplayQmgrStatus(s, cmd, out, error)
             : obj == kConnObject ? DisplayConns(s, cmd, out, error)
                                  : DisplayQueues(s, cmd, out, error);
        break;
    }
  }
  if (!ok) err << "pelkqm: " << error << ".\n";
  return ok;
}

}  // namespace pelkqm
