// The command server: a thread of the queue manager's server that takes
// MQSC commands in escape PCF messages (escape.h) from
// SYSTEM.ADMIN.COMMAND.QUEUE, runs each on the store this process owns,
// and puts the response to the request's reply-to queue. `pelkqm mqsc`
// sends its commands this way while the server runs.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace pelkqm {

class CommandServer {
 public:
  CommandServer() = default;
  ~CommandServer() { Stop(); }
  CommandServer(const CommandServer &) = delete;
  CommandServer &operator=(const CommandServer &) = delete;

  // Defines the command queue when it is missing, connects and starts
  // serving; false with why set when it cannot.
  bool Start(const std::string &qmName, std::string &why);
  // Ends the thread: a wait in progress is cancelled.
  void Stop();

 private:
  void Run();

  std::string QmName_;
  std::string QmDir_;
  std::thread Thread_;
  volatile bool Cancel_ = false;  // the thread's cancel flag (server_hooks.h)
};

}  // namespace pelkqm
