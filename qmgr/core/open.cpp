// MQOPEN and MQCLOSE: queues (local, alias, remote, model), the queue
// manager object and distribution lists.
#include "core/qm.h"
#include "command/event_hooks.h"
#include "core/server_hooks.h"
#include "core/subscriptions.h"

#include <sys/random.h>

#include <bit>
#include <cstring>

namespace pelkqm {

namespace {

constexpr MQLONG kInputOptions = MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE;
constexpr MQLONG kContextOptions =
    MQOO_PASS_IDENTITY_CONTEXT | MQOO_PASS_ALL_CONTEXT | MQOO_SET_IDENTITY_CONTEXT | MQOO_SET_ALL_CONTEXT;
constexpr MQLONG kKnownOptions = kInputOptions | kContextOptions | MQOO_BROWSE | MQOO_OUTPUT | MQOO_INQUIRE |
                                 MQOO_SET | MQOO_SAVE_ALL_CONTEXT | MQOO_ALTERNATE_USER_AUTHORITY |
                                 MQOO_FAIL_IF_QUIESCING | MQOO_BIND_ON_OPEN | MQOO_BIND_NOT_FIXED |
                                 MQOO_BIND_ON_GROUP | MQOO_RESOLVE_NAMES | MQOO_RESOLVE_LOCAL_Q |
                                 MQOO_READ_AHEAD | MQOO_NO_READ_AHEAD | MQOO_NO_MULTICAST | MQOO_CO_OP;
constexpr MQLONG kQmgrOptions = MQOO_INQUIRE | MQOO_ALTERNATE_USER_AUTHORITY | MQOO_FAIL_IF_QUIESCING;
constexpr MQLONG kListOptions = MQOO_OUTPUT | kContextOptions | MQOO_ALTERNATE_USER_AUTHORITY |
                                MQOO_FAIL_IF_QUIESCING | MQOO_BIND_ON_OPEN | MQOO_BIND_NOT_FIXED |
                                MQOO_BIND_ON_GROUP | MQOO_RESOLVE_LOCAL_Q;

// Checks the option combinations that hold for every object type.
MQLONG CheckOpenOptions(MQLONG o) {
  if ((o & ~kKnownOptions) != 0) return MQRC_OPTIONS_ERROR;
  if (std::popcount(static_cast<uint32_t>(o & kInputOptions)) > 1) return MQRC_OPTIONS_ERROR;
  // Context options act on messages being put, so they need output; saving context goes with
  // getting, so the next test asks for an input mode.
  if ((o & kContextOptions) != 0 && (o & MQOO_OUTPUT) == 0) return MQRC_OPTIONS_ERROR;
  if ((o & MQOO_SAVE_ALL_CONTEXT) != 0 && (o & kInputOptions) == 0) return MQRC_OPTIONS_ERROR;
  if ((o & MQOO_READ_AHEAD) != 0 && (o & MQOO_NO_READ_AHEAD) != 0) return MQRC_OPTIONS_ERROR;
  if (std::popcount(static_cast<uint32_t>(o & (MQOO_BIND_ON_OPEN | MQOO_BIND_NOT_FIXED | MQOO_BIND_ON_GROUP))) > 1) {
    return MQRC_OPTIONS_ERROR;
  }
  // An open must ask for at least one kind of access; MQOO_FAIL_IF_QUIESCING alone, for instance,
  // ends here.
  if ((o & (kInputOptions | MQOO_BROWSE | MQOO_OUTPUT | MQOO_INQUIRE | MQOO_SET)) == 0) return MQRC_OPTIONS_ERROR;
  return MQRC_NONE;
}

// Counts an open handle on its queue (for IPPROCS, OPPROCS and exclusive
// use), refusing a conflicting exclusive input.
MQLONG AddOpen(Connection &c, int64_t qid, MQLONG options, bool &counted) {
  // The caller must hold the store lock: the test and the counts below work on shared LiveQueue
  // state and must not be split by another open.
  LiveQueue *q = c.S->QueueById(qid);
  if (!q) return MQRC_UNKNOWN_OBJECT_NAME;
  bool input = (options & kInputOptions) != 0;
  bool exclusive = (options & MQOO_INPUT_EXCLUSIVE) != 0;
  // An exclusive holder blocks every new input, and a new exclusive input is blocked by any
  // existing one. With Input 1 and Exclusive 0, a shared open passes and makes Input 2, while an
  // exclusive open is refused. Browse and output opens are not tested.
  if (input && (q->Opens.Exclusive > 0 || (exclusive && q->Opens.Input > 0))) return MQRC_OBJECT_IN_USE;
  q->Opens.Input += input ? 1 : 0;
  q->Opens.Output += (options & MQOO_OUTPUT) ? 1 : 0;
  q->Opens.Exclusive += exclusive ? 1 : 0;
  q->Opens.Any += 1;
  // Tells later cleanup that this handle or destination holds counts to give back; it stays unset
  // on each refusal above.
  counted = true;
  return MQRC_NONE;
}

// The name of a new dynamic queue: DynamicQName with a trailing '*'
// replaced by a unique suffix.
MQLONG DynamicName(const char *pattern, std::string &out) {
  std::string p = FromField(pattern, MQ_Q_NAME_LENGTH);
  size_t star = p.find('*');
  // Without a '*' the pattern is the complete name, and a clash with an existing queue is found
  // later in OpenModel.
  if (star == std::string::npos) {
    if (!ValidObjectName(p)) return MQRC_DYNAMIC_Q_NAME_ERROR;
    out = p;
    return MQRC_NONE;
  }
  // The '*' must end the name and leave room for the 16 characters that
  // replace it; a '*' alone asks for a wholly generated name.
  if (star + 1 != p.size() || star > MQ_Q_NAME_LENGTH - 16) return MQRC_DYNAMIC_Q_NAME_ERROR;
  // For the pattern APP.* the prefix is APP. and the result is those four characters followed by
  // 16 hex digits.
  std::string prefix = p.substr(0, star);
  if (!prefix.empty() && !ValidObjectName(prefix)) return MQRC_DYNAMIC_Q_NAME_ERROR;
  unsigned char r[8];
  // If the random source gives fewer than 8 bytes, the millisecond clock fills them, so a name is
  // still produced; OpenModel then refuses a name already in use.
  if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    uint64_t t = static_cast<uint64_t>(NowMs());
    std::memcpy(r, &t, sizeof r);
  }
  static const char *hex = "0123456789ABCDEF";
  std::string suffix;
  for (unsigned char b : r) {
    // High half first, so byte 0xA7 adds A7 and the eight bytes give 16 characters.
    suffix += hex[b >> 4];
    suffix += hex[b & 15];
  }
  out = prefix + suffix;
  return MQRC_NONE;
}

// Creates the dynamic queue of a model queue; sets the handle's target.
MQLONG OpenModel(Connection &c, const QueueRow &model, MQOD *od, Handle &h) {
  std::string name;
  if (MQLONG r = DynamicName(od->DynamicQName, name); r != MQRC_NONE) return r;
  // The new queue inherits every attribute of the model; the lines below reset those that belong
  // to the model itself. The new id must be read from q only after AddQueue.
  QueueRow q = model;
  q.Id = 0;
  q.Name = name;
  q.QType = MQQT_LOCAL;
  q.Definition = model.DefType == MQQDT_PERMANENT_DYNAMIC ? MQQDT_PERMANENT_DYNAMIC : MQQDT_TEMPORARY_DYNAMIC;
  // Only a temporary queue is tied to the connection; 0 marks a permanent one as having no owner.
  q.OwnerConn = q.Definition == MQQDT_TEMPORARY_DYNAMIC ? c.ConnId : 0;
  q.Created.clear();
  q.Altered.clear();
  if (c.S->Queue(name)) return MQRC_OBJECT_ALREADY_EXISTS;
  // A temporary dynamic queue dies with the store: it is never written.
  std::string error;
  if (MQLONG r = c.S->AddQueue(q, q.Definition != MQQDT_TEMPORARY_DYNAMIC, error); r != MQRC_NONE) return r;
  h.Name = name;
  h.QType = MQQT_LOCAL;
  h.ObjQid = q.Id;
  h.Target.Qid = q.Id;
  h.Target.StoreName = name;
  h.Target.FirstQid = q.Id;
  h.Target.TempDynamic = q.Definition == MQQDT_TEMPORARY_DYNAMIC;
  h.Target.ResolvedQ = name;
  h.Target.ResolvedQMgr = c.QmName;
  // DoClose checks this flag, so only the creating handle can delete a temporary queue.
  h.OwnsTempDynamic = h.Target.TempDynamic;
  // Hands the real name back to the application, which may have given only a pattern.
  ToField(od->ObjectName, MQ_Q_NAME_LENGTH, name);
  ToField(od->ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH, c.QmName);
  return MQRC_NONE;
}

// Opens one queue (not a list) inside the open's transaction.
MQLONG OpenQueue(Connection &c, MQOD *od, MQLONG options, Handle &h) {
  std::string name = FromField(od->ObjectName, MQ_Q_NAME_LENGTH);
  std::string qm = FromField(od->ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH);
  bool input = (options & (kInputOptions | MQOO_BROWSE)) != 0;
  if (qm.empty() || qm == c.QmName) {
    QueueRow row;
    // A model is caught before normal resolution, because opening it creates a queue and the
    // handle then refers to that new queue.
    if (!name.empty() && LoadQueue(c, name, row) && row.QType == MQQT_MODEL) {
      if (MQLONG r = OpenModel(c, row, od, h); r != MQRC_NONE) return r;
      return AddOpen(c, h.Target.Qid, options, h.Target.Counted);
    }
  }
  MQLONG r = ResolveQueue(c, name, qm, input, h.Target, h.QType, h.ObjQid);
  if (r != MQRC_NONE) return r;
  // Inquire and set work only on objects of this queue manager. The test follows resolution, so a
  // name that does not resolve is reported first.
  if ((options & (MQOO_SET | MQOO_INQUIRE)) != 0 && !qm.empty() && qm != c.QmName) {
    return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  }
  h.Name = name;
  return AddOpen(c, h.Target.Qid, options, h.Target.Counted);
}

// Locates the object records and response records of a distribution list.
MQLONG ListRecords(MQOD *od, const MQOR *&ors, MQRR *&rrs) {
  if (od->RecsPresent < 0) return MQRC_RECS_PRESENT_ERROR;
  char *base = reinterpret_cast<char *>(od);
  // Equality of the two tests means both or neither was given; exactly one way of locating the
  // object records is required. Offsets count from the start of the MQOD.
  if ((od->ObjectRecPtr != nullptr) == (od->ObjectRecOffset != 0)) return MQRC_OBJECT_RECORDS_ERROR;
  ors = od->ObjectRecPtr ? static_cast<const MQOR *>(od->ObjectRecPtr)
                         : reinterpret_cast<const MQOR *>(base + od->ObjectRecOffset);
  // Response records are optional: giving both forms is an error, giving neither leaves rrs null
  // and OpenList skips them.
  if (od->ResponseRecPtr != nullptr && od->ResponseRecOffset != 0) return MQRC_RESPONSE_RECORDS_ERROR;
  rrs = od->ResponseRecPtr ? static_cast<MQRR *>(od->ResponseRecPtr)
        : od->ResponseRecOffset ? reinterpret_cast<MQRR *>(base + od->ResponseRecOffset)
                                : nullptr;
  return MQRC_NONE;
}

// Opens every destination of a distribution list; sets the counts and
// response records and returns the combined result.
void OpenList(Connection &c, MQOD *od, MQLONG options, Handle &h, MQLONG &cc, MQLONG &rc) {
  const MQOR *ors = nullptr;
  MQRR *rrs = nullptr;
  if ((options & ~kListOptions) != 0 || (options & MQOO_OUTPUT) == 0) {
    cc = MQCC_FAILED;
    rc = MQRC_OPTIONS_ERROR;
    return;
  }
  if (MQLONG r = ListRecords(od, ors, rrs); r != MQRC_NONE) {
    cc = MQCC_FAILED;
    rc = r;
    return;
  }
  h.Kind = ObjKind::List;
  MQLONG known = 0, unknown = 0, invalid = 0;
  for (MQLONG i = 0; i < od->RecsPresent; ++i) {
    Dest d;
    std::string name = FromField(ors[i].ObjectName, MQ_Q_NAME_LENGTH);
    std::string qm = FromField(ors[i].ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH);
    int qtype = 0;
    int64_t objQid = 0;
    // A failing destination does not stop the loop; each gets its own result, and AddOpen runs
    // only for a name that resolved.
    MQLONG r = ResolveQueue(c, name, qm, false, d, qtype, objQid);
    if (r == MQRC_NONE) r = AddOpen(c, d.Qid, options, d.Counted);
    d.Reason = r;
    d.CompCode = CompFor(r);
    if (r != MQRC_NONE) ++invalid;
    else if (d.Remote) ++unknown;
    else ++known;
    if (rrs) {
      rrs[i].CompCode = d.CompCode;
      rrs[i].Reason = d.Reason;
    }
    // Failed destinations are kept too, so h.Dests[i] always belongs to object record i.
    h.Dests.push_back(std::move(d));
  }
  od->KnownDestCount = known;
  od->UnknownDestCount = unknown;
  od->InvalidDestCount = invalid;
  if (invalid == 0) {
    cc = MQCC_OK;
    rc = MQRC_NONE;
    return;
  }
  bool same = true;
  for (const Dest &d : h.Dests) same = same && d.Reason == h.Dests.front().Reason;
  // Some failures give a warning, all failures a failed open. With three records, one bad name
  // gives MQCC_WARNING and MQRC_MULTIPLE_REASONS; three bad names with one shared reason give
  // MQCC_FAILED and that reason.
  cc = invalid == od->RecsPresent ? MQCC_FAILED : MQCC_WARNING;
  rc = (cc == MQCC_FAILED && same) ? h.Dests.front().Reason : MQRC_MULTIPLE_REASONS;
}

// Writes the resolved names into an MQOD of version 3 or more.
void SetResolved(MQOD *od, const Dest &d) {
  // Earlier versions of the structure end before these fields, so writing them would run past the
  // caller's memory; ResolvedType likewise exists only from version 4.
  if (od->Version < MQOD_VERSION_3) return;
  ToField(od->ResolvedQName, MQ_Q_NAME_LENGTH, d.ResolvedQ);
  ToField(od->ResolvedQMgrName, MQ_Q_MGR_NAME_LENGTH, d.ResolvedQMgr);
  if (od->Version >= MQOD_VERSION_4) od->ResolvedType = MQOT_Q;
}

}  // namespace

