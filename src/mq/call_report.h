// Call reporting and reason names: the one-line report of an MQI call,
// the description of a reason code, and the pause before a call.
//
// Every MQI call site reports its call with ReportMqCall when the call
// fails, and always at verbose level 2 or more (ShouldReportMqCall says
// which). Before the calls that have a pause point (MQCONN, MQCONNX,
// MQCMIT, MQCLOSE, MQOPEN, MQSUB, MQSUBRQ, MQGET, MQPUT, MQPUT1) a call
// site calls PauseBeforeMqCall (PauseBeforeMqClose for MQCLOSE).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The run-wide switches come from RunOptions (VerboseLevel, the -v digit,
// and Pause, -vp), the one record the option handlers fill.

// True when a call must be reported: it failed, or the verbose level is 2
// or more.
bool ShouldReportMqCall(bool failed);

// The description of a reason code: the reason slice (MQRC_, MQRCCF_ and
// the feedback codes) first, then the feedback slice; the first row with
// the code wins. Empty when no row has it. The text is static.
std::string_view ReasonDescription(std::int32_t reason);

// "Reason(" description without one final "." ")" or "Reason(<code>)"
// when the code has no description (the message summary's form).
std::string ReasonText(std::int32_t reason);

// The report line of a call, newline included, e.g.
// "MQOPEN on object 'QM1/Q1' returned 2085 Unknown object name.\n".
// Names may be null; a name that is empty or starts with a blank counts as
// absent, and at most 48 characters of a name are read, up to the first
// NUL or blank, so fixed 48-character MQ name fields are safe to pass.
std::string FormatMqCallReport(const char *callName, const char *queueManagerName,
                               const char *objectName, std::int32_t reason);

// Writes FormatMqCallReport's line to `stream` (standard error by default)
// as it stands; it is never used as a format string.
void ReportMqCall(const char *callName, const char *queueManagerName, const char *objectName,
                  std::int32_t reason, std::FILE *stream = stderr);

// With the pause option: writes "About to <callName>\n" to `out` and reads
// one character from `in`. Without it, does nothing.
void PauseBeforeMqCall(const char *callName, std::FILE *out = stderr, std::FILE *in = stdin);

// The MQCLOSE pause: "About to MQCLOSE(<close options in words>)\n".
void PauseBeforeMqClose(std::string_view closeOptionsInWords, std::FILE *out = stderr,
                        std::FILE *in = stdin);
