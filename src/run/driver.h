// The program driver: start-up, option scanning, connect phase, transfer and
// the end of the run.
#pragma once

// Runs the whole program and returns the process exit status.
int PelkMain(int argc, char **argv);