// Arguments, options and the selector are checked before the store lock is taken; under it the
// open is dispatched by record count and object type. The Handle is built privately and joins
// c->Handles only at the end, so an early return simply drops it.
void DoOpen(MQHCONN hconn, PMQVOID odv, MQLONG options, PMQHOBJ hobj, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto *od = static_cast<MQOD *>(odv);
  if (!od || std::memcmp(od->StrucId, MQOD_STRUC_ID, 4) != 0 || od->Version < MQOD_VERSION_1 ||
      od->Version > MQOD_VERSION_4) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OD_ERROR);
  }
  if (!hobj) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  if (MQLONG r = CheckOpenOptions(options); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  auto h = std::make_unique<Handle>();
  h->Options = options;
  if (MQLONG r = SelectorForOpen(*od, h->Sel); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  MQLONG ccOut = MQCC_OK, rcOut = MQRC_NONE;
  {
    StoreLock g(*c->S);
    if (QueueManagerQuiescing() && (options & MQOO_FAIL_IF_QUIESCING)) {
      return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_QUIESCING);
    }
    // RecsPresent exists only from version 2, so the version is tested before the field is read.
    if (od->Version >= MQOD_VERSION_2 && od->RecsPresent != 0) {
      if (od->ObjectType != MQOT_Q) return SetResult(cc, rc, MQCC_FAILED, MQRC_OBJECT_TYPE_ERROR);
      OpenList(*c.C, od, options, *h, ccOut, rcOut);
    } else if (od->ObjectType == MQOT_Q_MGR) {
      std::string name = FromField(od->ObjectName, MQ_Q_MGR_NAME_LENGTH);
      std::string qm = FromField(od->ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH);
      if ((options & ~kQmgrOptions) != 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTION_NOT_VALID_FOR_TYPE);
      if ((!name.empty() && name != c->QmName) || (!qm.empty() && qm != c->QmName)) {
        return SetResult(cc, rc, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);
      }
      h->Kind = ObjKind::QMgr;
      h->Name = c->QmName;
      if (od->Version >= MQOD_VERSION_3) {
        ToField(od->ResolvedQName, MQ_Q_NAME_LENGTH, "");
        ToField(od->ResolvedQMgrName, MQ_Q_MGR_NAME_LENGTH, c->QmName);
      }
    } else if (od->ObjectType == MQOT_Q) {
      rcOut = OpenQueue(*c.C, od, options, *h);
      ccOut = CompFor(rcOut);
      if (rcOut == MQRC_UNKNOWN_OBJECT_NAME) {
        command::UnknownObject(*c.C, FromField(od->ObjectName, MQ_Q_NAME_LENGTH),
                               FromField(od->ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH));
      }
      if (rcOut == MQRC_NONE) SetResolved(od, h->Target);
    } else if (od->ObjectType == MQOT_TOPIC) {
      rcOut = OpenTopic(*c.C, od, options, *h);
      ccOut = CompFor(rcOut);
    } else {
      return SetResult(cc, rc, MQCC_FAILED, MQRC_OBJECT_TYPE_ERROR);
    }
    // A list with a warning passes this test and gets a usable handle for the destinations that
    // opened.
    if (ccOut == MQCC_FAILED) {
      // Counts taken for the destinations that did open are given back.
      if (h->Kind == ObjKind::List) {
        for (Dest &d : h->Dests) {
          if (LiveQueue *q = d.Counted ? c->S->QueueById(d.Qid) : nullptr) {
            // Only output and total counts need undoing, since kListOptions admits no input mode.
            q->Opens.Output -= (options & MQOO_OUTPUT) ? 1 : 0;
            q->Opens.Any -= 1;
          }
        }
      }
      return SetResult(cc, rc, ccOut, rcOut);
    }
  }
  h->Hobj = c->NextHobj++;
  *hobj = h->Hobj;
  c->Handles.emplace(h->Hobj, std::move(h));
  SetResult(cc, rc, ccOut, rcOut);
}

