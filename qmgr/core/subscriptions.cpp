/*
 * Keeps the topics, subscriptions and retained publications of a Store, and carries out
 * subscribing, publishing, requests for retained publications, closing and administration on them.
 * The shared state is one PubSubState per Store, which PubSubOf loads from the database on first
 * use. DoSub unpacks the caller's MQSD into a SubRequest, and Subscribe then either creates a
 * subscription or resumes one; the resulting handle carries the key into ps.Subs. Publish picks
 * the matching subscriptions, and Deliver puts a separate copy on each one's queue. Whatever must
 * survive a restart goes to the log first, and the maps in memory change only after that write
 * succeeds.
 */
#include "core/subscriptions.h"

#include "core/files.h"
#include "core/pubsub_store.h"
#include "core/server_hooks.h"

#include <algorithm>
#include <cstring>

namespace pelkqm {

namespace {

// Both prefixes are part of the stored record keys. PubSubOf uses them to tell the two kinds of
// record apart, so changing one would orphan the records already on disk.
constexpr const char *kSubPrefix = "sub/";
constexpr const char *kRetainedPrefix = "retained/";
constexpr const char *kNonDurableModel = "SYSTEM.NDURABLE.MODEL.QUEUE";
constexpr const char *kDurableModel = "SYSTEM.DURABLE.MODEL.QUEUE";
constexpr const char *kNonDurablePrefix = "SYSTEM.MANAGED.NDURABLE.";
constexpr const char *kDurablePrefix = "SYSTEM.MANAGED.DURABLE.";

// A request must name at least one of these. CREATE together with RESUME means "resume it if it
// exists, else create it".
constexpr MQLONG kSubActions = MQSO_CREATE | MQSO_RESUME | MQSO_ALTER;
// Any option bit outside this mask makes CheckSubOptions refuse the request, so a newly supported
// option has to be added here as well.
constexpr MQLONG kSubKnown = kSubActions | MQSO_DURABLE | MQSO_GROUP_SUB | MQSO_MANAGED | MQSO_SET_IDENTITY_CONTEXT |
                             MQSO_NO_MULTICAST | MQSO_FIXED_USERID | MQSO_ANY_USERID |
                             MQSO_PUBLICATIONS_ON_REQUEST | MQSO_NEW_PUBLICATIONS_ONLY | MQSO_FAIL_IF_QUIESCING |
                             MQSO_ALTERNATE_USER_AUTHORITY | MQSO_WILDCARD_CHAR | MQSO_WILDCARD_TOPIC |
                             MQSO_SET_CORREL_ID | MQSO_SCOPE_QMGR | MQSO_NO_READ_AHEAD | MQSO_READ_AHEAD;
constexpr MQLONG kTopicOpenKnown = MQOO_OUTPUT | MQOO_PASS_IDENTITY_CONTEXT | MQOO_PASS_ALL_CONTEXT |
                                   MQOO_SET_IDENTITY_CONTEXT | MQOO_SET_ALL_CONTEXT | MQOO_ALTERNATE_USER_AUTHORITY |
                                   MQOO_FAIL_IF_QUIESCING;
// What the handle of a managed queue may do.
constexpr MQLONG kManagedOpen = MQOO_INPUT_AS_Q_DEF | MQOO_BROWSE | MQOO_INQUIRE | MQOO_FAIL_IF_QUIESCING;

// Two upper-case digits per byte, high half first: the byte 0x3A becomes "3A". CreateSub uses the
// result as the key of a subscription that has no name.
std::string Hex(const unsigned char *p, size_t n) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

// ---- Stored form ----

std::string Number(int64_t v) { return std::to_string(v); }
// The whole text must be a number. "12" gives 12, while "12x", an empty value or a missing field
// gives the fallback, so records written without a field still load.
int64_t ToNumber(const RecordFields &f, const char *name, int64_t fallback) {
  auto it = f.find(name);
  if (it == f.end()) return fallback;
  char *end = nullptr;
  long long v = std::strtoll(it->second.c_str(), &end, 10);
  return end && *end == '\0' && !it->second.empty() ? v : fallback;
}
std::string Field(const RecordFields &f, const char *name) {
  auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}
// Clears the target first, so a value that is too short is padded with zeros and a missing field
// gives all zeros. A value that is too long is cut to n bytes.
void CopyBytes(const RecordFields &f, const char *name, unsigned char *out, size_t n) {
  std::string v = Field(f, name);
  std::memset(out, 0, n);
  std::memcpy(out, v.data(), std::min(n, v.size()));
}

// HeldBy is not written, because a connection does not outlive a restart. Durable is not written
// either, since only durable subscriptions are saved. A field added here needs its counterpart in
// DecodeSub, with a fallback for older records.
std::string EncodeSub(const Subscription &s) {
  RecordFields f;
  f["name"] = s.Name;
  f["subid"] = Bytes(s.SubId.data(), s.SubId.size());
  f["topic"] = s.TopicString;
  f["topicobj"] = s.TopicObject;
  f["wildcard"] = s.Scheme == Wildcards::Char ? "char" : "topic";
  f["managed"] = Number(s.Managed);
  f["admin"] = Number(s.Admin);
  f["destq"] = s.DestQ;
  f["destqmgr"] = s.DestQMgr;
  f["correlid"] = Bytes(s.CorrelId.data(), s.CorrelId.size());
  f["userdata"] = s.UserData;
  f["selector"] = s.Selection;
  f["sublevel"] = Number(s.SubLevel);
  f["pubpriority"] = Number(s.PubPriority);
  f["expiry"] = Number(s.Expiry);
  f["expiresat"] = Number(s.ExpiresAtMs);
  f["onrequest"] = Number(s.OnRequest);
  f["anyuser"] = Number(s.AnyUser);
  f["setidentity"] = Number(s.SetIdentity);
  f["user"] = s.User;
  f["accounting"] = Bytes(s.AccountingToken, sizeof s.AccountingToken);
  f["applidentity"] = s.ApplIdentity;
  f["created"] = s.Created;
  f["altered"] = s.Altered;
  return EncodeRecord(f);
}

// The key comes from the record's own key with the prefix already removed, not from the fields. On
// false, s may be partly filled and must be thrown away.
bool DecodeSub(const std::string &key, const std::string &value, Subscription &s) {
  RecordFields f;
  if (!DecodeRecord(value, f)) return false;
  s.Key = key;
  s.Name = Field(f, "name");
  CopyBytes(f, "subid", s.SubId.data(), s.SubId.size());
  s.TopicString = Field(f, "topic");
  s.TopicObject = Field(f, "topicobj");
  s.Scheme = Field(f, "wildcard") == "char" ? Wildcards::Char : Wildcards::Topic;
  // A subscription that has a record is durable by definition; the non-durable ones live in memory
  // alone.
  s.Durable = true;
  s.Managed = ToNumber(f, "managed", 0) != 0;
  s.Admin = ToNumber(f, "admin", 0) != 0;
  s.DestQ = Field(f, "destq");
  s.DestQMgr = Field(f, "destqmgr");
  CopyBytes(f, "correlid", s.CorrelId.data(), s.CorrelId.size());
  s.UserData = Field(f, "userdata");
  s.Selection = Field(f, "selector");
  // The selector is stored as text and parsed again here, which rebuilds the Filter that Chosen
  // evaluates. A record whose selector does not parse is refused.
  if (ParseSelector(s.Selection, s.Filter).Reason != MQRC_NONE) return false;
  // Keeps the level within 0 to 9, the range CheckSubOptions accepts: a stored 12 becomes 9, and a
  // missing value becomes 1.
  s.SubLevel = static_cast<int>(std::clamp<int64_t>(ToNumber(f, "sublevel", 1), 0, 9));
  s.PubPriority = static_cast<int>(ToNumber(f, "pubpriority", MQPRI_PRIORITY_AS_PUBLISHED));
  s.Expiry = static_cast<MQLONG>(ToNumber(f, "expiry", MQEI_UNLIMITED));
  s.ExpiresAtMs = ToNumber(f, "expiresat", 0);
  s.OnRequest = ToNumber(f, "onrequest", 0) != 0;
  s.AnyUser = ToNumber(f, "anyuser", 0) != 0;
  s.SetIdentity = ToNumber(f, "setidentity", 0) != 0;
  s.User = Field(f, "user");
  CopyBytes(f, "accounting", s.AccountingToken, sizeof s.AccountingToken);
  s.ApplIdentity = Field(f, "applidentity");
  s.Created = Field(f, "created");
  s.Altered = Field(f, "altered");
  // Without a topic there is nothing to match, and without a queue there is nowhere to deliver, so
  // such a record is not loaded.
  return !s.TopicString.empty() && !s.DestQ.empty();
}

// The descriptor is stored as the raw bytes of the MQMD structure, so the record depends on that
// structure's layout and size. A null body is stored like an empty one.
std::string EncodeRetained(const RetainedPub &p) {
  RecordFields f;
  f["md"] = Bytes(&p.Md, sizeof p.Md);
  f["body"] = p.Body ? Bytes(p.Body->data(), p.Body->size()) : std::string();
  return EncodeRecord(f);
}

bool DecodeRetained(const std::string &value, RetainedPub &p) {
  RecordFields f;
  if (!DecodeRecord(value, f)) return false;
  std::string md = Field(f, "md"), body = Field(f, "body");
  // The memcpy below needs exactly one MQMD. A record of another size, for instance one with no
  // descriptor field, is refused instead of being read in part.
  if (md.size() != sizeof p.Md) return false;
  std::memcpy(&p.Md, md.data(), sizeof p.Md);
  p.Body = std::make_shared<const std::vector<unsigned char>>(body.begin(), body.end());
  return true;
}

// Hands one operation to the log writer and waits until it is on disk.
MQLONG WriteDurably(Store &st, LogOp op, std::string &error) {
  // The op is moved into the log, so the caller cannot use it afterwards. On failure the log's own
  // text goes into error, and the caller must leave the state in memory as it was.
  auto t = st.Log.Submit({std::move(op)}, true);
  if (!st.Log.Wait(t)) {
    error = t->Error;
    return MQRC_RESOURCE_PROBLEM;
  }
  return MQRC_NONE;
}

// Writes the whole subscription under its key, so the same call serves for creating and for
// altering.
MQLONG SaveSub(Store &st, const Subscription &s, std::string &error) {
  LogOp op(LogOpKind::PutRecord);
  op.Key = kSubPrefix + s.Key;
  op.Text = EncodeSub(s);
  return WriteDurably(st, std::move(op), error);
}

MQLONG DropSub(Store &st, const Subscription &s, std::string &error) {
  LogOp op(LogOpKind::DropRecord);
  op.Key = kSubPrefix + s.Key;
  return WriteDurably(st, std::move(op), error);
}

// ---- Delivering publications ----

// The descriptor of the copy that one subscription receives.
MQMD CopyFor(Connection &c, const Subscription &s, const MQMD &published, bool suppressReplyTo) {
  // Works on a copy, since the same published descriptor is used again for the next subscription.
  // Each copy gets its own message id but carries the subscription's correlation id, by which a
  // subscriber can pick out its messages on a shared queue.
  MQMD md = published;
  NewId(c, md.MsgId);
  std::memcpy(md.CorrelId, s.CorrelId.data(), sizeof md.CorrelId);
  // A negative value such as MQPRI_PRIORITY_AS_PUBLISHED keeps the publisher's priority; 0 and
  // above replace it.
  if (s.PubPriority >= 0) md.Priority = s.PubPriority;
  if (suppressReplyTo) {
    ToField(md.ReplyToQ, sizeof md.ReplyToQ, "");
    ToField(md.ReplyToQMgr, sizeof md.ReplyToQMgr, "");
  }
  // The identity context is that of the subscription, not of the publisher: the user who made it,
  // and the token and data chosen by SetIdentityFields.
  ToField(md.UserIdentifier, sizeof md.UserIdentifier, s.User);
  std::memcpy(md.AccountingToken, s.AccountingToken, sizeof md.AccountingToken);
  ToField(md.ApplIdentityData, sizeof md.ApplIdentityData, s.ApplIdentity);
  md.BackoutCount = 0;
  return md;
}

// Puts one copy on the subscription's queue. A temporary dynamic queue (a
// non-durable managed one) keeps no persistent messages; the copy stays in
// memory there, as the subscription itself does.
MQLONG Deliver(Connection &c, StoreLock &l, const Subscription &s, const MQMD &md,
               const MsgBody &body, bool syncpoint) {
  Dest d;
  int qtype = 0;
  int64_t objQid = 0;
  // The queue is resolved by name at every delivery. A subscription whose queue has gone therefore
  // fails here with a reason code, and no stale queue id is kept.
  if (MQLONG r = ResolveQueue(c, s.DestQ, s.DestQMgr, false, d, qtype, objQid); r != MQRC_NONE) return r;
  MQMD copy = md;
  if (d.TempDynamic && copy.Persistence == MQPER_PERSISTENT) copy.Persistence = MQPER_NOT_PERSISTENT;
  MQLONG r = StoreMessage(c, l, d, copy, body, syncpoint);
  // This reason is only a warning that the priority is above the queue's maximum; the message has
  // been put. It counts as success so that SendRetained includes the copy in its number.
  return r == MQRC_PRIORITY_EXCEEDS_MAXIMUM ? MQRC_NONE : r;
}

// Whether the subscription's selector takes the publication.
bool Chosen(const Subscription &s, const MQMD &md, const MsgBody &body) {
  // No parsed tree means no selector, and the subscription then takes every publication on its
  // topic.
  if (!s.Filter.Tree) return true;
  std::span<const unsigned char> data;
  // A publication may have a null body; the selector then sees empty data.
  if (body) data = {body->data(), body->size()};
  return Selects(s.Filter, SelectorInput{md, 0, data});
}

// ExpiresAtMs of 0 means the subscription never expires. Expiry is only tested when a subscription
// is looked at: Publish passes over an expired one, and Subscribe removes it when its name is
// asked for again.
bool Expired(const Subscription &s) { return s.ExpiresAtMs != 0 && NowMs() >= s.ExpiresAtMs; }

// Sends the retained publications that match a subscription; their number.
int SendRetained(Connection &c, StoreLock &l, PubSubState &ps, const Subscription &s) {
  // Retained publications are republished at level 1.
  if (s.SubLevel > 1) return 0;
  // Matches are collected before the first delivery, so the walk over ps.Retained is finished by
  // the time messages are stored. The copies are cheap because the body is shared through its
  // pointer.
  std::vector<RetainedPub> matches;
  for (const auto &[topic, pub] : ps.Retained) {
    if (TopicMatches(s.TopicString, topic, s.Scheme) && Chosen(s, pub.Md, pub.Body)) matches.push_back(pub);
  }
  int sent = 0;
  for (const RetainedPub &pub : matches) {
    // Sent outside any syncpoint, so the copies do not depend on a later commit. A failed delivery
    // is left out of the count and does not stop the rest.
    if (Deliver(c, l, s, CopyFor(c, s, pub.Md, false), pub.Body, false) == MQRC_NONE) ++sent;
  }
  return sent;
}

// There is at most one retained publication per topic string, and a new one replaces the old. Disk
// comes before memory: if the log write fails, the previous publication stays in both places and
// the caller gets MQRC_PUT_NOT_RETAINED.
MQLONG Retain(Store &st, PubSubState &ps, const std::string &topic, const MQMD &md, const MsgBody &body) {
  RetainedPub pub{md, body};
  std::string error;
  if (md.Persistence == MQPER_PERSISTENT) {
    LogOp op(LogOpKind::PutRecord);
    op.Key = kRetainedPrefix + topic;
    op.Text = EncodeRetained(pub);
    if (WriteDurably(st, std::move(op), error) != MQRC_NONE) return MQRC_PUT_NOT_RETAINED;
  } else if (auto it = ps.Retained.find(topic); it != ps.Retained.end() && it->second.Md.Persistence == MQPER_PERSISTENT) {
    // A non-persistent one replaces a stored one: the stored one must not
    // come back at restart.
    LogOp op(LogOpKind::DropRecord);
    op.Key = kRetainedPrefix + topic;
    if (WriteDurably(st, std::move(op), error) != MQRC_NONE) return MQRC_PUT_NOT_RETAINED;
  }
  ps.Retained[topic] = std::move(pub);
  return MQRC_NONE;
}

// ---- Managed queues and handles ----

// The definition a managed queue is made from: the model queue when it is
// defined, else the attributes the model has by default.
QueueRow ManagedModel(Connection &c, bool durable) {
  QueueRow model;
  // A queue of that name that is not a model queue is treated as if no model were defined.
  if (!LoadQueue(c, durable ? kDurableModel : kNonDurableModel, model) || model.QType != MQQT_MODEL) {
    model = QueueRow{};
    model.MaxDepth = 999999999;
  }
  model.DefType = durable ? MQQDT_PERMANENT_DYNAMIC : MQQDT_TEMPORARY_DYNAMIC;
  return model;
}

// A new managed queue's name, unused so far.
std::string ManagedQueueName(Connection &c, bool durable) {
  std::string name;
  // Draws random names until one is free. The name is only chosen here, not reserved; the queue
  // comes into being in CreateManagedQueue.
  do {
    name = std::string(durable ? kDurablePrefix : kNonDurablePrefix) + RandomHex(8);
  } while (c.S->Queue(name));
  return name;
}

MQLONG CreateManagedQueue(Connection &c, bool durable, const std::string &name) {
  QueueRow q = ManagedModel(c, durable);
  // The row starts as a copy of the model, so whatever identifies the model itself (id, name, type
  // and timestamps) is reset or replaced before the row is added.
  q.Id = 0;
  q.Name = name;
  q.QType = MQQT_LOCAL;
  q.Definition = durable ? MQQDT_PERMANENT_DYNAMIC : MQQDT_TEMPORARY_DYNAMIC;
  // A non-durable queue belongs to the connection that made it; 0 marks a durable one, which has
  // no owning connection.
  q.OwnerConn = durable ? 0 : c.ConnId;
  q.Created.clear();
  q.Altered.clear();
  std::string error;
  return c.S->AddQueue(q, durable, error);
}

// A handle for getting from a managed queue, as MQSUB returns it.
MQLONG OpenManagedHandle(Connection &c, const std::string &queue, bool ownsQueue, MQHOBJ &hobj) {
  auto h = std::make_unique<Handle>();
  h->Options = kManagedOpen;
  // Both lookups come before the open counts are raised, so a failure here leaves no count behind
  // and no handle in the table.
  if (MQLONG r = ResolveQueue(c, queue, "", true, h->Target, h->QType, h->ObjQid); r != MQRC_NONE) return r;
  LiveQueue *q = c.S->QueueById(h->Target.Qid);
  if (!q) return MQRC_UNKNOWN_OBJECT_NAME;
  // RemoveSub reads Opens.Any to decide whether the queue can go at once, so each open has to be
  // counted. Counted records on the handle that this was done.
  q->Opens.Input += 1;
  q->Opens.Any += 1;
  h->Target.Counted = true;
  h->Name = queue;
  // True for a non-durable subscription, whose queue goes with this handle. A durable one passes
  // false, since its queue has to outlive the handle until the subscription is removed.
  h->OwnsTempDynamic = ownsQueue;
  h->Hobj = c.NextHobj++;
  hobj = h->Hobj;
  c.Handles.emplace(hobj, std::move(h));
  return MQRC_NONE;
}

// The handle holds the subscription's key, not a pointer to it. Later calls look the key up again
// and so notice when the subscription has been removed meanwhile. Queue and subscription handles
// draw from the same counter, so their numbers do not clash within a connection.
MQHOBJ AddSubHandle(Connection &c, const Subscription &s) {
  auto h = std::make_unique<Handle>();
  h->Kind = ObjKind::Sub;
  h->SubName = s.Key;
  h->Name = s.Name;
  h->TopicString = s.TopicString;
  h->Hobj = c.NextHobj++;
  MQHOBJ hobj = h->Hobj;
  c.Handles.emplace(hobj, std::move(h));
  return hobj;
}

// Removes a subscription: its record, and a managed durable queue with it
// (at once, or when the handle that reads it closes).
MQLONG RemoveSub(Connection *c, Store &st, PubSubState &ps, const SubPtr &s, std::string &error) {
  // Callers pass a SubPtr of their own, not a reference to the map's element: the erase below
  // destroys that element, while s is still read afterwards. The record is dropped first, so a
  // failed write leaves the subscription fully in place.
  if (s->Durable) {
    if (MQLONG r = DropSub(st, *s, error); r != MQRC_NONE) return r;
  }
  ps.Subs.erase(s->Key);
  // An application's own queue is never removed here. A non-durable managed queue is left to the
  // handle that owns it.
  if (!s->Managed || !s->Durable) return MQRC_NONE;
  LiveQueue *q = st.Queue(s->DestQ);
  if (!q) return MQRC_NONE;
  // Nobody has the queue open, so it can be removed now. Otherwise this connection's handles on it
  // are marked as owners, and the removal waits for the close.
  if (q->Opens.Any == 0) return st.RemoveQueue(*q, error) == MQRC_NONE ? MQRC_NONE : MQRC_RESOURCE_PROBLEM;
  if (c) {
    for (auto &[hobj, h] : c->Handles) {
      if (h->Kind == ObjKind::Queue && h->Target.Qid == q->Def.Id) h->OwnsTempDynamic = true;
    }
  }
  return MQRC_NONE;
}

// ---- MQSUB ----

struct SubRequest {
  // Points at the caller's own MQSD, which is read as input and also receives the output values.
  // The strings are copies already taken out of it.
  MQSD *Sd = nullptr;
  MQLONG Options = 0;
  std::string Name, ObjectString, UserData, Selection, TopicObject;
};

MQLONG CheckSubOptions(const MQSD &sd) {
  MQLONG o = sd.Options;
  // True when the request carries both of two options that exclude each other.
  auto both = [o](MQLONG a, MQLONG b) { return (o & a) != 0 && (o & b) != 0; };
  if ((o & ~kSubKnown) != 0 || (o & kSubActions) == 0) return MQRC_OPTIONS_ERROR;
  if (both(MQSO_WILDCARD_CHAR, MQSO_WILDCARD_TOPIC) || both(MQSO_ANY_USERID, MQSO_FIXED_USERID) ||
      both(MQSO_READ_AHEAD, MQSO_NO_READ_AHEAD)) {
    return MQRC_OPTIONS_ERROR;
  }
  if (sd.SubLevel < 0 || sd.SubLevel > 9) return MQRC_SD_ERROR;
  // SendRetained gives nothing to a subscription above level 1, so an on-request subscription at
  // such a level could never receive anything.
  if ((o & MQSO_PUBLICATIONS_ON_REQUEST) && sd.SubLevel > 1) return MQRC_OPTIONS_ERROR;
  if (sd.SubExpiry < 0 && sd.SubExpiry != MQEI_UNLIMITED) return MQRC_EXPIRY_ERROR;
  return MQRC_NONE;
}

// The full topic string of a request: the topic object's with the
// application's string after it.
MQLONG RequestTopic(PubSubState &ps, const SubRequest &q, std::string &topic) {
  std::string objectTopic;
  if (!q.TopicObject.empty()) {
    auto it = ps.Topics.find(q.TopicObject);
    if (it == ps.Topics.end()) return MQRC_UNKNOWN_OBJECT_NAME;
    objectTopic = it->second.TopicString;
  }
  // At least one of topic object and string is needed; either of them alone is enough.
  if (q.TopicObject.empty() && q.ObjectString.empty()) return MQRC_UNKNOWN_OBJECT_NAME;
  topic = CombineTopic(objectTopic, q.ObjectString);
  return MQRC_NONE;
}

// Writes the resolved topic string into the caller's ResObjectString.
void SetResolvedTopic(MQSD &sd, const std::string &topic) {
  MQCHARV &v = sd.ResObjectString;
  // The length is that of the full topic even when the buffer is smaller. With a 25-byte topic and
  // a 10-byte buffer, 10 bytes are copied and VSLength is 25, which tells the caller that the text
  // was cut.
  v.VSLength = static_cast<MQLONG>(topic.size());
  if (v.VSPtr && v.VSBufSize > 0) {
    std::memcpy(v.VSPtr, topic.data(), std::min<size_t>(topic.size(), static_cast<size_t>(v.VSBufSize)));
  }
}

// The subscription's values that MQSUB returns in the MQSD.
void FillOutput(MQSD &sd, const Subscription &s) {
  // The values come from the subscription, not from the request, so an application that resumes
  // one learns what is really in force.
  ToField(sd.ObjectName, sizeof sd.ObjectName, s.TopicObject);
  sd.SubExpiry = s.Expiry;
  std::memcpy(sd.SubCorrelId, s.CorrelId.data(), sizeof sd.SubCorrelId);
  sd.PubPriority = s.PubPriority;
  std::memcpy(sd.PubAccountingToken, s.AccountingToken, sizeof sd.PubAccountingToken);
  ToField(sd.PubApplIdentityData, sizeof sd.PubApplIdentityData, s.ApplIdentity);
  sd.SubLevel = s.SubLevel;
  SetResolvedTopic(sd, s.TopicString);
}

// The destination of a subscription to the application's own queue.
MQLONG QueueOfHandle(Connection &c, MQHOBJ hobj, std::string &q, std::string &qm) {
  // The handle is used only to learn the names. The subscription stores those, so deliveries go on
  // after the application closes the handle. An empty queue manager name stands for a local queue.
  auto it = c.Handles.find(hobj);
  if (it == c.Handles.end() || it->second->Kind != ObjKind::Queue) return MQRC_HOBJ_ERROR;
  const Dest &d = it->second->Target;
  q = d.Remote ? d.RemoteQ : d.StoreName;
  qm = d.Remote ? d.RemoteQMgr : std::string();
  return MQRC_NONE;
}

// With MQSO_SET_IDENTITY_CONTEXT the token and data come from the request; otherwise the token is
// the connection's and the data is empty.
void SetIdentityFields(Connection &c, const SubRequest &q, Subscription &s) {
  s.SetIdentity = (q.Options & MQSO_SET_IDENTITY_CONTEXT) != 0;
  if (s.SetIdentity) {
    std::memcpy(s.AccountingToken, q.Sd->PubAccountingToken, sizeof s.AccountingToken);
    s.ApplIdentity = FromField(q.Sd->PubApplIdentityData, sizeof q.Sd->PubApplIdentityData);
  } else {
    std::memcpy(s.AccountingToken, c.AccountingToken, sizeof s.AccountingToken);
    s.ApplIdentity.clear();
  }
}

// The interval is in tenths of a second: 600 gives 600 * 100 = 60000 ms, one minute from now. Zero
// and the negative MQEI_UNLIMITED both give 0, which Expired reads as no end.
void SetExpiry(Subscription &s, MQLONG expiry) {
  s.Expiry = expiry;
  s.ExpiresAtMs = expiry > 0 ? NowMs() + static_cast<int64_t>(expiry) * 100 : 0;
}

// Everything that can be refused is checked on a private object. The subscription enters ps.Subs,
// and the caller's handles are set, only once the record, the queue and its handle exist.
MQLONG CreateSub(Connection &c, StoreLock &l, PubSubState &ps, SubRequest &q, MQHOBJ *hobj,
                 MQHOBJ *hsub) {
  MQSD &sd = *q.Sd;
  bool managed = (q.Options & MQSO_MANAGED) != 0;
  bool durable = (q.Options & MQSO_DURABLE) != 0;
  // A managed request must pass no handle, since one will be returned; any other must pass the
  // open queue that is to receive the publications.
  if (managed ? *hobj != MQHO_NONE : *hobj == MQHO_NONE) return MQRC_HOBJ_ERROR;
  auto s = std::make_shared<Subscription>();
  if (MQLONG r = RequestTopic(ps, q, s->TopicString); r != MQRC_NONE) return r;
  s->Name = q.Name;
  s->TopicObject = q.TopicObject;
  s->Scheme = (q.Options & MQSO_WILDCARD_CHAR) ? Wildcards::Char : Wildcards::Topic;
  s->Durable = durable;
  s->Managed = managed;
  if (!managed) {
    if (MQLONG r = QueueOfHandle(c, *hobj, s->DestQ, s->DestQMgr); r != MQRC_NONE) return r;
  }
  NewId(c, s->SubId.data());
  // Named subscriptions are found by name. An unnamed one gets its id in hex as key, which keeps
  // it distinct in the map.
  s->Key = q.Name.empty() ? Hex(s->SubId.data(), s->SubId.size()) : q.Name;
  if (q.Options & MQSO_SET_CORREL_ID) std::memcpy(s->CorrelId.data(), sd.SubCorrelId, s->CorrelId.size());
  else NewId(c, s->CorrelId.data());
  s->UserData = q.UserData;
  s->Selection = q.Selection;
  if (MQLONG r = ParseSelector(q.Selection, s->Filter).Reason; r != MQRC_NONE) return r;
  s->SubLevel = static_cast<int>(sd.SubLevel);
  s->PubPriority = static_cast<int>(sd.PubPriority);
  SetExpiry(*s, sd.SubExpiry);
  s->OnRequest = (q.Options & MQSO_PUBLICATIONS_ON_REQUEST) != 0;
  s->AnyUser = (q.Options & MQSO_ANY_USERID) != 0;
  s->User = c.UserName;
  SetIdentityFields(c, q, *s);
  s->Created = s->Altered = TimeStamp();
  // The creator holds the subscription from the start, so ResumeSub refuses other requests until
  // CloseSubscription lets it go.
  s->HeldBy = c.ConnId;
  std::string error;
  if (managed) s->DestQ = ManagedQueueName(c, durable);
  // The record first: a crash between the two leaves a subscription whose
  // queue is missing (its publications are dropped), never a queue nobody
  // can find.
  if (durable) {
    if (MQLONG r = SaveSub(*c.S, *s, error); r != MQRC_NONE) return r;
  }
  MQHOBJ managedHobj = MQHO_NONE;
  if (managed) {
    MQLONG r = CreateManagedQueue(c, durable, s->DestQ);
    if (r == MQRC_NONE) r = OpenManagedHandle(c, s->DestQ, !durable, managedHobj);
    // Undoes the steps above: the record if one was written, and the queue if it was made. The
    // first reason is the one returned, whatever the clean-up gives.
    if (r != MQRC_NONE) {
      if (durable) DropSub(*c.S, *s, error);
      if (LiveQueue *made = c.S->Queue(s->DestQ)) c.S->RemoveQueue(*made, error);
      return r;
    }
  }
  ps.Subs[s->Key] = s;
  // Existing retained publications are sent at once unless the application wants only new ones or
  // will ask for them itself through DoSubRq.
  if (!s->OnRequest && !(q.Options & MQSO_NEW_PUBLICATIONS_ONLY)) SendRetained(c, l, ps, *s);
  FillOutput(sd, *s);
  if (managed) *hobj = managedHobj;
  *hsub = AddSubHandle(c, *s);
  return MQRC_NONE;
}

MQLONG ResumeSub(Connection &c, PubSubState &ps, SubRequest &q, const SubPtr &s, MQHOBJ *hobj, MQHOBJ *hsub) {
  MQSD &sd = *q.Sd;
  bool managed = (q.Options & MQSO_MANAGED) != 0;
  // One holder at a time: a subscription that is held cannot be resumed or altered, not even by
  // the connection that holds it.
  if (s->HeldBy != 0) return MQRC_SUBSCRIPTION_IN_USE;
  // Resuming takes the subscription as it is; altering may not change its durability.
  if ((q.Options & MQSO_ALTER) && ((q.Options & MQSO_DURABLE) != 0) != s->Durable) {
    return MQRC_DURABILITY_NOT_ALTERABLE;
  }
  // Only the user who created the subscription may resume it, unless it was made with
  // MQSO_ANY_USERID.
  if (!s->AnyUser && s->User != c.UserName) return MQRC_IDENTITY_MISMATCH;
  if (managed != s->Managed) return MQRC_DEST_CLASS_NOT_ALTERABLE;
  if (managed && *hobj != MQHO_NONE) return MQRC_HOBJ_ERROR;
  // Alterations are made on a copy, so a value refused halfway through the checks leaves the live
  // subscription untouched.
  Subscription next = *s;
  if (q.Options & MQSO_ALTER) {
    std::string topic;
    // An alter request may leave the topic out altogether. If it gives one, it must resolve to the
    // very same topic string.
    if ((!q.TopicObject.empty() || !q.ObjectString.empty()) &&
        (RequestTopic(ps, q, topic) != MQRC_NONE || topic != s->TopicString)) {
      return MQRC_TOPIC_NOT_ALTERABLE;
    }
    if (sd.SubLevel != s->SubLevel) return MQRC_SUBLEVEL_NOT_ALTERABLE;
    if (!managed && *hobj != MQHO_NONE) {
      if (MQLONG r = QueueOfHandle(c, *hobj, next.DestQ, next.DestQMgr); r != MQRC_NONE) return r;
    }
    // Compared as text, so a request that leaves out the selector of a subscription that has one
    // is refused too.
    if (q.Selection != s->Selection) return MQRC_SELECTOR_NOT_ALTERABLE;
    next.UserData = q.UserData;
    next.PubPriority = static_cast<int>(sd.PubPriority);
    // The interval starts again from now, so altering a subscription with the same expiry still
    // extends its life.
    SetExpiry(next, sd.SubExpiry);
    if (q.Options & MQSO_SET_CORREL_ID) std::memcpy(next.CorrelId.data(), sd.SubCorrelId, next.CorrelId.size());
    next.OnRequest = (q.Options & MQSO_PUBLICATIONS_ON_REQUEST) != 0;
    next.AnyUser = (q.Options & MQSO_ANY_USERID) != 0;
    SetIdentityFields(c, q, next);
    next.Altered = TimeStamp();
    std::string error;
    if (s->Durable) {
      if (MQLONG r = SaveSub(*c.S, next, error); r != MQRC_NONE) return r;
    }
  }
  MQHOBJ managedHobj = MQHO_NONE;
  if (managed) {
    // Passes false for ownership: the queue belongs to the subscription and must stay when this
    // handle closes.
    if (MQLONG r = OpenManagedHandle(c, s->DestQ, false, managedHobj); r != MQRC_NONE) return r;
  }
  *s = next;
  s->HeldBy = c.ConnId;
  FillOutput(sd, *s);
  if (managed) *hobj = managedHobj;
  *hsub = AddSubHandle(c, *s);
  return MQRC_NONE;
}

MQLONG Subscribe(Connection &c, StoreLock &l, SubRequest &q, MQHOBJ *hobj, MQHOBJ *hsub) {
  PubSubState &ps = PubSubOf(*c.S);
  bool create = (q.Options & MQSO_CREATE) != 0;
  bool resume = (q.Options & (MQSO_RESUME | MQSO_ALTER)) != 0;
  // Durable subscriptions, and any that are to be resumed or altered, are found by name later, so
  // they need one. Only a new non-durable subscription may go without.
  if (((q.Options & MQSO_DURABLE) || resume) && q.Name.empty()) return MQRC_SUB_NAME_ERROR;
  SubPtr existing;
  if (!q.Name.empty()) {
    auto it = ps.Subs.find(q.Name);
    if (it != ps.Subs.end()) existing = it->second;
  }
  // An expired subscription that nobody holds is cleared away here, as if it had not existed.
  // CREATE then makes a fresh one, and RESUME alone ends in MQRC_NO_SUBSCRIPTION.
  if (existing && Expired(*existing) && existing->HeldBy == 0) {
    std::string error;
    if (MQLONG r = RemoveSub(&c, *c.S, ps, existing, error); r != MQRC_NONE) return r;
    existing.reset();
  }
  if (existing) {
    // CREATE alone must not take over an existing subscription; with RESUME or ALTER as well, the
    // existing one is used.
    if (!resume) return MQRC_SUB_ALREADY_EXISTS;
    return ResumeSub(c, ps, q, existing, hobj, hsub);
  }
  if (!create) return MQRC_NO_SUBSCRIPTION;
  return CreateSub(c, l, ps, q, hobj, hsub);
}

}  // namespace

// ---- The state ----

PubSubState &PubSubOf(Store &st) {
  // Later calls return the same object, so changes made through one reference are seen by the
  // others. The Store keeps it alive.
  if (st.PubSub) return *st.PubSub;
  auto ps = std::make_shared<PubSubState>();
  Db db;
  std::string error;
  std::vector<TopicRow> topics;
  std::map<std::string, std::string> records;
  if (OpenQmgrDb(st.Name, db, error) == OpenResult::Opened && LoadPubSub(db, topics, records)) {
    for (TopicRow &t : topics) ps->Topics[t.Name] = {t.Name, t.TopicString, t.Descr};
    for (const auto &[key, value] : records) {
      // rfind with position 0 tests for a prefix: "sub/A" matches and gives the key "A". Records
      // that do not decode are left out, and the rest still load.
      if (key.rfind(kSubPrefix, 0) == 0) {
        auto s = std::make_shared<Subscription>();
        if (DecodeSub(key.substr(std::strlen(kSubPrefix)), value, *s)) ps->Subs[s->Key] = s;
      } else if (key.rfind(kRetainedPrefix, 0) == 0) {
        RetainedPub pub;
        if (DecodeRetained(value, pub)) ps->Retained[key.substr(std::strlen(kRetainedPrefix))] = std::move(pub);
      }
    }
  }
  st.PubSub = ps;
  return *ps;
}

std::string CharvText(const MQCHARV &v, const void *structure) {
  if (v.VSLength == 0) return {};
  const char *p = static_cast<const char *>(v.VSPtr);
  // MQCHARV text can be given by pointer or by offset. The pointer wins; the offset counts from
  // the start of the structure that holds the MQCHARV, which is why the caller passes that
  // structure too.
  if (!p && v.VSOffset > 0) p = static_cast<const char *>(structure) + v.VSOffset;
  if (!p) return {};
  // The search for the terminator stops at kMaxTopicLength, so longer text is cut there. Other
  // negative lengths give an empty string.
  if (v.VSLength == MQVS_NULL_TERMINATED) return std::string(p, strnlen(p, kMaxTopicLength));
  return v.VSLength > 0 ? std::string(p, static_cast<size_t>(v.VSLength)) : std::string();
}

// ---- MQOPEN and MQPUT of a topic ----

MQLONG OpenTopic(Connection &c, MQOD *od, MQLONG options, Handle &h) {
  // A topic can only be opened for publishing, so MQOO_OUTPUT is required and options that belong
  // to getting are refused.
  if ((options & ~kTopicOpenKnown) != 0 || (options & MQOO_OUTPUT) == 0) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  PubSubState &ps = PubSubOf(*c.S);
  std::string name = FromField(od->ObjectName, MQ_TOPIC_NAME_LENGTH);
  // The object string and the resolved fields exist only from version 4 of the MQOD on. With an
  // older one the topic can be named by its object alone, and nothing is written back.
  std::string text = od->Version >= MQOD_VERSION_4 ? CharvText(od->ObjectString, od) : std::string();
  std::string objectTopic;
  if (!name.empty()) {
    auto it = ps.Topics.find(name);
    if (it == ps.Topics.end()) return MQRC_UNKNOWN_OBJECT_NAME;
    objectTopic = it->second.TopicString;
  } else if (text.empty()) {
    return MQRC_UNKNOWN_OBJECT_NAME;
  }
  h.Kind = ObjKind::Topic;
  h.Name = name;
  h.TopicString = CombineTopic(objectTopic, text);
  if (od->Version >= MQOD_VERSION_4) {
    od->ResolvedType = MQOT_TOPIC;
    MQCHARV &res = od->ResObjectString;
    res.VSLength = static_cast<MQLONG>(h.TopicString.size());
    if (res.VSPtr && res.VSBufSize > 0) {
      std::memcpy(res.VSPtr, h.TopicString.data(),
                  std::min<size_t>(h.TopicString.size(), static_cast<size_t>(res.VSBufSize)));
    }
  }
  return MQRC_NONE;
}

MQLONG Publish(Connection &c, StoreLock &l, const Handle &h, const MQPMO &pmo, MQMD &md,
               const MsgBody &body, bool syncpoint) {
  Store &st = *c.S;
  PubSubState &ps = PubSubOf(st);
  // A topic's messages are not persistent unless the publisher says so.
  if (md.Persistence == MQPER_PERSISTENCE_AS_Q_DEF) md.Persistence = MQPER_NOT_PERSISTENT;
  if (md.Priority == MQPRI_PRIORITY_AS_Q_DEF) md.Priority = 0;
  // PubLevel is part of the MQPMO from version 3 on. An older structure publishes at 9, the
  // highest level, which reaches subscriptions of every level.
  int level = pmo.Version >= MQPMO_VERSION_3 ? static_cast<int>(pmo.PubLevel) : 9;
  if (level < 0 || level > 9) return MQRC_PMO_ERROR;
  // Done before any matching, so the publication is retained even when nobody subscribes yet. If
  // it cannot be retained, nothing is delivered.
  if (pmo.Options & MQPMO_RETAIN) {
    if (MQLONG r = Retain(st, ps, h.TopicString, md, body); r != MQRC_NONE) return r;
  }
  std::vector<SubPtr> matched;
  int top = -1;
  for (const auto &[key, s] : ps.Subs) {
    if (s->OnRequest || Expired(*s) || s->SubLevel > level) continue;
    if ((pmo.Options & MQPMO_NOT_OWN_SUBS) && s->HeldBy == c.ConnId) continue;
    if (!TopicMatches(s->TopicString, h.TopicString, s->Scheme) || !Chosen(*s, md, body)) continue;
    // Only the highest matching level receives the publication. With levels 1, 5, 3 and 5 and
    // PubLevel 9, the 1 is dropped when the first 5 comes, the 3 is passed over, and both 5s
    // remain. With PubLevel 4 the 5s are skipped above, and the 3 alone gets it.
    if (s->SubLevel > top) {
      top = s->SubLevel;
      matched.clear();
    }
    if (s->SubLevel == top) matched.push_back(s);
  }
  bool suppress = (pmo.Options & MQPMO_SUPPRESS_REPLYTO) != 0;
  for (const SubPtr &s : matched) {
    MQLONG r = Deliver(c, l, *s, CopyFor(c, *s, md, suppress), body, syncpoint);
    // Only a resource problem stops the publication. Any other failure, such as a missing queue,
    // costs that one subscription its copy, and the others still get theirs.
    if (r == MQRC_RESOURCE_PROBLEM) return r;
  }
  if (matched.empty() && (pmo.Options & MQPMO_WARN_IF_NO_SUBS_MATCHED)) return MQRC_NO_SUBS_MATCHED;
  return MQRC_NONE;
}

// ---- MQCLOSE of a subscription ----

MQLONG CloseSubscription(Connection &c, Handle &h, MQLONG options) {
  // Takes the store lock itself, unlike Publish, which is given one by its caller.
  StoreLock g(*c.S);
  PubSubState &ps = PubSubOf(*c.S);
  auto it = ps.Subs.find(h.SubName);
  // The subscription may have been removed, or its name may now belong to one that another
  // connection holds. This handle then has nothing left to release, and the close succeeds.
  if (it == ps.Subs.end() || it->second->HeldBy != c.ConnId) return MQRC_NONE;
  SubPtr s = it->second;
  // A durable subscription is only let go, so that it keeps collecting publications and can be
  // resumed later. A non-durable one is removed at every close, whatever the options say.
  if (s->Durable && (options & MQCO_REMOVE_SUB) == 0) {
    s->HeldBy = 0;
    return MQRC_NONE;
  }
  std::string error;
  return RemoveSub(&c, *c.S, ps, s, error);
}

// ---- The calls ----

void DoSub(MQHCONN hconn, PMQVOID sdv, PMQHOBJ hobj, PMQHOBJ hsub, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto *sd = static_cast<MQSD *>(sdv);
  if (!sd || std::memcmp(sd->StrucId, MQSD_STRUC_ID, 4) != 0 || sd->Version != MQSD_VERSION_1) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_SD_ERROR);
  }
  if (!hobj || !hsub) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  if (MQLONG r = CheckSubOptions(*sd); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  SubRequest q;
  q.Sd = sd;
  q.Options = sd->Options;
  q.Name = CharvText(sd->SubName, sd);
  q.ObjectString = CharvText(sd->ObjectString, sd);
  q.UserData = CharvText(sd->SubUserData, sd);
  q.Selection = CharvText(sd->SelectionString, sd);
  q.TopicObject = FromField(sd->ObjectName, sizeof sd->ObjectName);
  if (q.Name.size() > kMaxTopicLength) return SetResult(cc, rc, MQCC_FAILED, MQRC_SUB_NAME_ERROR);
  // Held to the end of the call, so the lookup by name and the insertion in CreateSub act on the
  // same state.
  StoreLock l(*c->S);
  if (QueueManagerQuiescing() && (q.Options & MQSO_FAIL_IF_QUIESCING)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_QUIESCING);
  }
  // The new handle goes into a local first. On any failure from here on, the caller's hsub is set
  // to an unusable handle and not left with an old value.
  MQHOBJ newSub = MQHO_UNUSABLE_HOBJ;
  MQLONG r = Subscribe(*c.C, l, q, hobj, &newSub);
  *hsub = r == MQRC_NONE ? newSub : MQHO_UNUSABLE_HOBJ;
  SetResult(cc, rc, CompFor(r), r);
}

