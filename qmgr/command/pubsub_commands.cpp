// Topic objects, subscriptions and topic status through the command layer,
// and their MQSC form. Every failure is a response with a reason.
#include "command/pubsub_commands.h"

#include "command/attributes.h"
#include "core/topics.h"

#include <algorithm>
#include <set>

namespace pelkqm::command {

namespace {

// ---- Results ----

// The object's name comes before the parameter here: most refusals name only the object.
Result Failed(MQLONG command, MQLONG reason, const std::string &name = "", MQLONG parameter = 0) {
  return FailedResult(command, reason, parameter, name);
}

Result Done(MQLONG command, const std::string &name) { return DoneResult(command, name); }

// Only MQRC_RESOURCE_PROBLEM is turned into MQRCCF_COMMAND_FAILED; another reason passes through
// as it is. The detail is kept in both cases, but FailureText prints it for MQRCCF_COMMAND_FAILED
// alone.
Result StoreFailed(MQLONG command, const std::string &name, MQLONG reason, const std::string &detail) {
  Result r = Failed(command, reason == MQRC_RESOURCE_PROBLEM ? MQRCCF_COMMAND_FAILED : reason, name);
  r.Detail = detail;
  return r;
}

// ---- Parameters ----

// The parameters a command takes, with their types.
struct ParamRow {
  MQLONG Parameter;
  MQLONG Type;
};
// One table serves all the commands. A parameter that a command allows but that has no row here is
// still refused by CheckParams, so a new parameter needs a row as well as a place in the command's
// allowed list.
constexpr ParamRow kParams[] = {
    {MQCA_TOPIC_NAME, MQCFT_STRING},           {MQCA_TOPIC_STRING, MQCFT_STRING},
    {MQCA_TOPIC_DESC, MQCFT_STRING},           {MQIACF_REPLACE, MQCFT_INTEGER},
    {MQIA_TOPIC_TYPE, MQCFT_INTEGER},          {MQIACF_TOPIC_ATTRS, MQCFT_INTEGER_LIST},
    {MQCACF_SUB_NAME, MQCFT_STRING},           {MQBACF_SUB_ID, MQCFT_BYTE_STRING},
    {MQCACF_DESTINATION, MQCFT_STRING},        {MQCACF_DESTINATION_Q_MGR, MQCFT_STRING},
    {MQCACF_SUB_USER_DATA, MQCFT_STRING},      {MQIACF_WILDCARD_SCHEMA, MQCFT_INTEGER},
    {MQIACF_SUB_TYPE, MQCFT_INTEGER},          {MQIACF_SUB_ATTRS, MQCFT_INTEGER_LIST},
    {MQIACF_TOPIC_STATUS_TYPE, MQCFT_INTEGER}, {MQIACF_TOPIC_STATUS_ATTRS, MQCFT_INTEGER_LIST},
};

// Refuses a parameter the command does not know or of the wrong type.
bool CheckParams(const PcfMessage &req, std::initializer_list<MQLONG> allowed, Result &out) {
  // The first parameter that does not fit ends the check and fills out. A request without
  // parameters passes: whether a required one is present is left to each command.
  for (const PcfParam &p : req.Params) {
    bool known = std::find(allowed.begin(), allowed.end(), p.Parameter) != allowed.end();
    const ParamRow *row = nullptr;
    for (const ParamRow &r : kParams) {
      if (r.Parameter == p.Parameter) row = &r;
    }
    // The reason follows the type the request sent, not the type expected: MQCA_TOPIC_NAME sent as
    // an integer gives MQRCCF_CFIN_PARM_ID_ERROR, while an unknown parameter sent as a string
    // gives MQRCCF_CFST_PARM_ID_ERROR.
    if (!known || !row || row->Type != p.Type) {
      out = Failed(req.Command, p.Type == MQCFT_STRING ? MQRCCF_CFST_PARM_ID_ERROR : MQRCCF_CFIN_PARM_ID_ERROR, "",
                   p.Parameter);
      return false;
    }
  }
  return true;
}

// An absent parameter and one holding nothing but padding both come back as an empty string.
// Callers that must tell the two apart ask FindParam themselves, as ChangeTopic does for the
// description.
std::string Text(const PcfMessage &req, MQLONG parameter) {
  const PcfParam *p = FindParam(req.Params, parameter);
  return p ? Trimmed(p->Str) : std::string();
}
// The exact string: topic strings keep their blanks.
std::string Exact(const PcfMessage &req, MQLONG parameter) {
  const PcfParam *p = FindParam(req.Params, parameter);
  return p ? p->Str : std::string();
}
// The fallback stands in only for an absent parameter. A value that is present is returned without
// a range check, and callers compare it with the constants they know.
int64_t Number(const PcfMessage &req, MQLONG parameter, int64_t fallback) {
  const PcfParam *p = FindParam(req.Params, parameter);
  return p ? p->Int : fallback;
}

// Only an asterisk at the end is generic; elsewhere it is an ordinary character. The pattern PAY*
// compares three characters, so it matches PAY and PAYROLL but not PA. A lone asterisk compares
// zero characters and matches every name.
bool NameMatches(const std::string &pattern, const std::string &name) {
  if (!pattern.empty() && pattern.back() == '*') {
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == name;
}

// The result points into the caller's vector, so that vector must stay alive and unchanged while
// the pointer is in use. Null means that no name is exactly equal.
const TopicInfo *FindTopic(const std::vector<TopicInfo> &topics, const std::string &name) {
  for (const TopicInfo &t : topics) {
    if (t.Name == name) return &t;
  }
  return nullptr;
}

// Gives two upper-case digits for each byte, high half first: byte 0xA7 gives index 10 and then 7,
// written A7. Taking the bytes as unsigned char keeps the index from going negative for values
// above 127.
std::string Hex(const std::string &bytes) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// ---- Topic objects ----

Result CreateTopic(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCA_TOPIC_NAME, MQCA_TOPIC_STRING, MQCA_TOPIC_DESC, MQIACF_REPLACE}, out)) return out;
  std::string name = Text(req, MQCA_TOPIC_NAME);
  // A name made of blanks has been trimmed to nothing by now, so it is reported as missing, not as
  // an invalid name.
  if (name.empty()) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCA_TOPIC_NAME);
  if (!ValidName(name, MQ_TOPIC_NAME_LENGTH)) return Failed(req.Command, MQRCCF_OBJECT_NAME_ERROR, name);
  // Presence is tested here, not content, so an empty topic string gets past this check.
  // TopicNodes later leaves such an object out of the tree.
  if (!FindParam(req.Params, MQCA_TOPIC_STRING)) {
    return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, name, MQCA_TOPIC_STRING);
  }
  // This local list must outlive existing, which points into it and is read again after the object
  // has been stored.
  std::vector<TopicInfo> topics = catalog.Topics();
  const TopicInfo *existing = FindTopic(topics, name);
  bool replace = Number(req, MQIACF_REPLACE, MQRP_NO) == MQRP_YES;
  if (existing && !replace) return Failed(req.Command, MQRCCF_OBJECT_ALREADY_EXISTS, name);
  // The object is built from the request alone, even on a replace: a description that is left out
  // becomes empty instead of keeping its stored value. ChangeTopic is the command that keeps what
  // is not mentioned.
  TopicInfo t{name, Exact(req, MQCA_TOPIC_STRING), Text(req, MQCA_TOPIC_DESC)};
  // Sizes count bytes, not characters. A topic string of 10240 bytes is accepted and one of 10241
  // is refused.
  if (t.String.size() > 10240) return Failed(req.Command, MQRCCF_ATTR_VALUE_ERROR, name, MQCA_TOPIC_STRING);
  // The description was trimmed before it is measured, so blanks that pad it do not count towards
  // the limit.
  if (t.Descr.size() > MQ_TOPIC_DESC_LENGTH) return Failed(req.Command, MQRCCF_ATTR_VALUE_ERROR, name, MQCA_TOPIC_DESC);
  std::string detail;
  if (MQLONG r = catalog.PutTopic(t, detail); r != MQRC_NONE) return StoreFailed(req.Command, name, r, detail);
  Result done = Done(req.Command, name);
  // Lets RenderPubSubMqsc say that the topic was replaced instead of created.
  done.Replaced = existing != nullptr;
  return done;
}

