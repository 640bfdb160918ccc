// The attribute tables. A row's position is the order DISPLAY shows it in.
#include "command/attributes.h"

#include <algorithm>

namespace pelkqm::command {

namespace {

// Each table pairs a command word with its MQI value and is read both ways: EnumNameOf turns a
// value into the word, EnumValueOf a word into the value. A word missing here can be neither shown
// nor accepted through them.
constexpr EnumName kYesNo[] = {{"NO", MQPER_NOT_PERSISTENT}, {"YES", MQPER_PERSISTENT}};
constexpr EnumName kGet[] = {{"ENABLED", MQQA_GET_ALLOWED}, {"DISABLED", MQQA_GET_INHIBITED}};
constexpr EnumName kPut[] = {{"ENABLED", MQQA_PUT_ALLOWED}, {"DISABLED", MQQA_PUT_INHIBITED}};
constexpr EnumName kUsage[] = {{"NORMAL", MQUS_NORMAL}, {"XMITQ", MQUS_TRANSMISSION}};
constexpr EnumName kDelivery[] = {{"PRIORITY", MQMDS_PRIORITY}, {"FIFO", MQMDS_FIFO}};
// The choices for a model queue's DEFTYPE. PREDEFINED is left out here and appears only in
// kDefinition, which serves the display row for local queues.
constexpr EnumName kModelDefType[] = {{"TEMPDYN", MQQDT_TEMPORARY_DYNAMIC}, {"PERMDYN", MQQDT_PERMANENT_DYNAMIC}};
constexpr EnumName kDefinition[] = {{"PREDEFINED", MQQDT_PREDEFINED},
                                    {"PERMDYN", MQQDT_PERMANENT_DYNAMIC},
                                    {"TEMPDYN", MQQDT_TEMPORARY_DYNAMIC}};
constexpr EnumName kEvent[] = {{"ENABLED", MQEVR_ENABLED}, {"DISABLED", MQEVR_DISABLED}};
constexpr EnumName kServiceEvent[] = {{"HIGH", MQQSIE_HIGH}, {"OK", MQQSIE_OK}, {"NONE", MQQSIE_NONE}};
constexpr EnumName kPlatform[] = {{"UNIX", MQPL_UNIX}};

using QD = QueueDefinition;
using QS = QueueStatus;
// Type masks for the rows below. A row applies to a queue type when the bit from QueueTypeBit is
// in its mask.
constexpr unsigned kLM = kLocal | kModel;
constexpr unsigned kLMA = kLocal | kModel | kAlias;

// Builders for the rows, so each row says only what differs.
constexpr QueueAttr Int(const char *kw, MQLONG p, unsigned types, int64_t min, int64_t max, int64_t QD::*f) {
  return {kw, nullptr, p, types, AttrKind::Int, min, max, {}, f, nullptr, nullptr, types};
}
// Takes the settable mask separately from the types, because the DEFTYPE row for local queues is
// shown but passes 0 to stay read-only. Min and max are 0, since the names list limits the values.
constexpr QueueAttr Enum(const char *kw, MQLONG p, unsigned types, std::span<const EnumName> names, int64_t QD::*f,
                         unsigned setTypes) {
  return {kw, nullptr, p, types, AttrKind::Enum, 0, 0, names, f, nullptr, nullptr, setTypes};
}
// Dates and times get a settable mask of 0, whatever types they are shown for; text and names can
// be set wherever they exist. For those, max is the length limit in characters.
constexpr QueueAttr Str(const char *kw, const char *syn, MQLONG p, unsigned types, AttrKind k, int64_t max,
                        std::string QD::*f) {
  return {kw, syn, p, types, k, 0, max, {}, nullptr, f, nullptr, k == AttrKind::Date || k == AttrKind::Time ? 0u : types};
}
// Points into QueueStatus instead of QueueDefinition, so the value comes from the queue's current
// state. Such rows apply to local queues only and cannot be set.
constexpr QueueAttr Figure(const char *kw, MQLONG p, int64_t QS::*f) {
  return {kw, nullptr, p, kLocal, AttrKind::Status, 0, 0, {}, nullptr, nullptr, f, 0};
}

// Order matters beyond display, since the lookups return the first match. DEFTYPE has two rows
// with the same parameter: the settable one for models comes first, the read-only one for local
// queues later. The date and time rows of a pair share one member, for example CRDATE and CRTIME
// both read Created, and the kind tells which part is meant.
const QueueAttr kQueueAttrs[] = {
    Str("DESCR", nullptr, MQCA_Q_DESC, kAllTypes, AttrKind::Text, MQ_Q_DESC_LENGTH, &QD::Descr),
    Enum("DEFPSIST", MQIA_DEF_PERSISTENCE, kAllTypes, kYesNo, &QD::DefPersistence, kAllTypes),
    Int("DEFPRTY", MQIA_DEF_PRIORITY, kAllTypes, 0, 9, &QD::DefPriority),
    Enum("GET", MQIA_INHIBIT_GET, kLMA, kGet, &QD::InhibitGet, kLMA),
    Enum("PUT", MQIA_INHIBIT_PUT, kAllTypes, kPut, &QD::InhibitPut, kAllTypes),
    Int("MAXDEPTH", MQIA_MAX_Q_DEPTH, kLM, 0, 999999999, &QD::MaxDepth),
    Int("MAXMSGL", MQIA_MAX_MSG_LENGTH, kLM, 0, 104857600, &QD::MaxMsgLen),
    Enum("USAGE", MQIA_USAGE, kLM, kUsage, &QD::Usage, kLM),
    Enum("MSGDLVSQ", MQIA_MSG_DELIVERY_SEQUENCE, kLM, kDelivery, &QD::MsgDelivery, kLM),
    Enum("DEFTYPE", MQIA_DEFINITION_TYPE, kModel, kModelDefType, &QD::DefinitionType, kModel),
    Str("TARGET", "TARGQ", MQCA_BASE_Q_NAME, kAlias, AttrKind::Name, MQ_Q_NAME_LENGTH, &QD::Target),
    Str("RNAME", nullptr, MQCA_REMOTE_Q_NAME, kRemote, AttrKind::Name, MQ_Q_NAME_LENGTH, &QD::RemoteName),
    Str("RQMNAME", nullptr, MQCA_REMOTE_Q_MGR_NAME, kRemote, AttrKind::Name, MQ_Q_MGR_NAME_LENGTH, &QD::RemoteQMgr),
    Str("XMITQ", nullptr, MQCA_XMIT_Q_NAME, kRemote, AttrKind::Name, MQ_Q_NAME_LENGTH, &QD::XmitQ),
    Enum("QDPHIEV", MQIA_Q_DEPTH_HIGH_EVENT, kLM, kEvent, &QD::DepthHighEvent, kLM),
    Int("QDEPTHHI", MQIA_Q_DEPTH_HIGH_LIMIT, kLM, 0, 100, &QD::DepthHighLimit),
    Enum("QDPLOEV", MQIA_Q_DEPTH_LOW_EVENT, kLM, kEvent, &QD::DepthLowEvent, kLM),
    Int("QDEPTHLO", MQIA_Q_DEPTH_LOW_LIMIT, kLM, 0, 100, &QD::DepthLowLimit),
    Enum("QDPMAXEV", MQIA_Q_DEPTH_MAX_EVENT, kLM, kEvent, &QD::DepthMaxEvent, kLM),
    Enum("QSVCIEV", MQIA_Q_SERVICE_INTERVAL_EVENT, kLM, kServiceEvent, &QD::ServiceIntervalEvent, kLM),
    Int("QSVCINT", MQIA_Q_SERVICE_INTERVAL, kLM, 0, 999999999, &QD::ServiceInterval),
    Str("BOQNAME", nullptr, MQCA_BACKOUT_REQ_Q_NAME, kLM, AttrKind::Name, MQ_Q_NAME_LENGTH, &QD::BackoutQueue),
    Int("BOTHRESH", MQIA_BACKOUT_THRESHOLD, kLM, 0, 999999999, &QD::BackoutThreshold),
    Figure("CURDEPTH", MQIA_CURRENT_Q_DEPTH, &QS::Depth),
    Figure("IPPROCS", MQIA_OPEN_INPUT_COUNT, &QS::OpenInput),
    Figure("OPPROCS", MQIA_OPEN_OUTPUT_COUNT, &QS::OpenOutput),
    // How a local queue came to be: shown, never set.
    Enum("DEFTYPE", MQIA_DEFINITION_TYPE, kLocal, kDefinition, &QD::DefinitionType, 0),
    Str("CRDATE", nullptr, MQCA_CREATION_DATE, kAllTypes, AttrKind::Date, 0, &QD::Created),
    Str("CRTIME", nullptr, MQCA_CREATION_TIME, kAllTypes, AttrKind::Time, 0, &QD::Created),
    Str("ALTDATE", nullptr, MQCA_ALTERATION_DATE, kAllTypes, AttrKind::Date, 0, &QD::Altered),
    Str("ALTTIME", nullptr, MQCA_ALTERATION_TIME, kAllTypes, AttrKind::Time, 0, &QD::Altered),
};

using QA = QmgrAttributes;
//                               keyword     parameter                    kind            settable min max names ints strs
const QmgrAttr kQmgrAttrs[] = {
    {"QMNAME", MQCA_Q_MGR_NAME, AttrKind::Name, false, 0, MQ_Q_MGR_NAME_LENGTH, {}, nullptr, &QA::Name},
    {"DESCR", MQCA_Q_MGR_DESC, AttrKind::Text, true, 0, MQ_Q_MGR_DESC_LENGTH, {}, nullptr, &QA::Descr},
    {"DEADQ", MQCA_DEAD_LETTER_Q_NAME, AttrKind::Name, true, 0, MQ_Q_NAME_LENGTH, {}, nullptr, &QA::DeadLetterQ},
    {"CCSID", MQIA_CODED_CHAR_SET_ID, AttrKind::Int, true, 1, 65535, {}, &QA::Ccsid, nullptr},
    {"MAXMSGL", MQIA_MAX_MSG_LENGTH, AttrKind::Int, true, 32768, 104857600, {}, &QA::MaxMsgLength, nullptr},
    {"MAXPRTY", MQIA_MAX_PRIORITY, AttrKind::Int, false, 0, 9, {}, &QA::MaxPriority, nullptr},
    {"MAXHANDS", MQIA_MAX_HANDLES, AttrKind::Int, false, 0, 999999999, {}, &QA::MaxHandles, nullptr},
    {"MAXUMSGS", MQIA_MAX_UNCOMMITTED_MSGS, AttrKind::Int, false, 1, 999999999, {}, &QA::MaxUncommitted, nullptr},
    {"CMDLEVEL", MQIA_COMMAND_LEVEL, AttrKind::Int, false, 0, 0, {}, &QA::CommandLevel, nullptr},
    {"PLATFORM", MQIA_PLATFORM, AttrKind::Enum, false, 0, 0, kPlatform, &QA::Platform, nullptr},
    {"COMMANDQ", MQCA_COMMAND_INPUT_Q_NAME, AttrKind::Name, false, 0, MQ_Q_NAME_LENGTH, {}, nullptr, &QA::CommandInputQ},
    {"QMID", MQCA_Q_MGR_IDENTIFIER, AttrKind::Text, false, 0, MQ_Q_MGR_IDENTIFIER_LENGTH, {}, nullptr, &QA::Identifier},
    {"AUTHOREV", MQIA_AUTHORITY_EVENT, AttrKind::Enum, true, 0, 0, kEvent, &QA::AuthorityEvent, nullptr},
    {"INHIBTEV", MQIA_INHIBIT_EVENT, AttrKind::Enum, true, 0, 0, kEvent, &QA::InhibitEvent, nullptr},
    {"LOCALEV", MQIA_LOCAL_EVENT, AttrKind::Enum, true, 0, 0, kEvent, &QA::LocalEvent, nullptr},
    {"PERFMEV", MQIA_PERFORMANCE_EVENT, AttrKind::Enum, true, 0, 0, kEvent, &QA::PerformanceEvent, nullptr},
    {"CONFIGEV", MQIA_CONFIGURATION_EVENT, AttrKind::Enum, true, 0, 0, kEvent, &QA::ConfigurationEvent, nullptr},
    {"CRDATE", MQCA_CREATION_DATE, AttrKind::Date, false, 0, 0, {}, nullptr, &QA::Created},
    {"CRTIME", MQCA_CREATION_TIME, AttrKind::Time, false, 0, 0, {}, nullptr, &QA::Created},
    {"ALTDATE", MQCA_ALTERATION_DATE, AttrKind::Date, false, 0, 0, {}, nullptr, &QA::Altered},
    {"ALTTIME", MQCA_ALTERATION_TIME, AttrKind::Time, false, 0, 0, {}, nullptr, &QA::Altered},
};

// PCF string lengths of the string parameters responses carry.
struct LengthRow {
  // The key StringLength searches for; it appears once in the table.
  MQLONG Parameter;
  size_t Length;
};
// Kept apart from the attribute tables because it also covers parameters that are no queue or
// queue manager attribute, such as the MQCACF and MQCACH ones, and because date and time rows
// there carry a max of 0. A string attribute added to those tables needs a row here as well, or
// StringLength returns 0 for it.
constexpr LengthRow kLengths[] = {
    {MQCA_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCA_Q_DESC, MQ_Q_DESC_LENGTH},
    {MQCA_BASE_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCA_REMOTE_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCA_REMOTE_Q_MGR_NAME, MQ_Q_MGR_NAME_LENGTH},
    {MQCA_XMIT_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCA_BACKOUT_REQ_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCA_CREATION_DATE, MQ_CREATION_DATE_LENGTH},
    {MQCA_CREATION_TIME, MQ_CREATION_TIME_LENGTH},
    {MQCA_ALTERATION_DATE, MQ_DATE_LENGTH},
    {MQCA_ALTERATION_TIME, MQ_TIME_LENGTH},
    {MQCA_Q_MGR_NAME, MQ_Q_MGR_NAME_LENGTH},
    {MQCA_Q_MGR_DESC, MQ_Q_MGR_DESC_LENGTH},
    {MQCA_DEAD_LETTER_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCA_COMMAND_INPUT_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCA_Q_MGR_IDENTIFIER, MQ_Q_MGR_IDENTIFIER_LENGTH},
    {MQCACF_Q_NAMES, MQ_Q_NAME_LENGTH},
    {MQCACF_FROM_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCACF_TO_Q_NAME, MQ_Q_NAME_LENGTH},
    {MQCACF_EVENT_Q_MGR, MQ_Q_MGR_NAME_LENGTH},
    {MQCACF_USER_IDENTIFIER, MQ_USER_ID_LENGTH},
    {MQCACF_APPL_NAME, MQ_APPL_NAME_LENGTH},
    {MQCACF_OBJECT_Q_MGR_NAME, MQ_Q_MGR_NAME_LENGTH},
    {MQCACF_EVENT_USER_ID, MQ_USER_ID_LENGTH},
    {MQCACF_EVENT_APPL_NAME, MQ_APPL_NAME_LENGTH},
    {MQCACF_EVENT_APPL_IDENTITY, MQ_APPL_IDENTITY_DATA_LENGTH},
    {MQCACF_EVENT_APPL_ORIGIN, MQ_APPL_ORIGIN_DATA_LENGTH},
    {MQCACF_OBJECT_NAME, MQ_OBJECT_NAME_LENGTH},
    {MQCACF_APPL_TAG, MQ_APPL_TAG_LENGTH},
    {MQCA_TOPIC_NAME, MQ_TOPIC_NAME_LENGTH},
    {MQCA_TOPIC_DESC, MQ_TOPIC_DESC_LENGTH},
    {MQCACH_CHANNEL_NAME, MQ_CHANNEL_NAME_LENGTH},
    {MQCACH_CONNECTION_NAME, MQ_CONN_NAME_LENGTH},
};

}  // namespace

// An unknown type, including 0, yields no bit and therefore matches no row's mask.
unsigned QueueTypeBit(int64_t qtype) {
  switch (qtype) {
    case MQQT_LOCAL: return kLocal;
    case MQQT_MODEL: return kModel;
    case MQQT_ALIAS: return kAlias;
    case MQQT_REMOTE: return kRemote;
    default: return 0;
  }
}

// The span views the static table, so it and pointers to its rows stay valid while the program
// runs.
std::span<const QueueAttr> QueueAttrs() { return kQueueAttrs; }

// A qtype of 0 skips the type check and takes the first row with the parameter. For
// MQIA_DEFINITION_TYPE, 0 or MQQT_MODEL gives the model row, while MQQT_LOCAL passes over it and
// reaches the later row with kDefinition. A nonzero type that QueueTypeBit does not know finds
// nothing.
const QueueAttr *FindQueueAttr(MQLONG parameter, int64_t qtype) {
  for (const QueueAttr &a : kQueueAttrs) {
    if (a.Parameter == parameter && (qtype == 0 || (a.Types & QueueTypeBit(qtype)) != 0)) return &a;
  }
  return nullptr;
}

// Matches exactly, case included, and also by synonym: TARGQ finds the TARGET row. No queue type
// is considered, so DEFTYPE always gives the model row, and whether the attribute fits a given
// queue has to be checked against the row's masks. The null test on Synonym is needed because
// comparing a string with a null pointer is undefined.
const QueueAttr *FindQueueAttrKeyword(const std::string &keyword) {
  for (const QueueAttr &a : kQueueAttrs) {
    if (keyword == a.Keyword || (a.Synonym && keyword == a.Synonym)) return &a;
  }
  return nullptr;
}

std::span<const QmgrAttr> QmgrAttrs() { return kQmgrAttrs; }

// Needs no type argument, unlike FindQueueAttr: a parameter occurs only once in this table.
const QmgrAttr *FindQmgrAttr(MQLONG parameter) {
  for (const QmgrAttr &a : kQmgrAttrs) {
    if (a.Parameter == parameter) return &a;
  }
  return nullptr;
}

// Searches only the queue manager's rows. Keywords such as DESCR and MAXMSGL exist in both tables,
// so the caller picks the table by the object the command names.
const QmgrAttr *FindQmgrAttrKeyword(const std::string &keyword) {
  for (const QmgrAttr &a : kQmgrAttrs) {
    if (keyword == a.Keyword) return &a;
  }
  return nullptr;
}

// Returns nullptr for a value outside the list, which must be tested before the result is used as
// a string.
const char *EnumNameOf(std::span<const EnumName> names, int64_t value) {
  for (const EnumName &n : names) {
    if (n.Value == value) return n.Name;
  }
  return nullptr;
}

// Writes value only on a match; on false the caller's variable keeps what it held. The comparison
// is exact, so "yes" does not match YES.
bool EnumValueOf(std::span<const EnumName> names, const std::string &name, int64_t &value) {
  for (const EnumName &n : names) {
    if (name == n.Name) {
      value = n.Value;
      return true;
    }
  }
  return false;
}

// 0 means the parameter has no row in kLengths, not that the string is empty.
size_t StringLength(MQLONG parameter) {
  for (const LengthRow &r : kLengths) {
    if (r.Parameter == parameter) return r.Length;
  }
  return 0;
}

// The default also covers 0, giving the general word when no specific type is known.
const char *QueueTypeName(int64_t qtype) {
  switch (qtype) {
    case MQQT_LOCAL: return "QLOCAL";
    case MQQT_MODEL: return "QMODEL";
    case MQQT_ALIAS: return "QALIAS";
    case MQQT_REMOTE: return "QREMOTE";
    default: return "QUEUE";
  }
}

// The empty check is needed because all_of is true for an empty range. Explicit ranges keep the
// result independent of the locale, which isalnum would not. A blank is rejected, so APP.Q1 passes
// while a name still padded with blanks to its field length fails.
bool ValidName(const std::string &name, size_t maxLength) {
  if (name.empty() || name.size() > maxLength) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '/' ||
           c == '_' || c == '%';
  });
}

}  // namespace pelkqm::command
