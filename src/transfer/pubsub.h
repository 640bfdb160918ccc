// Subscribing and requesting publications: the MQSD made from the -S
// options, the MQSUB and MQSUBRQ calls with their own report lines, and the
// end of the subscription at the end of the run. (Publishing is the put
// path's: the topic form of the output MQOD and the publication options.)
#pragma once

#include "common/flow.h"
#include "mq/mqi.h"

// True when the command line asked for a subscription.
bool SubscriptionAsked();

// Fills the MQSD and subscribes on the input connection; the managed
// queue's handle goes to InputHandle when no input queue was given. Any
// reason but MQRC_NONE (a warning too) ends the run.
Flow Subscribe();

// True when each get is to be preceded by a request for the publication.
bool PublicationsOnRequest();

// Asks for the retained publication before a get (MQSUBRQ). Stop when it
// failed and the error-continue decision said stop.
Flow RequestPublication();

// The outcome line of MQSUB and MQSUBRQ on the error stream.
void ReportSubscription(const char *callName, MQLONG options, const MQSD &sd, MQLONG reason);

// At the end of the run: removes a durable subscription made with -SD
// (MQCO_REMOVE_SUB), or closes the handle with -xC (MQCO_NONE); otherwise
// the subscription ends with the connection.
void EndSubscription();
