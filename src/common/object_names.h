// Object names as a user writes them: a queue manager name, a separator
// and a queue name in one text (-i, -o, a trigger message's queue).
#pragma once

#include <string_view>

// A text split into queue manager name and queue name (each at most 48
// characters; views into the text).
struct ObjectNames {
  std::string_view QmgrName;   // empty when the text holds no separator
  std::string_view QueueName;  // the rest
};

// Splits "qmgr<sep>queue": at the first `separator` when one was chosen with
// -$ (non-zero), else at the first '/', then '#', then '\\', then ','. A text
// without the separator is all queue name.
ObjectNames SplitObjectName(char separator, std::string_view text);
