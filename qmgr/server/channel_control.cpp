// START and STOP CHANNEL and DISPLAY CHSTATUS in the server: sender
// channels run as agents of their own (mca.h), receivers and
// server-connection channels as connections on the listeners (channels.h).
#include "server/channel_control.h"

#include "server/mca.h"

namespace pelkqm::server {

namespace {

ChannelState *gChannels = nullptr;  // the server's, for its life

constexpr int64_t kSenderBatch = 50;  // messages per batch, as IBM's channels' default

MQLONG Start(const std::string &qm, const command::ChannelDef &def, std::string &detail) {
  if (def.ChlType == MQCHT_SENDER) {
    return mca::StartSender({qm, def.Name, def.ConnName, def.XmitQ, kSenderBatch}, detail);
  }
  // Any other channel is started by its partner: starting it lets the
  // partner in again.
  if (gChannels) gChannels->Start(def.Name);
  return MQRC_NONE;
}

MQLONG Stop(const std::string &qm, const std::string &name, std::string &detail) {
  if (mca::StopSender(qm, name)) return MQRC_NONE;
  bool sender = false;
  for (const mca::AgentState &s : mca::States(qm)) sender = sender || (s.Channel == name && s.ChlType == MQCHT_SENDER);
  if (sender) {
    detail = "it is not running";
    return MQRCCF_CHANNEL_NOT_ACTIVE;
  }
  // A receiving or server-connection channel refuses its partners until
  // it is started again; those connected now are ended.
  if (gChannels) gChannels->Stop(name);
  mca::StopReceivers(qm, name);
  return MQRC_NONE;
}

std::vector<command::ChannelStatusRow> States(const std::string &qm) {
  std::vector<command::ChannelStatusRow> out;
  for (const mca::AgentState &s : mca::States(qm)) {
    out.push_back({s.Channel, s.ChlType, s.Status, s.ConnName, s.XmitQ, s.RemoteQMgr, s.Msgs, s.Batches, s.Sequence});
  }
  if (gChannels) {
    for (const ChannelInstance &i : gChannels->Instances()) {
      command::ChannelStatusRow r;
      r.Name = i.Channel;
      r.Type = i.ChlType;
      r.Status = MQCHS_RUNNING;
      r.ConnName = i.ConnName;
      out.push_back(r);
    }
  }
  return out;
}

const command::ChannelControl kControl{Start, Stop, States};

}  // namespace

void ServeChannelCommands(ChannelState *channels) {
  gChannels = channels;
  command::SetChannelControl(channels ? &kControl : nullptr);
}

}  // namespace pelkqm::server
