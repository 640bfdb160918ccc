// Placeholders for the run phases that other parts of the program carry out
// (see run_phases.h). They let the program link and answer "nothing to do";
// each is weak and is deleted when its real implementation lands.
#include "run/run_phases.h"

#include "run/option_checks.h"

#define PELK_WEAK __attribute__((weak))

// Subscriptions: nothing to remove or close until the subscribe path exists.
PELK_WEAK void EndSubscription() {}
