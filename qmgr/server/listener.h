// The server's TCP listeners: each one a listening socket with a thread
// that accepts connections and hands them to the server's main loop,
// which serves them as it serves the Unix socket's (the same sessions,
// with the channel the client names deciding who the connection is).
//
// A listener binds to the loopback address unless an address is named:
// a queue manager is not reachable from other machines by accident.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelkqm::server {

// A connection accepted on a listener, waiting for the main loop.
struct Accepted {
  int Fd = -1;
  std::string ConnName;  // the client's address as DISPLAY CHSTATUS shows it: "127.0.0.1" or "::1"
  std::string Listener;  // the listener's name
  bool Loopback = true;  // the client came over the loopback interface
};

struct ListenerRun {
  std::string Name;
  std::string Address;   // as bound: "127.0.0.1", "0.0.0.0", "::" ...
  int Port = 0;          // as bound (the one asked for, or the one the system chose for 0)
  int Backlog = 0;
  std::string StartedAt; // "YYYY-MM-DD HH.MM.SS"
  uint64_t Accepted = 0; // connections accepted since it started
};

class Listeners {
 public:
  Listeners();
  ~Listeners();
  Listeners(const Listeners &) = delete;
  Listeners &operator=(const Listeners &) = delete;

  // Binds and listens, then accepts on a thread of its own. An empty
  // address is the loopback address. False with why set (already running,
  // address unusable, port in use).
  bool Start(const std::string &name, const std::string &address, int port, int backlog, std::string &why);
  // Stops accepting and closes the socket; false when it was not running.
  bool Stop(const std::string &name);
  void StopAll();
  bool Running(const std::string &name);
  std::vector<ListenerRun> List();

  // Readable when accepted connections wait; Take empties the queue.
  int WakeFd() const { return WakeFd_; }
  std::vector<Accepted> Take();

 private:
  struct Active {
    ListenerRun Run;
    int Fd = -1;
    int StopFd = -1;  // eventfd that ends the accepting thread
    std::thread T;
  };
  void AcceptLoop(Active *a);
  void Halt(std::unique_ptr<Active> &a);

  std::mutex Mu_;
  std::map<std::string, std::unique_ptr<Active>> Active_;
  std::deque<Accepted> Queue_;
  int WakeFd_ = -1;
};

// Splits "addr" into the address to bind; true when it is one (an IPv4 or
// IPv6 literal, or empty for loopback). Host names are not resolved: a
// listener binds to an address of this machine.
bool ListenAddressValid(const std::string &address);

}  // namespace pelkqm::server
