// The event handler that -xv registers on a connection: one line per call
// the MQ library makes to it, and around automatic reconnection the two
// reconnection status records of the connection.
#pragma once

#include "mq/mqi.h"

struct MqConnection;

// The MQI callback (MQCB_FUNCTION): runs on the MQ library's thread, reads
// the MqConnection named by the context's CallbackArea and writes to
// standard output. Returns nothing to the library.
void EventHandler(MQHCONN hconn, PMQVOID md, PMQVOID gmo, PMQVOID buffer, PMQCBC context);

// Asks the connection for its reconnection status and its last
// reconnection error (MQSTAT) and writes both records.
void ReportReconnectStatus(const MqConnection &conn);
