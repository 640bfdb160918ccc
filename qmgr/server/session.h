// One client connection of the server: its socket, the peer's identity,
// the queue manager connection made for it, and the thread that reads its
// flows and answers them.
#pragma once

#include "mq/mqi.h"
#include "wire/channel.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelkqm {
struct Waiter;  // a waiting get (core/store.h)
}

namespace pelkqm::server {

struct ServerShared;  // server-wide state the sessions look at
struct SessionChannel;  // the channel a TCP connection runs over (channels.h)
class AsyncConsume;    // asks of the connection's message consumers (async_consume.h)

struct Peer {
  pid_t Pid = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string User;  // name of Uid
  // A connection on a TCP listener: no credentials of its own; the channel
  // it names decides who it is.
  bool Tcp = false;
  bool Loopback = true;  // it came over the loopback interface
  std::string ConnName;  // its address
  std::string Listener;  // the listener that accepted it
};

class Session {
 public:
  Session(ServerShared &shared, int fd, const Peer &peer, uint64_t id);
  ~Session();
  void Run();  // the connection thread's body: returns when the client has gone

  // Ends the connection from another thread: its socket is shut down and a
  // call in progress wakes.
  void Break();

  // Tells the client, unasked, that the queue manager quiesces (a
  // NOTIFICATION flow), so that an idle application's event handler hears
  // of it. Safe from another thread.
  void NotifyQuiescing();

  bool Connected() const { return Connected_.load(); }
  bool PeerGone() const;  // the client has closed its end (the session may not have noticed yet)
  bool InCall() const { return InCall_.load(); }
  bool Finished() const { return Finished_.load(); }
  int Fd() const { return Ch_.Fd(); }
  std::atomic<bool> CancelFlag{false};   // set by the watcher when the client goes during a call
  std::atomic<bool> InterruptFlag{false};  // set by the watcher when the client sends during a wait

  // Heartbeats while a get waits (the watcher's thread calls these): a
  // heartbeat request when the negotiated interval has passed, and the
  // client's answer taken off the socket. TakeHeartbeatAnswer is false when
  // what the client sent is something else (it wants the wait ended).
  // BeatIfDue is false when the client failed to answer the last request
  // within the interval: it has been cut off and its call cancelled.
  bool BeatIfDue(std::chrono::steady_clock::time_point now);
  bool TakeHeartbeatAnswer();
  std::chrono::steady_clock::time_point LastBeat;  // set when the wait began, a heartbeat went or its answer came
  bool BeatAwaited = false;                        // a heartbeat request has no answer yet

  // The watch of the socket while a get sleeps (ServerShared::Watch).
  std::mutex WatchMu;            // held by the watcher while it handles this session
  bool WatchArmed = false;       // a get sleeps and the socket is watched (WatchMu)
  bool WatchFired = false;       // the one-shot watch has reported since it was armed (WatchMu)
  bool WatchRegistered = false;  // the socket is in the epoll set (the session's thread)

 private:
  friend class AsyncConsume;
  bool Negotiate();
  // A TCP connection's first initial data: the channel it names, admitted
  // (true), refused or handed to its channel type's function (false).
  bool AdmitChannel(const wire::SegHeader &h, const wire::InitialData &theirs);
  // A TCP connection's MQCONN: the credentials it gave against the queue
  // manager's CHCKCLNT; true when it may connect (Peer_ then names the
  // identity it acts as).
  bool AdmitUser();
  // Between calls of a TCP connection: a heartbeat when it has been quiet
  // for the negotiated interval; false when it did not answer in time.
  bool IdleBeat();
  // Credentials of a TCP connection (CONAUTH_INFO, or a password in
  // USERID_DATA); the password is checked at once and not kept.
  void TakeCredentials(const std::string &user, std::string &password, bool supported);
  bool Serve();
  void EndConnection(const char *why);

  // Call handlers: each answers the flow it was given.
  using Handler = bool (Session::*)(const wire::SegHeader &, std::string &);
  struct CallRow {
    uint8_t Type;
    Handler Fn;
    bool NeedsConnection;
  };
  static const CallRow kCalls[];

  bool OnConn(const wire::SegHeader &, std::string &);
  bool OnDisc(const wire::SegHeader &, std::string &);
  bool OnOpen(const wire::SegHeader &, std::string &);
  bool OnClose(const wire::SegHeader &, std::string &);
  bool OnPut(const wire::SegHeader &, std::string &);
  bool OnPut1(const wire::SegHeader &, std::string &);
  bool OnGet(const wire::SegHeader &, std::string &);
  bool OnInq(const wire::SegHeader &, std::string &);
  bool OnSet(const wire::SegHeader &, std::string &);
  bool OnCmit(const wire::SegHeader &, std::string &);
  bool OnBack(const wire::SegHeader &, std::string &);
  bool OnSub(const wire::SegHeader &, std::string &);
  bool OnSubRq(const wire::SegHeader &, std::string &);

  bool Reply(uint8_t type, std::string &head, std::span<const unsigned char> data = {});
  bool ReplyApi(uint8_t type, MQLONG cc, MQLONG rc, MQLONG hobj);
  // The reason a call is refused with before it reaches the store:
  // stopping, or quiescing and the call asked to fail if quiescing.
  MQLONG Refusal(MQLONG options) const;
  void BeginCall(bool waits);
  void StartWatch();  // a get of this session is about to sleep
  // Sleeps a waiting get in poll() on the client's socket and the session's
  // wake descriptor (server_hooks.h: BindWaitSleep).
  bool SleepInGet(Waiter &w, bool unlimited, std::chrono::steady_clock::time_point deadline);
  void EndCall();

  ServerShared &Shared_;
  wire::Channel Ch_;
  Peer Peer_;
  uint64_t Id_;
  MQHCONN Hconn_ = MQHC_UNUSABLE_HCONN;
  std::atomic<bool> Connected_{false};
  std::atomic<bool> InCall_{false};
  std::atomic<bool> Finished_{false};
  bool Watched_ = false;
  size_t MaxMsg_ = 104857600;               // negotiated largest message
  uint32_t Heartbeat_ = 0;                  // negotiated heartbeat interval in seconds, 0 for none
  std::unique_ptr<unsigned char[]> GetBuf_;  // reply data of MQGET, kept between calls when small
  size_t GetBufSize_ = 0;
  std::unique_ptr<SessionChannel> Chl_;  // TCP connections only
  std::unique_ptr<AsyncConsume> Async_;  // made when the client first asks for messages
  std::atomic<bool> AsksEndOnQuiesce_{false};  // an outstanding ask answers the quiesce itself
};

}  // namespace pelkqm::server
