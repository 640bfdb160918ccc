// The exported MQI entry points of libpelkqm.so: C linkage, the MQI
// signatures, nothing thrown across them. Each call goes to the queue
// manager's server over its socket (client/client.h).
#include "client/client.h"
#include "client/message_handles.h"
#include "core/convert_get.h"
#include "core/qm.h"
#include "mq/mqi.h"
#include "pelkqm.h"

#include <new>

// Gives C callers the MQI entry points, each a thin wrapper that hands its arguments in order to a
// function of pelkqm::client and adds no checks of its own. The body runs as a lambda inside
// Guard, so results come from the client function on the normal path and from Guard only after an
// exception. MQXCNVC alone calls the conversion routine directly. No state is kept between calls,
// so handles are just passed through. The constants at the end make the compiler compare every
// signature with its MQI function type.
#define PELKQM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs a call body; an exception (memory exhaustion, in practice) becomes a
// reason code instead of crossing into C.
template <typename F>
void Guard(PMQLONG cc, PMQLONG rc, F &&body) {
  // The body runs once, before Guard returns, which is why the lambdas may capture the caller's
  // parameters by reference. On a normal return cc and rc are left exactly as the body set them.
  try {
    body();
  } catch (const std::bad_alloc &) {
    // This handler has to stand before the catch-all, which the language requires to be last. A
    // vector that cannot grow inside the body, for instance, ends here as completion code 2 with
    // reason 2071. Output arguments written before the throw keep their values; only cc and rc are
    // replaced.
    pelkqm::SetResult(cc, rc, MQCC_FAILED, MQRC_STORAGE_NOT_AVAILABLE);
  } catch (...) {
    // Anything else that is thrown, such as std::length_error, gives the one general reason, and
    // the exception's own text is dropped.
    pelkqm::SetResult(cc, rc, MQCC_FAILED, MQRC_UNEXPECTED_ERROR);
  }
}

}  // namespace

PELKQM_EXPORT void MQCONN(PMQCHAR QMgrName, PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) {
  // The null stands for absent connect options, so MQCONN and MQCONNX share one path and a change
  // to Connx affects both.
  Guard(CompCode, Reason, [&] { pelkqm::client::Connx(QMgrName, nullptr, Hconn, CompCode, Reason); });
}

PELKQM_EXPORT void MQCONNX(PMQCHAR QMgrName, PMQCNO ConnectOpts, PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::Connx(QMgrName, ConnectOpts, Hconn, CompCode, Reason); });
}

PELKQM_EXPORT void MQDISC(PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) {
  // Hconn is passed on as a pointer, where MQCMIT and most other calls take its value, so that
  // Disc can change the caller's handle variable.
  Guard(CompCode, Reason, [&] { pelkqm::client::Disc(Hconn, CompCode, Reason); });
}

PELKQM_EXPORT void MQOPEN(MQHCONN Hconn, PMQVOID ObjDesc, MQLONG Options, PMQHOBJ Hobj, PMQLONG CompCode,
                          PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::Open(Hconn, ObjDesc, Options, Hobj, CompCode, Reason); });
}

PELKQM_EXPORT void MQCLOSE(MQHCONN Hconn, PMQHOBJ Hobj, MQLONG Options, PMQLONG CompCode, PMQLONG Reason) {
  // Hobj may also be a handle that MQSUB returned. For those, Options matter: a durable
  // subscription ends here only with MQCO_REMOVE_SUB, while a non-durable one ends with its
  // handle.
  Guard(CompCode, Reason, [&] { pelkqm::client::Close(Hconn, Hobj, Options, CompCode, Reason); });
}

PELKQM_EXPORT void MQGET(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID GetMsgOpts, MQLONG BufferLength,
                         PMQVOID Buffer, PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    // When a get accepts a truncated message, DataLength can come back larger than BufferLength,
    // so a caller must take the smaller of the two before reading Buffer, as the command server
    // does.
    pelkqm::client::Get(Hconn, Hobj, MsgDesc, GetMsgOpts, BufferLength, Buffer, DataLength, CompCode, Reason);
  });
}

PELKQM_EXPORT void MQPUT(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID PutMsgOpts, MQLONG BufferLength,
                         PMQVOID Buffer, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason,
        [&] { pelkqm::client::Put(Hconn, Hobj, MsgDesc, PutMsgOpts, BufferLength, Buffer, CompCode, Reason); });
}

PELKQM_EXPORT void MQPUT1(MQHCONN Hconn, PMQVOID ObjDesc, PMQVOID MsgDesc, PMQVOID PutMsgOpts, MQLONG BufferLength,
                          PMQVOID Buffer, PMQLONG CompCode, PMQLONG Reason) {
  // The object descriptor takes the place of the handle that MQPUT needs, so no MQOPEN has to come
  // first.
  Guard(CompCode, Reason,
        [&] { pelkqm::client::Put1(Hconn, ObjDesc, MsgDesc, PutMsgOpts, BufferLength, Buffer, CompCode, Reason); });
}

