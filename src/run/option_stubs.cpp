// Placeholders that let the program link while the handlers are written.
// Each one is removed when its real implementation lands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/option_handlers.h"
#include "run/option_support.h"
#include "run/run_state.h"

// ---- Handler placeholders (removed as the option groups land) ----
#define PELK_PLACEHOLDER(name) \
  OptionOutcome name(const OptionCall &) { return OptionOutcome::Accepted; }
// Each line expands to a full definition of one handler with the signature that OptionHandler
// requires. The option table stores the address of every handler it names, so each needs a
// definition at link time even before it does any work. The body ignores the call and sets no
// RunOptions field; since it returns Accepted, the option does not end the run. These are ordinary
// external functions, so the program may hold one definition per name. The three run control
// handlers, OptionQmgrName, OptionVerbose and OptionExitCode, are not in this list because they
// belong to the driver.
PELK_PLACEHOLDER(OptionBrowseQueue)
PELK_PLACEHOLDER(OptionGetQueue)
PELK_PLACEHOLDER(OptionBrowseLock)
PELK_PLACEHOLDER(OptionOutput)
PELK_PLACEHOLDER(OptionOutputBindOnOpen)
PELK_PLACEHOLDER(OptionQueueSeparator)
PELK_PLACEHOLDER(OptionReplyQueue)
PELK_PLACEHOLDER(OptionInputFile)
PELK_PLACEHOLDER(OptionLoadUnloadFile)
PELK_PLACEHOLDER(OptionHexFile)
PELK_PLACEHOLDER(OptionFixedMessage)
PELK_PLACEHOLDER(OptionPut1)
PELK_PLACEHOLDER(OptionEcho)
PELK_PLACEHOLDER(OptionEchoSetQmgr)
PELK_PLACEHOLDER(OptionKeepNewline)
PELK_PLACEHOLDER(OptionNoResponseRecords)
PELK_PLACEHOLDER(OptionRepeat)
PELK_PLACEHOLDER(OptionShowMessages)
PELK_PLACEHOLDER(OptionQuiet)
PELK_PLACEHOLDER(OptionTimings)
PELK_PLACEHOLDER(OptionMessageAttributes)
PELK_PLACEHOLDER(OptionApplIdentity)
PELK_PLACEHOLDER(OptionContext)
PELK_PLACEHOLDER(OptionIdentifiers)
PELK_PLACEHOLDER(OptionReports)
PELK_PLACEHOLDER(OptionHeaderFooter)
PELK_PLACEHOLDER(OptionConvert)
PELK_PLACEHOLDER(OptionTimeZone)
PELK_PLACEHOLDER(OptionWait)
PELK_PLACEHOLDER(OptionSleep)
PELK_PLACEHOLDER(OptionLimit)
PELK_PLACEHOLDER(OptionMaxLength)
PELK_PLACEHOLDER(OptionCommit)
PELK_PLACEHOLDER(OptionFilter)
PELK_PLACEHOLDER(OptionSelection)
PELK_PLACEHOLDER(OptionVersions)
PELK_PLACEHOLDER(OptionDisplay)
PELK_PLACEHOLDER(OptionLibrary)
PELK_PLACEHOLDER(OptionUserId)
PELK_PLACEHOLDER(OptionPassword)
PELK_PLACEHOLDER(OptionConnect)
PELK_PLACEHOLDER(OptionSubscribe)
PELK_PLACEHOLDER(OptionPublish)
