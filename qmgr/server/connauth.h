// Connection authentication of clients on TCP channels: the queue
// manager's password file, and who a connection acts as.
//
// The password file (<qmgr>/passwords, mode 0600) holds one line per user,
// "USER:HASH", the hash a salted yescrypt hash made by crypt(3); no
// password is ever stored, logged or shown. `pelkqm passwd QMNAME USER`
// sets one.
//
// What a client must prove is the queue manager's CHCKCLNT setting
// (AUTHINFO SYSTEM.DEFAULT.AUTHINFO.IDPWOS):
//   REQUIRED  every connection gives a user id and its password;
//   REQDADM   (the default) a connection that would act as the queue
//             manager's owner must, one whose channel names another
//             MCAUSER need not;
//   OPTIONAL  a user id and password, when given, must be right.
// Credentials given are always checked. The connection then acts as the
// channel's MCAUSER when it names one, else as the authenticated user, else
// as the owner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelkqm::server {

std::string PasswordFilePath(const std::string &qmDir);

// Sets (or replaces) the user's password; false with why.
bool SetPassword(const std::string &qmDir, const std::string &user, const std::string &password, std::string &why);

enum class PasswordCheck { Right, Wrong, UnknownUser, Unreadable };
PasswordCheck CheckPassword(const std::string &qmDir, const std::string &user, const std::string &password);

// A user id the password file can hold: 1 to 64 printable characters
// without blanks or ':'.
bool ValidAuthUser(const std::string &user);

// What a TCP connection presented and where it came from.
struct AuthRequest {
  int64_t CheckClient = 2;  // MQCHK_ value of CHCKCLNT
  bool HasCredentials = false;
  std::string User;         // the user id given
  PasswordCheck Verdict = PasswordCheck::Wrong;  // of the password given
  bool Loopback = true;     // the client is on this machine
  std::string McaUser;      // the channel's MCAUSER
  std::string Owner;        // the queue manager's owner
};

struct AuthOutcome {
  bool Allowed = false;
  std::string User;  // the identity the connection acts as
  std::string Why;   // the refusal, for the log (never a password)
};
AuthOutcome Authenticate(const AuthRequest &r);

// `pelkqm passwd QMNAME USER`: reads the password (with echo off on a
// terminal, asked twice) and stores its hash. args[0] is "passwd".
int PasswdCommand(const std::vector<std::string> &args);

}  // namespace pelkqm::server
