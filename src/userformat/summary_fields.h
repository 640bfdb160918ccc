// The user fields of the message summary line (-dy): the members marked
// `summary` of the user structure that -dF names or that the rules select,
// each as " Label(value)".
#pragma once

#include <span>

#include "display/display_context.h"
#include "display/line_model.h"
#include "mq/mqi.h"

// Appends the summary members of the message's user structure and returns
// the characters appended; 0 when user formats are off, no structure
// describes the message, it has no summary members, or a nested structure
// among them gives no text (the Format then describes the message).
int SummaryUserFields(LineBuilder &line, const DisplayContext &context, std::span<const unsigned char> data,
                      const MQMD &md);
