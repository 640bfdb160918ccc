// Call reporting and reason names: the one-line report of an MQI call and
// the description of a reason code. When a call is reported, and the pause
// before it, is the call protocol's business (mq/call_protocol.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// Writes FormatMqCallReport's line to `stream` as it stands; it is never
// used as a format string.
void ReportMqCall(const char *callName, const char *queueManagerName, const char *objectName,
                  std::int32_t reason, std::FILE *stream);
