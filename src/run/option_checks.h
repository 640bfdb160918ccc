// The checks made after the last option, before anything is connected.
#pragma once

#include <string_view>

// The refused combinations: -dy, -h and -L<start>: without -i, and output
// queues together with a topic. With -dy and -i the maximum message length
// becomes 500 with truncated messages accepted. Each refusal writes its
// message to the error stream; false ends the run with Reason
// MQRC_OPTIONS_ERROR.
bool CheckOptionCombinations();

// Answers whether the loaded user formats define a structure of this name.
using UserStructureLookup = bool (*)(std::string_view name);

// The -dF structure check, made once the user formats are loaded: true when
// -dF chose no user structure or `exists` knows it; otherwise
// "Unrecognised user format structure name -dF:%s\n\n" and false. A null
// lookup means that no user structure exists.
bool CheckFormatterStructure(UserStructureLookup exists);
