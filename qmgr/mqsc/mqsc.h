// The admin command: queue manager lifecycle and MQSC-style commands over
// the store the MQI uses.
#pragma once

#include "command/mqsc_command.h"
#include "core/store.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace pelkqm {

// One queue manager opened for administration: either its store, when
// this process owns it (the server, or pelkqm while no server runs), or a
// link to its server, which runs each command on its own store.
struct MqscSession {
  std::string QmName;         // queue manager name
  std::shared_ptr<Store> S;   // its store, when this process owns it
  // Else: runs one command in the server, writing what it answered to out
  // and err; false when the command failed or could not be sent.
  std::function<bool(const std::string &command, std::ostream &out, std::ostream &err)> Remote;
};

// Opens the queue manager's store in this process for commands; false with
// the reason in error (it does not exist, it is damaged, another process
// has it).
bool OpenLocalMqscSession(const std::string &qmName, MqscSession &s, std::string *error = nullptr);

// Opens the queue manager for commands wherever its store is: through its
// server (started if need be, as the library starts it), or in this process
// when no server can run. Defined with the admin program (admin/).
bool OpenMqscSession(const std::string &qmName, MqscSession &s, std::string *error = nullptr);

// One token of a command, and the tokenizer, are the command layer's.
using MqscToken = command::MqscToken;
using command::TokenizeMqsc;

// The longest line of an MQSC script, and the longest command its lines may
// join into, as runmqsc takes them.
inline constexpr std::size_t kMaxMqscLine = 2048;
inline constexpr std::size_t kMaxMqscCommand = 32762;

// Reads the commands of an MQSC script one at a time, each as soon as its
// last line has arrived, so that a script can be typed or fed through a
// pipe and answered command by command: '*' comment lines and blank lines
// are skipped, a trailing '-' or '+' continues a command. No more than a
// line's limit is ever held: the rest of a longer line is read and dropped.
class MqscReader {
 public:
  explicit MqscReader(std::istream &in) : In_(in) {}
  // The next command. False at the end of input. A command with a line
  // longer than kMaxMqscLine, or longer than kMaxMqscCommand when joined,
  // comes back with `error` set (and `command` empty): it is refused whole.
  bool Next(std::string &command, std::string &error);

 private:
  // One line without its line end; false at the end of input. `tooLong`
  // when characters past the limit were dropped; `last` is the line's last
  // non-blank character, also when it was dropped.
  bool ReadLine(std::string &line, bool &tooLong, char &last);
  std::istream &In_;
  long LineNumber_ = 0;
};

// The commands of a whole script (MqscReader's commands; a refused one is
// left out).
std::vector<std::string> SplitMqscScript(std::istream &in);

// Runs one command, writing its results to out and errors to err.
// Returns true when it succeeded.
bool RunMqscCommand(MqscSession &s, const std::string &command, std::ostream &out, std::ostream &err);

// The pelkqm program: create, delete, list, mqsc (admin/).
int AdminMain(int argc, char **argv);

}  // namespace pelkqm
