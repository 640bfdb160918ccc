// Queue manager connections: the two connection records of the process,
// connecting and disconnecting, the password prompt, committing, closing
// with quiesce or delete; and the thin call wrappers through which the
// transfer code makes its MQI calls on a connection.
#pragma once

#include <cstddef>

#include "mq/mq_api.h"
#include "mq/mqi.h"

// The longest password the prompt keeps.
inline constexpr std::size_t kMaxPasswordLength = 201;

// One queue manager connection. With one queue manager the output record is
// a byte-for-byte copy of the input record.
struct MqConnection {
  MqApi Api;                                 // entry points of the library loaded for it
  MQHCONN Handle = MQHC_UNUSABLE_HCONN;      // -1 while not connected
  char QmgrName[49] = {};                    // from -m; after connecting the name the queue manager reports
  const char *UserId = nullptr;              // from -u; nullptr: none
  const char *Password = nullptr;            // from -U or the prompt; nullptr: none
  char PromptedPassword[kMaxPasswordLength + 1] = {};  // the typed password, kept for reconnection
  MQCSP Csp = MQCSP_DEFAULT;                 // security parameters handed to MQCONNX

  // The MQI calls on this connection (through Api). Each fills the
  // completion code and reason.
  void Open(MQOD &od, MQLONG options, MQHOBJ &hobj, MQLONG &cc, MQLONG &rc);
  void Close(MQHOBJ &hobj, MQLONG options, MQLONG &cc, MQLONG &rc);
  void Get(MQHOBJ hobj, MQMD &md, MQGMO &gmo, MQLONG bufferLength, void *buffer, MQLONG &dataLength, MQLONG &cc,
           MQLONG &rc);
  void Put(MQHOBJ hobj, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, MQLONG &cc, MQLONG &rc);
  void Put1(MQOD &od, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, MQLONG &cc, MQLONG &rc);
  void Inquire(MQHOBJ hobj, MQLONG selector, MQLONG charLength, char *chars, MQLONG &cc, MQLONG &rc);
  void Commit(MQLONG &cc, MQLONG &rc);
  void Backout(MQLONG &cc, MQLONG &rc);
  void CreateMessageHandle(MQCMHO &cmho, MQHMSG &hmsg, MQLONG &cc, MQLONG &rc);
};

// The input connection (first -m) and the output connection (second -m, or
// a copy of the first).
MqConnection &InputConnection();
MqConnection &OutputConnection();
// Both records back to not connected (tests run many runs in one process).
void ResetConnections();

// The one-line report of an MQI call and the pause point before one (with
// -vp), on the run's error and input streams; every call site of the
// connection and transfer code goes through these two.
void ReportCall(const char *call, const char *qmgr, const char *object, MQLONG reason);
void PauseBefore(const char *call);

// Connects the record with its connect options: credentials (prompting for a
// missing password), "Connecting ...", MQCONNX with its fallback retry or
// MQCONN, the real queue manager name, and the event handler with -xv.
// Returns true when the run is to stop (a failed connect the user did not
// continue past); the outcome is in `cc` and `rc`.
bool ConnectQmgr(MqConnection &conn, MQCNO &cno, MQLONG &cc, MQLONG &rc);

// Console access for the password prompt, replaceable by tests.
struct PasswordConsole {
  bool (*InputValid)();       // standard input can be read
  bool (*InputIsTerminal)();  // standard input is a terminal
  bool (*EchoOff)();          // line input and echo off; false when that fails
  void (*Restore)();          // the saved mode back
  int (*ReadChar)();          // the next character, or -1
};
void SetPasswordConsole(const PasswordConsole &console);
const PasswordConsole &DefaultPasswordConsole();

// Prompts for the password of the record's user into `buffer` (at least
// kMaxPasswordLength + 1 bytes). Returns 1 with the text, 0 when no prompt
// is possible (standard input missing or not a terminal).
int PromptPassword(const MqConnection &conn, char *buffer);

// Asks the queue manager for its name into `name` (48 bytes written).
// Returns the reason of the last call made.
MQLONG InquireQmgrName(MqConnection &conn, char *name);

// Closes an object with the close options of -aC and -aD. Returns 1 when the
// object still holds messages (get them and close again), else 0. The
// close's reason goes to `reason` when given.
int CloseObject(MqConnection &conn, const char *qmgr, const char *object, MQHOBJ &hobj, MQLONG *reason = nullptr);

// Commits the output connection (with two queue managers) and then the
// input connection. Returns 1 on success, 0 on failure.
int CommitAll();

// Backs out and disconnects both connections.
void EndConnections();
