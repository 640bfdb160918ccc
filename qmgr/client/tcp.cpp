// TCP connections: name resolution, a connect bounded by poll, socket options.
#include "client/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace pelkqm::client {

namespace {

constexpr int kKeepIdleSeconds = 60;       // idle time before the first probe
constexpr int kKeepIntervalSeconds = 10;   // between probes
constexpr int kKeepProbes = 3;             // unanswered probes that end the connection
constexpr unsigned kUserTimeoutMs = 90000; // data left unacknowledged this long ends it too

// Return values are ignored, so an option the kernel refuses leaves the connection usable with the
// default for that option. An idle peer that vanished is noticed after about 60 + 3 * 10 = 90
// seconds, the same span kUserTimeoutMs gives unacknowledged data.
void Tune(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  int idle = kKeepIdleSeconds, interval = kKeepIntervalSeconds, probes = kKeepProbes;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  unsigned user = kUserTimeoutMs;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user, sizeof user);
}

// One address: a non-blocking connect waited for at most ms.
int ConnectOne(const addrinfo *ai, int ms) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
  // A connect may also finish or fail at once; only EINPROGRESS leaves an outcome to wait for.
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    // Stays ETIMEDOUT when poll returns 0. Otherwise SO_ERROR replaces it, because a refused
    // connect makes the socket ready too and readiness alone does not mean success.
    int err = ETIMEDOUT;
    socklen_t len = sizeof err;
    if (n > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err == 0 ? 0 : -1;
    errno = err;
  }
  if (rc != 0) {
    // close may overwrite errno, which ConnectTcp reads as the reason for this address.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  // Non-blocking mode served only the bounded connect; callers get a blocking socket.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Tune(fd);
  return fd;
}

}  // namespace

int ConnectTcp(const Endpoint &e, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo *res = nullptr;
  std::string port = std::to_string(e.Port);
  if (getaddrinfo(e.Host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
    // Without AI_ADDRCONFIG a loopback-only machine still resolves localhost.
    hints.ai_flags = 0;
    if (getaddrinfo(e.Host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
      errno = EHOSTUNREACH;
      return -1;
    }
  }
  // The clock starts after name resolution, so time spent in getaddrinfo is not counted against
  // timeoutMs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int fd = -1, err = ECONNREFUSED;
  for (const addrinfo *ai = res; ai && fd < 0; ai = ai->ai_next) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      err = ETIMEDOUT;
      break;
    }
    // Addresses share one budget: with 10000 ms, a first address that fails after 4000 leaves the
    // second at most 6000.
    fd = ConnectOne(ai, static_cast<int>(left.count()));
    if (fd < 0) err = errno;
  }
  freeaddrinfo(res);
  if (fd < 0) errno = err;
  return fd;
}

// A failed getpeername, as on an unconnected socket, counts as not loopback.
bool PeerIsLoopback(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return false;
  if (ss.ss_family == AF_INET) {
    const auto *a = reinterpret_cast<const sockaddr_in *>(&ss);
    return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  }
  if (ss.ss_family == AF_INET6) {
    const auto *a = reinterpret_cast<const sockaddr_in6 *>(&ss);
    if (IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a->sin6_addr) && a->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace pelkqm::client
