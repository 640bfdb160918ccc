// Entry point only: the run lives in run/driver.
#include "run/driver.h"

int main(int argc, char **argv) { return PelkMain(argc, argv); }
