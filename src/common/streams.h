// The process's three text streams: where errors and prompts go, where the
// answers to prompts come from, and where timing lines and structure titles
// go. Every subsystem writes its error texts through Streams().Error so that
// a test (or -vE, -vN) can redirect them in one place.
#pragma once

#include <cstdio>

struct ProcessStreams {
  std::FILE *Error = stderr;  // errors, prompts, the banner, call reports, connection progress
  std::FILE *Input = stdin;   // answers to prompts
  std::FILE *Stats = stdout;  // timing lines and structure titles; nullptr: none (-vN)
  void (*Banner)() = nullptr; // writes the program's banner once; set by the driver at start-up
};

// The process's streams (tests replace them).
ProcessStreams &Streams();

// Before an error text that may be the first line of a run: the banner, when
// the driver has registered it (it writes it at most once, never when quiet).
void WriteBannerBeforeError();

// Back to standard error, standard input and standard output.
void ResetStreams();
