// The server log with its size bound.
#include "server/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace pelkqm::server {

ServerLog &Log() {
  // Built on first use, which C++ makes thread-safe. Until Open succeeds, Fd_ is -1 and Write
  // drops its lines.
  static ServerLog log;
  return log;
}

void LogLine(std::string_view line) { Log().Write(line); }

ServerLog::~ServerLog() {
  if (Fd_ >= 0) close(Fd_);
}

bool ServerLog::Open(const std::string &path, size_t maxBytes) {
  std::lock_guard<std::mutex> g(Mu_);
  Path_ = path;
  Max_ = maxBytes;
  Fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (Fd_ < 0) return false;
  struct stat st{};
  // Counting resumes from the size of an existing file, so the bound holds across restarts.
  Size_ = fstat(Fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  return true;
}

void ServerLog::Rotate() {
  // Called with Mu_ held. The rename replaces an earlier ".1", so one old log is kept.
  close(Fd_);
  std::string old = Path_ + ".1";
  rename(Path_.c_str(), old.c_str());
  Fd_ = open(Path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  Size_ = 0;
}

void ServerLog::Write(std::string_view line) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ [%d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, static_cast<int>(getpid()));
  std::string text = stamp;
  for (char ch : line) text += (ch == '\n' || ch == '\r') ? ' ' : ch;  // one event, one line
  text += '\n';
  std::lock_guard<std::mutex> g(Mu_);
  if (Fd_ < 0) return;
  // Checked before writing, so the line goes whole into one file: with a bound of 1000 and 950
  // used, a line of 80 rotates first and the new file starts at 80.
  if (Max_ > 0 && Size_ + text.size() > Max_) Rotate();
  // Rotate may have failed to open the new file.
  if (Fd_ < 0) return;
  if (write(Fd_, text.data(), text.size()) > 0) Size_ += text.size();
}

}  // namespace pelkqm::server