Result ChangeTopic(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCA_TOPIC_NAME, MQCA_TOPIC_STRING, MQCA_TOPIC_DESC}, out)) return out;
  std::string name = Text(req, MQCA_TOPIC_NAME);
  if (name.empty()) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCA_TOPIC_NAME);
  std::vector<TopicInfo> topics = catalog.Topics();
  const TopicInfo *existing = FindTopic(topics, name);
  // The name needs no validity check of its own here, because a name that matches no stored topic
  // ends at this point.
  if (!existing) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, name);
  // Starts from a copy of the stored topic, so whatever the request does not mention goes back to
  // the catalog unchanged. The copy is needed because existing is read-only and belongs to the
  // list.
  TopicInfo t = *existing;
  // The topic string places the object in the tree: it is fixed.
  if (FindParam(req.Params, MQCA_TOPIC_STRING) && Exact(req, MQCA_TOPIC_STRING) != t.String) {
    return Failed(req.Command, MQRCCF_ATTR_VALUE_FIXED, name, MQCA_TOPIC_STRING);
  }
  // Presence decides, not content: an empty description in the request clears the stored one, and
  // leaving the parameter out keeps it.
  if (FindParam(req.Params, MQCA_TOPIC_DESC)) t.Descr = Text(req, MQCA_TOPIC_DESC);
  if (t.Descr.size() > MQ_TOPIC_DESC_LENGTH) return Failed(req.Command, MQRCCF_ATTR_VALUE_ERROR, name, MQCA_TOPIC_DESC);
  std::string detail;
  if (MQLONG r = catalog.PutTopic(t, detail); r != MQRC_NONE) return StoreFailed(req.Command, name, r, detail);
  return Done(req.Command, name);
}

Result DeleteTopic(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCA_TOPIC_NAME}, out)) return out;
  std::string name = Text(req, MQCA_TOPIC_NAME);
  if (name.empty()) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCA_TOPIC_NAME);
  // The temporary list is gone once this condition has been evaluated. That is fine for a test
  // against null, but the pointer must not be kept for later use.
  if (!FindTopic(catalog.Topics(), name)) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, name);
  std::string detail;
  if (MQLONG r = catalog.RemoveTopic(name, detail); r != MQRC_NONE) return StoreFailed(req.Command, name, r, detail);
  return Done(req.Command, name);
}

// An empty list selects every attribute, which covers both a request without a list and one whose
// list has no entries. MQIACF_ALL has the same effect wherever it stands in the list.
bool Asked(const std::vector<int64_t> &asked, MQLONG parameter) {
  return asked.empty() || std::find(asked.begin(), asked.end(), MQIACF_ALL) != asked.end() ||
         std::find(asked.begin(), asked.end(), parameter) != asked.end();
}

Result InquireTopic(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCA_TOPIC_NAME, MQIA_TOPIC_TYPE, MQIACF_TOPIC_ATTRS}, out)) return out;
  std::string name = Text(req, MQCA_TOPIC_NAME);
  if (name.empty()) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCA_TOPIC_NAME);
  const PcfParam *attrs = FindParam(req.Params, MQIACF_TOPIC_ATTRS);
  std::vector<int64_t> asked = attrs ? attrs->Ints : std::vector<int64_t>{};
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  // A successful inquiry fills in its own command and name, since it does not go through Done.
  out.Command = req.Command;
  out.ObjectName = name;
  for (const TopicInfo &t : catalog.Topics()) {
    if (!NameMatches(name, t.Name)) continue;
    Response r;
    // The name and type are in each response whatever was asked for; the attribute list governs
    // only the two parameters after them.
    r.Params.push_back(StringParam(MQCA_TOPIC_NAME, t.Name, MQ_TOPIC_NAME_LENGTH, ccsid));
    r.Params.push_back(IntParam(MQIA_TOPIC_TYPE, MQTOPT_LOCAL));
    // Passing the string's own size as the length means no padding is added. Trailing blanks
    // belong to a topic string, so padding could not be told apart from content afterwards. The
    // description goes out at its fixed length instead.
    if (Asked(asked, MQCA_TOPIC_STRING)) r.Params.push_back(StringParam(MQCA_TOPIC_STRING, t.String, t.String.size(), ccsid));
    if (Asked(asked, MQCA_TOPIC_DESC)) r.Params.push_back(StringParam(MQCA_TOPIC_DESC, t.Descr, MQ_TOPIC_DESC_LENGTH, ccsid));
    out.Responses.push_back(std::move(r));
  }
  // Finding nothing is a failure even for a generic name such as PAY*, so a successful inquiry
  // holds at least one response.
  if (out.Responses.empty()) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, name);
  return out;
}

