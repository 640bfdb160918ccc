// The start-up phase that loads the user format definitions.
#pragma once

#include "common/flow.h"

// Loads the user format definitions once and checks that a -dF structure
// name exists ("Unrecognised user format structure name -dF:%s\n\n").
// Stop ends the run.
Flow LoadUserFormats();
