// The server-wide state every session looks at.
#pragma once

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
  uid_t Owner = 0;                    // the queue manager's owner: always allowed
  bool HasGroup = false;              // a group named at creation may connect too
  gid_t Group = 0;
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

// True when the user may connect to the queue manager.
bool MayConnect(const ServerShared &shared, uid_t uid, gid_t gid);

}  // namespace pelkqm::server
