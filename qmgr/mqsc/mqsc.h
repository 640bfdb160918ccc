// The admin command: queue manager lifecycle and MQSC-style commands over
// the store the MQI uses.
#pragma once

#include "core/db.h"
#include "core/store.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace pelkqm {

// One queue manager opened for administration.
struct MqscSession {
  std::string QmName;         // queue manager name
  std::string QmDir;          // its directory
  Db Db_;                     // database handle
  WriterLock Lock;            // writer lock shared with the MQI
  WakeBoard *Wake = nullptr;  // wake-up counters, bumped when queues change
};

// Opens the queue manager for commands; false when it does not exist.
bool OpenMqscSession(const std::string &qmName, MqscSession &s);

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
