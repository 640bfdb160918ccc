// The commands of channels and listeners over the command layer: define,
// change, delete and inquire their definitions, inquire their status, and
// start and stop them through the server's runtime (channel_runtime.h);
// and their MQSC form.
#pragma once

#include "command/command.h"
#include "command/mqsc_command.h"

#include <span>

namespace pelkqm::command {

struct ChannelCommandRow {
  MQLONG Code;
  Result (*Run)(Catalog &, const PcfMessage &);
};
std::span<const ChannelCommandRow> ChannelCommands();
bool IsChannelCommand(MQLONG command);

// MQSC: true when the command is one of channels or listeners (its object
// is CHANNEL, LISTENER, CHSTATUS or LSSTATUS, or its verb START or STOP).
bool IsChannelMqsc(const std::vector<MqscToken> &tokens);
bool ParseChannelMqsc(const std::vector<MqscToken> &tokens, MqscCommand &cmd, std::string &error);
MqscText RenderChannelMqsc(const MqscCommand &cmd, const Result &result);

}  // namespace pelkqm::command
