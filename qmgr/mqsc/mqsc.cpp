// pelkqm's MQSC on the store this process owns: each command runs through
// the command layer (command/), DISPLAY CONN from the store's connections;
// scripts are read line by line as runmqsc reads them.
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

namespace {

// DISPLAY CONN is answered here from the store's connections; every other
// command goes through the command layer.
bool IsDisplayConn(const std::vector<MqscToken> &tokens) {
  return tokens.size() >= 2 && !tokens[0].HasValue && (tokens[0].Key == "DISPLAY" || tokens[0].Key == "DIS") &&
         tokens[1].Key == "CONN";
}

// Writes attribute items two to a line, as runmqsc lays them out.
void WriteItems(std::ostream &out, const std::vector<std::string> &items) { out << command::MqscItems(items); }

std::string Item(const char *key, const std::string &value) { return std::string(key) + "(" + value + ")"; }

// True when the name matches a DISPLAY pattern (a trailing '*' is generic).
bool NameMatches(const std::string &pattern, const std::string &name) {
  if (!pattern.empty() && pattern.back() == '*') {
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == name;
}

std::string MetaOf(MqscSession &s, const char *key) {
  auto it = s.S->Meta.find(key);
  return it == s.S->Meta.end() ? std::string() : it->second;
}

// A number as upper-case hexadecimal of 16 digits (CONN).
std::string Hex16(int64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// DISPLAY CONN(id or *): the connections of the store.
bool DisplayConns(MqscSession &s, const std::vector<MqscToken> &tokens, std::ostream &out, std::string &error) {
  if (!tokens[1].HasValue || tokens[1].Value.empty()) {
    error = "Object CONN needs a name in parentheses";
    return false;
  }
  const std::string &pattern = tokens[1].Value;
  static constexpr const char *known[] = {"ALL", "TYPE", "PID", "APPLTAG", "APPLTYPE", "USERID", "UOWSTATE",
                                          "EXTCONN", "CONNAME", "CHANNEL"};
  for (size_t i = 2; i < tokens.size(); ++i) {
    const MqscToken &t = tokens[i];
    if (std::find_if(std::begin(known), std::end(known), [&](const char *k) { return t.Key == k; }) ==
        std::end(known)) {
      error = "Unknown attribute '" + t.Key + "' for CONN";
      return false;
    }
  }
  std::string qmid = MetaOf(s, "qmgr_id");
  for (char &ch : qmid) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  int shown = 0;
  for (const auto &[id, rec] : s.S->Conns) {
    std::string conn = Hex16(id);
    if (!NameMatches(pattern, conn)) continue;
    out << "Connection details.\n";
    WriteItems(out, {Item("CONN", conn), Item("EXTCONN", qmid + std::string(16, '0')), Item("TYPE", "CONN"),
                     Item("PID", std::to_string(rec.Pid)), Item("APPLTAG", rec.Appl), Item("APPLTYPE", "USER"),
                     Item("USERID", rec.User), Item("CHANNEL", ""), Item("CONNAME", ""),
                     Item("UOWSTATE", rec.Pending > 0 ? "ACTIVE" : "NONE")});
    ++shown;
  }
  if (shown == 0) {
    error = "Connection " + pattern + " not found";
    return false;
  }
  return true;
}

}  // namespace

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
    std::lock_guard<std::mutex> g(s.S->Mu);
    if (IsDisplayConn(tokens)) {
      ok = DisplayConns(s, tokens, out, error);
    } else {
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
  }
  if (!ok) err << "pelkqm: " << error << ".\n";
  return ok;
}

}  // namespace pelkqm
