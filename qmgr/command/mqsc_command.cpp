// MQSC: verbs and objects to PCF commands, keyword values to PCF values,
// results to text. Every keyword is read through the tables here and in
// attributes.cpp.
#include "command/mqsc_command.h"

#include "command/attributes.h"
#include "command/channel_commands.h"
#include "command/pubsub_commands.h"

#include <algorithm>
#include <cctype>

namespace pelkqm::command {

namespace {

// ---- Vocabulary ----

enum class Verb { Define, Alter, Delete, Clear, Display };

struct VerbRow {
  const char *Name;    // full keyword
  const char *Abbrev;  // short form accepted by runmqsc
  Verb V;
};
constexpr VerbRow kVerbs[] = {
    {"DEFINE", "DEF", Verb::Define}, {"ALTER", "ALT", Verb::Alter},     {"DELETE", "DELETE", Verb::Delete},
    {"CLEAR", "CLEAR", Verb::Clear}, {"DISPLAY", "DIS", Verb::Display},
};

// Object keywords; QType 0 is "any queue" (QUEUE), negative for the others.
constexpr int64_t kAnyQueue = 0;
// The values below zero mark objects that are not queue types. They must stay clear of the MQQT_
// values, which are positive, because tests such as qtype > 0 tell a concrete queue type from all
// the rest.
constexpr int64_t kQueueStatus = -1;
constexpr int64_t kQmgrObject = -2;
constexpr int64_t kQmgrStatus = -3;
constexpr int64_t kConnection = -4;
struct ObjectRow {
  const char *Name;
  const char *Abbrev;
  int64_t QType;
};
// Read twice: ParseMqsc finds the object of a command here, and ParseDisplayQueues finds the queue
// type named in TYPE(...). A new row also needs a look at VerbTakesObject and at the dispatch in
// ParseMqsc.
constexpr ObjectRow kObjects[] = {
    {"QLOCAL", "QL", MQQT_LOCAL},        {"QMODEL", "QM", MQQT_MODEL},  {"QALIAS", "QA", MQQT_ALIAS},
    {"QREMOTE", "QR", MQQT_REMOTE},      {"QUEUE", "Q", kAnyQueue},     {"QSTATUS", "QS", kQueueStatus},
    {"QMGR", "QMGR", kQmgrObject},       {"QMSTATUS", "QMSTATUS", kQmgrStatus},
    {"CONN", "CONN", kConnection},
};

// Which verbs an object keyword takes.
bool VerbTakesObject(Verb v, int64_t qtype) {
  // A concrete queue type passes qtype > 0. QUEUE can be deleted without knowing its type but not
  // defined or altered, and QMGR is the one non-queue object that ALTER accepts. QSTATUS, QMSTATUS
  // and CONN pass for DISPLAY alone.
  switch (v) {
    case Verb::Define: return qtype > 0;
    case Verb::Display: return true;
    case Verb::Alter: return qtype > 0 || qtype == kQmgrObject;
    case Verb::Delete: return qtype > 0 || qtype == kAnyQueue;
    case Verb::Clear: return qtype == MQQT_LOCAL;
  }
  return false;
}

// The attributes DISPLAY QSTATUS takes; it always shows all four.
constexpr const char *kStatusKeywords[] = {"CURDEPTH", "IPPROCS", "OPPROCS", "UNCOM"};
// These words are checked but do not narrow the output: QmgrStatusBlock writes all five items
// whichever were asked for. ALL is not listed because ParseQmgrStatus accepts it separately.
constexpr const char *kQmgrStatusKeywords[] = {"QMNAME", "STATUS", "STARTDA", "STARTTI", "CONNS"};
// The attributes DISPLAY CONN takes; it always shows them all.
constexpr const char *kConnKeywords[] = {"ALL",    "TYPE",     "PID",     "APPLTAG", "APPLTYPE",
                                         "USERID", "UOWSTATE", "EXTCONN", "CONNAME", "CHANNEL"};

// N is deduced from the table, so rows can be added without keeping a count. The comparison is
// exact and the tables are upper case, which works because TokenizeMqsc folds keywords to upper
// case.
template <size_t N>
bool OneOf(const char *const (&words)[N], const std::string &key) {
  return std::any_of(std::begin(words), std::end(words), [&](const char *w) { return key == w; });
}

// ---- Building the request ----

// The PCF parameter for one keyword's value, checked as its row says;
// false with a message naming the keyword.
bool ValueParam(const MqscToken &t, MQLONG parameter, AttrKind kind, int64_t min, int64_t max,
                std::span<const EnumName> names, PcfParam &p, std::string &error) {
  // HasValue tells a bare keyword from one with empty parentheses: KEY fails here, while KEY()
  // goes on with an empty value to the check of its kind.
  if (!t.HasValue) {
    error = "Attribute " + t.Key + " needs a value";
    return false;
  }
  switch (kind) {
    case AttrKind::Text:
      // For text, max is a length in bytes and min plays no part. The size is cast to signed so
      // that it compares with the signed limit.
      if (static_cast<int64_t>(t.Value.size()) > max) {
        error = "Value of " + t.Key + " is longer than " + std::to_string(max) + " characters";
        return false;
      }
      p = RequestStringParam(parameter, t.Value);
      return true;
    case AttrKind::Name: {
      // Names are blank-padded fields: RNAME(' ') is the usual way to blank one.
      std::string v = t.Value;
      while (!v.empty() && v.back() == ' ') v.pop_back();
      // Trailing blanks are gone by now, so ' ' has become an empty string, which skips ValidName
      // and is sent as an empty value. The message still quotes what was typed.
      if (!v.empty() && !ValidName(v, static_cast<size_t>(max))) {
        error = "Value '" + t.Value + "' of " + t.Key + " is not a valid name";
        return false;
      }
      p = RequestStringParam(parameter, v);
      return true;
    }
    case AttrKind::Int: {
      int64_t v = 0;
      // Both limits are inclusive. The number is parsed before the range test, so a value that is
      // not a number and one out of range get the same message.
      if (!ParseWholeNumber(t.Value, v) || v < min || v > max) {
        error = "Value '" + t.Value + "' of " + t.Key + " is not a number from " + std::to_string(min) + " to " +
                std::to_string(max);
        return false;
      }
      p = IntParam(parameter, v);
      return true;
    }
    case AttrKind::Enum: {
      int64_t v = 0;
      if (!EnumValueOf(names, t.Value, v)) {
        error = "Value '" + t.Value + "' of " + t.Key + " is not valid";
        return false;
      }
      p = IntParam(parameter, v);
      return true;
    }
    // Kinds without a case above have no conversion from text, so a keyword whose row has such a
    // kind is refused even when the caller's own checks let it through.
    default:
      error = "Attribute " + t.Key + " cannot be set";
      return false;
  }
}

using Tokens = std::vector<MqscToken>;

// DEFINE and ALTER of queues: CREATE_Q (COPY_Q with LIKE) and CHANGE_Q.
bool ParseDefine(const Tokens &attrs, const ObjectRow &obj, Verb v, const std::string &name, MqscCommand &cmd,
                 std::string &error) {
  PcfMessage &pcf = cmd.Pcf;
  pcf.Command = v == Verb::Alter ? MQCMD_CHANGE_Q : MQCMD_CREATE_Q;
  // Attribute values are held back here because LIKE may stand anywhere in the command, and it
  // decides both the PCF command and the name parameters that go ahead of them.
  std::vector<PcfParam> values;
  std::string like;
  for (const MqscToken &t : attrs) {
    // These two words and LIKE belong to DEFINE and have no row in the attribute table's terms, so
    // they are taken out before the lookup. On ALTER they fall through to that lookup like any
    // other keyword.
    if (v == Verb::Define && !t.HasValue && (t.Key == "REPLACE" || t.Key == "NOREPLACE")) {
      values.push_back(IntParam(MQIACF_REPLACE, t.Key == "REPLACE" ? MQRP_YES : MQRP_NO));
      continue;
    }
    if (v == Verb::Define && t.Key == "LIKE" && t.HasValue) {
      like = t.Value;
      continue;
    }
    const QueueAttr *a = FindQueueAttrKeyword(t.Key);
    // The first lookup goes by keyword and may land on the row of another queue type. It serves to
    // get the parameter number; a row that no type can set is reported as unknown.
    if (!a || a->SetTypes == 0) {
      error = "Unknown attribute '" + t.Key + "' for " + obj.Name;
      return false;
    }
    // A keyword may have a row per type (DEFTYPE): the one of this type.
    const QueueAttr *forType = FindQueueAttr(a->Parameter, obj.QType);
    // The row for this type must exist and have this type's bit in SetTypes. A known keyword used
    // on the wrong type thus gets a different message from a misspelt one.
    if (!forType || (forType->SetTypes & QueueTypeBit(obj.QType)) == 0) {
      error = "Attribute '" + t.Key + "' is not valid for " + obj.Name;
      return false;
    }
    PcfParam p;
    // Kind, limits and value names come from forType and not from a, since rows that share a
    // keyword can differ in them.
    if (!ValueParam(t, forType->Parameter, forType->Kind, forType->Min, forType->Max, forType->Names, p, error)) {
      return false;
    }
    values.push_back(std::move(p));
  }
  // DEFINE QL(B) REPLACE LIKE(A) becomes COPY_Q with from-name A, to-name B, the local queue type
  // and then REPLACE yes. Without LIKE there is one name, in MQCA_Q_NAME. The type and the
  // collected values follow in both cases.
  if (!like.empty()) {
    pcf.Command = MQCMD_COPY_Q;
    pcf.Params.push_back(RequestStringParam(MQCACF_FROM_Q_NAME, like));
    pcf.Params.push_back(RequestStringParam(MQCACF_TO_Q_NAME, name));
  } else {
    pcf.Params.push_back(RequestStringParam(MQCA_Q_NAME, name));
  }
  pcf.Params.push_back(IntParam(MQIA_Q_TYPE, obj.QType));
  pcf.Params.insert(pcf.Params.end(), values.begin(), values.end());
  return true;
}

// Both verbs send the queue name; DELETE may add a type and a purge option. CLEAR has no
// attributes, so a further word fails it. On failure cmd is already partly filled, and RunMqsc
// drops it without executing.
bool ParseDeleteClear(const Tokens &attrs, const ObjectRow &obj, Verb v, const std::string &name, MqscCommand &cmd,
                      std::string &error) {
  PcfMessage &pcf = cmd.Pcf;
  pcf.Command = v == Verb::Delete ? MQCMD_DELETE_Q : MQCMD_CLEAR_Q;
  pcf.Params.push_back(RequestStringParam(MQCA_Q_NAME, name));
  // DELETE QL(X) carries the local type with the request, while DELETE QUEUE(X) sends none and so
  // names no type. CLEAR needs none, as VerbTakesObject lets it through for QLOCAL alone.
  if (v == Verb::Delete && obj.QType > 0) pcf.Params.push_back(IntParam(MQIA_Q_TYPE, obj.QType));
  for (const MqscToken &t : attrs) {
    if (v == Verb::Delete && !t.HasValue && (t.Key == "PURGE" || t.Key == "NOPURGE")) {
      pcf.Params.push_back(IntParam(MQIACF_PURGE, t.Key == "PURGE" ? MQPO_YES : MQPO_NO));
      continue;
    }
    error = "Unknown attribute '" + t.Key + "' for " + (v == Verb::Delete ? "DELETE" : "CLEAR");
    return false;
  }
  return true;
}

// DISPLAY of queues: INQUIRE_Q with the attributes asked for.
bool ParseDisplayQueues(const Tokens &attrs, const ObjectRow &obj, const std::string &name, MqscCommand &cmd,
                        std::string &error) {
  PcfMessage &pcf = cmd.Pcf;
  pcf.Command = MQCMD_INQUIRE_Q;
  cmd.Shows = MqscDisplay::Queues;
  // A concrete keyword such as QLOCAL fixes the type; QUEUE starts from all types and may be
  // narrowed by TYPE below.
  int64_t qtype = obj.QType > 0 ? obj.QType : MQQT_ALL;
  bool all = false;
  std::vector<int64_t> asked;
  for (const MqscToken &t : attrs) {
    if (!t.HasValue && t.Key == "ALL") {
      all = true;
      continue;
    }
    // Handled before the attribute lookup because here TYPE is a filter and not an attribute to
    // show. It narrows QUEUE alone: after QUEUE, TYPE(QR) sets MQQT_REMOTE, whereas DISPLAY QL
    // keeps the local type.
    if (t.Key == "TYPE" && t.HasValue) {  // DISPLAY QUEUE(*) TYPE(QLOCAL)
      for (const ObjectRow &o : kObjects) {
        if (o.QType > 0 && obj.QType == kAnyQueue && (t.Value == o.Name || t.Value == o.Abbrev)) qtype = o.QType;
      }
      continue;
    }
    const QueueAttr *a = FindQueueAttrKeyword(t.Key);
    if (!a) {
      error = "Unknown attribute '" + t.Key + "' for " + obj.Name;
      return false;
    }
    asked.push_back(a->Parameter);
  }
  // As in runmqsc, naming one queue and no attribute shows them all.
  bool generic = name.back() == '*';
  // ALL overrides single attributes. DISPLAY QL(A) asks for all of them, DISPLAY QL(A*) for the
  // name, and either one with a keyword asks for that keyword's parameter. ParseMqsc has already
  // refused an empty name, which name.back() relies on.
  if (all || (asked.empty() && !generic)) asked = {MQIACF_ALL};
  if (asked.empty()) asked = {MQCA_Q_NAME};  // the name and type only
  pcf.Params.push_back(RequestStringParam(MQCA_Q_NAME, name));
  pcf.Params.push_back(IntParam(MQIA_Q_TYPE, qtype));
  pcf.Params.push_back(IntListParam(MQIACF_Q_ATTRS, asked));
  return true;
}

// The keywords are validated and then dropped: the request holds the name alone, and StatusBlock
// writes the same items for each queue. ALL and TYPE(QUEUE) are accepted because they ask for what
// is shown anyway.
bool ParseDisplayStatus(const Tokens &attrs, const std::string &name, MqscCommand &cmd, std::string &error) {
  cmd.Pcf.Command = MQCMD_INQUIRE_Q_STATUS;
  cmd.Shows = MqscDisplay::QueueStatus;
  for (const MqscToken &t : attrs) {
    if ((!t.HasValue && t.Key == "ALL") || (t.Key == "TYPE" && t.HasValue && t.Value == "QUEUE")) continue;
    if (!OneOf(kStatusKeywords, t.Key)) {
      error = "Unknown attribute '" + t.Key + "' for QSTATUS";
      return false;
    }
  }
  cmd.Pcf.Params.push_back(RequestStringParam(MQCA_Q_NAME, name));
  return true;
}

// Serves DISPLAY and ALTER, the two verbs VerbTakesObject allows for QMGR, so whatever is not
// DISPLAY is a change. DISPLAY collects parameter numbers into one list; ALTER adds one parameter
// with a value per keyword.
bool ParseQmgr(const Tokens &attrs, Verb v, MqscCommand &cmd, std::string &error) {
  PcfMessage &pcf = cmd.Pcf;
  if (v == Verb::Display) {
    pcf.Command = MQCMD_INQUIRE_Q_MGR;
    cmd.Shows = MqscDisplay::Qmgr;
    std::vector<int64_t> asked;
    for (const MqscToken &t : attrs) {
      const QmgrAttr *a = FindQmgrAttrKeyword(t.Key);
      if (!a && t.Key != "ALL") {
        error = "Unknown attribute '" + t.Key + "' for QMGR";
        return false;
      }
      // The check above lets a missing row through for ALL alone, so a null pointer here stands
      // for ALL.
      asked.push_back(a ? a->Parameter : MQIACF_ALL);
    }
    // With no attribute named, the list is left out altogether instead of being sent empty.
    if (!asked.empty()) pcf.Params.push_back(IntListParam(MQIACF_Q_MGR_ATTRS, asked));
    return true;
  }
  pcf.Command = MQCMD_CHANGE_Q_MGR;
  for (const MqscToken &t : attrs) {
    const QmgrAttr *a = FindQmgrAttrKeyword(t.Key);
    if (!a) {
      error = "Unknown attribute '" + t.Key + "' for QMGR";
      return false;
    }
    // Some attributes can be displayed but not altered. Testing this before ValueParam gives them
    // their own message, even when the value would be wrong too.
    if (!a->Settable) {
      error = "Attribute " + t.Key + " cannot be set";
      return false;
    }
    PcfParam p;
    if (!ValueParam(t, a->Parameter, a->Kind, a->Min, a->Max, a->Names, p, error)) return false;
    pcf.Params.push_back(std::move(p));
  }
  return true;
}

// The words are checked for spelling and not passed on, so the request has no parameters.
// QmgrStatusBlock decides what appears.
bool ParseQmgrStatus(const Tokens &attrs, MqscCommand &cmd, std::string &error) {
  cmd.Pcf.Command = MQCMD_INQUIRE_Q_MGR_STATUS;
  cmd.Shows = MqscDisplay::QmgrStatus;
  for (const MqscToken &t : attrs) {
    if (t.Key != "ALL" && !OneOf(kQmgrStatusKeywords, t.Key)) {
      error = "Unknown attribute '" + t.Key + "' for QMSTATUS";
      return false;
    }
  }
  return true;
}

// DISPLAY CONN: every connection is asked for; the pattern picks those shown.
bool ParseDisplayConn(const Tokens &attrs, const std::string &pattern, MqscCommand &cmd, std::string &error) {
  cmd.Pcf.Command = MQCMD_INQUIRE_CONNECTION;
  cmd.Shows = MqscDisplay::Connections;
  // The pattern stays on this side of the request. It is hexadecimal text for the last part of the
  // connection id, and ConnBlock applies it to each response when the result is rendered.
  cmd.Pattern = pattern;
  for (const MqscToken &t : attrs) {
    if (!OneOf(kConnKeywords, t.Key)) {
      error = "Unknown attribute '" + t.Key + "' for CONN";
      return false;
    }
  }
  PcfParam all;
  all.Type = MQCFT_BYTE_STRING;
  all.Parameter = MQBACF_GENERIC_CONNECTION_ID;
  cmd.Pcf.Params.push_back(std::move(all));
  return true;
}

// ---- Rendering ----

std::string Item(const char *key, const std::string &value) { return std::string(key) + "(" + value + ")"; }

// The text of a response parameter's value as its row names it.
std::string ValueText(const PcfParam &p, AttrKind kind, std::span<const EnumName> names) {
  // The type of the received parameter is tested before the kind from the table, so a string is
  // printed as text whatever its row says. An enumeration value without a name falls back to its
  // number and still shows.
  if (p.Type == MQCFT_STRING) return Trimmed(p.Str);
  if (kind == AttrKind::Enum) {
    if (const char *n = EnumNameOf(names, p.Int)) return n;
  }
  return std::to_string(p.Int);
}

// Items follow the order of the attribute table, not of the response. An attribute missing from
// the response is skipped, so a short request gives a short block. The type bit picks the right
// row where a keyword has one per type.
std::string QueueBlock(const Response &r) {
  const PcfParam *name = FindParam(r.Params, MQCA_Q_NAME);
  const PcfParam *type = FindParam(r.Params, MQIA_Q_TYPE);
  int64_t qtype = type ? type->Int : 0;
  std::vector<std::string> items = {Item("QUEUE", name ? Trimmed(name->Str) : ""), Item("TYPE", QueueTypeName(qtype))};
  for (const QueueAttr &a : QueueAttrs()) {
    if ((a.Types & QueueTypeBit(qtype)) == 0) continue;
    if (const PcfParam *p = FindParam(r.Params, a.Parameter)) items.push_back(Item(a.Keyword, ValueText(*p, a.Kind, a.Names)));
  }
  return "Queue details.\n" + MqscItems(items);
}

// Unlike QueueBlock, this one has a fixed set of items: a figure missing from the response is
// shown as 0 and a missing name as empty.
std::string StatusBlock(const Response &r) {
  auto figure = [&](MQLONG parameter) {
    const PcfParam *p = FindParam(r.Params, parameter);
    return p ? p->Int : 0;
  };
  const PcfParam *name = FindParam(r.Params, MQCA_Q_NAME);
  int64_t uncommitted = figure(MQIACF_UNCOMMITTED_MSGS);
  return "Queue status details.\n" +
         MqscItems({Item("QUEUE", name ? Trimmed(name->Str) : ""), Item("TYPE", "QUEUE"),
                    Item("CURDEPTH", std::to_string(figure(MQIA_CURRENT_Q_DEPTH))),
                    Item("IPPROCS", std::to_string(figure(MQIA_OPEN_INPUT_COUNT))),
                    Item("OPPROCS", std::to_string(figure(MQIA_OPEN_OUTPUT_COUNT))),
                    // NO, or the number of uncommitted puts and gets pending.
                    Item("UNCOM", uncommitted > 0 ? std::to_string(uncommitted) : "NO")});
}

std::string QmgrBlock(const Response &r) {
  std::vector<std::string> items;
  for (const QmgrAttr &a : QmgrAttrs()) {
    if (const PcfParam *p = FindParam(r.Params, a.Parameter)) items.push_back(Item(a.Keyword, ValueText(*p, a.Kind, a.Names)));
  }
  return "Queue manager details.\n" + MqscItems(items);
}

// The items are fixed. An absent date, time or name gives empty parentheses, an absent count gives
// 0, and any status other than quiescing, or none at all, reads RUNNING.
std::string QmgrStatusBlock(const Response &r) {
  auto text = [&](MQLONG parameter) {
    const PcfParam *p = FindParam(r.Params, parameter);
    return p ? Trimmed(p->Str) : std::string();
  };
  const PcfParam *status = FindParam(r.Params, MQIACF_Q_MGR_STATUS);
  const PcfParam *conns = FindParam(r.Params, MQIACF_CONNECTION_COUNT);
  return "Queue manager status details.\n" +
         MqscItems({Item("QMNAME", text(MQCA_Q_MGR_NAME)),
                    Item("STATUS", status && status->Int == MQQMSTA_QUIESCING ? "QUIESCING" : "RUNNING"),
                    Item("STARTDA", text(MQCACF_Q_MGR_START_DATE)), Item("STARTTI", text(MQCACF_Q_MGR_START_TIME)),
                    Item("CONNS", std::to_string(conns ? conns->Int : 0))});
}

// Bytes as upper-case hexadecimal.
std::string HexOf(const std::string &bytes) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: as a signed char, a byte from 0x80 up would give a
  // negative index. Byte 0xA7 gives digits[10] and digits[7], so "A7".
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// True when the text matches a DISPLAY pattern (a trailing '*' is generic).
bool Matches(const std::string &pattern, const std::string &text) {
  // Compares as many characters as stand before the '*'. "4D*" compares two, so it picks "4D01";
  // "*" compares none and picks everything. A text shorter than the prefix does not match.
  if (!pattern.empty() && pattern.back() == '*') return text.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == text;
}

// One connection's block, or nothing when the pattern does not pick it.
bool ConnBlock(const MqscCommand &cmd, const Response &r, std::string &block) {
  auto text = [&](MQLONG parameter) {
    const PcfParam *p = FindParam(r.Params, parameter);
    return p ? Trimmed(p->Str) : std::string();
  };
  auto number = [&](MQLONG parameter) {
    const PcfParam *p = FindParam(r.Params, parameter);
    return p ? p->Int : 0;
  };
  const PcfParam *id = FindParam(r.Params, MQBACF_CONNECTION_ID);
  // The length is checked first because the id is cut at byte 16 below, and substr throws when its
  // start lies past the end of the string.
  if (!id || id->Str.size() != MQ_CONNECTION_ID_LENGTH) return false;
  // Of the 24 bytes of an id, the last 8 become the 16 digits of CONN and the first 16 become the
  // 32 digits of EXTCONN. Unquoted patterns arrive in upper case from TokenizeMqsc, which suits
  // the upper-case digits of HexOf.
  std::string conn = HexOf(id->Str.substr(16));
  if (!Matches(cmd.Pattern, conn)) return false;
  block = "Connection details.\n" +
          MqscItems({Item("CONN", conn), Item("EXTCONN", HexOf(id->Str.substr(0, 16))), Item("TYPE", "CONN"),
                     Item("PID", std::to_string(number(MQIACF_PROCESS_ID))), Item("APPLTAG", text(MQCACF_APPL_TAG)),
                     Item("APPLTYPE", "USER"), Item("USERID", text(MQCACF_USER_IDENTIFIER)),
                     Item("CHANNEL", text(MQCACH_CHANNEL_NAME)), Item("CONNAME", text(MQCACH_CONNECTION_NAME)),
                     Item("UOWSTATE", number(MQIACF_UOW_STATE) == MQUOWST_ACTIVE ? "ACTIVE" : "NONE")});
  return true;
}

// The one-line answer of a command that succeeded.
struct DoneRow {
  MQLONG Command;
  const char *Text;  // after "Queue NAME"
};
// Keep one row per command: RenderMqsc does not stop at the first match, so a second row would add
// a second line to the answer. CHANGE_Q_MGR is absent because its text does not begin with "Queue
// NAME".
constexpr DoneRow kDone[] = {
    {MQCMD_CREATE_Q, " created."}, {MQCMD_COPY_Q, " created."},  {MQCMD_CHANGE_Q, " changed."},
    {MQCMD_DELETE_Q, " deleted."}, {MQCMD_CLEAR_Q, " cleared."},
};

// The text of a failure: %N the object's name, %T its existing type, %O
// the object keyword of the command, %D the store's detail.
struct FailureRow {
  MQLONG Reason;
  MQLONG Command;  // MQCMD_NONE: any
  const char *Text;
};
// FailureText takes the first row that fits, so a row for one command must stand before the
// MQCMD_NONE row of the same reason. With MQRCCF_OBJECT_WRONG_TYPE, CREATE_Q gets "exists as a",
// while CHANGE_Q falls to "is a %T, not a %O".
constexpr FailureRow kFailures[] = {
    {MQRCCF_OBJECT_ALREADY_EXISTS, MQCMD_NONE, "Queue %N already exists"},
    {MQRCCF_OBJECT_WRONG_TYPE, MQCMD_CREATE_Q, "Queue %N exists as a %T"},
    {MQRCCF_OBJECT_WRONG_TYPE, MQCMD_COPY_Q, "Queue %N exists as a %T"},
    {MQRCCF_OBJECT_WRONG_TYPE, MQCMD_NONE, "Queue %N is a %T, not a %O"},
    {MQRCCF_LIKE_OBJECT_WRONG_TYPE, MQCMD_NONE, "Queue %N is a %T, not a %O"},
    {MQRCCF_Q_WRONG_TYPE, MQCMD_NONE, "Queue %N is a %T, not a QLOCAL"},
    {MQRC_UNKNOWN_OBJECT_NAME, MQCMD_NONE, "Queue %N not found"},
    {MQRC_OBJECT_IN_USE, MQCMD_NONE, "Queue %N %D"},
    {MQRC_Q_NOT_EMPTY, MQCMD_NONE, "Queue %N is not empty; use PURGE to delete it with its messages"},
    {MQRCCF_COMMAND_FAILED, MQCMD_NONE, "Cannot update the queue manager: %D"},
    {MQRC_RESOURCE_PROBLEM, MQCMD_NONE, "Cannot update the queue manager: %D"},
};

std::string FailureText(const MqscCommand &cmd, const Result &result) {
  MQLONG reason = result.Reason();
  const char *text = nullptr;
  for (const FailureRow &f : kFailures) {
    if (f.Reason == reason && (f.Command == MQCMD_NONE || f.Command == result.Command)) {
      text = f.Text;
      break;
    }
  }
  // A reason without a row is still reported, by number.
  if (!text) return "Command failed with reason " + std::to_string(reason);
  std::string detail = result.Detail;
  // The row for this reason ends in %D, so with no detail from the store the sentence would stop
  // after the queue name.
  if (reason == MQRC_OBJECT_IN_USE && detail.empty()) detail = "is in use";
  std::string out;
  // Copies the text and replaces each marker as it is met. Inserted text is not scanned again, so
  // a '%' inside an object name, which MQ allows, stays as it is. A '%' at the very end is copied
  // literally.
  for (const char *p = text; *p; ++p) {
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'N': out += result.ObjectName; break;
      case 'T': out += QueueTypeName(result.ExistingType); break;
      // cmd.Object holds the full keyword, so a command typed with QL reads "not a QLOCAL".
      case 'O': out += cmd.Object; break;
      case 'D': out += detail; break;
      default: out += *p; break;
    }
  }
  return out;
}

}  // namespace

