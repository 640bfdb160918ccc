// The checks made after the last option, before anything is connected.
#pragma once

// The refused combinations: -dy, -h and -L<start>: without -i, and output
// queues together with a topic. With -dy and -i the maximum message length
// becomes 500 with truncated messages accepted. Then the -dF structure check:
// a -dF name that is not a built-in formatter must name a user structure.
// Each refusal writes its message to standard error; false ends the run with
// Reason MQRC_OPTIONS_ERROR. (Declared for the driver in run/run_phases.h.)
bool CheckOptionCombinations();

// The -dF structure check alone: true when -dF chose no user structure or
// the structure exists, else "Unrecognised user format structure name
// -dF:%s\n\n" and false.
bool CheckFormatterStructure();
