// pelkqm's MQSC on the store this process owns: each command runs through
// the command layer (command/); scripts are read line by line as runmqsc
// reads them.
#include "mqsc/mqsc.h"

#include "command/events.h"
#include "command/mqsc_command.h"
#include "command/store_catalog.h"
#include "core/objects.h"
#include "core/qm.h"
#include "mq/mqi.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

namespace pelkqm {

bool OpenLocalMqscSession(const std::string &qmName, MqscSession &s, std::string *error) {
  MQLONG reason = MQRC_NONE;
  std::string why;
  s.S = Store::Open(qmName, reason, why);
  if (!s.S) {
    if (error) *error = why;
    return false;
  }
  s.QmName = qmName;
  return true;
}

bool MqscReader::ReadLine(std::string &line, bool &tooLong, char &last) {
  line.clear();
  tooLong = false;
  last = '\0';
  int c = In_.get();
  if (c == std::char_traits<char>::eof()) return false;
  ++LineNumber_;
  // One character beyond the limit is kept, so that a line of exactly the
  // limit followed by a carriage return still fits once it is removed.
  for (; c != std::char_traits<char>::eof() && c != '\n'; c = In_.get()) {
    if (c != ' ' && c != '\t' && c != '\r') last = static_cast<char>(c);
    if (line.size() <= kMaxMqscLine) line += static_cast<char>(c);
    else tooLong = true;
  }
  if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxMqscLine) tooLong = true;
  return true;
}

bool MqscReader::Next(std::string &command, std::string &error) {
  command.clear();
  error.clear();
  std::string line;
  bool tooLong = false;
  char last = '\0';
  char pending = '\0';  // '-' or '+' when the previous line continues
  bool reading = false;   // a command has begun
  while (ReadLine(line, tooLong, last)) {
    size_t first = line.find_first_not_of(" \t");
    if (pending == '\0' && (first == std::string::npos || line[first] == '*')) continue;
    if (tooLong) {
      if (error.empty())
        error = "Line " + std::to_string(LineNumber_) + " is longer than " + std::to_string(kMaxMqscLine) +
                " characters";
      command.clear();
      if (last == '-' || last == '+') {
        pending = last;
        reading = true;
        continue;
      }
      return true;
    }
    if (pending == '+') line = first == std::string::npos ? "" : line.substr(first);  // '+' drops leading blanks
    size_t end = line.find_last_not_of(" \t");
    std::string part = end == std::string::npos ? "" : line.substr(0, end + 1);
    char tail = part.empty() ? '\0' : part.back();
    bool continues = tail == '-' || tail == '+';
    if (continues) part.pop_back();
    reading = true;
    if (error.empty()) {
      if (command.size() + part.size() > kMaxMqscCommand) {
        error = "Command is longer than " + std::to_string(kMaxMqscCommand) + " characters at line " +
                std::to_string(LineNumber_);
        command.clear();
      } else {
        command += part;
      }
    }
    if (!continues) return true;
    pending = tail;
  }
  // A continuation at the very end of the input ends the command there.
  if (!reading) return false;
  if (!error.empty()) command.clear();
  return !command.empty() || !error.empty();
}

std::vector<std::string> SplitMqscScript(std::istream &in) {
  std::vector<std::string> commands;
  MqscReader reader(in);
  std::string command, error;
  while (reader.Next(command, error))
    if (error.empty()) commands.push_back(command);
  return commands;
}

bool RunMqscCommand(MqscSession &s, const std::string &command, std::ostream &out, std::ostream &err) {
  std::vector<MqscToken> tokens;
  std::string error;
  bool ok = TokenizeMqsc(command, tokens, error);
  if (ok && tokens.empty()) return true;
  if (ok && !s.S) return s.Remote && s.Remote(command, out, err);
  if (ok) {
    StoreLock g(*s.S);
    command::StoreCatalog catalog(s.S);
    command::Result result;
    command::MqscText text = command::RunMqsc(catalog, command, &result);
    for (const std::string &b : text.Blocks) out << b;
    ok = text.Error.empty();
    error = text.Error;
    command::CommandOrigin origin;
    origin.UserId = OsUserName();
    origin.ApplName = "pelkqm";
    command::RaiseConfigEvents(s.QmName, result, origin);
  }
  if (!ok) err << "pelkqm: " << error << ".\n";
  return ok;
}

}  // namespace pelkqm
