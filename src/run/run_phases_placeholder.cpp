// Placeholders for the run phases that other parts of the program carry out
// (see run_phases.h). They let the program link and answer "nothing to do";
// each is weak and is deleted when its real implementation lands.
#include "run/run_phases.h"

#define PELK_WEAK __attribute__((weak))

// The user format loader (and with it the -dF structure names) comes later.
PELK_WEAK bool LoadUserFormats() { return true; }
// Subscriptions: nothing to remove or close until the subscribe path exists.
PELK_WEAK void EndSubscription() {}
