// The process's three text streams: where errors and prompts go, where the
// answers to prompts come from, and where timing lines and structure titles
// go. Every subsystem writes its error texts through Streams().Error so that
// a test (or -vE, -vN) can redirect them in one place.
#pragma once

#include <cstdio>
#include "common/streams.h"

struct ProcessStreams {
  std::FILE *Error = stderr;  // errors, prompts, the banner, call reports, connection progress
  std::FILE *Input = stdin;   // answers to prompts
  std::FILE *Stats = stdout;  // timing lines and structure titles; nullptr: none (-vN)
};

// The process's streams (tests replace them).
ProcessStreams &Streams();

// Back to standard error, standard input and standard output.
void ResetStreams();
