// The server-wide state every session looks at.
#pragma once

#include "server/access.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <cstdint>
#include <mutex>
#include <string>

namespace pelkqm::server {

class Session;
class ChannelState;

struct ServerShared {
  std::string QmName;
  std::string QmDir;
  Access Acc;                         // who may connect
  std::atomic<bool> Quiescing{false};
  std::atomic<bool> Stopping{false};
  std::atomic<int> Connections{0};    // sessions with a queue manager connection
  int WatchFd = -1;                   // epoll set of sockets whose calls wait in the store
  ChannelState *Channels = nullptr;   // TCP listeners and channels

  // Every session whose socket is open, so a new connection can first let
  // the sessions of departed clients finish (see SettleDeparted).
  std::mutex LiveMu;
  std::condition_variable LiveCv;  // a session ended its connection or left
  std::set<Session *> Live;
  void Join(Session *s);
  void Leave(Session *s);  // before the session closes its socket
  // Waits (bounded) until every other session whose client has gone has
  // backed out its unit of work: a connection made after an application
  // died sees what that application had got under syncpoint back on its
  // queues, not still in flight.
  void SettleDeparted(const Session *self);

  // Watches a session's socket while one of its gets sleeps in the store:
  // when the client goes, or sends, the wait ends at once. Called on the
  // session's own thread; Forget when the session ends, before its socket
  // is closed.
  void Watch(Session *s);
  void Unwatch(Session *s);
  void Forget(Session *s);
};

// The watcher's loop: marks the calls of departed clients cancelled and
// wakes the waiters. Runs on its own thread until Stopping.
void RunWatcher(ServerShared &shared);

}  // namespace pelkqm::server