// Splits a command into keywords, each with an optional value in parentheses. "def ql('a''b')
// replace" gives DEF, QL with the value a'b, and REPLACE without a value. On failure, tokens may
// hold those read so far.
bool TokenizeMqsc(const std::string &command, std::vector<MqscToken> &tokens, std::string &error) {
  tokens.clear();
  size_t i = 0;
  while (i < command.size()) {
    // The cast matters: the cctype functions are undefined for negative values, which a plain char
    // can hold for bytes outside ASCII.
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
    // Looks past blanks with a second index, so "QLOCAL (A)" reads like "QLOCAL(A)". If no
    // parenthesis follows, i still stands right after the keyword and the outer loop skips the
    // blanks.
    size_t j = i;
    while (j < command.size() && std::isspace(static_cast<unsigned char>(command[j]))) ++j;
    if (j < command.size() && command[j] == '(') {
      i = j + 1;
      t.HasValue = true;
      // Quoted parts keep their case and '' stands for one quote.
      while (i < command.size() && command[i] != ')') {
        if (command[i] == '\'') {
          ++i;
          // Reads up to the closing quote, so parentheses, commas and blanks inside it belong to
          // the value. For 'it''s' the pair of quotes adds one quote and reading goes on; the last
          // quote, with no other after it, ends the part.
          for (;;) {
            if (i >= command.size()) {
              error = "Missing closing quote";
              return false;
            }
            if (command[i] == '\'') {
              if (i + 1 < command.size() && command[i + 1] == '\'') {
                t.Value += '\'';
                i += 2;
                continue;
              }
              ++i;
              break;
            }
            t.Value += command[i++];
          }
        } else if (std::isspace(static_cast<unsigned char>(command[i]))) {
          // Blanks outside quotes are dropped and other characters there are folded to upper case,
          // so ( a 'b c' ) gives "Ab c".
          ++i;
        } else {
          t.Value += static_cast<char>(std::toupper(static_cast<unsigned char>(command[i++])));
        }
      }
      // The loop ends at ')' or at the end of the text; this tells the two apart.
      if (i >= command.size()) {
        error = "Missing closing parenthesis";
        return false;
      }
      ++i;  // past ')'
    }
    tokens.push_back(std::move(t));
  }
  return true;
}

