// The server's channels: which channel a connection on a TCP listener may
// use, the channel instances running now (DISPLAY CHSTATUS, STOP
// CHANNEL), the channels stopped by command, and the listeners.
//
// A connection on a listener names its channel in its initial data. A
// server-connection channel (SVRCONN) is served here by the session; a
// channel of another type is handed to the function registered for that
// type (message channels register theirs), or refused.
#pragma once

#include "command/channel_defs.h"
#include "command/channel_runtime.h"
#include "server/listener.h"
#include "wire/channel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pelkqm {
class Store;
}

namespace pelkqm::server {

class Session;

// A connection whose initial data named a channel of a registered type.
// The function owns the conversation from here: it answers the initial
// data (InitialData holds the client's first one, Header its segment) and
// returns when the connection is to be closed.
struct InboundConnection {
  wire::Channel &Ch;
  const wire::SegHeader &Header;
  const wire::InitialData &Theirs;
  const command::ChannelDef &Def;
  const std::string &QmName;
  const std::string &ConnName;  // the partner's address
};
using InboundChannelFn = void (*)(InboundConnection &);
// Registers the function serving connections for channels of this type
// (MQCHT_RECEIVER, MQCHT_REQUESTER ...); call before the server starts.
void RegisterInboundChannel(int64_t chlType, InboundChannelFn fn);
InboundChannelFn FindInboundChannel(int64_t chlType);

// One running channel instance: a connection over a channel.
struct ChannelInstance {
  uint64_t SessionId = 0;
  std::string Channel;
  int64_t ChlType = MQCHT_SVRCONN;
  std::string ConnName;   // the client's address
  std::string Listener;
  std::string StartedAt;  // "YYYY-MM-DD HH.MM.SS"
  std::string User;       // the identity its connection acts as
  int64_t MaxMsgL = 0;    // negotiated
  int64_t HbInt = 0;      // negotiated
  int64_t ShareCnv = 0;   // negotiated conversations per socket
  Session *S = nullptr;   // to end it (STOP CHANNEL)
};

// How a channel name from a client's initial data is answered.
struct Admission {
  uint32_t Refusal = 0;  // STATUS_DATA code refusing it, 0 when admitted
  std::string Why;       // the refusal for the log
  command::ChannelDef Def;
};

class ChannelState {
 public:
  explicit ChannelState(const std::string &qmName);
  // The store must be open in this process (the server holds it).
  bool Open(std::string &why);

  const std::string &QmName() const { return QmName_; }
  Listeners Lsn;

  Admission Admit(const std::string &channelName);

  // CHCKCLNT of the queue manager's connection authentication.
  int64_t CheckClient();

  void Begin(const ChannelInstance &inst);
  void SetUser(uint64_t sessionId, const std::string &user);
  void End(uint64_t sessionId);
  std::vector<ChannelInstance> Instances();

  // STOP CHANNEL: ends the channel's instances (their clients see the
  // connection broken) and refuses new ones until START CHANNEL; the
  // number of instances ended.
  int Stop(const std::string &channel, bool disable = true);
  void Start(const std::string &channel);
  bool IsStopped(const std::string &channel);
  std::vector<std::string> StoppedChannels();

  // Starts the listeners defined to start with the queue manager.
  void StartDefinedListeners();

  std::shared_ptr<Store> S;

 private:
  std::string QmName_;
  std::mutex Mu_;
  std::map<uint64_t, ChannelInstance> Running_;
  std::set<std::string> Stopped_;
};

// What the channel and listener commands see of this server, installed
// for the server's life (command/channel_runtime.h).
class ServerChannelRuntime : public command::ChannelRuntime {
 public:
  explicit ServerChannelRuntime(ChannelState &state);
  ~ServerChannelRuntime() override;
  std::vector<command::ChannelInstanceInfo> Instances() override;
  std::vector<std::string> StoppedChannels() override;
  std::vector<command::ListenerInfo> Listeners() override;
  MQLONG StartListener(const command::ListenerDef &def, std::string &detail) override;
  MQLONG StopListener(const std::string &name, std::string &detail) override;
  int StopChannel(const std::string &name, bool disable) override;
  void StartChannel(const std::string &name) override;
  MQLONG StartSending(const command::ChannelDef &def, std::string &detail) override;

 private:
  ChannelState &State_;
};

// The name of the listener `pelkqm start --port` starts.
inline constexpr const char *kStartListenerName = "SYSTEM.LISTENER.START";

}  // namespace pelkqm::server
