// TCP for client channels: opening a connection to one address of a
// connection name, bounded in time, and what the client needs to know of
// the socket once it is open.
#pragma once

#include "client/client_channel.h"

namespace pelkqm::client {

inline constexpr int kTcpConnectTimeoutMs = 10000;  // for one address, every address it resolves to

// Opens a TCP connection to the endpoint: each address the host resolves
// to is tried in turn while time is left. The socket is blocking, with
// TCP_NODELAY and keepalive probes, so that a peer that vanished without
// a word is noticed even on a channel without heartbeats. -1 when no
// address answered (errno from the last attempt; EHOSTUNREACH when the
// name did not resolve).
int ConnectTcp(const Endpoint &e, int timeoutMs = kTcpConnectTimeoutMs);

// Whether the socket's peer is on this machine's loopback (127.0.0.0/8,
// ::1, or an IPv4 loopback address mapped into IPv6).
bool PeerIsLoopback(int fd);

}  // namespace pelkqm::client
