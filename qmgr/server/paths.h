// Where a queue manager's server keeps its socket, lock and log, and how a
// socket path too long for sockaddr_un is reached.
#pragma once

#include <sys/types.h>

#include <string>

namespace pelkqm::server {

inline std::string SocketPath(const std::string &qmDir) { return qmDir + "/qmgr.sock"; }
inline std::string LockPath(const std::string &qmDir) { return qmDir + "/server.lock"; }
inline std::string LogPath(const std::string &qmDir) { return qmDir + "/server.log"; }

// Connects to the queue manager's socket; the descriptor, or -1 with errno.
int ConnectSocket(const std::string &qmDir);
// Creates, binds and listens on the socket: mode 0600, or 0660 in the
// group when the queue manager's group may connect; -1 with errno.
int ListenSocket(const std::string &qmDir, bool groupAccess, gid_t group);

// The pid of the process holding the queue manager's server lock, or 0
// when no server runs. The lock dies with its process, so the answer never
// names a stale pid.
pid_t ServerPid(const std::string &qmDir);
// The state the server last wrote to its lock file ("Running",
// "Quiescing", "Stopping"), empty when none.
std::string ServerState(const std::string &qmDir);

}  // namespace pelkqm::server
