// The clock and sleeping of the transfer phase, and its timing statistics
// (-t): one line per put batch, per PerfLimit messages got, and at the end of
// a get run.
#pragma once

#include <string>

// Reads the clock into the timer's start (before the loop and before each
// put batch).
void StartTimer();

// The timing line for `counter` messages over `elapsedUs` microseconds.
std::string FormatTimingLine(long counter, double elapsedUs);

// Writes the timing line for the messages counted since the timer started,
// less `subtractMs` milliseconds of final waiting, to the statistics stream;
// then restarts the timer and sets `counter` to 0.
void WriteTiming(int &counter, long subtractMs);

// Sleeps `ms` milliseconds; a negative value sleeps a random time up to its
// magnitude. Traced at verbose level 2.
void SleepMs(long ms);

// A monotonic clock in seconds, for unit-of-work deadlines.
double NowSeconds();
