// Queue manager connections: the two connection records of the process,
// connecting and disconnecting, the password prompt, committing, closing
// with quiesce or delete; and the thin call wrappers through which the
// transfer code makes its MQI calls on a connection.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/flow.h"
#include "mq/call_protocol.h"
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

  // The MQI calls on this connection, each through the call protocol
  // (mq/call_protocol.h): pause point, observer, the call through Api,
  // report and, when the site asks, the error-continue decision.
  CallOutcome Open(MQOD &od, MQLONG options, MQHOBJ &hobj, const CallSite &site);
  CallOutcome Close(MQHOBJ &hobj, MQLONG options, const CallSite &site);
  CallOutcome Subscribe(MQSD &sd, MQHOBJ &hobj, MQHOBJ &hsub, const CallSite &site);
  CallOutcome SubscriptionRequest(MQHOBJ hsub, MQLONG action, MQSRO &sro, const CallSite &site);
  CallOutcome Get(MQHOBJ hobj, MQMD &md, MQGMO &gmo, MQLONG bufferLength, void *buffer, MQLONG &dataLength,
                  const CallSite &site);
  CallOutcome Put(MQHOBJ hobj, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, const CallSite &site);
  CallOutcome Put1(MQOD &od, MQMD &md, MQPMO &pmo, MQLONG length, void *buffer, const CallSite &site);
  CallOutcome Inquire(MQHOBJ hobj, MQLONG selector, MQLONG charLength, char *chars, const CallSite &site);
  CallOutcome Commit(const CallSite &site);
  CallOutcome Backout(const CallSite &site);
  CallOutcome Disconnect(const CallSite &site);
  CallOutcome CreateMessageHandle(MQCMHO &cmho, MQHMSG &hmsg, const CallSite &site);
  CallOutcome Conn(const CallSite &site);
  CallOutcome Connx(MQCNO &cno, const CallSite &site);
};

// The input connection (first -m) and the output connection (second -m, or
// a copy of the first).
MqConnection &InputConnection();
MqConnection &OutputConnection();
// Both records back to not connected (tests run many runs in one process).
void ResetConnections();

// What connecting takes from the command line.
struct ConnectSettings {
  std::string_view ApplName = "Dravon Software Pelk";  // given to MQCONNX (-An)
  bool UseConnx = true;       // false: MQCONN (-x!)
  bool VeryQuiet = false;     // -vQ: no connection progress lines
  bool EventHandler = false;  // -xv: register the event handler
};

// Connects the record with its connect options: credentials (prompting for a
// missing password), "Connecting ...", MQCONNX with its fallback retry or
// MQCONN, the real queue manager name, and the event handler with -xv.
// Stop when the run is to stop (a failed connect the user did not continue
// past, or no password could be had); the outcome is in `cc` and `rc`.
Flow ConnectQmgr(MqConnection &conn, MQCNO &cno, const ConnectSettings &settings, MQLONG &cc, MQLONG &rc);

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

// Closes an object with `closeOptions` (MQCO_QUIESCE and MQCO_DELETE from
// -aC and -aD), pausing with the options in words. True when the object
// still holds messages (get them and close again). The close's reason goes
// to `reason` when given.
bool CloseObject(MqConnection &conn, const char *qmgr, const char *object, MQHOBJ &hobj, MQLONG closeOptions,
                 MQLONG *reason = nullptr);

// Commits the output connection (when `twoQmgrs`) and then the input
// connection; the first failure ends it and is the outcome.
CallOutcome CommitAll(bool twoQmgrs);

// Backs out and disconnects the input connection, and the output connection
// when `twoQmgrs`.
void EndConnections(bool twoQmgrs);

// With one queue manager: the output side becomes a copy of the input side
// (entry points, handle, name and credentials).
void ShareInputConnection();

// Hands the input connection's handle and MqApi to text conversion, which
// converts through MQXCNVC; EndConversionConnection takes them back.
void UseInputConnectionForConversion();
void EndConversionConnection();
