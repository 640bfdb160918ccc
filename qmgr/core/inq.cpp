// MQINQ and MQSET: attribute selectors of queues and the queue manager,
// as a table of selector rows.
#include "core/qm.h"

#include <cstring>
#include <string>
#include <vector>

namespace pelkqm {

namespace {

// Object kinds a selector applies to, as bits.
enum : unsigned {
  // Each kind has its own bit, so a row can name several kinds and one & tests them: a row for
  // local and model queues holds 2 | 4 = 6, and an alias handle gives 8 & 6 = 0, not applicable.
  kOnQmgr = 1,
  kOnLocal = 2,
  kOnModel = 4,
  kOnAlias = 8,
  kOnRemote = 16,
  // The sum is 30 and leaves out the queue manager, so a row that serves both must add kOnQmgr
  // itself.
  kOnQueues = kOnLocal | kOnModel | kOnAlias | kOnRemote,
};

// What a selector reads from.
struct InqSource {
  // Apart from Depth the members are references, so an InqSource must not outlive the store lock
  // under which DoInq builds it.
  Connection &C;
  const QueueRow &Q;  // the definition opened (empty for the queue manager)
  const OpenCounts &Opens;
  int64_t Depth;      // messages on it
  const std::map<std::string, std::string> &Meta;  // queue manager attributes
};

// One attribute selector.
struct SelectorRow {
  MQLONG Selector;                          // MQIA_* or MQCA_*
  unsigned On;                              // kinds it applies to
  // This also chooses the reader: 0 makes DoInq call Int, anything else Text. The pointer not
  // chosen is null in the table, so a new row must pair its length with the right function.
  size_t Length;                            // character length; 0 for integers
  int64_t (*Int)(const InqSource &);        // integer value
  std::string (*Text)(const InqSource &);   // character value
};

// A key that is not stored gives an empty string, so inquiring an attribute that was never set is
// not an error.
std::string Attr(const InqSource &s, const char *key) {
  auto it = s.Meta.find(key);
  return it == s.Meta.end() ? std::string() : it->second;
}
std::string DatePart(const std::string &stamp) { return stamp.substr(0, 10); }
// substr throws when its start lies past the end, so the size is tested first; a stamp without a
// time part, or an empty one, gives an empty time. The character at index 10 separates date from
// time and belongs to neither.
std::string TimePart(const std::string &stamp) { return stamp.size() > 11 ? stamp.substr(11, 8) : ""; }

// A selector has one row whatever the kinds, because the lookup stops at the first match. Where
// kinds differ, the function tells them apart: MQIA_MAX_MSG_LENGTH takes the queue's limit when
// the definition has a nonzero Id and the store's otherwise.
constexpr SelectorRow kSelectors[] = {
    {MQCA_Q_MGR_NAME, kOnQmgr, MQ_Q_MGR_NAME_LENGTH, nullptr, [](const InqSource &s) { return s.C.QmName; }},
    {MQCA_Q_MGR_DESC, kOnQmgr, MQ_Q_MGR_DESC_LENGTH, nullptr,
     [](const InqSource &s) { return Attr(s, "descr"); }},
    {MQCA_DEAD_LETTER_Q_NAME, kOnQmgr, MQ_Q_NAME_LENGTH, nullptr,
     [](const InqSource &s) { return Attr(s, "deadq"); }},
    {MQCA_Q_MGR_IDENTIFIER, kOnQmgr, MQ_Q_MGR_IDENTIFIER_LENGTH, nullptr,
     [](const InqSource &s) { return s.C.QmName + "_" + s.C.QmId; }},
    {MQIA_CODED_CHAR_SET_ID, kOnQmgr, 0, [](const InqSource &s) -> int64_t { return s.C.S->Ccsid; }, nullptr},
    {MQIA_COMMAND_LEVEL, kOnQmgr, 0, [](const InqSource &) -> int64_t { return MQCMDL_LEVEL_940; }, nullptr},
    {MQIA_PLATFORM, kOnQmgr, 0, [](const InqSource &) -> int64_t { return MQPL_UNIX; }, nullptr},
    {MQIA_MAX_PRIORITY, kOnQmgr, 0, [](const InqSource &) -> int64_t { return 9; }, nullptr},
    {MQIA_SYNCPOINT, kOnQmgr, 0, [](const InqSource &) -> int64_t { return MQSP_AVAILABLE; }, nullptr},
    {MQIA_DIST_LISTS, kOnQmgr | kOnLocal | kOnModel, 0,
     [](const InqSource &) -> int64_t { return MQDL_SUPPORTED; }, nullptr},
    {MQIA_MAX_HANDLES, kOnQmgr, 0, [](const InqSource &) -> int64_t { return 256; }, nullptr},
    {MQIA_MAX_UNCOMMITTED_MSGS, kOnQmgr, 0, [](const InqSource &) -> int64_t { return 10000; }, nullptr},
    {MQIA_MAX_MSG_LENGTH, kOnQmgr | kOnLocal | kOnModel, 0,
     [](const InqSource &s) -> int64_t { return s.Q.Id ? s.Q.MaxMsgLen : s.C.S->MaxMsgLen; }, nullptr},
    {MQCA_Q_NAME, kOnQueues, MQ_Q_NAME_LENGTH, nullptr, [](const InqSource &s) { return s.Q.Name; }},
    {MQCA_Q_DESC, kOnQueues, MQ_Q_DESC_LENGTH, nullptr, [](const InqSource &s) { return s.Q.Descr; }},
    {MQIA_Q_TYPE, kOnQueues, 0, [](const InqSource &s) -> int64_t { return s.Q.QType; }, nullptr},
    {MQIA_CURRENT_Q_DEPTH, kOnLocal, 0, [](const InqSource &s) { return s.Depth; }, nullptr},
    {MQIA_MAX_Q_DEPTH, kOnLocal | kOnModel, 0, [](const InqSource &s) { return s.Q.MaxDepth; }, nullptr},
    {MQIA_OPEN_INPUT_COUNT, kOnLocal, 0, [](const InqSource &s) { return s.Opens.Input; }, nullptr},
    {MQIA_OPEN_OUTPUT_COUNT, kOnLocal, 0, [](const InqSource &s) { return s.Opens.Output; }, nullptr},
    {MQIA_INHIBIT_GET, kOnLocal | kOnModel | kOnAlias, 0,
     [](const InqSource &s) -> int64_t { return s.Q.InhibitGet; }, nullptr},
    {MQIA_INHIBIT_PUT, kOnQueues, 0, [](const InqSource &s) -> int64_t { return s.Q.InhibitPut; }, nullptr},
    {MQIA_DEF_PRIORITY, kOnQueues, 0, [](const InqSource &s) -> int64_t { return s.Q.DefPriority; }, nullptr},
    {MQIA_DEF_PERSISTENCE, kOnQueues, 0, [](const InqSource &s) -> int64_t { return s.Q.DefPersistence; }, nullptr},
    {MQIA_USAGE, kOnLocal | kOnModel, 0, [](const InqSource &s) -> int64_t { return s.Q.Usage; }, nullptr},
    {MQIA_MSG_DELIVERY_SEQUENCE, kOnLocal | kOnModel, 0,
     [](const InqSource &s) -> int64_t { return s.Q.MsgDelivery; }, nullptr},
    {MQIA_DEFINITION_TYPE, kOnLocal | kOnModel, 0,
     [](const InqSource &s) -> int64_t { return s.Q.QType == MQQT_MODEL ? s.Q.DefType : s.Q.Definition; }, nullptr},
    {MQIA_BACKOUT_THRESHOLD, kOnLocal | kOnModel, 0,
     [](const InqSource &s) -> int64_t { return s.Q.BackoutThreshold; }, nullptr},
    {MQCA_BACKOUT_REQ_Q_NAME, kOnLocal | kOnModel, MQ_Q_NAME_LENGTH, nullptr,
     [](const InqSource &s) { return s.Q.BackoutQueue; }},
    {MQCA_BASE_Q_NAME, kOnAlias, MQ_Q_NAME_LENGTH, nullptr, [](const InqSource &s) { return s.Q.Target; }},
    {MQCA_REMOTE_Q_NAME, kOnRemote, MQ_Q_NAME_LENGTH, nullptr, [](const InqSource &s) { return s.Q.RemoteName; }},
    {MQCA_REMOTE_Q_MGR_NAME, kOnRemote, MQ_Q_MGR_NAME_LENGTH, nullptr,
     [](const InqSource &s) { return s.Q.RemoteQMgr; }},
    {MQCA_XMIT_Q_NAME, kOnRemote, MQ_Q_NAME_LENGTH, nullptr, [](const InqSource &s) { return s.Q.XmitQ; }},
    {MQCA_CREATION_DATE, kOnQueues, MQ_CREATION_DATE_LENGTH, nullptr,
     [](const InqSource &s) { return DatePart(s.Q.Created); }},
    {MQCA_CREATION_TIME, kOnQueues, MQ_CREATION_TIME_LENGTH, nullptr,
     [](const InqSource &s) { return TimePart(s.Q.Created); }},
};

// The row of a selector, or null when the selector is unknown.
const SelectorRow *FindSelector(MQLONG sel) {
  for (const SelectorRow &r : kSelectors) {
    if (r.Selector == sel) return &r;
  }
  return nullptr;
}

// The object kind bit of a handle, for the rows' applicability.
unsigned KindOf(const Handle &h, const QueueRow &q) {
  // The handle is asked first because the queue manager comes with an empty definition, whose
  // QType says nothing about it.
  if (h.Kind == ObjKind::QMgr) return kOnQmgr;
  switch (q.QType) {
    case MQQT_LOCAL: return kOnLocal;
    case MQQT_MODEL: return kOnModel;
    case MQQT_ALIAS: return kOnAlias;
    // Any type not named above counts as remote, so a new queue type needs its own case here.
    default: return kOnRemote;
  }
}

// Checks the counts and arrays shared by MQINQ and MQSET.
MQLONG CheckArrays(MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen, PMQCHAR chars) {
  // A count of 0 is valid and lets its pointer be null; the same holds for the two attribute
  // arrays below. The first test that fails decides the reason reported.
  if (count < 0 || count > 256) return MQRC_SELECTOR_COUNT_ERROR;
  if (count > 0 && !sel) return MQRC_SELECTOR_ERROR;
  if (intCount < 0) return MQRC_INT_ATTR_COUNT_ERROR;
  if (intCount > 0 && !ints) return MQRC_INT_ATTRS_ARRAY_ERROR;
  if (charLen < 0) return MQRC_CHAR_ATTR_LENGTH_ERROR;
  if (charLen > 0 && !chars) return MQRC_CHAR_ATTRS_ERROR;
  return MQRC_NONE;
}

// The handle's definition (null for the queue manager). The store's lock held.
MQLONG LoadDefinition(Connection &c, const Handle &h, LiveQueue *&q) {
  // Cleared first, so that null together with MQRC_NONE means the queue manager and callers can
  // test the pointer alone.
  q = nullptr;
  if (h.Kind == ObjKind::QMgr) return MQRC_NONE;
  if (h.Kind == ObjKind::List) return MQRC_HOBJ_ERROR;
  q = c.S->QueueById(h.ObjQid);  // ids are not reused while the store is open
  return q ? MQRC_NONE : MQRC_Q_DELETED;
}

}  // namespace

void DoInq(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
           PMQCHAR chars, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto it = c->Handles.find(hobj);
  if (it == c->Handles.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  const Handle &h = *it->second;
  if (MQLONG r = CheckArrays(count, sel, intCount, ints, charLen, chars); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  if ((h.Options & MQOO_INQUIRE) == 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_NOT_OPEN_FOR_INQUIRE);
  // Selectors are all looked up before anything is written, so an unknown one fails the call with
  // the caller's arrays untouched. The loop further down relies on this when it dereferences
  // FindSelector without a test.
  for (MQLONG i = 0; i < count; ++i) {
    if (!FindSelector(sel[i])) return SetResult(cc, rc, MQCC_FAILED, MQRC_SELECTOR_ERROR);
  }
  // Held until return, so that the definition, open counts and depth reported belong to the same
  // moment.
  StoreLock g(*c->S);
  LiveQueue *live = nullptr;
  if (MQLONG r = LoadDefinition(*c.C, h, live); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  // Named objects rather than temporaries: the conditionals below can then bind references, where
  // a temporary would force a copy of the live definition.
  static const QueueRow kNone{};
  static const OpenCounts kNoOpens{};
  const QueueRow &q = live ? live->Def : kNone;
  InqSource src{*c.C, q, live ? live->Opens : kNoOpens, live ? live->Depth : 0, c->S->Meta};
  unsigned kind = KindOf(h, q);
  // Keeps the first problem met; later ones do not replace it, and the remaining selectors are
  // still answered.
  MQLONG warning = MQRC_NONE;
  // Integers and characters are packed separately, each in selector order. Asking for depth, queue
  // name and maximum depth fills ints[0], chars 0 to 47 and ints[1].
  MQLONG nextInt = 0;
  size_t charPos = 0;
  for (MQLONG i = 0; i < count; ++i) {
    const SelectorRow &row = *FindSelector(sel[i]);
    bool applies = (row.On & kind) != 0;
    if (!applies && warning == MQRC_NONE) warning = MQRC_SELECTOR_NOT_FOR_TYPE;
    if (row.Length == 0) {
      if (nextInt >= intCount) {
        if (warning == MQRC_NONE) warning = MQRC_INT_ATTR_COUNT_TOO_SMALL;
        continue;
      }
      // A selector that does not apply still uses up its slot, so the values after it stay where
      // the caller expects them.
      ints[nextInt++] = applies ? static_cast<MQLONG>(row.Int(src)) : MQIAV_NOT_APPLICABLE;
    } else {
      if (charPos + row.Length > static_cast<size_t>(charLen)) {
        if (warning == MQRC_NONE) warning = MQRC_CHAR_ATTRS_TOO_SHORT;
        // Moving to the end stops a later, shorter value from landing where the caller expects
        // this one. With charLen 60, a 48-byte name fits and a 64-byte description does not; a
        // 12-byte date after it is then skipped too, though 48 + 12 is 60.
        charPos = static_cast<size_t>(charLen);
        continue;
      }
      if (applies) ToField(chars + charPos, row.Length, row.Text(src));
      else std::memset(chars + charPos, '*', row.Length);
      charPos += row.Length;
    }
  }
  SetResult(cc, rc, warning == MQRC_NONE ? MQCC_OK : MQCC_WARNING, warning);
}

void DoSet(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
           PMQCHAR chars, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto it = c->Handles.find(hobj);
  if (it == c->Handles.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  const Handle &h = *it->second;
  if (MQLONG r = CheckArrays(count, sel, intCount, ints, charLen, chars); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  if ((h.Options & MQOO_SET) == 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_NOT_OPEN_FOR_SET);
  StoreLock g(*c->S);
  LiveQueue *live = nullptr;
  if (MQLONG r = LoadDefinition(*c.C, h, live); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  // A copy, unlike the reference in DoInq: the loop edits it, and a failure at a later selector
  // leaves the live definition as it was.
  QueueRow q = live ? live->Def : QueueRow{};
  unsigned kind = KindOf(h, q);
  // Every selector and value is checked before anything changes.
  MQLONG nextInt = 0;
  for (MQLONG i = 0; i < count; ++i) {
    bool get = sel[i] == MQIA_INHIBIT_GET;
    // Just the two inhibit attributes can be set; a selector that MQINQ would answer is refused
    // here as well.
    if (!get && sel[i] != MQIA_INHIBIT_PUT) return SetResult(cc, rc, MQCC_FAILED, MQRC_SELECTOR_ERROR);
    // These kinds repeat the On masks of the two rows in kSelectors and have to be changed
    // together with them.
    unsigned on = get ? (kOnLocal | kOnModel | kOnAlias) : kOnQueues;
    if ((on & kind) == 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_SELECTOR_NOT_FOR_TYPE);
    // Too few integers fail the call here, whereas MQINQ only warns, since a partial change is not
    // allowed.
    if (nextInt >= intCount) return SetResult(cc, rc, MQCC_FAILED, MQRC_INT_ATTR_COUNT_TOO_SMALL);
    // Each selector takes the next integer, so a repeated one counts by its last value:
    // MQIA_INHIBIT_PUT twice with 1 and 0 leaves 0.
    MQLONG v = ints[nextInt++];
    if (v != 0 && v != 1) return SetResult(cc, rc, MQCC_FAILED, MQRC_INHIBIT_VALUE_ERROR);
    (get ? q.InhibitGet : q.InhibitPut) = v;
  }
  // Reached with a count of 0 only, as both selectors are refused for the queue manager's kind in
  // the loop.
  if (!live) return SetResult(cc, rc, MQCC_OK, MQRC_NONE);  // nothing to set on the queue manager
  q.Altered = TimeStamp();
  std::string error;
  // Whatever reason ChangeQueue returns, the caller sees MQRC_RESOURCE_PROBLEM.
  if (c->S->ChangeQueue(*live, q, error) != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, MQRC_RESOURCE_PROBLEM);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

}  // namespace pelkqm
