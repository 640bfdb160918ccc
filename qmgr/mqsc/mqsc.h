// The admin command: queue manager lifecycle and MQSC-style commands over
// the store the MQI uses.
#pragma once

#include "core/store.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace pelkqm {

// One queue manager opened for administration, in the process that owns
// its store (the server, or this one when no other process has it).
struct MqscSession {
  std::string QmName;         // queue manager name
  std::shared_ptr<Store> S;   // its store
};

// Opens the queue manager for commands; false with the reason in error
// (it does not exist, it is damaged, another process has it).
bool OpenMqscSession(const std::string &qmName, MqscSession &s, std::string *error = nullptr);

// One token of a command: a keyword and its optional parenthesised value.
struct MqscToken {
  std::string Key;        // keyword, upper case
  bool HasValue = false;  // a "(value)" followed it
  std::string Value;      // the value, upper-cased unless it was quoted
};

// Splits one command into tokens; false with a message on a syntax error.
bool TokenizeMqsc(const std::string &command, std::vector<MqscToken> &tokens, std::string &error);

// Joins the lines of an MQSC script into commands: '*' comment lines and
// blank lines are skipped, a trailing '-' or '+' continues a command.
std::vector<std::string> SplitMqscScript(std::istream &in);

// Runs one command, writing its results to out and errors to err.
// Returns true when it succeeded.
bool RunMqscCommand(MqscSession &s, const std::string &command, std::ostream &out, std::ostream &err);

// The pelkqm program: create, delete, list, mqsc.
int AdminMain(int argc, char **argv);

}  // namespace pelkqm
