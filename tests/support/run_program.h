// Running a built program the way a user does, for the end-to-end tests:
// arguments, standard input and environment in; standard output, standard
// error and exit status out, each kept apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pelktest {

struct ProgramResult {
  std::string Stdout;  // everything the program wrote to standard output
  std::string Stderr;  // everything it wrote to standard error
  int ExitStatus = -1; // exit status 0..255, or 128 + signal number when killed
};

struct ProgramRun {
  std::vector<std::string> Args;  // Args[0] is the program path (or a name under PELK_BIN_DIR)
  std::string Stdin;              // bytes fed to standard input, which is then closed
  std::vector<std::pair<std::string, std::string>> Env;  // variables set on top of the test's environment
  std::vector<std::string> Unset; // variables removed from the environment
  double TimeoutSeconds = 60;     // the child is killed after this long
};

// Runs the program and waits for it. A name without '/' is looked up in the
// build's bin directory.
ProgramResult RunProgram(const ProgramRun &run);

// Shorthand: runs bin/pelk with the arguments (no program path), the given
// standard input and extra environment.
ProgramResult RunPelk(const std::vector<std::string> &args, const std::string &stdinText = "",
                      const std::vector<std::pair<std::string, std::string>> &env = {});

// Path of a program in the build's bin directory.
std::string BinPath(const std::string &name);

// Kills every queue manager server whose directory lies under dir (at
// most two levels down) and waits until each has gone.
void StopServersUnder(const std::string &dir);

// A fresh private directory, removed with its contents when the object
// dies, after the queue manager servers under it are stopped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return Path_; }
  std::string File(const std::string &name) const { return Path_ + "/" + name; }

 private:
  std::string Path_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the
// call (the kernel's choice, never 1414): a dead address for a test.
unsigned short FreeLoopbackPort();

// Whole-file helpers for fixtures.
std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);

}  // namespace pelktest
