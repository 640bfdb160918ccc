// The MQI calls the queue manager's test programs (qmgr_worker, qmgr_async,
// qmgr_consumers) share: each ends the program with the call's reason on
// standard output, as a test reads it, when the call fails.
#pragma once

#include "pelkqm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qmgrtesting {

// Fills a fixed MQ name field, padded with blanks.
inline void SetName(char *field, size_t n, const std::string &s) {
  std::memset(field, ' ', n);
  std::memcpy(field, s.data(), std::min(n, s.size()));
}

[[noreturn]] inline void Fail(const char *call, MQLONG rc) {
  std::printf("%s failed %d\n", call, static_cast<int>(rc));
  std::fflush(stdout);
  std::exit(1);
}

// Connects or ends the program with the reason.
inline MQHCONN Connect(const std::string &qm) {
  char name[48];
  SetName(name, sizeof name, qm);
  MQHCONN h;
  MQLONG cc, rc;
  MQCONN(name, &h, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCONN", rc);
  return h;
}

// Connects with the connect options or ends the program with the reason.
inline MQHCONN ConnectX(const std::string &qm, MQLONG options = MQCNO_NONE) {
  char name[48];
  SetName(name, sizeof name, qm);
  MQCNO cno = MQCNO_DEFAULT;
  cno.Options = options;
  MQHCONN h;
  MQLONG cc, rc;
  MQCONNX(name, &cno, &h, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQCONNX", rc);
  return h;
}

// Opens a queue or ends the program with the reason.
inline MQHOBJ Open(MQHCONN hc, const std::string &q, MQLONG options) {
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, sizeof od.ObjectName, q);
  MQHOBJ h;
  MQLONG cc, rc;
  MQOPEN(hc, &od, options, &h, &cc, &rc);
  if (cc == MQCC_FAILED) Fail("MQOPEN", rc);
  return h;
}

}  // namespace qmgrtesting
