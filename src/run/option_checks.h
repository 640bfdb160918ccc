// The checks made after the last option, before anything is connected.
#pragma once

#include <string_view>

#include "common/flow.h"

// The longest message a summary (-dy) gets: it shows the start of each.
inline constexpr int kSummaryMaxMsgLength = 500;

// The refused combinations: -dy, -h and -L<start>: without -i, and output
// queues together with a topic. With -dy and -i the maximum message length
// becomes kSummaryMaxMsgLength with truncated messages accepted. Each refusal
// writes its message to the error stream and answers Stop, with Reason
// MQRC_OPTIONS_ERROR.
Flow CheckOptionCombinations();

// Answers whether the loaded user formats define a structure of this name.
using UserStructureLookup = bool (*)(std::string_view name);

// The -dF structure check, made once the user formats are loaded: Continue
// when -dF chose no user structure or `exists` knows it; otherwise
// "Unrecognised user format structure name -dF:%s\n\n" and Stop. A null
// lookup means that no user structure exists.
Flow CheckFormatterStructure(UserStructureLookup exists);
