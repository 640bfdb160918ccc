#include "run/driver.h"

#include <cstdio>

int PelkMain(int, char **) {
  std::fputs("pelk: not built yet\n", stderr);
  return 254;
}
