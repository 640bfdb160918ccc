// MQSC text as commands of the command layer: a command line is read into
// the PCF record the command server would get for it, and a result is
// written back as runmqsc-style text. pelkqm's mqsc and the escape PCF
// (MQCMD_ESCAPE) both come through here.
#pragma once

#include "command/catalog.h"
#include "command/command.h"

#include <string>
#include <vector>

namespace pelkqm::command {

// One token of a command: a keyword and its optional parenthesised value.
struct MqscToken {
  std::string Key;        // keyword, upper case
  bool HasValue = false;  // a "(value)" followed it
  std::string Value;      // the value, upper-cased unless it was quoted
};

// Splits one command into tokens; false with a message on a syntax error.
bool TokenizeMqsc(const std::string &command, std::vector<MqscToken> &tokens, std::string &error);

// What an MQSC command asked for.
enum class MqscDisplay { None, Queues, QueueStatus, Qmgr, QmgrStatus, Connections };

struct MqscCommand {
  PcfMessage Pcf;                        // the command as the command server takes it
  std::string Verb;                      // the verb's full keyword ("DEFINE")
  std::string Object;                    // the object's full keyword ("QLOCAL")
  MqscDisplay Shows = MqscDisplay::None; // what DISPLAY shows
  std::string Pattern;                   // DISPLAY CONN: the connections shown, by their CONN text
};

// Reads a tokenized command (not empty); false with a message naming the
// word at fault.
bool ParseMqsc(const std::vector<MqscToken> &tokens, MqscCommand &cmd, std::string &error);

// The text of a result: for an inquiry one block per object, else one line;
// error is set (without a program prefix or final full stop) when the
// command failed.
struct MqscText {
  std::vector<std::string> Blocks;
  std::string Error;
};
MqscText RenderMqsc(const MqscCommand &cmd, const Result &result);

// Runs one line of MQSC: tokenizes, parses, executes and renders it. An
// empty line gives an empty text and no result. result, when given, gets
// the executed result (for the events it raises).
MqscText RunMqsc(Catalog &catalog, const std::string &line, Result *result = nullptr);

// Writes attribute items two to a line, as runmqsc lays them out.
std::string MqscItems(const std::vector<std::string> &items);

}  // namespace pelkqm::command