// ---- Subscriptions ----

Result CreateSubscription(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCACF_SUB_NAME, MQCA_TOPIC_STRING, MQCA_TOPIC_NAME, MQCACF_DESTINATION,
                         MQCACF_DESTINATION_Q_MGR, MQCACF_SUB_USER_DATA, MQIACF_WILDCARD_SCHEMA},
                   out)) {
    return out;
  }
  std::string name = Text(req, MQCACF_SUB_NAME);
  if (name.empty()) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCACF_SUB_NAME);
  SubscriptionInfo s;
  s.Name = name;
  s.TopicObject = Text(req, MQCA_TOPIC_NAME);
  // Stays empty when the request names no topic object, and the topic then comes from the
  // request's own string.
  std::string objectTopic;
  if (!s.TopicObject.empty()) {
    std::vector<TopicInfo> topics = catalog.Topics();
    const TopicInfo *t = FindTopic(topics, s.TopicObject);
    if (!t) return Failed(req.Command, MQRC_UNKNOWN_OBJECT_NAME, s.TopicObject);
    // The string is copied out because the topic list, and with it the object t points to, ends
    // with this block.
    objectTopic = t->String;
  }
  std::string text = Exact(req, MQCA_TOPIC_STRING);
  // Either source of a topic is enough, an object or a string. Only when both are missing is the
  // command refused, and the reason then points at the topic string.
  if (s.TopicObject.empty() && text.empty()) {
    return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, name, MQCA_TOPIC_STRING);
  }
  // Object topic and request text are joined here, so the subscription stores the full topic
  // string as well as the object's name.
  s.TopicString = CombineTopic(objectTopic, text);
  s.Dest = Text(req, MQCACF_DESTINATION);
  s.DestQMgr = Text(req, MQCACF_DESTINATION_Q_MGR);
  if (s.Dest.empty()) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, name, MQCACF_DESTINATION);
  QueueDefinition dest;
  // The queue is looked up only when the destination is on this queue manager, meaning that no
  // manager is named or its own name is given. For a different manager the queue name is taken
  // without a lookup. The definition written to dest is not read.
  if ((s.DestQMgr.empty() || s.DestQMgr == catalog.Qmgr().Name) && !catalog.FindQueue(s.Dest, dest)) {
    return Failed(req.Command, MQRCCF_DEST_NAME_ERROR, name, MQCACF_DESTINATION);
  }
  s.UserData = Text(req, MQCACF_SUB_USER_DATA);
  // Just MQWS_CHAR selects character wildcards; an absent parameter falls back to topic wildcards.
  // The flag must stay with the subscription, because status counts match its string under this
  // scheme.
  s.CharWildcards = Number(req, MQIACF_WILDCARD_SCHEMA, MQWS_TOPIC) == MQWS_CHAR;
  // Marks the subscription as made by a command, which InquireSubscription uses for its type
  // filter and reports as MQSUBTYPE_ADMIN.
  s.Admin = true;
  std::string detail;
  MQLONG r = catalog.CreateSubscription(s, detail);
  // The catalog's reason is exchanged for its command-level counterpart, the one FailureText words
  // as already existing.
  if (r == MQRC_SUB_ALREADY_EXISTS) return Failed(req.Command, MQRCCF_SUB_ALREADY_EXISTS, name);
  if (r != MQRC_NONE) return StoreFailed(req.Command, name, r, detail);
  return Done(req.Command, name);
}

Result DeleteSubscription(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCACF_SUB_NAME}, out)) return out;
  std::string name = Text(req, MQCACF_SUB_NAME);
  if (name.empty()) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCACF_SUB_NAME);
  std::string detail;
  // There is no lookup beforehand: the reason that comes back tells whether the subscription was
  // removed, is in use, or failed in another way.
  MQLONG r = catalog.RemoveSubscription(name, detail);
  if (r == MQRC_SUBSCRIPTION_IN_USE) return Failed(req.Command, MQRCCF_SUBSCRIPTION_IN_USE, name);
  // Sorts out the reasons that need no detail. After this line r is either MQRC_NONE or
  // MQRC_RESOURCE_PROBLEM, so the StoreFailed call below always reports MQRCCF_COMMAND_FAILED with
  // the catalog's detail.
  if (r != MQRC_NONE && r != MQRC_RESOURCE_PROBLEM) return Failed(req.Command, r, name);
  if (r != MQRC_NONE) return StoreFailed(req.Command, name, r, detail);
  return Done(req.Command, name);
}

