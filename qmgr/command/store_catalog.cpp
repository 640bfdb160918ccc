/*
 * Carries out the commands' catalog operations directly on the live store. Reads copy queues,
 * topics, subscriptions, connections and meta rows into plain structs; writes hand the store a
 * whole row or a set of key and value pairs. Queue changes start from a QueueDefinition, which
 * ApplyDefinition lays over a QueueRow, and DefinitionOf does the reverse. No method here locks
 * the store's mutex, so the caller holds it across the whole command; otherwise the queue a lookup
 * returns could change before the next step uses it. Failures come back as reason codes, sometimes
 * with text in detail.
 */
#include "command/store_catalog.h"

#include "command/events.h"
#include "core/files.h"
#include "core/server_hooks.h"
#include "core/subscriptions.h"

#include <cstdlib>

namespace pelkqm::command {

// Keep this in step with ApplyDefinition: a field read here but not written there would show in an
// inquiry, yet a change to it would be dropped.
QueueDefinition DefinitionOf(const QueueRow &r) {
  QueueDefinition d;
  d.Name = r.Name;
  d.QType = r.QType;
  d.Descr = r.Descr;
  d.MaxDepth = r.MaxDepth;
  d.MaxMsgLen = r.MaxMsgLen;
  d.DefPersistence = r.DefPersistence;
  d.DefPriority = r.DefPriority;
  d.InhibitGet = r.InhibitGet;
  d.InhibitPut = r.InhibitPut;
  d.Usage = r.Usage;
  d.MsgDelivery = r.MsgDelivery;
  // A row has two definition types and the commands see one: DefType for a model queue, Definition
  // for the other types.
  d.DefinitionType = r.QType == MQQT_MODEL ? r.DefType : r.Definition;
  d.Target = r.Target;
  d.RemoteName = r.RemoteName;
  d.RemoteQMgr = r.RemoteQMgr;
  d.XmitQ = r.XmitQ;
  d.DepthHighEvent = r.DepthHighEvent;
  d.DepthHighLimit = r.DepthHighLimit;
  d.DepthLowEvent = r.DepthLowEvent;
  d.DepthLowLimit = r.DepthLowLimit;
  d.DepthMaxEvent = r.DepthMaxEvent;
  d.ServiceInterval = r.ServiceInterval;
  d.ServiceIntervalEvent = r.ServiceIntervalEvent;
  d.BackoutThreshold = r.BackoutThreshold;
  d.BackoutQueue = r.BackoutQueue;
  d.Created = r.Created;
  d.Altered = r.Altered;
  return d;
}

// Overwrites just the fields a QueueDefinition carries and leaves the rest of the row alone, such
// as Id, which is why ChangeQueue can lay it over a copy of the stored row. The casts to int have
// no range check, so the values must already fit.
void ApplyDefinition(const QueueDefinition &d, QueueRow &r) {
  r.Name = d.Name;
  r.QType = static_cast<int>(d.QType);
  r.Descr = d.Descr;
  r.MaxDepth = d.MaxDepth;
  r.MaxMsgLen = d.MaxMsgLen;
  r.DefPersistence = static_cast<int>(d.DefPersistence);
  r.DefPriority = static_cast<int>(d.DefPriority);
  r.InhibitGet = static_cast<int>(d.InhibitGet);
  r.InhibitPut = static_cast<int>(d.InhibitPut);
  r.Usage = static_cast<int>(d.Usage);
  r.MsgDelivery = static_cast<int>(d.MsgDelivery);
  // Mirrors the choice in DefinitionOf. The field that does not match the queue type keeps what
  // the row had.
  if (d.QType == MQQT_MODEL) r.DefType = static_cast<int>(d.DefinitionType);
  else r.Definition = static_cast<int>(d.DefinitionType);
  r.Target = d.Target;
  r.RemoteName = d.RemoteName;
  r.RemoteQMgr = d.RemoteQMgr;
  r.XmitQ = d.XmitQ;
  r.DepthHighEvent = static_cast<int>(d.DepthHighEvent);
  r.DepthHighLimit = static_cast<int>(d.DepthHighLimit);
  r.DepthLowEvent = static_cast<int>(d.DepthLowEvent);
  r.DepthLowLimit = static_cast<int>(d.DepthLowLimit);
  r.DepthMaxEvent = static_cast<int>(d.DepthMaxEvent);
  r.ServiceInterval = d.ServiceInterval;
  r.ServiceIntervalEvent = static_cast<int>(d.ServiceIntervalEvent);
  r.BackoutThreshold = d.BackoutThreshold;
  r.BackoutQueue = d.BackoutQueue;
  r.Created = d.Created;
  r.Altered = d.Altered;
}

std::vector<std::string> StoreCatalog::QueueNames() {
  std::vector<std::string> names;
  for (const auto &[name, q] : S_->ByName) names.push_back(name);
  return names;
}

bool StoreCatalog::FindQueue(const std::string &name, QueueDefinition &def) {
  LiveQueue *q = S_->Queue(name);
  if (!q) return false;
  def = DefinitionOf(q->Def);
  return true;
}

// An unknown queue is no error here: the caller gets the QueueStatus as it was constructed.
QueueStatus StoreCatalog::Status(const QueueDefinition &def) {
  QueueStatus st;
  if (LiveQueue *q = S_->Queue(def.Name)) {
    st.Depth = q->Depth;
    st.OpenInput = q->Opens.Input;
    st.OpenOutput = q->Opens.Output;
    st.OpenAny = q->Opens.Any;
    st.Uncommitted = q->Uncommitted;
  }
  return st;
}

// With replace set, an existing queue is altered through ChangeQueue rather than removed and added
// again, so it keeps its id.
MQLONG StoreCatalog::CreateQueue(const QueueDefinition &def, bool replace, std::string &detail) {
  LiveQueue *q = S_->Queue(def.Name);
  if (q && !replace) return MQRCCF_OBJECT_ALREADY_EXISTS;
  if (q) return ChangeQueue(def, detail);
  QueueRow row;
  ApplyDefinition(def, row);
  return S_->AddQueue(row, true, detail);
}

MQLONG StoreCatalog::ChangeQueue(const QueueDefinition &def, std::string &detail) {
  LiveQueue *q = S_->Queue(def.Name);
  if (!q) return MQRC_UNKNOWN_OBJECT_NAME;
  QueueRow row = q->Def;  // keeps the id, owner and how it came to be
  ApplyDefinition(def, row);
  MQLONG r = S_->ChangeQueue(*q, row, detail);
  // Runs only after the store has accepted the row, so a refused change leaves the event state as
  // it was.
  if (r == MQRC_NONE) EventSink::Instance().Rearm(S_->Name, def.Name);
  return r;
}

namespace {

// A local queue that an application has open, or that holds uncommitted
// messages, is not deleted nor cleared.
MQLONG InUse(const LiveQueue &q, std::string &detail) {
  if (q.Def.QType != MQQT_LOCAL) return MQRC_NONE;
  // Open handles are tested first, so a queue that is both open and holding uncommitted messages
  // is refused with detail untouched.
  if (q.Opens.Any > 0) return MQRC_OBJECT_IN_USE;
  if (q.Uncommitted > 0) {
    detail = "has uncommitted messages";
    return MQRC_OBJECT_IN_USE;
  }
  return MQRC_NONE;
}

}  // namespace

MQLONG StoreCatalog::DeleteQueue(const QueueDefinition &def, std::string &detail) {
  LiveQueue *q = S_->Queue(def.Name);
  if (!q) return MQRC_UNKNOWN_OBJECT_NAME;
  if (MQLONG r = InUse(*q, detail); r != MQRC_NONE) return r;
  return S_->RemoveQueue(*q, detail);
}

MQLONG StoreCatalog::ClearQueue(const QueueDefinition &def, std::string &detail) {
  LiveQueue *q = S_->Queue(def.Name);
  if (!q) return MQRC_UNKNOWN_OBJECT_NAME;
  if (MQLONG r = InUse(*q, detail); r != MQRC_NONE) return r;
  std::vector<MsgPtr> all;
  // The messages are gathered before they are discarded, so the discard loop walks this copy and
  // does not depend on what DiscardMsg does to Ready.
  for (auto &[k, m] : q->Ready) all.push_back(m);
  std::vector<LogOp> ops;
  for (const MsgPtr &m : all) S_->DiscardMsg(*q, m, ops);
  // The operations of the discarded messages go to the log as one batch, and success is reported
  // only once the wait for that batch has succeeded.
  auto t = S_->Log.Submit(std::move(ops), true);
  if (!S_->Log.Wait(t)) {
    detail = t->Error;
    return MQRC_RESOURCE_PROBLEM;
  }
  return MQRC_NONE;
}

namespace {

// Where each queue manager attribute is kept in the store's meta table.
struct MetaRow {
  const char *Key;
  // Each row sets exactly one of Int and Str. Qmgr and ChangeQmgr test Int and otherwise use Str
  // without a check, so a row with neither would dereference a null member pointer.
  int64_t QmgrAttributes::*Int;
  std::string QmgrAttributes::*Str;
};
constexpr MetaRow kMeta[] = {
    {"descr", nullptr, &QmgrAttributes::Descr},
    {"deadq", nullptr, &QmgrAttributes::DeadLetterQ},
    {"qmgr_id", nullptr, &QmgrAttributes::Identifier},
    {"created", nullptr, &QmgrAttributes::Created},
    {"altered", nullptr, &QmgrAttributes::Altered},
    {"ccsid", &QmgrAttributes::Ccsid, nullptr},
    {"maxmsgl", &QmgrAttributes::MaxMsgLength, nullptr},
    {"authorev", &QmgrAttributes::AuthorityEvent, nullptr},
    {"inhibtev", &QmgrAttributes::InhibitEvent, nullptr},
    {"localev", &QmgrAttributes::LocalEvent, nullptr},
    {"perfmev", &QmgrAttributes::PerformanceEvent, nullptr},
    {"configev", &QmgrAttributes::ConfigurationEvent, nullptr},
};

}  // namespace

QmgrAttributes StoreCatalog::Qmgr() {
  QmgrAttributes a;
  a.Name = S_->Name;
  for (const MetaRow &m : kMeta) {
    auto it = S_->Meta.find(m.Key);
    // A key the store does not have leaves the attribute at its default in QmgrAttributes.
    if (it == S_->Meta.end()) continue;
    if (m.Int) a.*(m.Int) = std::atoll(it->second.c_str());
    else a.*(m.Str) = it->second;
  }
  if (a.Altered.empty()) a.Altered = a.Created;
  return a;
}

MQLONG StoreCatalog::ChangeQmgr(const QmgrAttributes &attrs, std::string &detail) {
  // Only the differences from the present attributes are written, compared as text. Raising
  // MaxMsgLength from 1000 to 2000 gives the single pair maxmsgl and 2000; with no difference the
  // store is not called.
  QmgrAttributes now = Qmgr();
  std::map<std::string, std::string> values;
  for (const MetaRow &m : kMeta) {
    std::string v = m.Int ? std::to_string(attrs.*(m.Int)) : attrs.*(m.Str);
    std::string old = m.Int ? std::to_string(now.*(m.Int)) : now.*(m.Str);
    if (v != old) values[m.Key] = v;
  }
  if (values.empty()) return MQRC_NONE;
  MQLONG r = S_->SetAttributes(values, detail);
  if (r == MQRC_NONE) {
    // The values are positional: inhibit, local, performance, configuration, authority. The full
    // set is passed even if one changed, and only after the store took the new values.
    EventSink::Instance().SetSwitches(S_->Name, {attrs.InhibitEvent == MQEVR_ENABLED, attrs.LocalEvent == MQEVR_ENABLED,
                                                 attrs.PerformanceEvent == MQEVR_ENABLED,
                                                 attrs.ConfigurationEvent == MQEVR_ENABLED,
                                                 attrs.AuthorityEvent == MQEVR_ENABLED});
  }
  return r;
}

QmgrStatus StoreCatalog::QmgrState() {
  return {S_->StartedAt, QueueManagerQuiescing(), static_cast<int64_t>(S_->Conns.size())};
}

std::vector<ConnectionInfo> StoreCatalog::Connections() {
  std::vector<ConnectionInfo> out;
  for (const auto &[id, rec] : S_->Conns) out.push_back({id, rec.Pid, rec.User, rec.Appl, rec.Pending});
  return out;
}

// Publish/subscribe: the store's state (subscriptions.h), under its mutex.
std::vector<TopicInfo> StoreCatalog::Topics() {
  std::vector<TopicInfo> out;
  for (const auto &[name, t] : PubSubOf(*S_).Topics) out.push_back({t.Name, t.TopicString, t.Descr});
  return out;
}

MQLONG StoreCatalog::PutTopic(const TopicInfo &t, std::string &detail) {
  return PutTopicObject(*S_, {t.Name, t.String, t.Descr}, detail);
}

MQLONG StoreCatalog::RemoveTopic(const std::string &name, std::string &detail) {
  return RemoveTopicObject(*S_, name, detail);
}

std::vector<SubscriptionInfo> StoreCatalog::Subscriptions() {
  std::vector<SubscriptionInfo> out;
  for (const auto &[key, s] : PubSubOf(*S_).Subs) {
    SubscriptionInfo i;
    i.Name = key;
    // The identifier is binary and may hold zero bytes, so its length is passed explicitly;
    // CorrelId below is treated alike.
    i.SubId.assign(reinterpret_cast<const char *>(s->SubId.data()), s->SubId.size());
    i.TopicString = s->TopicString;
    i.TopicObject = s->TopicObject;
    i.Dest = s->DestQ;
    // An empty name in the store stands for this queue manager. On a store named QM1, an empty
    // DestQMgr is shown as QM1, and CreateSubscription turns QM1 back into an empty one.
    i.DestQMgr = s->DestQMgr.empty() ? S_->Name : s->DestQMgr;
    i.Managed = s->Managed;
    i.Durable = s->Durable;
    i.Admin = s->Admin;
    i.UserData = s->UserData;
    i.User = s->User;
    i.CorrelId.assign(reinterpret_cast<const char *>(s->CorrelId.data()), s->CorrelId.size());
    i.SubLevel = s->SubLevel;
    i.CharWildcards = s->Scheme == Wildcards::Char;
    i.RequestOnly = s->OnRequest;
    i.Created = s->Created;
    i.Altered = s->Altered;
    out.push_back(std::move(i));
  }
  return out;
}

MQLONG StoreCatalog::CreateSubscription(const SubscriptionInfo &i, std::string &detail) {
  Subscription s;
  s.Name = i.Name;
  s.TopicString = i.TopicString;
  s.TopicObject = i.TopicObject;
  s.Scheme = i.CharWildcards ? Wildcards::Char : Wildcards::Topic;
  s.DestQ = i.Dest;
  s.DestQMgr = i.DestQMgr == S_->Name ? std::string() : i.DestQMgr;
  s.UserData = i.UserData;
  // The owner is the user this process runs as; the User in the request is not read.
  s.User = OsUserName();
  // An administrative subscription may be resumed by any user.
  s.AnyUser = true;
  return DefineSubscription(*S_, std::move(s), detail);
}

MQLONG StoreCatalog::RemoveSubscription(const std::string &name, std::string &detail) {
  return DeleteSubscription(*S_, name, detail);
}

std::vector<std::string> StoreCatalog::RetainedTopics() {
  std::vector<std::string> out;
  for (const auto &[topic, pub] : PubSubOf(*S_).Retained) out.push_back(topic);
  return out;
}

std::string StoreCatalog::Now() { return TimeStamp(); }

std::map<std::string, std::string> StoreCatalog::DefinitionRows(const std::string &prefix) {
  std::map<std::string, std::string> out;
  // The keys are sorted, so those sharing a prefix stand together. For prefix "ab" and keys "aa",
  // "ab1", "ab2", "b", the scan starts at "ab1" and stops at "b".
  for (auto it = S_->Meta.lower_bound(prefix); it != S_->Meta.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    // A row with empty text counts as absent, so it is not listed.
    if (!it->second.empty()) out.insert(*it);
  }
  return out;
}

MQLONG StoreCatalog::WriteDefinitionRow(const std::string &key, const std::string &text, std::string &detail) {
  return S_->SetAttributes({{key, text}}, detail);
}

}  // namespace pelkqm::command
