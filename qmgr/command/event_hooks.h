// What the MQI calls tell the event sink (events.h): each hook looks at a
// call's outcome and raises the events it calls for. Called with the
// store's mutex held; they take only the sink's.
#pragma once

#include "core/qm.h"

namespace pelkqm::command {

// A put to one destination ended with reason.
void PutOutcome(Connection &c, const Dest &d, MQLONG reason);
// A get from the queue ended with reason; removed says a message left it.
void GetOutcome(Connection &c, const LiveQueue &q, MQLONG reason, bool removed);
// An open named a queue that does not exist.
void UnknownObject(Connection &c, const std::string &name, const std::string &qmName);

}  // namespace pelkqm::command
