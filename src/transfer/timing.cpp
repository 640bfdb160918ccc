/*
 * Times runs of iterations on a steady clock, writes the results to the statistics stream, and
 * sleeps for fixed or random delays. StartTimer and WriteTiming share one start point, and each
 * report restarts it, so successive reports cover separate intervals. NowSeconds reads the same
 * clock, so its values compare only with each other, not with the time of day.
 */
#include "transfer/timing.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/streams.h"
#include "run/run_options.h"
#include "transfer/generator.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point gTimerStart = Clock::now();  // the timer's start

// A duration in microseconds as seconds, milliseconds or microseconds.
std::string DurationText(double us) {
  char text[64];
  // The limits are exclusive: 1000 gives "1000.00us", 1500 gives "1.50ms".
  if (us > 1000000)
    std::snprintf(text, sizeof text, "%.2fs", us / 1000000);
  else if (us > 1000)
    std::snprintf(text, sizeof text, "%.2fms", us / 1000);
  else
    std::snprintf(text, sizeof text, "%.2fus", us);
  return text;
}

}  // namespace

void StartTimer() { gTimerStart = Clock::now(); }

std::string FormatTimingLine(long counter, double elapsedUs) {
  std::string elapsed = DurationText(elapsedUs);
  std::string average = counter == 0 ? DurationText(0) : DurationText(elapsedUs / counter);
  // 50 iterations in 2000000 us give 50000 / 2000 = 25 per second; zero elapsed time takes a fixed
  // rate instead of dividing by zero.
  double rate = elapsedUs == 0 ? 99999999.0 : counter * 1000.0 / (elapsedUs / 1000);
  char line[256];
  std::snprintf(line, sizeof line, "%ld Iterations in %s, Average = %s or %.1f per second\n", counter,
                elapsed.c_str(), average.c_str(), rate);
  return line;
}

void WriteTiming(int &counter, long subtractMs) {
  Clock::time_point now = Clock::now();
  double elapsedUs = std::chrono::duration<double, std::micro>(now - gTimerStart).count() - subtractMs * 1000.0;
  // The subtracted time can exceed the time measured.
  if (elapsedUs < 0) elapsedUs = 0;
  if (std::FILE *stats = Streams().Stats) {
    std::fputs(FormatTimingLine(counter, elapsedUs).c_str(), stats);
    std::fflush(stats);
  }
  // A second clock reading keeps the writing above out of the next interval.
  gTimerStart = Clock::now();
  counter = 0;
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SleepMs(long ms) {
  if (ms < 0) {
    // Negating as unsigned stays defined even for the smallest long.
    unsigned long magnitude = 0UL - static_cast<unsigned long>(ms);
    ms = static_cast<long>(Random15() * magnitude / kRandom15Max);
  }
  if (Options().VerboseLevel >= 2) {
    std::fprintf(Streams().Error, "sleep(%ld milliseconds)", ms);
    // The text has no newline yet, so flushing shows it before the wait.
    std::fflush(Streams().Error);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (Options().VerboseLevel >= 2) std::fputs(" - done\n", Streams().Error);
}
