// Message properties: the process's property handle, the listing of a
// message handle's properties, and the interactive editor behind the 'p'
// flag of a '#' command. Every call goes to the first connection and is
// reported with no queue manager or object name.
#pragma once

#include "mq/mqi.h"

// The property handle the editor builds for the puts that follow;
// MQHM_NONE while there is none.
MQHMSG PropertyHandle();

// Writes one line per property of `handle` to standard output. 0, or
// MQRC_STORAGE_NOT_AVAILABLE when a buffer cannot be had, or the MQINQMP
// reason of any other failure.
MQLONG ListProperties(MQHCONN hconn, MQHMSG handle);

// The interactive menu: builds, lists and clears the property handle's
// properties until the user quits (or standard input ends).
void EditProperties();

// Forgets the property handle without a call (tests run many runs in one process).
void ResetPropertyHandle();