void DoClose(MQHCONN hconn, PMQHOBJ hobj, MQLONG options, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (!hobj) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  auto it = c->Handles.find(*hobj);
  if (it == c->Handles.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  Handle &h = *it->second;
  MQLONG known = MQCO_DELETE | MQCO_DELETE_PURGE | MQCO_QUIESCE | MQCO_KEEP_SUB | MQCO_REMOVE_SUB;
  if ((options & ~known) != 0 || (options & MQCO_DELETE && options & MQCO_DELETE_PURGE)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  if ((options & (MQCO_KEEP_SUB | MQCO_REMOVE_SUB)) != 0 && h.Kind != ObjKind::Sub) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  if ((options & (MQCO_DELETE | MQCO_DELETE_PURGE)) != 0) {
    // Only dynamic queues can be deleted this way, by any handle for a
    // permanent one and by the creating handle for a temporary one.
    QueueRow row;
    bool found = false;
    {
      // The lock covers only the copy of the definition; the checks below work on that copy, and
      // ReleaseHandle is called with this lock released.
      StoreLock g(*c->S);
      if (LiveQueue *q = h.Kind == ObjKind::Queue ? c->S->QueueById(h.ObjQid) : nullptr) {
        row = q->Def;
        found = true;
      }
    }
    // ObjQid equal to Target.Qid means that the opened object is itself the queue and not a name
    // leading to another one.
    bool dynamic = found && row.Definition != MQQDT_PREDEFINED && h.QType == MQQT_LOCAL && h.ObjQid == h.Target.Qid;
    if (!dynamic) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTION_NOT_VALID_FOR_TYPE);
    if (row.Definition == MQQDT_TEMPORARY_DYNAMIC && !h.OwnsTempDynamic) {
      return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTION_NOT_VALID_FOR_TYPE);
    }
    // A temporary dynamic queue goes with its creating handle, messages and all.
    if (row.Definition == MQQDT_TEMPORARY_DYNAMIC) options = (options & ~MQCO_DELETE) | MQCO_DELETE_PURGE;
  }
  // Must come before the erase, which destroys h. On failure the entry and *hobj stay as they are,
  // so the handle remains known to the connection.
  MQLONG r = ReleaseHandle(*c.C, h, options);
  if (r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  c->Handles.erase(it);
  *hobj = MQHO_UNUSABLE_HOBJ;
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

}  // namespace pelkqm
