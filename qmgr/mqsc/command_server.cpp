// The command server's thread (see command_server.h).
#include "mqsc/command_server.h"

#include "core/qm.h"
#include "core/server_hooks.h"
#include "core/store.h"
#include "mqsc/escape.h"
#include "mqsc/mqsc.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace pelkqm {

namespace {

// A request longer than the longest command and its PCF is refused.
constexpr size_t kMaxRequest = kMaxMqscCommand + 4096;

struct Link {
  MQHCONN Hc = MQHC_UNUSABLE_HCONN;
  MQHOBJ Queue = MQHO_UNUSABLE_HOBJ;
};

// Puts one response to the request's reply-to queue. The correlation is
// the request's MsgId unless it asked for its CorrelId to be passed on.
void Respond(MQHCONN hc, const MQMD &request, const EscapeMessage &response) {
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, request.ReplyToQ, sizeof od.ObjectName);
  std::memcpy(od.ObjectQMgrName, request.ReplyToQMgr, sizeof od.ObjectQMgrName);
  MQMD md = MQMD_DEFAULT;
  md.MsgType = MQMT_REPLY;
  std::memcpy(md.Format, MQFMT_ADMIN, MQ_FORMAT_LENGTH);
  md.Persistence = request.Persistence;
  md.Priority = request.Priority;
  md.Expiry = request.Expiry;
  std::memcpy(md.CorrelId, (request.Report & MQRO_PASS_CORREL_ID) ? request.CorrelId : request.MsgId,
              MQ_CORREL_ID_LENGTH);
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_FAIL_IF_QUIESCING;
  if (request.Report & MQRO_PASS_MSG_ID) std::memcpy(md.MsgId, request.MsgId, MQ_MSG_ID_LENGTH);
  else pmo.Options |= MQPMO_NEW_MSG_ID;
  std::vector<unsigned char> data = EncodeEscape(response);
  MQLONG cc, rc;
  DoPut1(hc, &od, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &cc, &rc);
}

EscapeMessage Failure(MQLONG reason, std::string text) {
  EscapeMessage r;
  r.Type = MQCFT_RESPONSE;
  r.CompCode = MQCC_FAILED;
  r.Reason = reason;
  r.Text = std::move(text);
  return r;
}

// Runs one request: its answer is the command's output (completion OK)
// then its error text (completion failed), the last one marked last.
void Serve(MQHCONN hc, MqscSession &session, const MQMD &md, std::span<const unsigned char> data, bool truncated) {
  if (IsBlankField(md.ReplyToQ, MQ_Q_NAME_LENGTH)) return;  // nobody to answer
  auto refuse = [&](MQLONG reason, const std::string &text) { Respond(hc, md, Failure(reason, text)); };
  if (FromField(md.UserIdentifier, MQ_USER_ID_LENGTH) != OsUserName()) {
    return refuse(MQRCCF_NOT_AUTHORIZED, "pelkqm: User " + FromField(md.UserIdentifier, MQ_USER_ID_LENGTH) +
                                             " is not authorized to run commands on queue manager " +
                                             session.QmName + ".\n");
  }
  if (truncated) return refuse(MQRCCF_MSG_LENGTH_ERROR, "pelkqm: The command message is too long.\n");
  EscapeMessage request;
  std::string why;
  if (std::memcmp(md.Format, MQFMT_ADMIN, MQ_FORMAT_LENGTH) != 0 || !DecodeEscape(data, md.Encoding, request, why)) {
    return refuse(MQRCCF_CFH_TYPE_ERROR, "pelkqm: The command message is not a PCF command" +
                                             (why.empty() ? std::string() : ": " + why) + ".\n");
  }
  if (request.Type != MQCFT_COMMAND || request.Command != MQCMD_ESCAPE) {
    return refuse(MQRCCF_CFH_COMMAND_ERROR, "pelkqm: Only MQSC commands in escape messages are served.\n");
  }
  if (request.EscapeType != MQET_MQSC) return refuse(MQRCCF_ESCAPE_TYPE_ERROR, "pelkqm: Unknown escape type.\n");
  std::ostringstream out, err;
  RunMqscCommand(session, request.Text, out, err);
  EscapeMessage ok;
  ok.Type = MQCFT_RESPONSE;
  ok.Text = out.str();
  bool failed = !err.str().empty();
  if (!failed || !ok.Text.empty()) {
    ok.Control = failed ? MQCFC_NOT_LAST : MQCFC_LAST;
    Respond(hc, md, ok);
  }
  if (failed) {
    EscapeMessage bad = Failure(MQRCCF_COMMAND_FAILED, err.str());
    bad.MsgSeqNumber = ok.Text.empty() ? 1 : 2;
    Respond(hc, md, bad);
  }
}

}  // namespace

bool CommandServer::Start(const std::string &qmName, std::string &why) {
  QmName_ = qmName;
  QmDir_ = QmgrDir(qmName);
  MqscSession probe;
  if (!OpenLocalMqscSession(qmName, probe, &why)) return false;
  {
    std::unique_lock<std::mutex> l(probe.S->Mu);
    bool missing = probe.S->Queue(kCommandQueue) == nullptr;
    l.unlock();
    std::ostringstream out, err;
    if (missing && !RunMqscCommand(probe, std::string("DEFINE QLOCAL(") + kCommandQueue + ")", out, err)) {
      why = err.str();
      return false;
    }
  }
  Cancel_ = false;
  Thread_ = std::thread([this, session = std::move(probe)]() mutable {
    BindCancelFlag(&Cancel_);
    Link link;
    MQLONG cc, rc;
    char qm[MQ_Q_MGR_NAME_LENGTH];
    ToField(qm, sizeof qm, QmName_);
    DoConnx(qm, nullptr, &link.Hc, &cc, &rc);
    if (cc == MQCC_FAILED) return;
    MQOD od = MQOD_DEFAULT;
    ToField(od.ObjectName, sizeof od.ObjectName, kCommandQueue);
    DoOpen(link.Hc, &od, MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING, &link.Queue, &cc, &rc);
    std::vector<unsigned char> buf(kMaxRequest);
    while (cc != MQCC_FAILED) {
      MQMD md = MQMD_DEFAULT;
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Options = MQGMO_WAIT | MQGMO_FAIL_IF_QUIESCING | MQGMO_NO_SYNCPOINT | MQGMO_ACCEPT_TRUNCATED_MSG;
      gmo.WaitInterval = MQWI_UNLIMITED;
      MQLONG len = 0;
      DoGet(link.Hc, link.Queue, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
      if (rc != MQRC_NONE && rc != MQRC_TRUNCATED_MSG_ACCEPTED) break;  // quiescing, stopping or cancelled
      size_t n = std::min(buf.size(), static_cast<size_t>(std::max<MQLONG>(len, 0)));
      Serve(link.Hc, session, md, std::span<const unsigned char>(buf.data(), n), rc == MQRC_TRUNCATED_MSG_ACCEPTED);
      cc = MQCC_OK;
    }
    if (link.Queue != MQHO_UNUSABLE_HOBJ) DoClose(link.Hc, &link.Queue, MQCO_NONE, &cc, &rc);
    DoDisc(&link.Hc, &cc, &rc);
    BindCancelFlag(nullptr);
  });
  return true;
}

void CommandServer::Stop() {
  if (!Thread_.joinable()) return;
  __atomic_store_n(&Cancel_, true, __ATOMIC_SEQ_CST);
  WakeStoreWaiters(QmDir_);
  Thread_.join();
}

}  // namespace pelkqm
