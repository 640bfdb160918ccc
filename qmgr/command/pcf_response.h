// A result as the response messages of IBM's command server: one message
// per response, MsgSeqNumber from 1, Control MQCFC_NOT_LAST on all but the
// last; for an extended command (MQCFT_COMMAND_XR) items and error messages
// followed by a summary.
#pragma once

#include "command/command.h"

#include <vector>

namespace pelkqm::command {

std::vector<PcfMessage> ResponseMessages(const Result &result, const PcfMessage &request);

// The single response to a command message that could not be read: its
// MQRCCF_ reason, with the parameter concerned when there is one.
PcfMessage ReadErrorResponse(const PcfMessage &request, MQLONG reason, MQLONG parameter);

}  // namespace pelkqm::command
