// The server's log in the queue manager's directory: one line an event,
// time-stamped; when it passes its size bound it becomes server.log.1 and
// a new one starts, so the two never hold more than twice the bound.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace pelkqm::server {

class ServerLog {
 public:
  bool Open(const std::string &path, size_t maxBytes);
  void Write(std::string_view line);  // safe from any thread
  ~ServerLog();

 private:
  void Rotate();
  std::mutex Mu_;
  std::string Path_;
  size_t Max_ = 0;
  size_t Size_ = 0;
  int Fd_ = -1;
};

ServerLog &Log();
// Writes a line to the server's log.
void LogLine(std::string_view line);

}  // namespace pelkqm::server
