// A TCP listener on loopback that relays each connection to a queue
// manager's Unix socket or to its TCP listener, byte for byte: a client
// channel's path that a test can watch and cut. It watches the segment types the client sends (so a test knows
// when a call is on its way) and can go silent without closing, as a
// network that was cut does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qme2e {

class TcpRelay {
 public:
  explicit TcpRelay(std::string unixPath) : Target_(std::move(unixPath)) { Listen(); }
  explicit TcpRelay(unsigned short targetPort) : TargetPort_(targetPort) { Listen(); }
  ~TcpRelay() {
    Stopping_ = true;
    if (Thread_.joinable()) Thread_.join();
    for (std::thread &t : Pumps_) t.join();
    if (ListenFd_ >= 0) close(ListenFd_);
  }
  bool Ok() const { return ListenFd_ >= 0; }
  unsigned short Port() const { return Port_; }
  std::string Address() const { return "127.0.0.1(" + std::to_string(Port_) + ")"; }
  int Accepted() const { return Accepted_; }
  // Stops moving bytes either way, keeping every socket open.
  void Freeze() { Frozen_ = true; }
  // How many segments of this type the clients have sent so far.
  int SentByClients(unsigned char type) {
    std::lock_guard<std::mutex> g(Mu_);
    return Types_[type];
  }
  // Waits until the clients have sent n segments of the type; false after timeout.
  bool AwaitClientSegment(unsigned char type, int n, std::chrono::seconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (SentByClients(type) < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  void Listen() {
    ListenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (ListenFd_ < 0 || bind(ListenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(ListenFd_, 64) != 0 || getsockname(ListenFd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
      if (ListenFd_ >= 0) close(ListenFd_);
      ListenFd_ = -1;
      return;
    }
    Port_ = ntohs(a.sin_port);
    Thread_ = std::thread([this] { Accept(); });
  }
  int Dial() {
    if (TargetPort_ != 0) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(TargetPort_);
      if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
      }
      return fd;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, Target_.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  void Accept() {
    while (!Stopping_) {
      pollfd p{ListenFd_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      int client = accept4(ListenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++Accepted_;
      int server = Dial();
      if (server < 0) {
        close(client);  // no server: the client sees its connection end
        continue;
      }
      Pumps_.emplace_back([this, client, server] { Pump(client, server); });
    }
  }
  // Counts the segment types in the client's byte stream (TSH: type at 9,
  // TSHM at 17; the length, big-endian, at 4).
  void Scan(std::string &pending, const char *p, size_t n) {
    pending.append(p, n);
    std::lock_guard<std::mutex> g(Mu_);
    while (pending.size() >= 18) {
      auto *b = reinterpret_cast<const unsigned char *>(pending.data());
      size_t len = (size_t{b[4]} << 24) | (size_t{b[5]} << 16) | (size_t{b[6]} << 8) | b[7];
      if (len < 28 || pending.size() < len) break;
      ++Types_[b[3] == 'M' ? b[17] : b[9]];
      pending.erase(0, len);
    }
  }
  void Pump(int client, int server) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    std::string pending;
    char buf[65536];
    while (!Stopping_) {
      if (Frozen_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (poll(p, 2, 50) <= 0) continue;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) {
          done = true;
          break;
        }
        if (i == 0) Scan(pending, buf, static_cast<size_t>(n));
        for (ssize_t off = 0; off < n;) {
          ssize_t w = write(p[1 - i].fd, buf + off, static_cast<size_t>(n - off));
          if (w <= 0) {
            done = true;
            break;
          }
          off += w;
        }
      }
      if (done) break;
    }
    close(client);
    close(server);
  }

  std::string Target_;            // the Unix socket relayed to, or
  unsigned short TargetPort_ = 0; // the loopback TCP port relayed to
  int ListenFd_ = -1;
  unsigned short Port_ = 0;
  std::atomic<bool> Stopping_{false};
  std::atomic<bool> Frozen_{false};
  std::atomic<int> Accepted_{0};
  std::thread Thread_;
  std::vector<std::thread> Pumps_;  // touched by the accepting thread only, until the destructor
  std::mutex Mu_;
  int Types_[256] = {};
};

}  // namespace qme2e
