// What the administrative commands act on: queue definitions, their
// status and the queue manager's attributes, behind an interface that the
// queue manager's store implements (and the tests implement in memory).
// The commands decide; the catalog only reads and writes.
#pragma once

#include "mq/mqi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelkqm::command {

// One queue definition (local, model, alias or remote), attribute by
// attribute as the commands see it. Every number is an int64_t so that one
// kind of member pointer reaches them all from the attribute tables.
struct QueueDefinition {
  std::string Name;                                // QName
  int64_t QType = MQQT_LOCAL;                      // QType
  std::string Descr;                               // QDesc
  int64_t MaxDepth = 5000;                         // MaxQDepth
  int64_t MaxMsgLen = 4194304;                     // MaxMsgLength
  int64_t DefPersistence = MQPER_NOT_PERSISTENT;   // DefPersistence
  int64_t DefPriority = 0;                         // DefPriority
  int64_t InhibitGet = MQQA_GET_ALLOWED;           // InhibitGet
  int64_t InhibitPut = MQQA_PUT_ALLOWED;           // InhibitPut
  int64_t Usage = MQUS_NORMAL;                     // Usage
  int64_t MsgDelivery = MQMDS_PRIORITY;            // MsgDeliverySequence
  int64_t DefinitionType = MQQDT_PREDEFINED;       // DefinitionType: a model's DEFTYPE, how a local queue came to be
  std::string Target;                              // BaseQName of an alias
  std::string RemoteName;                          // RemoteQName
  std::string RemoteQMgr;                          // RemoteQMgrName
  std::string XmitQ;                               // XmitQName
  int64_t DepthHighEvent = MQEVR_DISABLED;         // QDepthHighEvent
  int64_t DepthHighLimit = 80;                     // QDepthHighLimit, percent of MaxQDepth
  int64_t DepthLowEvent = MQEVR_DISABLED;          // QDepthLowEvent
  int64_t DepthLowLimit = 20;                      // QDepthLowLimit, percent of MaxQDepth
  int64_t DepthMaxEvent = MQEVR_ENABLED;           // QDepthMaxEvent
  int64_t ServiceInterval = 999999999;             // QServiceInterval, milliseconds
  int64_t ServiceIntervalEvent = MQQSIE_NONE;      // QServiceIntervalEvent
  int64_t BackoutThreshold = 0;                    // BackoutThreshold
  std::string BackoutQueue;                        // BackoutRequeueName
  std::string Created;                             // "YYYY-MM-DD HH.MM.SS"
  std::string Altered;                             // "YYYY-MM-DD HH.MM.SS"
};

// The state of a queue.
struct QueueStatus {
  int64_t Depth = 0;        // CurrentQDepth
  int64_t OpenInput = 0;    // OpenInputCount
  int64_t OpenOutput = 0;   // OpenOutputCount
  int64_t OpenAny = 0;      // every open handle, for inquire and set too
  int64_t Uncommitted = 0;  // uncommitted puts and gets
};

// The queue manager's own attributes.
struct QmgrAttributes {
  std::string Name;                                    // QMgrName
  std::string Descr;                                   // QMgrDesc
  std::string DeadLetterQ;                             // DeadLetterQName
  std::string Identifier;                              // QMgrIdentifier
  std::string CommandInputQ = "SYSTEM.ADMIN.COMMAND.QUEUE";
  int64_t Ccsid = 1208;                                // CodedCharSetId
  int64_t MaxMsgLength = 4194304;                      // MaxMsgLength
  int64_t MaxPriority = 9;                             // MaxPriority
  int64_t MaxHandles = 256;                            // MaxHandles
  int64_t MaxUncommitted = 10000;                      // MaxUncommittedMsgs
  int64_t CommandLevel = 940;                          // CommandLevel
  int64_t Platform = MQPL_UNIX;                        // Platform
  int64_t AuthorityEvent = MQEVR_DISABLED;             // AuthorityEvent
  int64_t InhibitEvent = MQEVR_DISABLED;               // InhibitEvent
  int64_t LocalEvent = MQEVR_DISABLED;                 // LocalEvent
  int64_t PerformanceEvent = MQEVR_DISABLED;           // PerformanceEvent
  int64_t ConfigurationEvent = MQEVR_DISABLED;         // ConfigurationEvent
  std::string Created;                                 // "YYYY-MM-DD HH.MM.SS"
  std::string Altered;
};

// The live state of the queue manager, for its status.
struct QmgrStatus {
  std::string StartedAt;     // "YYYY-MM-DD HH.MM.SS"
  bool Quiescing = false;
  int64_t Connections = 0;
};

