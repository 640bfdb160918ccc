// Publish/subscribe in the queue manager: topic objects, subscriptions
// (managed or to a queue of the application's, durable or not), retained
// publications, and the calls that use them (MQOPEN of a topic, MQPUT to
// it, MQSUB, MQSUBRQ, MQCLOSE of a subscription).
//
// A publication is put, as a copy of its own, on the queue of every
// subscription whose topic string matches its own, among those at the
// highest subscription level that does not exceed the publication's level.
// Each copy gets a new MsgId, the subscription's CorrelId and its identity
// context (user, accounting token, application identity data).
//
// Durable subscriptions, topic objects and persistent retained
// publications are written durably (pubsub_store.h) before the call that
// made them returns; non-durable subscriptions end with their handle, and
// non-persistent retained publications with the queue manager.
#pragma once

#include "core/qm.h"
#include "core/selector.h"
#include "core/topics.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelkqm {

using MsgBody = std::shared_ptr<const std::vector<unsigned char>>;

// The longest topic string (and subscription name) the queue manager takes.
inline constexpr size_t kMaxTopicLength = 10240;

// A topic object (DEFINE TOPIC).
struct TopicObject {
  std::string Name;
  std::string TopicString;  // TOPICSTR
  std::string Descr;        // DESCR
};

// One subscription.
struct Subscription {
  std::string Key;                  // its name, or for an unnamed one its SubId in hexadecimal
  std::string Name;                 // SubName, empty when none was given
  Id24 SubId{};                     // unique identifier (SUBID)
  std::string TopicString;          // the full topic string, wildcards included
  std::string TopicObject;          // the topic object it was made through, if any
  Wildcards Scheme = Wildcards::Topic;
  bool Durable = false;
  bool Managed = false;
  bool Admin = false;               // made by DEFINE SUB rather than MQSUB
  std::string DestQ, DestQMgr;      // where publications go
  Id24 CorrelId{};                  // CorrelId of every publication
  std::string UserData;             // SubUserData
  std::string Selection;            // SelectionString
  Selector Filter;                  // Selection parsed: publications it does not select are not sent
  int SubLevel = 1;
  int PubPriority = MQPRI_PRIORITY_AS_PUBLISHED;
  MQLONG Expiry = MQEI_UNLIMITED;   // tenths of a second, as given
  int64_t ExpiresAtMs = 0;          // when it ends, 0 never
  bool OnRequest = false;           // publications only through MQSUBRQ
  bool AnyUser = false;             // any user may resume it
  bool SetIdentity = false;         // the identity context below was the subscriber's own
  std::string User;                 // the user that owns it
  MQBYTE AccountingToken[32]{};
  std::string ApplIdentity;         // ApplIdentityData of publications
  int64_t HeldBy = 0;               // connection whose handle has it, 0 none
  std::string Created, Altered;     // "YYYY-MM-DD HH.MM.SS"
};
using SubPtr = std::shared_ptr<Subscription>;

// A retained publication: the last one put with MQPMO_RETAIN on its topic.
struct RetainedPub {
  MQMD Md{};
  MsgBody Body;
};

// Everything publish/subscribe keeps for one queue manager; guarded by
// the store's lock held exclusively.
struct PubSubState {
  std::map<std::string, TopicObject> Topics;      // by name
  std::map<std::string, SubPtr> Subs;             // by Key
  std::map<std::string, RetainedPub> Retained;    // by topic string
};

// The state of the store, read from its database on first use. Mu held.
PubSubState &PubSubOf(Store &st);

// The text an MQCHARV holds: through its pointer, or at its offset from
// the structure it is part of; MQVS_NULL_TERMINATED ends at a NUL.
std::string CharvText(const MQCHARV &v, const void *structure);

// MQOPEN of a topic (by ObjectName, ObjectString or both). Mu held.
MQLONG OpenTopic(Connection &c, MQOD *od, MQLONG options, Handle &h);

// MQPUT on a topic handle; the descriptor has its context already. Returns
// the reason: MQRC_NO_SUBS_MATCHED (a warning) when asked for and nobody
// received it. l holds Mu.
MQLONG Publish(Connection &c, StoreLock &l, const Handle &h, const MQPMO &pmo, MQMD &md,
               const MsgBody &body, bool syncpoint);

// Ends a subscription handle, on MQCLOSE or MQDISC: a non-durable
// subscription ends with it; a durable one only with MQCO_REMOVE_SUB.
// Mu not held.
MQLONG CloseSubscription(Connection &c, Handle &h, MQLONG options);

void DoSub(MQHCONN hconn, PMQVOID sd, PMQHOBJ hobj, PMQHOBJ hsub, PMQLONG cc, PMQLONG rc);
void DoSubRq(MQHCONN hconn, MQHOBJ hsub, MQLONG action, PMQVOID sro, PMQLONG cc, PMQLONG rc);

// ---- Administration (the command layer), Mu held ----

// Creates or (replace) rewrites a topic object; the reason.
MQLONG PutTopicObject(Store &st, const TopicObject &t, std::string &error);
MQLONG RemoveTopicObject(Store &st, const std::string &name, std::string &error);
// DEFINE SUB: a durable administrative subscription to a queue.
MQLONG DefineSubscription(Store &st, Subscription s, std::string &error);
MQLONG DeleteSubscription(Store &st, const std::string &key, std::string &error);

}  // namespace pelkqm
