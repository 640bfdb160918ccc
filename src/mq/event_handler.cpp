#include "mq/event_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mq/call_report.h"
#include "mq/connection.h"

namespace {

// The buffers the second status query hands the library for its strings;
// a returned string is shown cut one short of the buffer.
constexpr MQLONG kStatusStringSize = 200;

// A reason's description as a terminated text for printf.
void PrintEventLine(MQLONG reason) {
  std::string_view text = ReasonDescription(reason);
  std::printf("EH : Event call RC(%d) %.*s\n", reason, static_cast<int>(text.size()), text.data());
}

void PrintStatFailure(MQLONG reason) {
  std::string_view text = ReasonDescription(reason);
  std::printf("    MQSTAT CompCode(%d) Reason(%d) %.*s\n", MQCC_FAILED, reason, static_cast<int>(text.size()),
              text.data());
}

// The five lines every status record shows.
void PrintStatusRecord(const MQSTS &sts) {
  std::string_view text = ReasonDescription(sts.Reason);
  std::printf("    CompCode   :%d\n", sts.CompCode);
  std::printf("    Reason     :%d %.*s\n", sts.Reason, static_cast<int>(text.size()), text.data());
  std::printf("    Object Type:%d\n", sts.ObjectType);
  std::printf("    Object Name:'%.48s'\n", sts.ObjectName);
  std::printf("    Object Qmgr:'%.48s'\n", sts.ObjectQMgrName);
}

// A string the library returned into one of our buffers: its returned
// length, never more than the buffer holds less one.
int ShownLength(const MQCHARV &v) {
  return static_cast<int>(std::clamp<MQLONG>(v.VSLength, 0, kStatusStringSize - 1));
}

MQLONG QueryStatus(const MqConnection &conn, MQLONG type, MQSTS &sts) {
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  conn.Api.MQSTAT(conn.Handle, type, &sts, &cc, &rc);
  return cc == MQCC_FAILED ? rc : MQRC_NONE;
}

// The multicast event detail: the buffer holds two texts and a number,
// each through a pointer.
struct McEventDetail {
  const char *First;
  const char *Second;
  const MQLONG *Code;
};

void PrintMcDetail(const void *buffer) {
  if (!buffer) return;
  McEventDetail d;
  std::memcpy(&d, buffer, sizeof d);
  std::printf("  %s - %s(%d)\n", d.First ? d.First : "", d.Second ? d.Second : "", d.Code ? *d.Code : 0);
}

bool IsReconnectReason(MQLONG reason) {
  return reason == MQRC_RECONNECTING || reason == MQRC_RECONNECTED || reason == MQRC_RECONNECT_FAILED;
}

}  // namespace

void ReportReconnectStatus(const MqConnection &conn) {
  MQSTS sts = MQSTS_DEFAULT;
  sts.Version = MQSTS_VERSION_2;
  std::printf("  MQSTAT_TYPE_RECONNECTION\n");
  if (MQLONG rc = QueryStatus(conn, MQSTAT_TYPE_RECONNECTION, sts); rc != MQRC_NONE) {
    PrintStatFailure(rc);
  } else {
    PrintStatusRecord(sts);
  }

  char objectString[kStatusStringSize] = {};
  char subName[kStatusStringSize] = {};
  MQSTS err = MQSTS_DEFAULT;
  err.Version = MQSTS_VERSION_2;
  err.ObjectString.VSPtr = objectString;
  err.ObjectString.VSBufSize = kStatusStringSize;
  err.ObjectString.VSCCSID = MQCCSI_APPL;
  err.SubName.VSPtr = subName;
  err.SubName.VSBufSize = kStatusStringSize;
  err.SubName.VSCCSID = MQCCSI_APPL;
  std::printf("  MQSTAT_TYPE_RECONNECTION_ERROR\n");
  if (MQLONG rc = QueryStatus(conn, MQSTAT_TYPE_RECONNECTION_ERROR, err); rc != MQRC_NONE) {
    PrintStatFailure(rc);
    return;
  }
  PrintStatusRecord(err);
  if (err.SubName.VSLength != 0) {
    std::printf("    SubName    :'%.*s'\n", ShownLength(err.SubName), subName);
    std::printf("    SubOptions :%d\n", err.SubOptions);
  }
  if (err.ObjectString.VSLength != 0) {
    std::printf("    ObjectString:'%.*s'\n", ShownLength(err.ObjectString), objectString);
    std::printf("    OpenOptions :%d\n", err.OpenOptions);
  }
}

void EventHandler(MQHCONN, PMQVOID, PMQVOID, PMQVOID buffer, PMQCBC context) {
  if (!context) return;
  const auto *conn = static_cast<const MqConnection *>(context->CallbackArea);
  switch (context->CallType) {
    case MQCBCT_START_CALL: std::printf("EH : Start call !!!!\n"); break;
    case MQCBCT_STOP_CALL: std::printf("EH : Stop call !!!!\n"); break;
    case MQCBCT_REGISTER_CALL: std::printf("EH : Register call\n"); break;
    case MQCBCT_DEREGISTER_CALL: std::printf("EH : Deregister call\n"); break;
    case MQCBCT_EVENT_CALL:
      PrintEventLine(context->Reason);
      if (conn && IsReconnectReason(context->Reason)) ReportReconnectStatus(*conn);
      break;
    case MQCBCT_MC_EVENT_CALL:
      PrintEventLine(context->Reason);
      PrintMcDetail(buffer);
      break;
    default: std::printf("Unknown calltype %d\n", context->CallType); break;
  }
  // The main thread may sit in a long get: show the event now.
  std::fflush(stdout);
}
