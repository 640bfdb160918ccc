// The queue manager's server process: it owns the queue manager's store,
// listens on the Unix socket in the queue manager's directory and serves
// each client connection on a thread of its own, speaking the wire
// protocol. One server per queue manager, guaranteed by a lock.
//
// Stopping: SIGTERM (or SIGINT, SIGHUP) quiesces: new connections and calls
// that asked to fail if quiescing get MQRC_Q_MGR_QUIESCING, waits of such
// calls end with it, and the server exits when the last connection has
// gone. SIGUSR2 stops at once: calls in progress end with
// MQRC_Q_MGR_STOPPING, every connection is broken and its unit of work
// backed out.
#pragma once

#include <sys/types.h>

#include <string>

namespace pelkqm::server {

// Signals the stop command sends.
inline constexpr int kQuiesceSignal = 15;    // SIGTERM
inline constexpr int kImmediateSignal = 12;  // SIGUSR2

// Exit status of a server that could not start.
enum class StartResult { Started, AlreadyRunning, NoSuchQmgr, Refused, Failed, Damaged };

struct ServerConfig {
  std::string QmName;
  bool CreateDefault = false;  // create the default queue manager if it is missing
  int ReadyFd = -1;            // written with one byte of StartResult once listening (or failing)
  int Port = -1;               // a TCP listener on this loopback port too (0: any free port), -1 none
};

// Runs the server in this process until it stops; returns its exit status.
int RunServer(const ServerConfig &cfg);

}  // namespace pelkqm::server
