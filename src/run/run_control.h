// Run control: the banner, the error-continue decision, reading answers,
// the -v, -V and -m letters, the command-line print of -vP and the exit
// status.
#pragma once

#include <cstddef>
#include <string>

#include "mq/mqi.h"

// The banner's lines (written by WriteBanner, option_support.h).
inline constexpr const char *kBannerTitle = "IBM MQ Queue Utility\n";
inline constexpr const char *kBannerVersion = "9.4.0";
inline constexpr const char *kBannerBuildDate = "Apr  8 2025";
inline constexpr const char *kBannerNotice = "  Dravon Software Pelk. Free to use, copy and share.\n";

// What the console has been given so far.
struct ConsoleState {
  bool BannerWritten = false;  // the banner is written at most once per process
  int HelpLineCount = 0;       // help lines since the last page break
};
ConsoleState &Console();
void ResetConsole();  // tests run many command lines in one process

// The longest answer to a question (error-continue, help paging) that is kept.
inline constexpr std::size_t kMaxAnswerLength = 99;

// Reads one line of at most `maxChars` characters from the run's input into
// `line` (without its newline); the rest of a longer line is read and
// dropped. False at the end of input with nothing read.
bool ReadUserLine(std::string &line, std::size_t maxChars);

// Hands mq/ what every MQI call site obeys: the -v level, -vp and the
// error-continue decision. The driver does it before connecting.
void ApplyCallPolicy();

// -vP: the banner, then the arguments as they stand, on standard output.
void PrintCommandLine();

// -vm: the banner, the user and machine names and an empty line.
void PrintMachineInfo();

// The process exit status for the run's CompCode and Reason under -Vz and
// -Vc: 8 bits; a non-zero reason whose low byte is 0 gives 255.
int ExitStatusFor(MQLONG compCode, MQLONG reason, bool exitZero, bool fromCompCode);