// Turns tokens into a request in cmd without touching the catalog. The caller must pass at least
// one token, since tokens[0] is read unchecked. Channel and publish/subscribe commands are handed
// off first, before the tables here could reject their objects.
bool ParseMqsc(const std::vector<MqscToken> &tokens, MqscCommand &cmd, std::string &error) {
  if (IsChannelMqsc(tokens)) return ParseChannelMqsc(tokens, cmd, error);
  if (IsPubSubMqsc(tokens)) return ParsePubSubMqsc(tokens, cmd, error);
  const VerbRow *verb = nullptr;
  for (const VerbRow &v : kVerbs) {
    if (!tokens[0].HasValue && (tokens[0].Key == v.Name || tokens[0].Key == v.Abbrev)) verb = &v;
  }
  if (!verb) {
    error = "Unknown command '" + tokens[0].Key + "'";
    return false;
  }
  // The parsers below append to cmd.Pcf.Params, so a cmd used before must be emptied or its old
  // parameters would be sent again.
  cmd = MqscCommand{};
  cmd.Verb = verb->Name;
  if (tokens.size() < 2) {
    error = std::string("Command ") + verb->Name + " needs an object, such as QLOCAL(name)";
    return false;
  }
  const ObjectRow *obj = nullptr;
  for (const ObjectRow &o : kObjects) {
    if (tokens[1].Key == o.Name || tokens[1].Key == o.Abbrev) obj = &o;
  }
  // A known object the verb does not take, such as CLEAR QMODEL(X), gets the same message as an
  // unknown word.
  if (!obj || !VerbTakesObject(verb->V, obj->QType)) {
    error = "Unknown object '" + tokens[1].Key + "' for " + verb->Name;
    return false;
  }
  cmd.Object = obj->Name;
  Tokens attrs(tokens.begin() + 2, tokens.end());
  // These two return before the name check because they are written without a name, as in DISPLAY
  // QMGR.
  if (obj->QType == kQmgrObject) return ParseQmgr(attrs, verb->V, cmd, error);
  if (obj->QType == kQmgrStatus) return ParseQmgrStatus(attrs, cmd, error);
  // An empty name must stop here: name.back() below and in ParseDisplayQueues is undefined on an
  // empty string.
  if (!tokens[1].HasValue || tokens[1].Value.empty()) {
    error = std::string("Object ") + obj->Name + " needs a name in parentheses";
    return false;
  }
  const std::string &name = tokens[1].Value;
  // A connection pattern is not a queue name, so it leaves before the name rules and the queue
  // name length are applied.
  if (obj->QType == kConnection) return ParseDisplayConn(attrs, name, cmd, error);
  bool generic = verb->V == Verb::Display && name.back() == '*';
  // For DISPLAY the trailing '*' is set aside and the rest checked, so "AB*" checks "AB" and a
  // lone "*" is accepted. For other verbs the name is checked whole, '*' included.
  std::string check = generic ? name.substr(0, name.size() - 1) : name;
  if (!(generic && check.empty()) && !ValidName(check, MQ_Q_NAME_LENGTH)) {
    error = "Name '" + name + "' is not a valid queue name";
    return false;
  }
  switch (verb->V) {
    case Verb::Define:
    case Verb::Alter: return ParseDefine(attrs, *obj, verb->V, name, cmd, error);
    case Verb::Delete:
    case Verb::Clear: return ParseDeleteClear(attrs, *obj, verb->V, name, cmd, error);
    case Verb::Display:
      return obj->QType == kQueueStatus ? ParseDisplayStatus(attrs, name, cmd, error)
                                        : ParseDisplayQueues(attrs, *obj, name, cmd, error);
  }
  return false;
}

