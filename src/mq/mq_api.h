// MqApi: the MQI entry points of one loaded MQ library. Every MQI call of the
// program goes through one of these tables.
#pragma once

#include "mq/mqi.h"

// Fields in declaration order; entries a library lacks are filled with
// substitutes that answer MQCC_FAILED / MQRC_FUNCTION_NOT_SUPPORTED.
struct MqApi {
  MQBACK_FN MQBACK = nullptr;
  MQCLOSE_FN MQCLOSE = nullptr;
  MQCMIT_FN MQCMIT = nullptr;
  MQCONN_FN MQCONN = nullptr;
  MQCONNX_FN MQCONNX = nullptr;
  MQDISC_FN MQDISC = nullptr;
  MQGET_FN MQGET = nullptr;
  MQINQ_FN MQINQ = nullptr;
  MQOPEN_FN MQOPEN = nullptr;
  MQPUT_FN MQPUT = nullptr;
  MQPUT1_FN MQPUT1 = nullptr;
  MQSET_FN MQSET = nullptr;
  MQSUB_FN MQSUB = nullptr;
  MQSUBRQ_FN MQSUBRQ = nullptr;
  MQCB_FN MQCB = nullptr;
  MQCTL_FN MQCTL = nullptr;
  MQCRTMH_FN MQCRTMH = nullptr;
  MQDLTMH_FN MQDLTMH = nullptr;
  MQINQMP_FN MQINQMP = nullptr;
  MQSETMP_FN MQSETMP = nullptr;
  MQDLTMP_FN MQDLTMP = nullptr;
  MQBUFMH_FN MQBUFMH = nullptr;
  MQMHBUF_FN MQMHBUF = nullptr;
  MQSTAT_FN MQSTAT = nullptr;
  MQXCNVC_FN MQXCNVC = nullptr;
};