// One connection to the queue manager, for Inquire Connection.
struct ConnectionInfo {
  int64_t Id = 0;          // unique within the store's life; the last 8 bytes of the ConnectionId
  int64_t Pid = 0;         // the application's process
  std::string User;        // its user
  std::string Appl;        // its program name (ApplTag)
  int64_t Pending = 0;     // messages in its unit of work
};

// One topic object.
struct TopicInfo {
  std::string Name;    // TopicName
  std::string String;  // TopicString
  std::string Descr;   // TopicDesc
};

// One subscription, for DEFINE and DISPLAY SUB.
struct SubscriptionInfo {
  std::string Name;             // SUBNAME (for an unnamed one, its SUBID in hexadecimal)
  std::string SubId;            // SUBID, 24 bytes
  std::string TopicString;      // TOPICSTR, the full one
  std::string TopicObject;      // TOPICOBJ
  std::string Dest, DestQMgr;   // DEST, DESTQMGR
  bool Managed = false;         // DESTCLASS(MANAGED)
  bool Durable = true;          // DURABLE
  bool Admin = false;           // SUBTYPE(ADMIN), else API
  std::string UserData;         // USERDATA
  std::string User;             // SUBUSER
  std::string CorrelId;         // DESTCORL, 24 bytes
  int64_t SubLevel = 1;         // SUBLEVEL
  bool CharWildcards = false;   // WSCHEMA(CHAR), else TOPIC
  bool RequestOnly = false;     // REQONLY
  std::string Created, Altered; // "YYYY-MM-DD HH.MM.SS"
};

class Catalog {
 public:
  virtual ~Catalog() = default;
  // Every queue name, sorted.
  virtual std::vector<std::string> QueueNames() = 0;
  // The definition of a queue; false when there is none.
  virtual bool FindQueue(const std::string &name, QueueDefinition &def) = 0;
  virtual QueueStatus Status(const QueueDefinition &def) = 0;
  // Stores a new definition, or replaces an existing one of the same type
  // (keeping its messages) when replace is set. MQRC_NONE or the reason it
  // failed, with a text for the log in detail.
  virtual MQLONG CreateQueue(const QueueDefinition &def, bool replace, std::string &detail) = 0;
  // Rewrites an existing definition.
  virtual MQLONG ChangeQueue(const QueueDefinition &def, std::string &detail) = 0;
  // Removes a queue with its messages; empties a local queue.
  virtual MQLONG DeleteQueue(const QueueDefinition &def, std::string &detail) = 0;
  virtual MQLONG ClearQueue(const QueueDefinition &def, std::string &detail) = 0;
  virtual QmgrAttributes Qmgr() = 0;
  virtual MQLONG ChangeQmgr(const QmgrAttributes &attrs, std::string &detail) = 0;
  virtual QmgrStatus QmgrState() = 0;
  // The connections, by id.
  virtual std::vector<ConnectionInfo> Connections() = 0;
  // The topic objects, by name.
  virtual std::vector<TopicInfo> Topics() = 0;
  // Publish/subscribe (pubsub_commands.h). A catalog without a store keeps
  // no subscriptions and cannot change topic objects. Reasons are MQRC_
  // values; detail says why the store refused.
  virtual MQLONG PutTopic(const TopicInfo &, std::string &detail) {
    detail = "topics cannot be kept here";
    return MQRC_RESOURCE_PROBLEM;
  }
  virtual MQLONG RemoveTopic(const std::string &, std::string &detail) {
    detail = "topics cannot be kept here";
    return MQRC_RESOURCE_PROBLEM;
  }
  virtual std::vector<SubscriptionInfo> Subscriptions() { return {}; }
  virtual MQLONG CreateSubscription(const SubscriptionInfo &, std::string &detail) {
    detail = "subscriptions cannot be kept here";
    return MQRC_RESOURCE_PROBLEM;
  }
  virtual MQLONG RemoveSubscription(const std::string &, std::string &detail) {
    detail = "subscriptions cannot be kept here";
    return MQRC_RESOURCE_PROBLEM;
  }
  // The topic strings that hold a retained publication.
  virtual std::vector<std::string> RetainedTopics() { return {}; }
  // "YYYY-MM-DD HH.MM.SS" now, for creation and alteration stamps.
  virtual std::string Now() = 0;
  // Definitions kept as named rows of text (channels and listeners,
  // channel_defs.h): the rows whose keys begin with prefix, and writing one
  // (an empty text removes it). A catalog without a store keeps none.
  virtual std::map<std::string, std::string> DefinitionRows(const std::string &) { return {}; }
  virtual MQLONG WriteDefinitionRow(const std::string &, const std::string &, std::string &detail) {
    detail = "definitions cannot be kept here";
    return MQRC_RESOURCE_PROBLEM;
  }
};

}  // namespace pelkqm::command
