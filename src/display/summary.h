// The message summary line (-dy): one line per message with its number in
// the run, its size and a short description: the user-format fields marked
// for the summary, else by Format the text of a string message, the command
// and reason of a PCF message, the destination of a transmission-queue or
// dead-letter message, or the Format name. The line never exceeds the
// display width.
#pragma once

#include <cstdint>
#include <span>

#include "display/display_context.h"
#include "display/line_model.h"
#include "mq/mqi.h"

// Capacity of the summary line in characters; appending stops there.
inline constexpr int kSummaryCapacity = 2000;

// Fills the summary line of message `number` (its data and descriptor) and
// returns its length; the characters are at SummaryLine().
int BuildSummaryLine(const DisplayContext &context, long number, std::span<const unsigned char> data,
                     const MQMD &md);
char16_t *SummaryLine();

// The descriptions by case. Each appends to `line` and returns the number of
// characters appended; 0 means the case does not apply and the Format is
// described instead.
int SummaryPcf(LineBuilder &line, std::span<const unsigned char> data, const MQMD &md);
int SummaryXmit(LineBuilder &line, std::span<const unsigned char> data, const MQMD &md);
int SummaryDlq(LineBuilder &line, std::span<const unsigned char> data, const MQMD &md);

// The user-format fields of the summary: user formats register the function
// that appends the members marked `summary` of the structure they choose
// for the message (or appends nothing). Without one, the Format decides.
using SummaryUserFieldsFn = int (*)(LineBuilder &line, const DisplayContext &context,
                                    std::span<const unsigned char> data, const MQMD &md);
void SetSummaryUserFields(SummaryUserFieldsFn fn);
