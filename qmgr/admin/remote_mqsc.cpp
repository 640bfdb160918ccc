// MQSC commands sent to the queue manager's server: each command goes in
// an escape PCF message to SYSTEM.ADMIN.COMMAND.QUEUE through the MQI of
// the client library, and its responses come back on a temporary dynamic
// queue of this session.
#include "mqsc/mqsc.h"

#include "client/client.h"
#include "core/qm.h"
#include "mqsc/escape.h"
#include "server/paths.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace pelkqm {

namespace {

constexpr MQLONG kAnswerWaitMs = 60000;  // a command server silent this long is reported
constexpr const char *kModelQueue = "SYSTEM.DEFAULT.MODEL.QUEUE";

// One connection to the server with its reply queue, for a session's life.
class ServerLink {
 public:
  ~ServerLink() {
    MQLONG cc, rc;
    if (Reply_ != MQHO_UNUSABLE_HOBJ) client::Close(Hc_, &Reply_, MQCO_NONE, &cc, &rc);
    if (Hc_ != MQHC_UNUSABLE_HCONN) client::Disc(&Hc_, &cc, &rc);
  }

  // Connects and opens the reply queue; the reason of the call that failed.
  MQLONG Connect(const std::string &qm) {
    QmName_ = qm;
    char name[MQ_Q_MGR_NAME_LENGTH];
    ToField(name, sizeof name, qm);
    MQLONG cc, rc;
    client::Connx(name, nullptr, &Hc_, &cc, &rc);
    if (cc == MQCC_FAILED) return rc;
    MQOD od = MQOD_DEFAULT;
    ToField(od.ObjectName, sizeof od.ObjectName, kModelQueue);
    ToField(od.DynamicQName, sizeof od.DynamicQName, "PELKQM.*");
    client::Open(Hc_, &od, MQOO_INPUT_EXCLUSIVE, &Reply_, &cc, &rc);
    if (cc == MQCC_FAILED) return rc;
    std::memcpy(ReplyName_, od.ObjectName, sizeof ReplyName_);
    return MQRC_NONE;
  }

  bool Broken() const { return Broken_; }

  // Sends one command and writes its answers: the output to out, error
  // texts to err. False when it failed or no answer came.
  bool Run(const std::string &command, std::ostream &out, std::ostream &err) {
    EscapeMessage request;
    request.Text = command;
    std::vector<unsigned char> data = EncodeEscape(request);
    MQOD od = MQOD_DEFAULT;
    ToField(od.ObjectName, sizeof od.ObjectName, kCommandQueue);
    MQMD md = MQMD_DEFAULT;
    md.MsgType = MQMT_REQUEST;
    std::memcpy(md.Format, MQFMT_ADMIN, MQ_FORMAT_LENGTH);
    std::memcpy(md.ReplyToQ, ReplyName_, sizeof md.ReplyToQ);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID | MQPMO_FAIL_IF_QUIESCING;
    MQLONG cc, rc;
    client::Put1(Hc_, &od, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &cc, &rc);
    if (cc == MQCC_FAILED) {
      err << "pelkqm: The command could not be sent to queue manager " << QmName_ << " (reason " << rc << ").\n";
      Broken_ = true;
      return false;
    }
    bool ok = true;
    std::vector<unsigned char> buf(64 * 1024);
    for (;;) {
      MQMD in = MQMD_DEFAULT;
      std::memcpy(in.CorrelId, md.MsgId, sizeof in.CorrelId);
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Version = MQGMO_VERSION_2;
      gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT | MQGMO_FAIL_IF_QUIESCING;
      gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
      gmo.WaitInterval = kAnswerWaitMs;
      MQLONG len = 0;
      client::Get(Hc_, Reply_, &in, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
      if (rc == MQRC_TRUNCATED_MSG_FAILED && len > static_cast<MQLONG>(buf.size())) {
        buf.resize(static_cast<size_t>(len));
        continue;
      }
      if (cc == MQCC_FAILED) {
        if (rc == MQRC_NO_MSG_AVAILABLE) {
          err << "pelkqm: No answer from the command server of queue manager " << QmName_ << " within "
              << kAnswerWaitMs / 1000 << " seconds.\n";
        } else {
          err << "pelkqm: The answer of queue manager " << QmName_ << " could not be read (reason " << rc << ").\n";
        }
        Broken_ = true;
        return false;
      }
      EscapeMessage answer;
      std::string why;
      size_t n = std::min(buf.size(), static_cast<size_t>(std::max<MQLONG>(len, 0)));
      if (!DecodeEscape(std::span<const unsigned char>(buf.data(), n), in.Encoding, answer, why)) {
        err << "pelkqm: The answer of queue manager " << QmName_ << " is malformed: " << why << ".\n";
        return false;
      }
      if (answer.CompCode == MQCC_OK) {
        out << answer.Text;
      } else {
        err << answer.Text;
        ok = false;
      }
      if (answer.Control == MQCFC_LAST) return ok;
    }
  }

 private:
  std::string QmName_;
  MQHCONN Hc_ = MQHC_UNUSABLE_HCONN;
  MQHOBJ Reply_ = MQHO_UNUSABLE_HOBJ;
  bool Broken_ = false;  // a call failed: the link is not used again
  char ReplyName_[MQ_Q_NAME_LENGTH]{};
};

// Runs one command wherever the store is at this moment: in the server
// when one runs, else on the store opened here for this command only, so
// that a server starting meanwhile (autostart) finds it free again.
class Router {
 public:
  explicit Router(std::string qm) : QmName_(std::move(qm)), Dir_(QmgrDir(QmName_)) {}