// Builds the whole parameter list for one subscription. SubBlock reads the same parameters back by
// their identifiers, so one that is dropped here turns up there as an empty value or a default
// word.
std::vector<PcfParam> SubscriptionParams(const SubscriptionInfo &s, MQLONG ccsid) {
  // A stamp holds the date in its first ten characters and the time from index 11 on; the
  // separator at index 10 is dropped. An empty stamp gives an empty date, as substr accepts a
  // start equal to the size.
  auto date = [](const std::string &stamp) { return stamp.substr(0, 10); };
  // The size test is needed because substr throws when the start lies beyond the end, as it would
  // for an empty stamp or one holding just a ten-character date.
  auto time = [](const std::string &stamp) { return stamp.size() > 11 ? stamp.substr(11) : std::string(); };
  PcfParam id;
  id.Type = MQCFT_BYTE_STRING;
  id.Parameter = MQBACF_SUB_ID;
  id.Str = s.SubId;
  // Copying id carries over the byte string type; the parameter and the value are then replaced.
  PcfParam correl = id;
  correl.Parameter = MQBACF_DESTINATION_CORREL_ID;
  correl.Str = s.CorrelId;
  // Names and other fixed-length fields are padded to their MQ lengths. The subscription name,
  // topic string and user data pass their own size and so go out without padding.
  return {StringParam(MQCACF_SUB_NAME, s.Name, s.Name.size(), ccsid),
          id,
          StringParam(MQCA_TOPIC_STRING, s.TopicString, s.TopicString.size(), ccsid),
          StringParam(MQCA_TOPIC_NAME, s.TopicObject, MQ_TOPIC_NAME_LENGTH, ccsid),
          StringParam(MQCACF_DESTINATION, s.Dest, MQ_Q_NAME_LENGTH, ccsid),
          StringParam(MQCACF_DESTINATION_Q_MGR, s.DestQMgr, MQ_Q_MGR_NAME_LENGTH, ccsid),
          IntParam(MQIACF_DESTINATION_CLASS, s.Managed ? MQDC_MANAGED : MQDC_PROVIDED),
          IntParam(MQIACF_DURABLE_SUBSCRIPTION, s.Durable ? MQSUB_DURABLE_YES : MQSUB_DURABLE_NO),
          IntParam(MQIACF_SUB_TYPE, s.Admin ? MQSUBTYPE_ADMIN : MQSUBTYPE_API),
          StringParam(MQCACF_SUB_USER_DATA, s.UserData, s.UserData.size(), ccsid),
          StringParam(MQCACF_SUB_USER_ID, s.User, MQ_USER_ID_LENGTH, ccsid),
          correl,
          IntParam(MQIACF_SUB_LEVEL, s.SubLevel),
          IntParam(MQIACF_WILDCARD_SCHEMA, s.CharWildcards ? MQWS_CHAR : MQWS_TOPIC),
          IntParam(MQIACF_REQUEST_ONLY, s.RequestOnly ? MQRU_PUBLISH_ON_REQUEST : MQRU_PUBLISH_ALL),
          StringParam(MQCA_CREATION_DATE, date(s.Created), MQ_CREATION_DATE_LENGTH, ccsid),
          StringParam(MQCA_CREATION_TIME, time(s.Created), MQ_CREATION_TIME_LENGTH, ccsid),
          StringParam(MQCA_ALTERATION_DATE, date(s.Altered), MQ_CREATION_DATE_LENGTH, ccsid),
          StringParam(MQCA_ALTERATION_TIME, time(s.Altered), MQ_CREATION_TIME_LENGTH, ccsid)};
}

Result InquireSubscription(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCACF_SUB_NAME, MQBACF_SUB_ID, MQIACF_SUB_TYPE, MQIACF_SUB_ATTRS}, out)) return out;
  const PcfParam *name = FindParam(req.Params, MQCACF_SUB_NAME);
  const PcfParam *id = FindParam(req.Params, MQBACF_SUB_ID);
  // Either the name or the identifier will do. When both are missing, the refusal names the
  // subscription name as the parameter needed.
  if (!name && !id) return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCACF_SUB_NAME);
  // Stays empty when only an identifier was given, and so does the object name in the result.
  std::string pattern = name ? Trimmed(name->Str) : std::string();
  int64_t type = Number(req, MQIACF_SUB_TYPE, MQSUBTYPE_ALL);
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  out.Command = req.Command;
  out.ObjectName = pattern;
  for (const SubscriptionInfo &s : catalog.Subscriptions()) {
    // The filters add up: a subscription must pass each one the request contains. The pointer is
    // tested first because an empty pattern would otherwise match nothing but an empty name.
    if (name && !NameMatches(pattern, s.Name)) continue;
    // The identifier is binary, so all its bytes are compared without trimming; a shorter prefix
    // does not match.
    if (id && id->Str != s.SubId) continue;
    // Only the two specific types exclude anything. The default, MQSUBTYPE_ALL, lets both kinds
    // through.
    if ((type == MQSUBTYPE_ADMIN && !s.Admin) || (type == MQSUBTYPE_API && s.Admin)) continue;
    Response r;
    r.Params = SubscriptionParams(s, ccsid);
    out.Responses.push_back(std::move(r));
  }
  if (out.Responses.empty()) return Failed(req.Command, MQRC_NO_SUBSCRIPTION, pattern);
  return out;
}

// ---- Topic status ----

// The nodes of the topic tree: every topic string that a topic object, a
// subscription (one without wildcards) or a retained publication names.
std::set<std::string> TopicNodes(Catalog &catalog) {
  // A set gives each topic string once, however many sources name it, and in sorted order, which
  // is also the order of the status responses. Parent levels are not added: a/b alone does not
  // make a node a.
  std::set<std::string> nodes;
  for (const TopicInfo &t : catalog.Topics()) nodes.insert(t.String);
  for (const SubscriptionInfo &s : catalog.Subscriptions()) {
    // Whether a string contains wildcards depends on the subscription's own scheme, so it is
    // tested under that one.
    if (!HasWildcard(s.TopicString, s.CharWildcards ? Wildcards::Char : Wildcards::Topic)) nodes.insert(s.TopicString);
  }
  for (const std::string &t : catalog.RetainedTopics()) nodes.insert(t);
  // A topic object may have an empty topic string, and that is not a node to report.
  nodes.erase("");
  return nodes;
}

