// Keeping the connection password (-U) out of everything the program shows.
#pragma once

#include <string>

// The text that the command-line listing (-vP) shows for argument `index`:
// the argument as given, except that the value of any -U in it is replaced
// by "********". The vector is walked with the option scanner's own rules;
// the scanner's state is left as it was.
std::string ArgumentForDisplay(int argc, const char *const *argv, int index);

// Overwrites, in the process's own argument vector, every -U value with '*'
// characters once the options have been read, so that the password does not
// stay visible to other users in the process list for the whole run. The
// handlers keep their own copy of the value.
void HidePasswordsInPlace(int argc, char **argv);