void DoSubRq(MQHCONN hconn, MQHOBJ hsub, MQLONG action, PMQVOID srov, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto it = c->Handles.find(hsub);
  if (it == c->Handles.end() || it->second->Kind != ObjKind::Sub) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  if (action != MQSR_ACTION_PUBLICATION) return SetResult(cc, rc, MQCC_FAILED, MQRC_ACTION_ERROR);
  auto *sro = static_cast<MQSRO *>(srov);
  // The MQSRO is optional. Without one, the fail-if-quiescing choice and the returned count simply
  // fall away.
  if (sro && (std::memcmp(sro->StrucId, MQSRO_STRUC_ID, 4) != 0 || sro->Version != MQSRO_VERSION_1)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_SRO_ERROR);
  }
  if (sro && (sro->Options & ~MQSRO_FAIL_IF_QUIESCING) != 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  StoreLock l(*c->S);
  if (QueueManagerQuiescing() && sro && (sro->Options & MQSRO_FAIL_IF_QUIESCING)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_QUIESCING);
  }
  PubSubState &ps = PubSubOf(*c->S);
  auto s = ps.Subs.find(it->second->SubName);
  if (s == ps.Subs.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_NO_SUBSCRIPTION);
  // Only a subscription made with MQSO_PUBLICATIONS_ON_REQUEST may ask; the others were sent their
  // retained publications when they were created.
  if (!s->second->OnRequest) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  SubPtr keep = s->second;
  int sent = SendRetained(*c.C, l, ps, *keep);
  // Set before the check for zero, so the caller sees a count of 0 together with
  // MQRC_NO_RETAINED_MSG.
  if (sro) sro->NumPubs = sent;
  if (sent == 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_NO_RETAINED_MSG);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

