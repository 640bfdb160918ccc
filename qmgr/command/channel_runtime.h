// What the channel and listener commands need of the running server: the
// channel instances and listeners running now, and starting and stopping
// them. The server process installs its runtime; where none is installed
// (a command run in a process without the server) nothing is running and
// nothing can be started.
#pragma once

#include "command/channel_defs.h"

#include <string>
#include <vector>

namespace pelkqm::command {

// One running channel instance, for Inquire Channel Status.
struct ChannelInstanceInfo {
  std::string Channel;
  int64_t ChlType = MQCHT_SVRCONN;
  std::string ConnName;
  std::string StartedAt;  // "YYYY-MM-DD HH.MM.SS"
  std::string User;       // the identity the connection acts as
  int64_t MaxMsgL = 0, HbInt = 0, ShareCnv = 0;  // as negotiated
  int64_t Status = MQCHS_RUNNING;                // a sender may be binding, retrying or stopped by itself
  // A message channel's own figures (MessageChannel set).
  bool MessageChannel = false;
  std::string XmitQ;       // a sender's transmission queue
  std::string RemoteQMgr;  // the partner queue manager
  int64_t Msgs = 0;        // messages moved since the channel started
  int64_t Batches = 0;     // batches confirmed since then
  int64_t Sequence = 0;    // sequence number of the last message confirmed
};

// One running listener, for Inquire Listener Status.
struct ListenerInfo {
  std::string Name;
  std::string Address;
  int64_t Port = 0;
  int64_t Backlog = 0;
  std::string StartedAt;
  int64_t Pid = 0;
};

class ChannelRuntime {
 public:
  virtual ~ChannelRuntime() = default;
  virtual std::vector<ChannelInstanceInfo> Instances() = 0;
  // Channels stopped by command (new connections refused).
  virtual std::vector<std::string> StoppedChannels() = 0;
  virtual std::vector<ListenerInfo> Listeners() = 0;
  // MQRC_NONE, or the reason with a text for the user in detail.
  virtual MQLONG StartListener(const ListenerDef &def, std::string &detail) = 0;
  virtual MQLONG StopListener(const std::string &name, std::string &detail) = 0;
  // Ends the channel's instances; with disable, refuses new ones until
  // StartChannel. The number of instances ended.
  virtual int StopChannel(const std::string &name, bool disable) = 0;
  virtual void StartChannel(const std::string &name) = 0;
  // Starts a sender channel (a channel that connects out); MQRC_NONE,
  // or MQRCCF_CHANNEL_IN_USE when it runs already.
  virtual MQLONG StartSending(const ChannelDef &, std::string &) { return MQRCCF_CHANNEL_NOT_STARTED; }
};

void SetChannelRuntime(ChannelRuntime *runtime);
ChannelRuntime *CurrentChannelRuntime();

}  // namespace pelkqm::command