Result InquireTopicStatus(Catalog &catalog, const PcfMessage &req) {
  Result out;
  if (!CheckParams(req, {MQCA_TOPIC_STRING, MQIACF_TOPIC_STATUS_TYPE, MQIACF_TOPIC_STATUS_ATTRS}, out)) return out;
  if (!FindParam(req.Params, MQCA_TOPIC_STRING)) {
    return Failed(req.Command, MQRCCF_PARM_COUNT_TOO_SMALL, "", MQCA_TOPIC_STRING);
  }
  // The string is used untrimmed, as blanks are part of a topic.
  std::string pattern = Exact(req, MQCA_TOPIC_STRING);
  MQLONG ccsid = static_cast<MQLONG>(catalog.Qmgr().Ccsid);
  // These lists are read once, before the loop, and then searched for each node. TopicNodes makes
  // its own calls to the catalog, so the nodes do not come from these copies.
  std::vector<TopicInfo> topics = catalog.Topics();
  std::vector<SubscriptionInfo> subs = catalog.Subscriptions();
  std::vector<std::string> retained = catalog.RetainedTopics();
  out.Command = req.Command;
  out.ObjectName = pattern;
  for (const std::string &node : TopicNodes(catalog)) {
    // The requested string may hold wildcards and is read under the topic scheme, whatever scheme
    // the subscriptions use.
    if (!TopicMatches(pattern, node, Wildcards::Topic)) continue;
    std::string admin;
    for (const TopicInfo &t : topics) {
      // Only an object placed at exactly this node counts; one on a parent level is not inherited.
      // If several objects share the string, the last in the list is reported, and with none the
      // name stays blank.
      if (t.String == node) admin = t.Name;
    }
    int64_t count = 0;
    for (const SubscriptionInfo &s : subs) {
      // Subscriptions with wildcards count as well, although they make no node of their own: one
      // to a/# under the topic scheme adds one to the count of node a/b.
      count += TopicMatches(s.TopicString, node, s.CharWildcards ? Wildcards::Char : Wildcards::Topic) ? 1 : 0;
    }
    bool held = std::find(retained.begin(), retained.end(), node) != retained.end();
    Response r;
    r.Params = {StringParam(MQCA_TOPIC_STRING, node, node.size(), ccsid),
                StringParam(MQCA_ADMIN_TOPIC_NAME, admin, MQ_TOPIC_NAME_LENGTH, ccsid),
                IntParam(MQIA_SUB_COUNT, count),
                IntParam(MQIA_PUB_COUNT, 0),
                IntParam(MQIACF_RETAINED_PUBLICATION, held ? MQQSO_YES : MQQSO_NO)};
    out.Responses.push_back(std::move(r));
  }
  if (out.Responses.empty()) return Failed(req.Command, MQRCCF_TOPIC_STRING_NOT_FOUND, pattern);
  return out;
}

// Both the handler list given out by PubSubCommands and the test in IsPubSubCommand read this
// table, so a new row makes a command known to both.
constexpr PubSubCommandRow kPubSubCommands[] = {
    {MQCMD_CREATE_TOPIC, CreateTopic},
    {MQCMD_CHANGE_TOPIC, ChangeTopic},
    {MQCMD_DELETE_TOPIC, DeleteTopic},
    {MQCMD_INQUIRE_TOPIC, InquireTopic},
    {MQCMD_CREATE_SUBSCRIPTION, CreateSubscription},
    {MQCMD_DELETE_SUBSCRIPTION, DeleteSubscription},
    {MQCMD_INQUIRE_SUBSCRIPTION, InquireSubscription},
    {MQCMD_INQUIRE_TOPIC_STATUS, InquireTopicStatus},
};

// ---- MQSC ----

enum class Obj { Topic, Sub, TopicStatus };
struct ObjRow {
  const char *Name;
  Obj O;
};
constexpr ObjRow kObjs[] = {{"TOPIC", Obj::Topic}, {"SUB", Obj::Sub}, {"TPSTATUS", Obj::TopicStatus}};

enum class Act { Define, Alter, Delete, Display };
struct ActRow {
  const char *Name, *Abbrev;
  Act A;
};
// Token keys are compared with these upper-case words as they stand. DELETE has no shorter form,
// so it is repeated in the second column.
constexpr ActRow kActs[] = {{"DEFINE", "DEF", Act::Define},
                            {"ALTER", "ALT", Act::Alter},
                            {"DELETE", "DELETE", Act::Delete},
                            {"DISPLAY", "DIS", Act::Display}};

// Which verb takes which object, and the command it becomes.
struct VerbObjectRow {
  Act A;
  Obj O;
  MQLONG Command;
};
// A pair without a row is an error when parsed: ALTER SUB is refused, and TPSTATUS goes with
// DISPLAY alone.
constexpr VerbObjectRow kVerbObjects[] = {
    {Act::Define, Obj::Topic, MQCMD_CREATE_TOPIC},         {Act::Alter, Obj::Topic, MQCMD_CHANGE_TOPIC},
    {Act::Delete, Obj::Topic, MQCMD_DELETE_TOPIC},         {Act::Display, Obj::Topic, MQCMD_INQUIRE_TOPIC},
    {Act::Define, Obj::Sub, MQCMD_CREATE_SUBSCRIPTION},    {Act::Delete, Obj::Sub, MQCMD_DELETE_SUBSCRIPTION},
    {Act::Display, Obj::Sub, MQCMD_INQUIRE_SUBSCRIPTION},  {Act::Display, Obj::TopicStatus, MQCMD_INQUIRE_TOPIC_STATUS},
};

