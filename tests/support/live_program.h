// A built program kept running while a test talks to it: lines written to
// its standard input one at a time, its output read as it comes, its
// process looked at while it runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace pelktest {

class LiveProgram {
 public:
  // Starts the program (a name without '/' is looked up in the build's bin
  // directory) with pipes on its standard input, output and error, and the
  // variables set on top of the test's environment.
  LiveProgram(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env);
  ~LiveProgram();
  LiveProgram(const LiveProgram &) = delete;
  LiveProgram &operator=(const LiveProgram &) = delete;

  bool Started() const { return Pid_ > 0; }
  pid_t Pid() const { return Pid_; }
  // Writes the bytes to its standard input.
  void Write(const std::string &bytes);
  // Closes its standard input (the end of its input).
  void CloseInput();
  // Reads its output and error until `text` appears in the one chosen
  // (standard output unless `fromError`) or `seconds` pass. True when seen.
  bool WaitFor(const std::string &text, bool fromError = false, double seconds = 30);
  // Waits for the program to end (killed after `seconds`) and returns its
  // exit status (128 + signal when killed); the rest of its output is read.
  int Wait(double seconds = 60);

  const std::string &Stdout() const { return Out_; }
  const std::string &Stderr() const { return Err_; }

 private:
  // Reads whatever is ready within `ms` milliseconds. False when both
  // streams are closed.
  bool Pump(int ms);
  pid_t Pid_ = -1;
  int In_ = -1, OutFd_ = -1, ErrFd_ = -1;
  std::string Out_, Err_;
  int Status_ = -1;
};

}  // namespace pelktest