// Lays items out in two columns, two to a line. With an odd count the last one stands alone,
// without padding.
std::string MqscItems(const std::vector<std::string> &items) {
  std::string out;
  for (size_t i = 0; i < items.size(); i += 2) {
    std::string line = "   " + items[i];
    if (i + 1 < items.size()) {
      // "   QUEUE(A)" is 11 characters and is filled with 32 blanks, so the second item starts
      // after column 43. A first item that already reaches that far gets one blank, so the two do
      // not run together.
      if (line.size() < 43) line.resize(43, ' ');
      else line += ' ';
      line += items[i + 1];
    }
    out += line + "\n";
  }
  return out;
}

// Gives the answer in text.Blocks or the failure in text.Error. The hand-off by PCF command
// mirrors the one by tokens in ParseMqsc, and must come first because the texts below speak of
// queues.
MqscText RenderMqsc(const MqscCommand &cmd, const Result &result) {
  if (IsChannelCommand(cmd.Pcf.Command)) return RenderChannelMqsc(cmd, result);
  if (IsPubSubCommand(cmd.Pcf.Command)) return RenderPubSubMqsc(cmd, result);
  MqscText text;
  // Connections are handled before the general failure test: responses are filtered one by one,
  // and having no block left is what produces the "not found" message.
  if (cmd.Shows == MqscDisplay::Connections) {
    std::string block;
    for (const Response &r : result.Responses) {
      if (r.CompCode == MQCC_OK && ConnBlock(cmd, r, block)) text.Blocks.push_back(block);
    }
    if (text.Blocks.empty()) text.Error = "Connection " + cmd.Pattern + " not found";
    return text;
  }
  if (!result.Ok()) {
    text.Error = FailureText(cmd, result);
    return text;
  }
  for (const Response &r : result.Responses) {
    switch (cmd.Shows) {
      case MqscDisplay::Queues: text.Blocks.push_back(QueueBlock(r)); break;
      case MqscDisplay::QueueStatus: text.Blocks.push_back(StatusBlock(r)); break;
      case MqscDisplay::Qmgr: text.Blocks.push_back(QmgrBlock(r)); break;
      case MqscDisplay::QmgrStatus: text.Blocks.push_back(QmgrStatusBlock(r)); break;
      case MqscDisplay::Connections:
      case MqscDisplay::None: break;
    }
  }
  // A display ends here even with no blocks; what follows writes the confirmation line of commands
  // that change something.
  if (cmd.Shows != MqscDisplay::None) return text;
  if (result.Command == MQCMD_CHANGE_Q_MGR) {
    text.Blocks.push_back("Queue manager " + result.ObjectName + " changed.\n");
    return text;
  }
  for (const DoneRow &d : kDone) {
    if (d.Command == result.Command) {
      // Replaced outranks the table's text, so a DEFINE that replaced queue A answers "Queue A
      // replaced." and not "created."
      const char *what = result.Replaced ? " replaced." : d.Text;
      text.Blocks.push_back("Queue " + result.ObjectName + what + "\n");
    }
  }
  return text;
}