// ---- Administration ----

MQLONG PutTopicObject(Store &st, const TopicObject &t, std::string &error) {
  // Fetched before the write, so that the first load from the database does not come after the
  // change being made here.
  PubSubState &ps = PubSubOf(st);
  LogOp op(LogOpKind::PutTopic);
  op.Key = t.Name;
  op.Text = t.TopicString;
  op.Text2 = t.Descr;
  if (MQLONG r = WriteDurably(st, std::move(op), error); r != MQRC_NONE) return r;
  ps.Topics[t.Name] = t;
  return MQRC_NONE;
}

MQLONG RemoveTopicObject(Store &st, const std::string &name, std::string &error) {
  PubSubState &ps = PubSubOf(st);
  LogOp op(LogOpKind::DropTopic);
  op.Key = name;
  if (MQLONG r = WriteDurably(st, std::move(op), error); r != MQRC_NONE) return r;
  // Subscriptions and open handles keep the topic string they resolved earlier, so they go on
  // working without the object.
  ps.Topics.erase(name);
  return MQRC_NONE;
}

// Takes the subscription by value because it fills in the key, ids and times itself. The caller
// supplies the topic string and the destination queue; DecodeSub refuses a record that lacks
// either.
MQLONG DefineSubscription(Store &st, Subscription s, std::string &error) {
  PubSubState &ps = PubSubOf(st);
  if (ps.Subs.count(s.Name)) return MQRC_SUB_ALREADY_EXISTS;
  s.Key = s.Name;
  s.Durable = true;
  s.Admin = true;
  st.NewMsgId(s.SubId.data());
  // A correlation id given by the administrator is kept; all zeros counts as not given, and a new
  // one is made.
  if (IsZero(s.CorrelId.data(), s.CorrelId.size())) st.NewMsgId(s.CorrelId.data());
  s.Created = s.Altered = TimeStamp();
  if (MQLONG r = SaveSub(st, s, error); r != MQRC_NONE) return r;
  // The key is copied out first because the next line moves s. In an assignment the right side is
  // evaluated before the left, so s.Key would already have been moved from when used as the index.
  std::string key = s.Key;
  ps.Subs[key] = std::make_shared<Subscription>(std::move(s));
  return MQRC_NONE;
}

MQLONG DeleteSubscription(Store &st, const std::string &key, std::string &error) {
  PubSubState &ps = PubSubOf(st);
  auto it = ps.Subs.find(key);
  if (it == ps.Subs.end()) return MQRC_NO_SUBSCRIPTION;
  // A subscription in use cannot be deleted from outside; its holder has to close it first.
  if (it->second->HeldBy != 0) return MQRC_SUBSCRIPTION_IN_USE;
  // Keeps the object alive while RemoveSub erases the map's own pointer to it.
  SubPtr s = it->second;
  return RemoveSub(nullptr, st, ps, s, error);
}

}  // namespace pelkqm
