// The option scanner: walks the argument vector one option letter at a time.
// Options begin with '-' or '/', a value may be introduced by ':', and a lone
// '-' or '/' ends the options.
#pragma once

// The scanner's state, kept for the whole process (also across repeated
// runs, which do not scan again).
struct OptionScanner {
  int OptIndex = 1;                  // index of the next argument to examine
  const char *OptCluster = nullptr;  // next unread letter of the current argument
  const char *OptValue = nullptr;    // value of the letter just returned
  char OptLetter = 0;                // the letter just examined, also when refused
  int LetterArgument = 0;            // index of the argument the letter stood in
  int Argc = 0;                      // the vector being scanned (for -vP)
  const char *const *Argv = nullptr;
};

// The process's scanner.
OptionScanner &Scanner();

// Back to the initial state (tests scan many command lines in one process).
void ResetScanner();

// The next option letter; '?' for a refused letter or a missing value; -1 at
// the end of the options. Afterwards OptValue holds the value of a letter
// that takes one and OptLetter the letter examined.
int NextOption(int argc, const char *const *argv);
