// The start-up phase that loads the user format definitions and settles a
// -dF structure name.
#include "run/user_format_phase.h"

#include "run/option_checks.h"

// No user format definitions are read yet, so no user structure exists and
// a -dF name that is no built-in formatter is refused.
bool LoadUserFormats() { return CheckFormatterStructure(nullptr); }