// The keywords each command takes, as PCF parameters: text, or a choice of words.
struct KeywordRow {
  MQLONG Command;
  const char *Keyword;
  MQLONG Parameter;       // 0: accepted and shown-only (DISPLAY's ALL and attribute names)
  bool Exact;             // a topic string: kept as given
  const char *Words[2];   // for a choice: the words for values 0 and 1 of Values
  MQLONG Values[2];
};
// Each parameter named here must also be allowed by the handler of its command, or CheckParams
// would refuse the parsed request. TYPE has parameter 0 for that reason: CreateTopic takes no
// type, so the word is checked and not passed on.
constexpr KeywordRow kKeywords[] = {
    {MQCMD_CREATE_TOPIC, "TOPICSTR", MQCA_TOPIC_STRING, true, {}, {}},
    {MQCMD_CREATE_TOPIC, "DESCR", MQCA_TOPIC_DESC, false, {}, {}},
    {MQCMD_CREATE_TOPIC, "TYPE", 0, false, {}, {}},
    {MQCMD_CHANGE_TOPIC, "TOPICSTR", MQCA_TOPIC_STRING, true, {}, {}},
    {MQCMD_CHANGE_TOPIC, "DESCR", MQCA_TOPIC_DESC, false, {}, {}},
    {MQCMD_CREATE_SUBSCRIPTION, "TOPICSTR", MQCA_TOPIC_STRING, true, {}, {}},
    {MQCMD_CREATE_SUBSCRIPTION, "TOPICOBJ", MQCA_TOPIC_NAME, false, {}, {}},
    {MQCMD_CREATE_SUBSCRIPTION, "DEST", MQCACF_DESTINATION, false, {}, {}},
    {MQCMD_CREATE_SUBSCRIPTION, "DESTQMGR", MQCACF_DESTINATION_Q_MGR, false, {}, {}},
    {MQCMD_CREATE_SUBSCRIPTION, "USERDATA", MQCACF_SUB_USER_DATA, true, {}, {}},
    {MQCMD_CREATE_SUBSCRIPTION, "WSCHEMA", MQIACF_WILDCARD_SCHEMA, false, {"TOPIC", "CHAR"}, {MQWS_TOPIC, MQWS_CHAR}},
};
// DISPLAY takes ALL and attribute names, and shows every attribute.
constexpr const char *kTopicShown[] = {"ALL", "TYPE", "TOPICSTR", "DESCR"};
constexpr const char *kSubShown[] = {"ALL",      "SUBID",   "TOPICSTR", "TOPICOBJ", "DEST",   "DESTQMGR",
                                     "DESTCLASS", "DURABLE", "SUBTYPE",  "USERDATA", "SUBUSER", "SUBLEVEL",
                                     "WSCHEMA",  "REQONLY", "DESTCORL"};
constexpr const char *kStatusShown[] = {"ALL", "TYPE", "ADMIN", "SUBCOUNT", "PUBCOUNT", "RETAINED"};

// The array length is deduced, so the lists may differ in size. Since key is a std::string, the
// comparison is by content and not by pointer.
template <size_t N>
bool OneOf(const char *const (&words)[N], const std::string &key) {
  return std::any_of(std::begin(words), std::end(words), [&](const char *w) { return key == w; });
}

// Objects have no abbreviations. Whether a name was given in parentheses is not looked at here;
// ParsePubSubMqsc checks that later.
const ObjRow *FindObj(const MqscToken &t) {
  for (const ObjRow &o : kObjs) {
    if (t.Key == o.Name) return &o;
  }
  return nullptr;
}

// A verb must stand alone: DEFINE followed by a value in parentheses is not taken as a verb, and
// the result is null.
const ActRow *FindAct(const MqscToken &t) {
  for (const ActRow &a : kActs) {
    if (!t.HasValue && (t.Key == a.Name || t.Key == a.Abbrev)) return &a;
  }
  return nullptr;
}

// The name parameter of each object.
MQLONG NameParameter(Obj o) {
  switch (o) {
    case Obj::Topic: return MQCA_TOPIC_NAME;
    case Obj::Sub: return MQCACF_SUB_NAME;
    // For TPSTATUS the text in parentheses is the topic string to search for, not the name of an
    // object.
    case Obj::TopicStatus: return MQCA_TOPIC_STRING;
  }
  return 0;
}

// Checks the words and adds nothing to the command. The inquiry therefore goes out without an
// attribute list, which Asked takes as a request for all attributes.
bool ParseDisplayKeywords(const std::vector<MqscToken> &attrs, Obj o, std::string &error) {
  for (const MqscToken &t : attrs) {
    bool known = o == Obj::Topic ? OneOf(kTopicShown, t.Key) : o == Obj::Sub ? OneOf(kSubShown, t.Key)
                                                                             : OneOf(kStatusShown, t.Key);
    if (!known) {
      error = "Unknown attribute '" + t.Key + "' for " + (o == Obj::Topic ? "TOPIC" : o == Obj::Sub ? "SUB" : "TPSTATUS");
      return false;
    }
  }
  return true;
}

bool ParseKeyword(const MqscToken &t, MQLONG command, MqscCommand &cmd, std::string &error) {
  // These two words take no value, so they are handled before the table, whose rows all demand
  // one. REPLACE with a value falls through and ends as an unknown attribute.
  if (command == MQCMD_CREATE_TOPIC && (t.Key == "REPLACE" || t.Key == "NOREPLACE") && !t.HasValue) {
    PcfParam p = IntParam(MQIACF_REPLACE, t.Key == "REPLACE" ? MQRP_YES : MQRP_NO);
    cmd.Pcf.Params.push_back(p);
    return true;
  }
  for (const KeywordRow &k : kKeywords) {
    // Both command and word must match, because a word such as TOPICSTR has a row under several
    // commands.
    if (k.Command != command || t.Key != k.Keyword) continue;
    if (!t.HasValue) {
      error = "Attribute " + t.Key + " needs a value";
      return false;
    }
    // Such a row adds no parameter; the only value it accepts is LOCAL.
    if (k.Parameter == 0) {
      if (t.Value != "LOCAL") {
        error = "Value '" + t.Value + "' of " + t.Key + " is not supported";
        return false;
      }
      return true;
    }
    // Rows for free text leave Words empty, which makes its pointers null; a first word that is
    // set marks a choice. WSCHEMA(CHAR) matches index 1 and adds MQWS_CHAR.
    if (k.Words[0] != nullptr) {
      for (int i = 0; i < 2; ++i) {
        if (t.Value == k.Words[i]) {
          cmd.Pcf.Params.push_back(IntParam(k.Parameter, k.Values[i]));
          return true;
        }
      }
      error = "Value '" + t.Value + "' of " + t.Key + " is not one of " + k.Words[0] + " or " + k.Words[1];
      return false;
    }
    std::string value = t.Value;
    // Trailing blanks are dropped from ordinary text but kept where the row asks for the exact
    // value, as for a topic string.
    if (!k.Exact) {
      while (!value.empty() && value.back() == ' ') value.pop_back();
    }
    cmd.Pcf.Params.push_back(RequestStringParam(k.Parameter, value));
    return true;
  }
  // Reached when no row fits, for example for DEST on DEFINE TOPIC.
  error = "Unknown attribute '" + t.Key + "' for this command";
  return false;
}