// Runs one line from text to text. *result is written only when the command reached Execute, so
// after a syntax error it keeps what the caller put in it; ExecuteEscape relies on this to choose
// its reason code.
MqscText RunMqsc(Catalog &catalog, const std::string &line, Result *result) {
  MqscText text;
  std::vector<MqscToken> tokens;
  // A blank line gives no tokens and returns with neither blocks nor error. This test also meets
  // ParseMqsc's need for at least one token.
  if (!TokenizeMqsc(line, tokens, text.Error) || tokens.empty()) return text;
  MqscCommand cmd;
  if (!ParseMqsc(tokens, cmd, text.Error)) return text;
  Result r = Execute(catalog, cmd.Pcf);
  text = RenderMqsc(cmd, r);
  // Moved out last, because RenderMqsc still reads r on the line before.
  if (result) *result = std::move(r);
  return text;
}

// The escape PCF: the MQSC text of MQCACF_ESCAPE_TEXT run as pelkqm runs
// it, answered with one response per block of text, as the command server
// of IBM's queue managers answers it.
Result ExecuteEscape(Catalog &catalog, const PcfMessage &request) {
  Result out;
  out.Command = MQCMD_ESCAPE;
  const PcfParam *type = FindParam(request.Params, MQIACF_ESCAPE_TYPE);
  const PcfParam *textParam = FindParam(request.Params, MQCACF_ESCAPE_TEXT);
  // Replaces whatever is in out with a single failed response that names the parameter at fault,
  // and returns a copy of out for the caller to return.
  auto fail = [&](MQLONG reason, MQLONG parameter) {
    Response r;
    r.CompCode = MQCC_FAILED;
    r.Reason = reason;
    r.Params.push_back(IntParam(MQIACF_PARAMETER_ID, parameter));
    out.Responses = {r};
    return out;
  };
  // Checks each parameter's number and type together, before the presence tests. An escape type
  // sent as a string fails here, so type->Int and textParam->Str are later read from parameters of
  // the right type.
  for (const PcfParam &p : request.Params) {
    bool ours = (p.Parameter == MQIACF_ESCAPE_TYPE && p.Type == MQCFT_INTEGER) ||
                (p.Parameter == MQCACF_ESCAPE_TEXT && p.Type == MQCFT_STRING);
    if (!ours) return fail(p.Type == MQCFT_STRING ? MQRCCF_CFST_PARM_ID_ERROR : MQRCCF_CFIN_PARM_ID_ERROR, p.Parameter);
  }
  if (!type) return fail(MQRCCF_PARM_COUNT_TOO_SMALL, MQIACF_ESCAPE_TYPE);
  if (!textParam) return fail(MQRCCF_PARM_COUNT_TOO_SMALL, MQCACF_ESCAPE_TEXT);
  if (type->Int != MQET_MQSC) return fail(MQRCCF_ESCAPE_TYPE_ERROR, MQIACF_ESCAPE_TYPE);
  Result inner;
  MqscText text = RunMqsc(catalog, Trimmed(textParam->Str), &inner);
  // Read after the command has run, so the responses carry the CCSID that the queue manager holds
  // by then.
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  auto textResponse = [&](const std::string &s, MQLONG cc, MQLONG reason) {
    Response r;
    r.CompCode = cc;
    r.Reason = reason;
    r.Params.push_back(IntParam(MQIACF_ESCAPE_TYPE, MQET_MQSC));
    PcfParam t = RequestStringParam(MQCACF_ESCAPE_TEXT, s);
    t.Ccsid = ccsid;
    r.Params.push_back(std::move(t));
    out.Responses.push_back(std::move(r));
  };
  if (!text.Error.empty()) {
    // No responses in inner means the line did not get through parsing or gave nothing back, so
    // there is no reason to pass on and the general one is used.
    MQLONG reason = inner.Responses.empty() ? MQRCCF_COMMAND_FAILED : inner.Reason();
    // The text as pelkqm writes it, so a command client can show it as is.
    textResponse("pelkqm: " + text.Error + ".\n", MQCC_FAILED, reason);
  }
  for (const std::string &b : text.Blocks) textResponse(b, MQCC_OK, MQRC_NONE);
  // A blank command line leaves neither error nor blocks; this gives the requester one empty,
  // successful response instead of none.
  if (out.Responses.empty()) textResponse("", MQCC_OK, MQRC_NONE);
  // The object name and changes of the inner command are handed to the caller as this command's
  // own, since inner is discarded on return.
  out.ObjectName = inner.ObjectName;
  out.Changes = std::move(inner.Changes);
  return out;
}

}  // namespace pelkqm::command
