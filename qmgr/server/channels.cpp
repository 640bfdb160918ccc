/*
 * Judges which channel a network connection may use, and keeps the running instances, the channels
 * stopped by command and the listeners. Admit checks a name against the definitions in the store
 * and the stopped set; Begin and End enter and remove an instance under its session's id. The
 * store is shared and taken under StoreLock, while Mu_ guards the instances and the stopped set.
 * Open must succeed before Admit, CheckClient or StartDefinedListeners is called, as they use the
 * store directly. ServerChannelRuntime offers this state to the command code, joined with the
 * message channel agents of mca.
 */
#include "server/channels.h"

#include "core/store.h"
#include "server/log.h"
#include "server/mca.h"
#include "server/session.h"

#include <unistd.h>

namespace pelkqm::server {

namespace {

std::mutex gInboundMu;
std::map<int64_t, InboundChannelFn> gInbound;

}  // namespace

void RegisterInboundChannel(int64_t chlType, InboundChannelFn fn) {
  std::lock_guard<std::mutex> g(gInboundMu);
  // A second registration for the same type replaces the first.
  gInbound[chlType] = fn;
}

InboundChannelFn FindInboundChannel(int64_t chlType) {
  std::lock_guard<std::mutex> g(gInboundMu);
  auto it = gInbound.find(chlType);
  return it == gInbound.end() ? nullptr : it->second;
}

ChannelState::ChannelState(const std::string &qmName) : QmName_(qmName) {}

bool ChannelState::Open(std::string &why) {
  MQLONG reason = MQRC_NONE;
  S = Store::Open(QmName_, reason, why);
  return S != nullptr;
}

Admission ChannelState::Admit(const std::string &channelName) {
  Admission a;
  bool found = false;
  {
    // The lock covers the lookup alone; the tests below work on the copied definition and take
    // other mutexes without holding the store.
    StoreLock g(*S);
    found = command::FindStoredChannel(*S, channelName, a.Def);
  }
  // The first test that applies gives the refusal: a stopped channel that also requires TLS is
  // refused for its cipher. Refusal stays 0 when none applies.
  if (!found) {
    a.Refusal = wire::kStatusNoChannel;
    a.Why = channelName.empty() ? "it names no channel" : "channel " + channelName + " is not defined";
  } else if (a.Def.ChlType != MQCHT_SVRCONN && !FindInboundChannel(a.Def.ChlType)) {
    a.Refusal = wire::kStatusChannelWrongType;
    a.Why = "channel " + channelName + " is a " + command::ChannelTypeName(a.Def.ChlType) +
            " channel, not one a client or partner can start here";
  } else if (!a.Def.SslCiph.empty()) {
    // A channel that asks for TLS is never served without it.
    a.Refusal = wire::kStatusCipherSpec;
    a.Why = "channel " + channelName + " requires TLS (SSLCIPH " + a.Def.SslCiph + "), which this server does not offer";
  } else if (IsStopped(channelName)) {
    a.Refusal = wire::kStatusChannelUnavailable;
    a.Why = "channel " + channelName + " is stopped";
  }
  return a;
}

int64_t ChannelState::CheckClient() {
  StoreLock g(*S);
  return command::StoredAuthInfo(*S).CheckClient;
}

void ChannelState::SetUser(uint64_t sessionId, const std::string &user) {
  std::lock_guard<std::mutex> g(Mu_);
  auto it = Running_.find(sessionId);
  // A session that has already ended is ignored; indexing the map here would add an empty entry
  // for it.
  if (it != Running_.end()) it->second.User = user;
}

void ChannelState::Begin(const ChannelInstance &inst) {
  std::lock_guard<std::mutex> g(Mu_);
  Running_[inst.SessionId] = inst;
}

void ChannelState::End(uint64_t sessionId) {
  std::lock_guard<std::mutex> g(Mu_);
  Running_.erase(sessionId);
}

std::vector<ChannelInstance> ChannelState::Instances() {
  std::lock_guard<std::mutex> g(Mu_);
  // Callers get copies and can walk them while sessions come and go. The S pointer in a copy may
  // outlive its session, so use it only under Mu_, as Stop does.
  std::vector<ChannelInstance> out;
  for (const auto &[id, inst] : Running_) out.push_back(inst);
  return out;
}

int ChannelState::Stop(const std::string &channel, bool disable) {
  std::lock_guard<std::mutex> g(Mu_);
  // With disable false the instances are ended but partners may connect again at once.
  if (disable) Stopped_.insert(channel);
  int n = 0;
  for (auto &[id, inst] : Running_) {
    if (inst.Channel != channel) continue;
    // The session leaves Running_ (End) before it goes, so S is alive here.
    inst.S->Break();
    ++n;
  }
  LogLine("Channel " + channel + " stopped by command; " + std::to_string(n) + " instance(s) ended.");
  return n;
}

void ChannelState::Start(const std::string &channel) {
  std::lock_guard<std::mutex> g(Mu_);
  // This only lifts the stop; no connection is made, and a channel that was not stopped is left as
  // it is.
  Stopped_.erase(channel);
}

bool ChannelState::IsStopped(const std::string &channel) {
  std::lock_guard<std::mutex> g(Mu_);
  return Stopped_.count(channel) != 0;
}

std::vector<std::string> ChannelState::StoppedChannels() {
  std::lock_guard<std::mutex> g(Mu_);
  return {Stopped_.begin(), Stopped_.end()};
}

void ChannelState::StartDefinedListeners() {
  std::map<std::string, command::ListenerDef> defs;
  {
    StoreLock g(*S);
    // The definitions are copied so that the listeners are started without holding the store.
    defs = command::StoredListeners(*S);
  }
  for (const auto &[name, d] : defs) {
    if (d.Control == MQSVC_CONTROL_MANUAL) continue;
    std::string why;
    if (!Lsn.Start(name, d.IpAddr, static_cast<int>(d.Port), static_cast<int>(d.Backlog), why)) {
      // A failure is logged and the loop goes on, so one port in use does not hold back the other
      // listeners.
      LogLine("Listener " + name + " did not start: " + why + ".");
    }
  }
}

ServerChannelRuntime::ServerChannelRuntime(ChannelState &state) : State_(state) {
  // The command code reaches this object through the installed pointer, so the destructor must
  // clear it. Only one should exist at a time, and the ChannelState must outlive it.
  command::SetChannelRuntime(this);
}

ServerChannelRuntime::~ServerChannelRuntime() { command::SetChannelRuntime(nullptr); }

std::vector<command::ChannelInstanceInfo> ServerChannelRuntime::Instances() {
  std::vector<command::ChannelInstanceInfo> out;
  for (const ChannelInstance &i : State_.Instances()) {
    command::ChannelInstanceInfo c;
    c.Channel = i.Channel;
    c.ChlType = i.ChlType;
    c.ConnName = i.ConnName;
    c.StartedAt = i.StartedAt;
    c.User = i.User;
    c.MaxMsgL = i.MaxMsgL;
    c.HbInt = i.HbInt;
    c.ShareCnv = i.ShareCnv;
    out.push_back(std::move(c));
  }
  // The message channel agents; a sender stopped by command shows among
  // the stopped channels instead.
  for (const mca::AgentState &a : mca::States(State_.QmName())) {
    if (a.Status == MQCHS_STOPPED && State_.IsStopped(a.Channel)) continue;
    command::ChannelInstanceInfo i;
    i.Channel = a.Channel;
    i.ChlType = a.ChlType;
    i.ConnName = a.ConnName;
    i.Status = a.Status;
    i.MessageChannel = true;
    i.XmitQ = a.XmitQ;
    i.RemoteQMgr = a.RemoteQMgr;
    i.Msgs = a.Msgs;
    i.Batches = a.Batches;
    i.Sequence = a.Sequence;
    out.push_back(std::move(i));
  }
  return out;
}

std::vector<std::string> ServerChannelRuntime::StoppedChannels() { return State_.StoppedChannels(); }

std::vector<command::ListenerInfo> ServerChannelRuntime::Listeners() {
  std::vector<command::ListenerInfo> out;
  for (const ListenerRun &l : State_.Lsn.List()) {
    out.push_back({l.Name, l.Address, l.Port, l.Backlog, l.StartedAt, static_cast<int64_t>(getpid())});
  }
  return out;
}

MQLONG ServerChannelRuntime::StartListener(const command::ListenerDef &def, std::string &detail) {
  // Tested first so that a listener already up gets its own reason code instead of the general
  // failure below.
  if (State_.Lsn.Running(def.Name)) return MQRCCF_LISTENER_RUNNING;
  if (!State_.Lsn.Start(def.Name, def.IpAddr, static_cast<int>(def.Port), static_cast<int>(def.Backlog), detail)) {
    return MQRCCF_LISTENER_NOT_STARTED;
  }
  return MQRC_NONE;
}

MQLONG ServerChannelRuntime::StopListener(const std::string &name, std::string &) {
  return State_.Lsn.Stop(name) ? MQRC_NONE : MQRCCF_LISTENER_STOPPED;
}

int ServerChannelRuntime::StopChannel(const std::string &name, bool disable) {
  // The type is not known from the name, so all three kinds are tried. Two connections, a running
  // sender and no receivers give 2 + 1 + 0 = 3.
  int ended = State_.Stop(name, disable);
  ended += mca::StopSender(State_.QmName(), name) ? 1 : 0;
  return ended + mca::StopReceivers(State_.QmName(), name);
}

void ServerChannelRuntime::StartChannel(const std::string &name) { State_.Start(name); }

MQLONG ServerChannelRuntime::StartSending(const command::ChannelDef &def, std::string &detail) {
  constexpr int64_t kBatch = 50;  // messages between confirmations, as IBM's channels' default
  // Lifts an earlier stop first; otherwise Instances would hide this agent once its status is
  // MQCHS_STOPPED. The stop stays lifted even if StartSender fails.
  State_.Start(def.Name);
  return mca::StartSender({State_.QmName(), def.Name, def.ConnName, def.XmitQ, kBatch}, detail);
}

}  // namespace pelkqm::server
