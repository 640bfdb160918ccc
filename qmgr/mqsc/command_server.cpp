// The command server's threads (see command_server.h): one serves
// SYSTEM.ADMIN.COMMAND.QUEUE, one puts the events the queue manager raises
// onto the event queues.
#include "mqsc/command_server.h"

#include "command/command.h"
#include "command/events.h"
#include "command/pcf_codec.h"
#include "command/pcf_response.h"
#include "command/store_catalog.h"
#include "core/qm.h"
#include "core/server_hooks.h"
#include "core/store.h"
#include "mqsc/escape.h"
#include "mqsc/mqsc.h"

#include <cstring>
#include <vector>

namespace pelkqm {

namespace {

// A command message longer than this is refused (MQRCCF_MSG_LENGTH_ERROR).
constexpr size_t kMaxRequest = 1 << 20;
// How long the event thread waits for an event before it looks at its stop flag.
constexpr int kEventPollMs = 200;

struct Link {
  MQHCONN Hc = MQHC_UNUSABLE_HCONN;
  MQHOBJ Queue = MQHO_UNUSABLE_HOBJ;
};

// The queues the servers need, defined when a queue manager made before
// them lacks them.
constexpr const char *kServerQueues[] = {kCommandQueue, command::kQmgrEventQueue, command::kPerfmEventQueue,
                                         command::kConfigEventQueue};

// Puts one response to the request's reply-to queue. The correlation is
// the request's MsgId unless it asked for its CorrelId to be passed on.
void Respond(MQHCONN hc, const MQMD &request, const command::PcfMessage &response) {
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
  std::vector<unsigned char> data = command::WritePcf(response, MQENC_NATIVE);
  MQLONG cc, rc;
  DoPut1(hc, &od, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &cc, &rc);
}

// The origin of a command message, for the configuration events it raises.
command::CommandOrigin OriginOf(const MQMD &md) {
  command::CommandOrigin o;
  o.Origin = MQEVO_MSG;
  o.UserId = FromField(md.UserIdentifier, MQ_USER_ID_LENGTH);
  o.ApplName = FromField(md.PutApplName, MQ_PUT_APPL_NAME_LENGTH);
  o.ApplType = md.PutApplType;
  o.AccountingToken.assign(reinterpret_cast<const char *>(md.AccountingToken), MQ_ACCOUNTING_TOKEN_LENGTH);
  o.ApplIdentity = FromField(md.ApplIdentityData, MQ_APPL_IDENTITY_DATA_LENGTH);
  o.ApplOrigin = FromField(md.ApplOriginData, MQ_APPL_ORIGIN_DATA_LENGTH);
  return o;
}

// Runs one command message and answers it: a message that is not a PCF
// command gets the one response IBM's command server gives it, a command
// its responses, one per object.
void Serve(MQHCONN hc, MqscSession &session, const MQMD &md, std::span<const unsigned char> data, bool truncated) {
  bool answer = !IsBlankField(md.ReplyToQ, MQ_Q_NAME_LENGTH);
  command::PcfMessage request;
  auto refuse = [&](MQLONG reason, MQLONG parameter, const std::string &text) {
    if (!answer) return;
    command::PcfMessage r = command::ReadErrorResponse(request, reason, parameter);
    // A command client of MQSC shows the text the answer carries.
    if (request.Command == MQCMD_ESCAPE && !text.empty()) {
      r.Params = {command::IntParam(MQIACF_ESCAPE_TYPE, MQET_MQSC),
                  command::StringParam(MQCACF_ESCAPE_TEXT, text, text.size(), MQCCSI_DEFAULT)};
    }
    Respond(hc, md, r);
  };
  if (truncated) return refuse(MQRCCF_MSG_LENGTH_ERROR, 0, "pelkqm: The command message is too long.\n");
  if (std::memcmp(md.Format, MQFMT_ADMIN, MQ_FORMAT_LENGTH) != 0) {
    return refuse(MQRCCF_MD_FORMAT_ERROR, 0, "");
  }
  command::PcfReadError bad = command::ReadPcfCommand(data, md.Encoding, request);
  if (bad.Reason != MQRC_NONE) return refuse(bad.Reason, bad.Parameter, "");
  // Commands change the queue manager: only its owner may send them.
  std::string user = FromField(md.UserIdentifier, MQ_USER_ID_LENGTH);
  if (user != OsUserName()) {
    command::EventSource src{FromField(md.PutApplName, MQ_PUT_APPL_NAME_LENGTH), md.PutApplType, user};
    command::EventSink::Instance().Raise(
        session.QmName, command::NotAuthorizedEvent(session.QmName, MQRQ_CMD_NOT_AUTHORIZED, user, src));
    return refuse(MQRC_NOT_AUTHORIZED, 0,
                  "pelkqm: User " + user + " is not authorized to run commands on queue manager " + session.QmName +
                      ".\n");
  }
  command::Result result;
  {
    StoreLock g(*session.S);
    command::StoreCatalog catalog(session.S);
    result = command::Execute(catalog, request);
  }
  command::RaiseConfigEvents(session.QmName, result, OriginOf(md));
  if (!answer) return;
  for (const command::PcfMessage &r : command::ResponseMessages(result, request)) Respond(hc, md, r);
}

// Puts one event message onto its queue; a pair's two messages share a
// CorrelId.
void PutEvent(MQHCONN hc, const command::EventMessage &e, MQBYTE *pairCorrel) {
  MQOD od = MQOD_DEFAULT;
  ToField(od.ObjectName, sizeof od.ObjectName, e.Queue);
  MQMD md = MQMD_DEFAULT;
  md.MsgType = MQMT_DATAGRAM;
  std::memcpy(md.Format, MQFMT_EVENT, MQ_FORMAT_LENGTH);
  md.Persistence = MQPER_PERSISTENCE_AS_Q_DEF;
  std::memcpy(md.CorrelId, pairCorrel, MQ_CORREL_ID_LENGTH);
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID;
  std::vector<unsigned char> data = command::WritePcf(e.Pcf, MQENC_NATIVE);
  MQLONG cc, rc;
  // A full or missing event queue loses the event, as on IBM's queue managers.
  DoPut1(hc, &od, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &cc, &rc);
  if (e.Pair) {
    std::memcpy(pairCorrel, md.MsgId, MQ_CORREL_ID_LENGTH);
  } else {
    std::memset(pairCorrel, 0, MQ_CORREL_ID_LENGTH);
  }
}

MQHCONN ConnectHere(const std::string &qmName) {
  MQHCONN hc = MQHC_UNUSABLE_HCONN;
  MQLONG cc, rc;
  char qm[MQ_Q_MGR_NAME_LENGTH];
  ToField(qm, sizeof qm, qmName);
  DoConnx(qm, nullptr, &hc, &cc, &rc);
  return cc == MQCC_FAILED ? MQHC_UNUSABLE_HCONN : hc;
}

}  // namespace

bool CommandServer::Start(const std::string &qmName, std::string &why) {
  QmName_ = qmName;
  QmDir_ = QmgrDir(qmName);
  MqscSession probe;
  if (!OpenLocalMqscSession(qmName, probe, &why)) return false;
  {
    StoreLock l(*probe.S);
    command::StoreCatalog catalog(probe.S);
    for (const char *q : kServerQueues) {
      command::QueueDefinition def;
      if (catalog.FindQueue(q, def)) continue;
      def = command::QueueDefinition{};
      def.Name = q;
      def.Created = def.Altered = catalog.Now();
      if (MQLONG r = catalog.CreateQueue(def, false, why); r != MQRC_NONE) return false;
    }
    command::QmgrAttributes a = catalog.Qmgr();
    command::EventSink::Instance().SetSwitches(
        qmName, {a.InhibitEvent == MQEVR_ENABLED, a.LocalEvent == MQEVR_ENABLED, a.PerformanceEvent == MQEVR_ENABLED,
                 a.ConfigurationEvent == MQEVR_ENABLED, a.AuthorityEvent == MQEVR_ENABLED});
  }
  Cancel_ = false;
  Events_ = std::thread([this] {
    MQHCONN hc = ConnectHere(QmName_);
    if (hc == MQHC_UNUSABLE_HCONN) return;
    MQBYTE pair[MQ_CORREL_ID_LENGTH]{};
    command::EventMessage e;
    while (!Cancel_) {
      if (command::EventSink::Instance().Next(QmName_, e, kEventPollMs)) PutEvent(hc, e, pair);
    }
    MQLONG cc, rc;
    DoDisc(&hc, &cc, &rc);
  });
  Thread_ = std::thread([this, session = std::move(probe)]() mutable {
    BindCancelFlag(&Cancel_);
    Link link;
    MQLONG cc, rc;
    link.Hc = ConnectHere(QmName_);
    if (link.Hc == MQHC_UNUSABLE_HCONN) return;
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
  Cancel_ = true;
  WakeStoreWaiters(QmDir_);
  Thread_.join();
  if (Events_.joinable()) Events_.join();
}

}  // namespace pelkqm
