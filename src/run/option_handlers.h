// The contract between the option scanner and the option handlers: the
// driver's table maps each option letter to one of these handlers.
#pragma once

#include <cstddef>

// One option as the scanner found it.
struct OptionCall {
  char Letter = 0;                 // the option letter
  const char *Value = nullptr;     // its value; nullptr for letters that take none
  const char *Argument = nullptr;  // the argument the letter stood in
};

// A handler either accepts its option (having set RunOptions fields) or has
// written its refusal and asks the driver to end the run as after an option
// error. The Reason of RunState says why (MQRC_OPTIONS_ERROR unless the
// handler set another, such as MQRC_STORAGE_NOT_AVAILABLE).
enum class OptionOutcome { Accepted, EndRun };

using OptionHandler = OptionOutcome (*)(const OptionCall &call);

// ---- Sources, targets and run switches ----
OptionOutcome OptionBrowseQueue(const OptionCall &call);        // -i
OptionOutcome OptionGetQueue(const OptionCall &call);           // -I
OptionOutcome OptionBrowseLock(const OptionCall &call);         // -k
OptionOutcome OptionOutput(const OptionCall &call);             // -o
OptionOutcome OptionOutputBindOnOpen(const OptionCall &call);   // -O
OptionOutcome OptionQueueSeparator(const OptionCall &call);     // -$
OptionOutcome OptionReplyQueue(const OptionCall &call);         // -r
OptionOutcome OptionInputFile(const OptionCall &call);          // -f
OptionOutcome OptionLoadUnloadFile(const OptionCall &call);     // -F
OptionOutcome OptionHexFile(const OptionCall &call);            // -X
OptionOutcome OptionFixedMessage(const OptionCall &call);       // -M
OptionOutcome OptionPut1(const OptionCall &call);               // -1
OptionOutcome OptionEcho(const OptionCall &call);               // -e
OptionOutcome OptionEchoSetQmgr(const OptionCall &call);        // -E
OptionOutcome OptionKeepNewline(const OptionCall &call);        // -N
OptionOutcome OptionNoResponseRecords(const OptionCall &call);  // -R
OptionOutcome OptionRepeat(const OptionCall &call);             // -*
OptionOutcome OptionShowMessages(const OptionCall &call);       // -s
OptionOutcome OptionQuiet(const OptionCall &call);              // -q
OptionOutcome OptionTimings(const OptionCall &call);            // -t

// ---- Message attributes, context, identifiers, reports ----
OptionOutcome OptionMessageAttributes(const OptionCall &call);  // -a
OptionOutcome OptionApplIdentity(const OptionCall &call);       // -A
OptionOutcome OptionContext(const OptionCall &call);            // -C
OptionOutcome OptionIdentifiers(const OptionCall &call);        // -g
OptionOutcome OptionReports(const OptionCall &call);            // -n
OptionOutcome OptionHeaderFooter(const OptionCall &call);       // -y
OptionOutcome OptionConvert(const OptionCall &call);            // -c
OptionOutcome OptionTimeZone(const OptionCall &call);           // -Z

// ---- Get control and display ----
OptionOutcome OptionWait(const OptionCall &call);               // -w
OptionOutcome OptionSleep(const OptionCall &call);              // -W
OptionOutcome OptionLimit(const OptionCall &call);              // -L
OptionOutcome OptionMaxLength(const OptionCall &call);          // -=
OptionOutcome OptionCommit(const OptionCall &call);             // -p
OptionOutcome OptionFilter(const OptionCall &call);             // -h
OptionOutcome OptionSelection(const OptionCall &call);          // -H
OptionOutcome OptionVersions(const OptionCall &call);           // -#
OptionOutcome OptionDisplay(const OptionCall &call);            // -d

// ---- Connections ----
OptionOutcome OptionLibrary(const OptionCall &call);            // -l
OptionOutcome OptionUserId(const OptionCall &call);             // -u
OptionOutcome OptionPassword(const OptionCall &call);           // -U
OptionOutcome OptionConnect(const OptionCall &call);            // -x

// ---- Publish and subscribe ----
OptionOutcome OptionSubscribe(const OptionCall &call);          // -S
OptionOutcome OptionPublish(const OptionCall &call);            // -T

// ---- Run control (the driver's own) ----
OptionOutcome OptionQmgrName(const OptionCall &call);           // -m
OptionOutcome OptionVerbose(const OptionCall &call);            // -v
OptionOutcome OptionExitCode(const OptionCall &call);           // -V
