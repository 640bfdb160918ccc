// Keeping the connection password (-U) out of everything the program shows.
#pragma once

#include <string>

// The text that the command-line listing (-vP) shows for argument `index`:
// the argument as given, except that the value of any -U in it is replaced
// by "********". The vector is walked with the option scanner's own rules;
// the scanner's state is left as it was.
std::string ArgumentForDisplay(int argc, const char *const *argv, int index);

// The first thing the program does, before anything else runs: every
// argument holding a -U value is copied to the program's own memory (the
// vector then points at the copy, so the options are read as given), and
// the value is overwritten with '*' characters where the system keeps the
// command line, which other users of the machine can read (ps,
// /proc/PID/cmdline). The vector is walked with the option scanner's own
// rules; the scanner is left as it was.
void MovePasswordsOutOfArgv(int argc, char **argv);
