// Message channel commands: DEFINE, ALTER, DELETE and DISPLAY CHANNEL,
// START and STOP CHANNEL, DISPLAY CHSTATUS, as MQSC text and as the PCF
// commands the command server takes (Create, Change, Delete, Inquire,
// Start and Stop Channel, Inquire Channel Status).
#pragma once

#include "command/catalog.h"
#include "command/channel_defs.h"
#include "command/command.h"
#include "command/mqsc_command.h"

#include <string>
#include <vector>

namespace pelkqm::command {

// The PCF command of an MQSC channel command: verb is the verb's full
// keyword ("DEFINE", "START"), object "CHANNEL" or "CHSTATUS", name the
// value of the object keyword. False with a message naming the word at fault.
bool ParseChannelMqsc(const std::string &verb, const std::string &object, const std::string &name,
                      const std::vector<MqscToken> &attrs, MqscCommand &cmd, std::string &error);

// The running channels of the server process: START and STOP CHANNEL and
// DISPLAY CHSTATUS reach them through this, registered by the server for
// its life; a command run without the server finds none.
struct ChannelControl {
  // MQRC_NONE, or a MQRCCF_ reason (MQRCCF_CHANNEL_IN_USE: running
  // already; MQRCCF_CHANNEL_NOT_ACTIVE: not running) with a text in detail.
  MQLONG (*Start)(const std::string &qm, const ChannelDef &def, std::string &detail) = nullptr;
  MQLONG (*Stop)(const std::string &qm, const std::string &name, std::string &detail) = nullptr;
  std::vector<ChannelStatusRow> (*States)(const std::string &qm) = nullptr;
};
void SetChannelControl(const ChannelControl *control);
const ChannelControl *CurrentChannelControl();

// True for the command codes of this file.
bool IsChannelCommand(MQLONG command);
// Runs one of them.
Result ExecuteChannelCommand(Catalog &catalog, const PcfMessage &request);
// The text of its result.
MqscText RenderChannelResult(const MqscCommand &cmd, const Result &result);

}  // namespace pelkqm::command
