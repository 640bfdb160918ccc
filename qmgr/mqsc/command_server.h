// The command server: a thread of the queue manager's server that takes
// PCF commands from SYSTEM.ADMIN.COMMAND.QUEUE (MQSC ones in escape
// messages, escape.h, as `pelkqm mqsc` sends them while the server runs),
// runs each through the command layer on the store this process owns, and
// puts the responses to the request's reply-to queue; and a thread that
// puts the events the queue manager raises onto the event queues.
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

  // Defines the command and event queues when they are missing, connects
  // and starts serving; false with why set when it cannot.
  bool Start(const std::string &qmName, std::string &why);
  // Ends the thread: a wait in progress is cancelled.
  void Stop();

 private:
  void Run();

  std::string QmName_;
  std::string QmDir_;
  std::thread Thread_;
  std::thread Events_;
  std::atomic<bool> Cancel_{false};  // the thread's cancel flag (server_hooks.h)
};

}  // namespace pelkqm
