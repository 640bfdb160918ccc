// pelkqm: create, delete, list, start, stop and show queue managers, and
// run MQSC commands.
#include <fcntl.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "core/store.h"
#include "mqsc/mqsc.h"
#include "server/admin.h"
#include "server/paths.h"

namespace {

// A closed standard output or error would be the number the next file
// opened gets, and the answers to commands would be written into it:
// /dev/null, read-only, takes the place (writes to it still fail, as on a
// closed one).
void ClaimStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", O_RDONLY) < 0) return;
  }
}

}  // namespace

int main(int argc, char **argv) {
  ClaimStandardDescriptors();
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