// ---- Rendering ----

std::string Item(const char *key, const std::string &value) { return std::string(key) + "(" + value + ")"; }

// Removes the padding that the fixed-length response strings carry, so that the value sits tightly
// inside its parentheses.
std::string TextOf(const Response &r, MQLONG parameter) {
  const PcfParam *p = FindParam(r.Params, parameter);
  return p ? Trimmed(p->Str) : std::string();
}
// A missing parameter reads as 0, so callers cannot tell it from a real zero.
int64_t IntOf(const Response &r, MQLONG parameter) {
  const PcfParam *p = FindParam(r.Params, parameter);
  return p ? p->Int : 0;
}

std::string TopicBlock(const Response &r) {
  std::vector<std::string> items = {Item("TOPIC", TextOf(r, MQCA_TOPIC_NAME)), Item("TYPE", "LOCAL")};
  // The topic string is printed as it was sent, since trimming would lose blanks that belong to
  // it. The test before it is required because the string is absent when the attribute list did
  // not ask for it.
  if (FindParam(r.Params, MQCA_TOPIC_STRING)) items.push_back(Item("TOPICSTR", FindParam(r.Params, MQCA_TOPIC_STRING)->Str));
  if (FindParam(r.Params, MQCA_TOPIC_DESC)) items.push_back(Item("DESCR", TextOf(r, MQCA_TOPIC_DESC)));
  return "Topic details.\n" + MqscItems(items);
}

std::string SubBlock(const Response &r) {
  // These three are fetched as pointers because their bytes are needed untrimmed: the two
  // identifiers are shown in hexadecimal and the topic string keeps its blanks. Each may be null
  // and then prints as empty.
  const PcfParam *id = FindParam(r.Params, MQBACF_SUB_ID);
  const PcfParam *correl = FindParam(r.Params, MQBACF_DESTINATION_CORREL_ID);
  const PcfParam *topic = FindParam(r.Params, MQCA_TOPIC_STRING);
  std::vector<std::string> items = {
      Item("SUB", TextOf(r, MQCACF_SUB_NAME)),
      Item("SUBID", id ? Hex(id->Str) : ""),
      Item("TOPICSTR", topic ? topic->Str : ""),
      Item("TOPICOBJ", TextOf(r, MQCA_TOPIC_NAME)),
      Item("DEST", TextOf(r, MQCACF_DESTINATION)),
      Item("DESTQMGR", TextOf(r, MQCACF_DESTINATION_Q_MGR)),
      Item("DESTCLASS", IntOf(r, MQIACF_DESTINATION_CLASS) == MQDC_MANAGED ? "MANAGED" : "PROVIDED"),
      Item("DURABLE", IntOf(r, MQIACF_DURABLE_SUBSCRIPTION) == MQSUB_DURABLE_YES ? "YES" : "NO"),
      Item("SUBTYPE", IntOf(r, MQIACF_SUB_TYPE) == MQSUBTYPE_ADMIN ? "ADMIN" : "API"),
      Item("USERDATA", TextOf(r, MQCACF_SUB_USER_DATA)),
      Item("SUBUSER", TextOf(r, MQCACF_SUB_USER_ID)),
      Item("SUBLEVEL", std::to_string(IntOf(r, MQIACF_SUB_LEVEL))),
      Item("WSCHEMA", IntOf(r, MQIACF_WILDCARD_SCHEMA) == MQWS_CHAR ? "CHAR" : "TOPIC"),
      Item("REQONLY", IntOf(r, MQIACF_REQUEST_ONLY) == MQRU_PUBLISH_ON_REQUEST ? "YES" : "NO"),
      Item("DESTCORL", correl ? Hex(correl->Str) : ""),
      Item("CRDATE", TextOf(r, MQCA_CREATION_DATE)),
      Item("CRTIME", TextOf(r, MQCA_CREATION_TIME)),
      Item("ALTDATE", TextOf(r, MQCA_ALTERATION_DATE)),
      Item("ALTTIME", TextOf(r, MQCA_ALTERATION_TIME)),
  };
  return "Subscription details.\n" + MqscItems(items);
}

std::string StatusBlock(const Response &r) {
  // Read directly instead of through TextOf, so trailing blanks of the node stay visible.
  const PcfParam *topic = FindParam(r.Params, MQCA_TOPIC_STRING);
  std::vector<std::string> items = {Item("TOPICSTR", topic ? topic->Str : ""),
                                    Item("ADMIN", TextOf(r, MQCA_ADMIN_TOPIC_NAME)),
                                    Item("SUBCOUNT", std::to_string(IntOf(r, MQIA_SUB_COUNT))),
                                    Item("PUBCOUNT", std::to_string(IntOf(r, MQIA_PUB_COUNT))),
                                    Item("RETAINED", IntOf(r, MQIACF_RETAINED_PUBLICATION) == MQQSO_YES ? "YES" : "NO")};
  return "Topic status details.\n" + MqscItems(items);
}

// The words of a command's outcome, by command.
struct OutcomeRow {
  MQLONG Command;
  const char *What;   // "Topic", "Subscription"
  // The leading blank joins it to the object's name. An empty text marks an inquiry and tells
  // RenderPubSubMqsc to add no closing line.
  const char *Done;   // " created."
};
// A command without a row here renders as empty text, even when it failed.
constexpr OutcomeRow kOutcomes[] = {
    {MQCMD_CREATE_TOPIC, "Topic", " created."},         {MQCMD_CHANGE_TOPIC, "Topic", " changed."},
    {MQCMD_DELETE_TOPIC, "Topic", " deleted."},         {MQCMD_INQUIRE_TOPIC, "Topic", ""},
    {MQCMD_CREATE_SUBSCRIPTION, "Subscription", " created."},
    {MQCMD_DELETE_SUBSCRIPTION, "Subscription", " deleted."},
    {MQCMD_INQUIRE_SUBSCRIPTION, "Subscription", ""},   {MQCMD_INQUIRE_TOPIC_STATUS, "Topic string", ""},
};

