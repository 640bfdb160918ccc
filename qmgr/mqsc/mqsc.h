// The admin command: queue manager lifecycle and MQSC-style commands.
#pragma once

#include <iosfwd>
#include <string>

namespace pelkqm {

// Runs one MQSC command text against an open queue manager, writing its
// output to out and its errors to err. Returns true when it succeeded.
struct MqscSession;
bool RunMqscCommand(MqscSession &s, const std::string &command, std::ostream &out, std::ostream &err);

// The pelkqm program: create, delete, list, mqsc.
int AdminMain(int argc, char **argv);

}  // namespace pelkqm
