// pelkqm: create, delete and list queue managers, and run MQSC commands.
#include <fcntl.h>

#include <cerrno>

#include "mqsc/mqsc.h"

namespace {

// A closed standard output or error would be the number the database file
// gets next, and the answers to commands would be written into it: /dev/null,
// read-only, takes the place (writes to it still fail, as on a closed one).
void ClaimStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", O_RDONLY) < 0) return;
  }
}

}  // namespace

int main(int argc, char **argv) {
  ClaimStandardDescriptors();
  return pelkqm::AdminMain(argc, argv);
}
