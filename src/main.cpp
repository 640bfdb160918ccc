// Entry point only: the run lives in run/driver.
#include "platform/platform.h"
#include "run/driver.h"
#include "run/options_secrets.h"

int main(int argc, char **argv) {
  // Before anything else: a password on the command line is readable by
  // every user of the machine for as long as it stays there.
  MovePasswordsOutOfArgv(argc, argv);
  platform::ClaimStandardDescriptors();
  return PelkMain(argc, argv);
}
