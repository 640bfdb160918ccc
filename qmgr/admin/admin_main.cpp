// pelkqm: create, delete and list queue managers, and run MQSC commands
// on them (through the server when it runs).
#include "mqsc/mqsc.h"

#include "core/files.h"

#include <iostream>
#include <string>
#include <vector>

namespace pelkqm {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 10;  // some command failed
constexpr int kExitUsage = 20;   // bad arguments or no such queue manager

// The usage text of pelkqm.
void Usage(std::ostream &err) {
  err << "Usage: pelkqm create QMNAME [--group GROUP]\n"
         "       pelkqm delete QMNAME\n"
         "       pelkqm list\n"
         "       pelkqm mqsc QMNAME [COMMAND...]   (commands from standard input when none is given)\n"
         "       pelkqm start QMNAME [--foreground] [--port PORT]\n"
         "       pelkqm stop QMNAME [--immediate] [--timeout SECONDS]\n"
         "       pelkqm status [QMNAME...]\n"
         "       pelkqm passwd QMNAME USER   (the password is read from standard input)\n";
}

// pelkqm create NAME.
int CmdCreate(const std::string &name) {
  std::string error;
  switch (CreateQmgr(name, name == DefaultQmgrName(), error)) {
    case CreateResult::Created: std::cout << "Queue manager " << name << " created.\n"; return kExitOk;
    case CreateResult::Exists: std::cerr << "pelkqm: Queue manager " << name << " already exists.\n"; return kExitFailed;
    case CreateResult::Failed: std::cerr << "pelkqm: " << error << ".\n"; return kExitFailed;
  }
  return kExitFailed;
}

// pelkqm delete NAME.
int CmdDelete(const std::string &name) {
  std::string error;
  if (!DeleteQmgr(name, error)) {
    std::cerr << "pelkqm: " << error << ".\n";
    return kExitFailed;
  }
  std::cout << "Queue manager " << name << " deleted.\n";
  return kExitOk;
}

// pelkqm mqsc NAME [COMMAND...]: the words as one command, or a script on standard input.
int CmdMqsc(const std::string &name, const std::vector<std::string> &words) {
  MqscSession s;
  std::string openError;
  if (!ValidQmgrName(name) || !OpenMqscSession(name, s, &openError)) {
    std::string &error = openError;
    if (error.empty() || !QmgrExists(name)) error = "Queue manager " + name + " does not exist";
    std::cerr << "pelkqm: " << error << ".\n";
    return kExitUsage;
  }
  if (!words.empty()) {
    std::string joined;
    for (const std::string &w : words) joined += (joined.empty() ? "" : " ") + w;
    return RunMqscCommand(s, joined, std::cout, std::cerr) ? kExitOk : kExitFailed;
  }
  // Each command runs as soon as it has been read, and its answer is out
  // before the next is read: a user typing, or a program writing commands
  // into a pipe, sees each answer in turn.
  int failed = 0;
  MqscReader reader(std::cin);
  std::string command, error;
  while (reader.Next(command, error)) {
    if (!error.empty()) {
      std::cerr << "pelkqm: " << error << ".\n";
      ++failed;
    } else if (!RunMqscCommand(s, command, std::cout, std::cerr)) {
      ++failed;
    }
    std::cout.flush();
    std::cerr.flush();
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace

int AdminMain(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    Usage(std::cerr);
    return kExitUsage;
  }
  const std::string &verb = args[0];
  if (verb == "list" && args.size() == 1) {
    for (const std::string &n : ListQmgrs()) std::cout << n << "\n";
    return kExitOk;
  }
  if ((verb == "create" || verb == "delete") && args.size() == 2) {
    return verb == "create" ? CmdCreate(args[1]) : CmdDelete(args[1]);
  }
  if (verb == "mqsc" && args.size() >= 2) {
    return CmdMqsc(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (verb == "help" || verb == "--help" || verb == "-h") {
    Usage(std::cout);
    return kExitOk;
  }
  std::cerr << "pelkqm: Unknown command '" << verb << "'.\n";
  Usage(std::cerr);
  return kExitUsage;
}

}  // namespace pelkqm