PELKQM_EXPORT void MQINQ(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG Selectors, MQLONG IntAttrCount,
                         PMQLONG IntAttrs, MQLONG CharAttrLength, PMQCHAR CharAttrs, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    // Keep this order with care: the two counts and CharAttrLength share one type, and so do
    // Selectors, IntAttrs, CompCode and Reason. A swapped pair would compile, and the checks at
    // the end would not notice, since they see signatures and not the forwarded arguments.
    pelkqm::client::Inq(Hconn, Hobj, SelectorCount, Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs, CompCode,
                  Reason);
  });
}

PELKQM_EXPORT void MQSET(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG Selectors, MQLONG IntAttrCount,
                         PMQLONG IntAttrs, MQLONG CharAttrLength, PMQCHAR CharAttrs, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    // The argument list is the same as for MQINQ, but here the attribute arrays carry values in
    // rather than out.
    pelkqm::client::Set(Hconn, Hobj, SelectorCount, Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs, CompCode,
                  Reason);
  });
}

PELKQM_EXPORT void MQCMIT(MQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::Cmit(Hconn, CompCode, Reason); });
}

PELKQM_EXPORT void MQBACK(MQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::Back(Hconn, CompCode, Reason); });
}

PELKQM_EXPORT void MQBEGIN(MQHCONN Hconn, PMQVOID BeginOptions, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::Begin(Hconn, BeginOptions, CompCode, Reason); });
}

PELKQM_EXPORT void MQSUB(MQHCONN Hconn, PMQVOID SubDesc, PMQHOBJ Hobj, PMQHOBJ Hsub, PMQLONG CompCode,
                         PMQLONG Reason) {
  // Hobj and Hsub have the same pointer type, so only their order tells the queue handle for the
  // publications from the subscription handle that MQSUBRQ later takes by value.
  Guard(CompCode, Reason, [&] { pelkqm::client::Sub(Hconn, SubDesc, Hobj, Hsub, CompCode, Reason); });
}

PELKQM_EXPORT void MQSUBRQ(MQHCONN Hconn, MQHOBJ Hsub, MQLONG Action, PMQVOID SubRqOpts, PMQLONG CompCode,
                           PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::SubRq(Hconn, Hsub, Action, SubRqOpts, CompCode, Reason); });
}

// The calls of later issues: present so every entry point resolves, and
// honest about not doing anything yet.
PELKQM_EXPORT void MQCB(MQHCONN Hconn, MQLONG Operation, PMQVOID CallbackDesc, MQHOBJ Hobj, PMQVOID MsgDesc,
                        PMQVOID GetMsgOpts, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    // No result is set here; what the caller sees is whatever Cb reports.
    pelkqm::client::Cb(Hconn, Operation, CallbackDesc, Hobj, MsgDesc, GetMsgOpts, CompCode, Reason);
  });
}
PELKQM_EXPORT void MQCTL(MQHCONN Hconn, MQLONG Operation, PMQVOID ControlOpts, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::Ctl(Hconn, Operation, ControlOpts, CompCode, Reason); });
}
PELKQM_EXPORT void MQCRTMH(MQHCONN Hconn, PMQVOID CrtMsgHOpts, PMQHMSG Hmsg, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::CrtMh(Hconn, CrtMsgHOpts, Hmsg, CompCode, Reason); });
}
PELKQM_EXPORT void MQDLTMH(MQHCONN Hconn, PMQHMSG Hmsg, PMQVOID DltMsgHOpts, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::DltMh(Hconn, Hmsg, DltMsgHOpts, CompCode, Reason); });
}
PELKQM_EXPORT void MQINQMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID InqPropOpts, PMQVOID Name, PMQVOID PropDesc,
                           PMQLONG Type, MQLONG ValueLength, PMQVOID Value, PMQLONG DataLength, PMQLONG CompCode,
                           PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    // Type is a pointer because the inquiry reports the property's type, while MQSETMP takes it by
    // value.
    pelkqm::client::InqMp(Hconn, Hmsg, InqPropOpts, Name, PropDesc, Type, ValueLength, Value, DataLength, CompCode,
                          Reason);
  });
}
PELKQM_EXPORT void MQSETMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID SetPropOpts, PMQVOID Name, PMQVOID PropDesc,
                           MQLONG Type, MQLONG ValueLength, PMQVOID Value, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    pelkqm::client::SetMp(Hconn, Hmsg, SetPropOpts, Name, PropDesc, Type, ValueLength, Value, CompCode, Reason);
  });
}
PELKQM_EXPORT void MQDLTMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID DltPropOpts, PMQVOID Name, PMQLONG CompCode,
                           PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::DltMp(Hconn, Hmsg, DltPropOpts, Name, CompCode, Reason); });
}
PELKQM_EXPORT void MQBUFMH(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID BufMsgHOpts, PMQVOID MsgDesc, MQLONG BufferLength,
                           PMQVOID Buffer, PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    pelkqm::client::BufMh(Hconn, Hmsg, BufMsgHOpts, MsgDesc, BufferLength, Buffer, DataLength, CompCode, Reason);
  });
}
PELKQM_EXPORT void MQMHBUF(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID MsgHBufOpts, PMQVOID Name, PMQVOID MsgDesc,
                           MQLONG BufferLength, PMQVOID Buffer, PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    pelkqm::client::MhBuf(Hconn, Hmsg, MsgHBufOpts, Name, MsgDesc, BufferLength, Buffer, DataLength, CompCode,
                          Reason);
  });
}
PELKQM_EXPORT void MQSTAT(MQHCONN Hconn, MQLONG Type, PMQVOID Status, PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] { pelkqm::client::Stat(Hconn, Type, Status, CompCode, Reason); });
}
// String conversion needs no queue manager: it runs in the application.
PELKQM_EXPORT void MQXCNVC(MQHCONN, MQLONG Options, MQLONG SourceCCSID, MQLONG SourceLength, PMQCHAR SourceBuffer,
                           MQLONG TargetCCSID, MQLONG TargetLength, PMQCHAR TargetBuffer, PMQLONG DataLength,
                           PMQLONG CompCode, PMQLONG Reason) {
  Guard(CompCode, Reason, [&] {
    // The connection parameter is left unnamed because nothing reads it, so its value has no
    // influence on the conversion. Each CCSID is followed by its length and buffer, source before
    // target.
    pelkqm::ConvertString(Options, SourceCCSID, SourceLength, SourceBuffer, TargetCCSID, TargetLength, TargetBuffer,
                          DataLength, CompCode, Reason);
  });
}