  bool Run(const std::string &command, std::ostream &out, std::ostream &err) {
    for (int attempt = 0;; ++attempt) {
      if (server::ServerPid(Dir_) != 0) return RunInServer(command, out, err);
      MqscSession local;
      std::string why;
      if (OpenLocalMqscSession(QmName_, local, &why)) return RunMqscCommand(local, command, out, err);
      // The store is taken: a server is starting; its commands go there.
      if (server::ServerPid(Dir_) == 0 && attempt < kStartWaitTries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartWaitStepMs));
        if (server::ServerPid(Dir_) == 0) continue;
      }
      if (server::ServerPid(Dir_) == 0) {
        err << "pelkqm: " << why << ".\n";
        return false;
      }
    }
  }

 private:
  static constexpr int kStartWaitTries = 250;
  static constexpr int kStartWaitStepMs = 20;

  bool RunInServer(const std::string &command, std::ostream &out, std::ostream &err) {
    if (!Link_) {
      auto link = std::make_unique<ServerLink>();
      if (MQLONG r = link->Connect(QmName_); r != MQRC_NONE) {
        err << "pelkqm: Queue manager " << QmName_ << " is not available (reason " << r << ").\n";
        return false;
      }
      Link_ = std::move(link);
    }
    bool ok = Link_->Run(command, out, err);
    if (Link_->Broken()) Link_.reset();  // the server went: the next command looks again
    return ok;
  }

  std::string QmName_, Dir_;
  std::unique_ptr<ServerLink> Link_;
};

}  // namespace

bool OpenMqscSession(const std::string &qmName, MqscSession &s, std::string *error) {
  if (!ValidQmgrName(qmName) || !QmgrExists(qmName)) {
    if (error) *error = "Queue manager " + qmName + " does not exist";
    return false;
  }
  // A store that cannot be opened is reported now, not at the first command.
  if (server::ServerPid(QmgrDir(qmName)) == 0) {
    MqscSession probe;
    std::string why;
    if (!OpenLocalMqscSession(qmName, probe, &why) && server::ServerPid(QmgrDir(qmName)) == 0 &&
        why.find("in use") == std::string::npos) {
      if (error) *error = why;
      return false;
    }
  }
  auto router = std::make_shared<Router>(qmName);
  s.QmName = qmName;
  s.S.reset();
  s.Remote = [router](const std::string &command, std::ostream &out, std::ostream &err) {
    return router->Run(command, out, err);
  };
  return true;
}

}  // namespace pelkqm
