// Connects the channel commands (START, STOP CHANNEL, DISPLAY CHSTATUS)
// to the server's running channels; null disconnects them.
#pragma once

#include "command/channel_commands.h"
#include "server/channels.h"

namespace pelkqm::server {

void ServeChannelCommands(ChannelState *channels);

}  // namespace pelkqm::server