// Compile-time check that every entry point matches the MQI types.
static_assert(sizeof(MQCONN_FN) > 0);
// The initialisation itself is the check, because a function's address does not convert to a
// pointer of another function type. If MQDISC took Hconn by value, for example, kCheckDisc would
// stop compiling. The constants are otherwise unused, hence maybe_unused, and a new entry point
// needs a line of its own here.
[[maybe_unused]] static const MQCONN_FN kCheckConn = &MQCONN;
[[maybe_unused]] static const MQCONNX_FN kCheckConnx = &MQCONNX;
[[maybe_unused]] static const MQDISC_FN kCheckDisc = &MQDISC;
[[maybe_unused]] static const MQOPEN_FN kCheckOpen = &MQOPEN;
[[maybe_unused]] static const MQCLOSE_FN kCheckClose = &MQCLOSE;
[[maybe_unused]] static const MQGET_FN kCheckGet = &MQGET;
[[maybe_unused]] static const MQPUT_FN kCheckPut = &MQPUT;
[[maybe_unused]] static const MQPUT1_FN kCheckPut1 = &MQPUT1;
[[maybe_unused]] static const MQINQ_FN kCheckInq = &MQINQ;
[[maybe_unused]] static const MQSET_FN kCheckSet = &MQSET;
[[maybe_unused]] static const MQCMIT_FN kCheckCmit = &MQCMIT;
[[maybe_unused]] static const MQBACK_FN kCheckBack = &MQBACK;
[[maybe_unused]] static const MQBEGIN_FN kCheckBegin = &MQBEGIN;
[[maybe_unused]] static const MQSUB_FN kCheckSub = &MQSUB;
[[maybe_unused]] static const MQSUBRQ_FN kCheckSubrq = &MQSUBRQ;
[[maybe_unused]] static const MQCB_FN kCheckCb = &MQCB;
[[maybe_unused]] static const MQCTL_FN kCheckCtl = &MQCTL;
[[maybe_unused]] static const MQCRTMH_FN kCheckCrtmh = &MQCRTMH;
[[maybe_unused]] static const MQDLTMH_FN kCheckDltmh = &MQDLTMH;
[[maybe_unused]] static const MQINQMP_FN kCheckInqmp = &MQINQMP;
[[maybe_unused]] static const MQSETMP_FN kCheckSetmp = &MQSETMP;
[[maybe_unused]] static const MQDLTMP_FN kCheckDltmp = &MQDLTMP;
[[maybe_unused]] static const MQBUFMH_FN kCheckBufmh = &MQBUFMH;
[[maybe_unused]] static const MQMHBUF_FN kCheckMhbuf = &MQMHBUF;
[[maybe_unused]] static const MQSTAT_FN kCheckStat = &MQSTAT;
// Parameter names are no part of a function's type, so the unnamed connection parameter still
// satisfies this check.
[[maybe_unused]] static const MQXCNVC_FN kCheckXcnvc = &MQXCNVC;
