// Pattern matching with "*" (any run of characters, also none) and "?"
// (any one character), used for format names, queue names and header lists.
#pragma once

#include <string_view>

// True when the whole text matches the whole pattern. Both are counted,
// not terminated; comparison is byte for byte and case-sensitive.
bool WildcardMatch(std::string_view text, std::string_view pattern);
