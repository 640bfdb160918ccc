// The server-wide state every session looks at.
#pragma once

#include "server/access.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace pelkqm::server {

class Session;

struct ServerShared {
  std::string QmName;
  std::string QmDir;
  Access Acc;                         // who may connect
  std::atomic<bool> Quiescing{false};
  std::atomic<bool> Stopping{false};
  std::atomic<int> Connections{0};    // sessions with a queue manager connection
  int WatchFd = -1;                   // epoll set of sockets whose calls wait in the store

  // Watches a session's socket while it waits in the store: when the client
  // goes, the wait ends at once.
  void Watch(Session *s);
  void Unwatch(Session *s);
};

// The watcher's loop: marks the calls of departed clients cancelled and
// wakes the waiters. Runs on its own thread until Stopping.
void RunWatcher(ServerShared &shared);

}  // namespace pelkqm::server
