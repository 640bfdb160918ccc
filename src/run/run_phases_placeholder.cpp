// Placeholders for the run phases that other parts of the program carry out
// (see run_phases.h). They let the program link and answer "nothing to do";
// each is weak and is deleted when its real implementation lands.
#include "run/run_phases.h"

#include "mq/mq_api.h"
#include "mq/mq_library.h"
#include "run/run_options.h"

#define PELK_WEAK __attribute__((weak))

PELK_WEAK bool LoadUserFormats() { return true; }

PELK_WEAK void EndSubscription() {}
