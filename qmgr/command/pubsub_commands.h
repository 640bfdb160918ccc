// The publish/subscribe commands of the command layer: topic objects
// (create, change, delete, inquire), subscriptions (create, delete,
// inquire) and topic status, over a PubSubCatalog; and their MQSC form
// (DEFINE, ALTER, DELETE, DISPLAY TOPIC; DEFINE, DELETE, DISPLAY SUB;
// DISPLAY TPSTATUS).
#pragma once

#include "command/command.h"
#include "command/mqsc_command.h"

#include <span>

namespace pelkqm::command {

struct PubSubCommandRow {
  MQLONG Code;
  Result (*Run)(Catalog &, const PcfMessage &);
};
std::span<const PubSubCommandRow> PubSubCommands();

// MQSC: true when the object of the command is TOPIC, SUB or TPSTATUS.
bool IsPubSubMqsc(const std::vector<MqscToken> &tokens);
bool ParsePubSubMqsc(const std::vector<MqscToken> &tokens, MqscCommand &cmd, std::string &error);
bool IsPubSubCommand(MQLONG command);
MqscText RenderPubSubMqsc(const MqscCommand &cmd, const Result &result);

}  // namespace pelkqm::command