// The error text of a failed command (no final full stop).
std::string FailureText(const OutcomeRow &o, const Result &result) {
  // For a topic named PAY this gives "Topic PAY", which the cases below extend to a sentence such
  // as "Topic PAY not found".
  std::string subject = std::string(o.What) + " " + result.ObjectName;
  switch (result.Reason()) {
    case MQRC_UNKNOWN_OBJECT_NAME:
    case MQRC_NO_SUBSCRIPTION:
    case MQRCCF_TOPIC_STRING_NOT_FOUND: return subject + " not found";
    case MQRCCF_OBJECT_ALREADY_EXISTS:
    case MQRCCF_SUB_ALREADY_EXISTS: return subject + " already exists";
    case MQRCCF_SUBSCRIPTION_IN_USE: return subject + " is in use";
    case MQRCCF_ATTR_VALUE_FIXED: return "The topic string of " + subject + " cannot be changed";
    case MQRCCF_DEST_NAME_ERROR: return "The destination of " + subject + " is not a queue that exists";
    // The missing parameter is looked up in the first response and named by its MQSC word. For a
    // subscription X that lacks MQCACF_DESTINATION the text is "Subscription X needs DEST";
    // without a parameter identifier it says "an attribute".
    case MQRCCF_PARM_COUNT_TOO_SMALL: {
      const PcfParam *p = result.Responses.empty() ? nullptr
                                                   : FindParam(result.Responses[0].Params, MQIACF_PARAMETER_ID);
      const char *missing = !p                                 ? "an attribute"
                            : p->Int == MQCA_TOPIC_STRING      ? "TOPICSTR"
                            : p->Int == MQCACF_DESTINATION     ? "DEST"
                                                               : "a name";
      return subject + " needs " + missing;
    }
    // The detail is the text the catalog handed to StoreFailed.
    case MQRCCF_COMMAND_FAILED: return subject + " could not be stored: " + result.Detail;
    default: return subject + ": command failed with reason " + std::to_string(result.Reason());
  }
}

}  // namespace

// The span refers to a constant table with static storage, so it stays valid for the whole run of
// the program.
std::span<const PubSubCommandRow> PubSubCommands() { return kPubSubCommands; }

bool IsPubSubCommand(MQLONG command) {
  return std::any_of(std::begin(kPubSubCommands), std::end(kPubSubCommands),
                     [&](const PubSubCommandRow &r) { return r.Code == command; });
}

// Looks at the first two tokens only. A true result does not mean that the verb and object go
// together or that the rest can be parsed.
bool IsPubSubMqsc(const std::vector<MqscToken> &tokens) {
  return tokens.size() >= 2 && FindAct(tokens[0]) != nullptr && FindObj(tokens[1]) != nullptr;
}

// Call this only after IsPubSubMqsc has accepted the same tokens: the first two are used without a
// size check, and the rows found for them without a null check.
bool ParsePubSubMqsc(const std::vector<MqscToken> &tokens, MqscCommand &cmd, std::string &error) {
  const ActRow *act = FindAct(tokens[0]);
  const ObjRow *obj = FindObj(tokens[1]);
  // Clears whatever an earlier parse left in the command, since parameters are appended below.
  cmd = MqscCommand{};
  // Stores the full word from the table, so DEF is recorded as DEFINE.
  cmd.Verb = act->Name;
  cmd.Object = obj->Name;
  const VerbObjectRow *row = nullptr;
  for (const VerbObjectRow &r : kVerbObjects) {
    if (r.A == act->A && r.O == obj->O) row = &r;
  }
  // ALTER SUB arrives here, for instance: both words are known, but no row joins them.
  if (!row) {
    error = std::string("Unknown object '") + obj->Name + "' for " + act->Name;
    return false;
  }
  // A name made only of blanks passes this test; for topics and subscriptions the handler trims it
  // and reports it as missing.
  if (!tokens[1].HasValue || tokens[1].Value.empty()) {
    error = std::string("Object ") + obj->Name + " needs a name in parentheses";
    return false;
  }
  cmd.Pcf.Command = row->Command;
  cmd.Pcf.Params.push_back(RequestStringParam(NameParameter(obj->O), tokens[1].Value));
  // With exactly two tokens this list is empty, and for DEFINE it is then the handler that reports
  // what is missing.
  std::vector<MqscToken> attrs(tokens.begin() + 2, tokens.end());
  if (act->A == Act::Display) return ParseDisplayKeywords(attrs, obj->O, error);
  for (const MqscToken &t : attrs) {
    // The first bad keyword ends the parse and leaves the command partly filled, so it is usable
    // only when this function returns true.
    if (!ParseKeyword(t, row->Command, cmd, error)) return false;
  }
  return true;
}

MqscText RenderPubSubMqsc(const MqscCommand &cmd, const Result &result) {
  MqscText text;
  const OutcomeRow *o = nullptr;
  for (const OutcomeRow &r : kOutcomes) {
    if (r.Command == cmd.Pcf.Command) o = &r;
  }
  if (!o) return text;
  // A failed command yields only the error text, with no blocks.
  if (!result.Ok()) {
    text.Error = FailureText(*o, result);
    return text;
  }
  for (const Response &r : result.Responses) {
    // Inquiries give one block for each response. The other commands add nothing in this loop;
    // their single line comes from the outcome text after it.
    switch (cmd.Pcf.Command) {
      case MQCMD_INQUIRE_TOPIC: text.Blocks.push_back(TopicBlock(r)); break;
      case MQCMD_INQUIRE_SUBSCRIPTION: text.Blocks.push_back(SubBlock(r)); break;
      case MQCMD_INQUIRE_TOPIC_STATUS: text.Blocks.push_back(StatusBlock(r)); break;
      default: break;
    }
  }
  if (*o->Done != '\0') {
    // Replaced takes precedence over the table's wording: redefining topic PAY with REPLACE prints
    // "Topic PAY replaced." instead of "Topic PAY created."
    const char *done = result.Replaced ? " replaced." : o->Done;
    text.Blocks.push_back(std::string(o->What) + " " + result.ObjectName + done + "\n");
  }
  return text;
}

}  // namespace pelkqm::command
