// Pattern matching for names: "*" matches any run of characters (also none),
// "?" exactly one; everything else matches itself, byte for byte and
// case-sensitive. Used for header lists, format names and queue names.
#pragma once

#include <string_view>

// True when the whole text matches the whole pattern.
bool WildcardMatch(std::string_view pattern, std::string_view text);
