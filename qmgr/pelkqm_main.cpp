// pelkqm: create, delete, list, start, stop and show queue managers, and
// run MQSC commands.
#include "core/store.h"
#include "mqsc/mqsc.h"
#include "server/access.h"
#include "server/admin.h"
#include "server/connauth.h"
#include "server/paths.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

int CreatePlain(const std::string &name) {
  std::string prog = "pelkqm", verb = "create", qm = name;
  char *argv[] = {prog.data(), verb.data(), qm.data(), nullptr};
  return pelkqm::AdminMain(3, argv);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (pelkqm::server::IsCreateWithGroup(args)) return pelkqm::server::CreateWithGroup(args, &CreatePlain);
  if (argc >= 2 && std::string(argv[1]) == "passwd") return pelkqm::server::PasswdCommand(args);
  if (argc >= 2 && pelkqm::server::IsServerVerb(argv[1])) {
    return pelkqm::server::ServerCommand(std::vector<std::string>(argv + 1, argv + argc));
  }
  // A queue manager whose server runs is not deleted under it.
  if (argc == 3 && std::string(argv[1]) == "delete" && pelkqm::ValidQmgrName(argv[2]) &&
      pelkqm::server::ServerPid(pelkqm::QmgrDir(argv[2])) != 0) {
    std::cerr << "pelkqm: Queue manager " << argv[2] << " is running; stop it first.\n";
    return 10;
  }
  return pelkqm::AdminMain(argc, argv);
}
