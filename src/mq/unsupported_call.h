// Stand-ins for the MQI calls an older MQ library does not export. Each one
// answers MQCC_FAILED with MQRC_FUNCTION_NOT_SUPPORTED through the call's own
// completion-code and reason parameters, touches nothing else and returns,
// so that the ordinary call report shows "Function not supported".
//
// One substitute serves every call of the same shape: the number of
// parameters, of which the last two are always the completion code and the
// reason. The leading parameter types are template arguments so that each
// instance has exactly the type of the entry it fills.
#pragma once

#include "mq/mqi.h"

// Stores the failure of an unsupported call; null places are left alone.
void SetUnsupportedCallResult(PMQLONG CompCode, PMQLONG Reason);

// 3 parameters: MQDISC, MQCMIT, MQBACK (only after a failed load).
template <class P1>
void UnsupportedCall3(P1, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}

// 4 parameters: MQCONN (only after a failed load).
template <class P1, class P2>
void UnsupportedCall4(P1, P2, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}

// 5 parameters: MQCONNX, MQCTL, MQCRTMH, MQDLTMH, MQSTAT.
template <class P1, class P2, class P3>
void UnsupportedCall5(P1, P2, P3, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}

// 6 parameters: MQSUB, MQSUBRQ, MQDLTMP.
template <class P1, class P2, class P3, class P4>
void UnsupportedCall6(P1, P2, P3, P4, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}

// 8 parameters: MQCB.
template <class P1, class P2, class P3, class P4, class P5, class P6>
void UnsupportedCall8(P1, P2, P3, P4, P5, P6, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}

// 9 parameters: MQBUFMH.
template <class P1, class P2, class P3, class P4, class P5, class P6, class P7>
void UnsupportedCall9(P1, P2, P3, P4, P5, P6, P7, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}

// 10 parameters: MQSETMP, MQMHBUF.
template <class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8>
void UnsupportedCall10(P1, P2, P3, P4, P5, P6, P7, P8, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}

// 11 parameters: MQINQMP, MQXCNVC.
template <class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9>
void UnsupportedCall11(P1, P2, P3, P4, P5, P6, P7, P8, P9, PMQLONG CompCode, PMQLONG Reason) {
  SetUnsupportedCallResult(CompCode, Reason);
}
