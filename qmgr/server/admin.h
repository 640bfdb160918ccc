// pelkqm's server commands: start, stop and status of queue managers.
#pragma once

#include <string>
#include <vector>

namespace pelkqm::server {

bool IsServerVerb(const std::string &verb);
// Runs "start", "stop" or "status" with its arguments (args[0] is the verb).
int ServerCommand(const std::vector<std::string> &args);
// The usage lines of the server commands.
const char *ServerUsage();

}  // namespace pelkqm::server
