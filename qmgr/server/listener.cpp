/*
 * Accepts TCP connections on one thread per listening socket and gathers them in a single queue
 * for another thread to collect. Start binds and launches the thread; AcceptLoop queues each
 * connection under Mu_ and then signals WakeFd_, which the collecting thread can poll before
 * calling Take. Stopping works through a second eventfd per listener, followed by a join made
 * without Mu_, because the accepting thread needs that lock to queue. Descriptors returned by Take
 * belong to the caller, and those still queued at destruction are closed.
 */
#include "server/listener.h"

#include "core/objects.h"
#include "server/log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelkqm::server {

namespace {

// The address to bind: IPv4 or IPv6 literal; empty is 127.0.0.1.
bool ParseAddress(const std::string &text, sockaddr_storage &ss, socklen_t &len, int port) {
  std::memset(&ss, 0, sizeof ss);
  std::string a = text.empty() ? "127.0.0.1" : text;
  auto *v4 = reinterpret_cast<sockaddr_in *>(&ss);
  // inet_pton accepts numeric addresses only, so a host name fails both attempts and the result is
  // false.
  if (inet_pton(AF_INET, a.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    // Start bounds the port to 0 to 65535 before calling and ListenAddressValid passes 0, so the
    // cast loses nothing.
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
    return true;
  }
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&ss);
  if (inet_pton(AF_INET6, a.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
    return true;
  }
  return false;
}

// The address text and port of a socket address; loopback says whether it
// is on the loopback interface.
std::string AddressText(const sockaddr_storage &ss, int &port, bool &loopback) {
  char buf[INET6_ADDRSTRLEN] = "";
  loopback = false;
  if (ss.ss_family == AF_INET) {
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(&ss);
    inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
    port = ntohs(v4->sin_port);
    loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  } else if (ss.ss_family == AF_INET6) {
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&ss);
    inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
    port = ntohs(v6->sin6_port);
    loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      struct in_addr v4{};
      std::memcpy(&v4, &v6->sin6_addr.s6_addr[12], 4);
      inet_ntop(AF_INET, &v4, buf, sizeof buf);
      loopback = (ntohl(v4.s_addr) >> 24) == 127;
    }
  }
  return buf;
}

void Signal(int fd) {
  uint64_t one = 1;
  // Adds one to the eventfd's counter, which makes it readable. The result can be ignored: a
  // counter too full to take more is readable already.
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;
}

}  // namespace

bool ListenAddressValid(const std::string &address) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  return ParseAddress(address, ss, len, 0);
}

Listeners::Listeners() { WakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

Listeners::~Listeners() {
  // The threads end before the queue is drained; the other way round, a late connection could be
  // queued and never closed.
  StopAll();
  for (const Accepted &a : Take()) close(a.Fd);
  if (WakeFd_ >= 0) close(WakeFd_);
}

bool Listeners::Start(const std::string &name, const std::string &address, int port, int backlog, std::string &why) {
  // Held to the end, so two calls with one name cannot both pass the check, and a connection
  // accepted at once waits to be queued until the listener is in the map.
  std::lock_guard<std::mutex> g(Mu_);
  if (Active_.count(name)) {
    why = "it is already running";
    return false;
  }
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (port < 0 || port > 65535 || !ParseAddress(address, ss, len, port)) {
    why = "'" + address + "' is not an IP address of this machine";
    return false;
  }
  int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // SO_REUSEADDR lets a restarted listener bind while old connections on the port are still in
  // TIME_WAIT.
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || listen(fd, backlog > 0 ? backlog : 100) != 0) {
    why = std::string("cannot listen on ") + (address.empty() ? "127.0.0.1" : address) + " port " +
          std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  // Reads back what was really bound: when port 0 was asked for, this yields the port the system
  // chose.
  getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &blen);
  auto a = std::make_unique<Active>();
  bool loopback = false;
  a->Run.Name = name;
  a->Run.Address = AddressText(bound, a->Run.Port, loopback);
  a->Run.Backlog = backlog;
  a->Run.StartedAt = TimeStamp();
  a->Fd = fd;
  a->StopFd = eventfd(0, EFD_CLOEXEC);
  if (a->StopFd < 0) {
    why = std::string("cannot start its thread: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  // The Active object stays at the same address when its unique_ptr moves into the map, and Halt
  // joins the thread before the object is freed.
  Active *raw = a.get();
  a->T = std::thread([this, raw] { AcceptLoop(raw); });
  LogLine("Listener " + name + " started on " + a->Run.Address + " port " + std::to_string(a->Run.Port) + ".");
  Active_.emplace(name, std::move(a));
  return true;
}

void Listeners::AcceptLoop(Active *a) {
  for (;;) {
    pollfd p[2] = {{a->Fd, POLLIN, 0}, {a->StopFd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listening socket, so a steady stream of connections cannot delay a
    // stop.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    int fd = accept4(a->Fd, reinterpret_cast<sockaddr *>(&peer), &plen, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or a connection reset before it was taken: the
      // listener goes on; a pause keeps a persistent failure from spinning.
      if (errno != EAGAIN && errno != ECONNABORTED && errno != EINTR) poll(nullptr, 0, 100);
      continue;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    Accepted acc;
    acc.Fd = fd;
    int port = 0;
    acc.ConnName = AddressText(peer, port, acc.Loopback);
    acc.Listener = a->Run.Name;
    {
      // The counter shares the lock with the queue because List copies Run from other threads.
      std::lock_guard<std::mutex> g(Mu_);
      ++a->Run.Accepted;
      Queue_.push_back(std::move(acc));
    }
    // Signalled after the push, so a thread woken by it finds the connection in the queue.
    Signal(WakeFd_);
  }
}

void Listeners::Halt(std::unique_ptr<Active> &a) {
  Signal(a->StopFd);
  // The sockets are closed only after the join; otherwise the thread could poll a descriptor
  // number already given to something else.
  a->T.join();
  close(a->Fd);
  close(a->StopFd);
  LogLine("Listener " + a->Run.Name + " stopped.");
}

bool Listeners::Stop(const std::string &name) {
  std::unique_ptr<Active> a;
  {
    std::lock_guard<std::mutex> g(Mu_);
    auto it = Active_.find(name);
    if (it == Active_.end()) return false;
    a = std::move(it->second);
    Active_.erase(it);
  }
  // Outside the lock: joining with Mu_ held would deadlock with a thread waiting to queue its
  // connection.
  Halt(a);
  return true;
}

void Listeners::StopAll() {
  std::map<std::string, std::unique_ptr<Active>> all;
  {
    std::lock_guard<std::mutex> g(Mu_);
    all.swap(Active_);
  }
  for (auto &[name, a] : all) Halt(a);
}

bool Listeners::Running(const std::string &name) {
  std::lock_guard<std::mutex> g(Mu_);
  return Active_.count(name) != 0;
}

std::vector<ListenerRun> Listeners::List() {
  std::lock_guard<std::mutex> g(Mu_);
  std::vector<ListenerRun> out;
  for (const auto &[name, a] : Active_) out.push_back(a->Run);
  return out;
}

std::vector<Accepted> Listeners::Take() {
  uint64_t n = 0;
  // One read resets the counter however many signals it holds. It precedes the emptying of the
  // queue, so a connection arriving in between causes at worst a needless wake-up; the reverse
  // order could clear the signal of one still queued.
  ssize_t r = read(WakeFd_, &n, sizeof n);
  (void)r;
  std::lock_guard<std::mutex> g(Mu_);
  std::vector<Accepted> out(Queue_.begin(), Queue_.end());
  Queue_.clear();
  return out;
}

}  // namespace pelkqm::server
