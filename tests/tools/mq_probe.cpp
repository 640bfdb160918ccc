// mq_probe: a small MQI program linked to the embedded queue manager's
// library, for the end-to-end tests of pelk. It shows what pelk's own
// displays cannot show yet (the descriptors of the messages on a queue) and
// sets up what pelk cannot make by itself (a permanent dynamic queue, a put
// left uncommitted for a while).
//
//   mq_probe browse QMGR QUEUE           one line per message: its descriptor fields and data
//   mq_probe permdyn QMGR MODEL NAME     creates the permanent dynamic queue NAME from MODEL
//   mq_probe putlater QMGR QUEUE TEXT MS puts TEXT under syncpoint, commits it MS milliseconds later
//
// Exit status 0 on success; a failed call prints "<call> failed <reason>"
// and exits 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mq/mqi.h"

extern "C" {
void MQCONN(PMQCHAR QMgrName, PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
void MQDISC(PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
void MQOPEN(MQHCONN Hconn, PMQVOID ObjDesc, MQLONG Options, PMQHOBJ Hobj, PMQLONG CompCode, PMQLONG Reason);
void MQCLOSE(MQHCONN Hconn, PMQHOBJ Hobj, MQLONG Options, PMQLONG CompCode, PMQLONG Reason);
void MQGET(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID GetMsgOpts, MQLONG BufferLength, PMQVOID Buffer,
           PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason);
void MQPUT(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID PutMsgOpts, MQLONG BufferLength, PMQVOID Buffer,
           PMQLONG CompCode, PMQLONG Reason);
void MQCMIT(MQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
}

namespace {

// A blank-padded MQ name field.
void SetName(char *field, std::size_t size, const std::string &text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

// A fixed MQ field without its trailing blanks and zero bytes.
std::string Trimmed(const char *field, std::size_t size) {
  std::size_t n = size;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  return std::string(field, n);
}

std::string Hex(const MQBYTE *bytes, std::size_t size) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

// Checks a call's outcome; a failure ends the program.
void Check(const char *call, MQLONG cc, MQLONG rc) {
  if (cc != MQCC_FAILED) return;
  std::printf("%s failed %d\n", call, static_cast<int>(rc));
  std::exit(1);
}

MQHCONN Connect(const std::string &qmgr) {
  char name[48];
  SetName(name, sizeof name, qmgr);
  MQHCONN hconn = MQHC_UNUSABLE_HCONN;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  MQCONN(name, &hconn, &cc, &rc);
  Check("MQCONN", cc, rc);
  return hconn;
}

MQHOBJ Open(MQHCONN hconn, MQOD &od, MQLONG options) {
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  MQOPEN(hconn, &od, options, &hobj, &cc, &rc);
  Check("MQOPEN", cc, rc);
  return hobj;
}

void Disconnect(MQHCONN hconn) {
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  MQDISC(&hconn, &cc, &rc);
  Check("MQDISC", cc, rc);
}

// Every message of the queue, browsed: MsgId, CorrelId, MsgType,
// ReplyToQ, ReplyToQMgr, Format and the data, one line each.
int Browse(const std::string &qmgr, const std::string &queue) {
  MQHCONN hconn = Connect(qmgr);
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, sizeof od.ObjectName, queue);
  MQHOBJ hobj = Open(hconn, od, MQOO_BROWSE);
  std::vector<char> buffer(1 << 20);
  for (MQLONG browse = MQGMO_BROWSE_FIRST;; browse = MQGMO_BROWSE_NEXT) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = browse | MQGMO_NO_WAIT;
    MQLONG length = 0, cc = MQCC_OK, rc = MQRC_NONE;
    MQGET(hconn, hobj, &md, &gmo, static_cast<MQLONG>(buffer.size()), buffer.data(), &length, &cc, &rc);
    if (rc == MQRC_NO_MSG_AVAILABLE) break;
    Check("MQGET", cc, rc);
    std::printf("MsgId=%s CorrelId=%s MsgType=%d ReplyToQ='%s' ReplyToQMgr='%s' Format='%s' Data='%.*s'\n",
                Hex(md.MsgId, sizeof md.MsgId).c_str(), Hex(md.CorrelId, sizeof md.CorrelId).c_str(),
                static_cast<int>(md.MsgType), Trimmed(md.ReplyToQ, sizeof md.ReplyToQ).c_str(),
                Trimmed(md.ReplyToQMgr, sizeof md.ReplyToQMgr).c_str(), Trimmed(md.Format, sizeof md.Format).c_str(),
                static_cast<int>(length), buffer.data());
  }
  Disconnect(hconn);
  return 0;
}

// A permanent dynamic queue with a chosen name, left behind when the
// program ends.
int PermanentDynamic(const std::string &qmgr, const std::string &model, const std::string &name) {
  MQHCONN hconn = Connect(qmgr);
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, sizeof od.ObjectName, model);
  SetName(od.DynamicQName, sizeof od.DynamicQName, name);
  MQHOBJ hobj = Open(hconn, od, MQOO_OUTPUT);
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  MQCLOSE(hconn, &hobj, MQCO_NONE, &cc, &rc);
  Check("MQCLOSE", cc, rc);
  Disconnect(hconn);
  return 0;
}

// A message that arrives late: put under syncpoint at once (the queue is
// then not empty but has nothing to get), committed after `ms` milliseconds.
int PutLater(const std::string &qmgr, const std::string &queue, const std::string &text, long ms) {
  MQHCONN hconn = Connect(qmgr);
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, sizeof od.ObjectName, queue);
  MQHOBJ hobj = Open(hconn, od, MQOO_OUTPUT);
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_SYNCPOINT;
  std::string data = text;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  MQPUT(hconn, hobj, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &cc, &rc);
  Check("MQPUT", cc, rc);
  MQCLOSE(hconn, &hobj, MQCO_NONE, &cc, &rc);  // the queue is not held open meanwhile
  Check("MQCLOSE", cc, rc);
  std::printf("put\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  MQCMIT(hconn, &cc, &rc);
  Check("MQCMIT", cc, rc);
  Disconnect(hconn);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "browse") return Browse(args[1], args[2]);
  if (args.size() == 4 && args[0] == "permdyn") return PermanentDynamic(args[1], args[2], args[3]);
  if (args.size() == 5 && args[0] == "putlater") return PutLater(args[1], args[2], args[3], std::atol(args[4].c_str()));
  std::fprintf(stderr, "usage: mq_probe browse QMGR QUEUE | permdyn QMGR MODEL NAME | putlater QMGR QUEUE TEXT MS\n");
  return 2;
}
