// MQSC commands carried in PCF: the escape command (MQCMD_ESCAPE) that a
// command client puts to SYSTEM.ADMIN.COMMAND.QUEUE, and the responses the
// command server answers with.
//
// Layout of one message (integers in the message's byte order):
//   MQCFH   Type, StrucLength(36), Version(1), Command(MQCMD_ESCAPE),
//           MsgSeqNumber, Control, CompCode, Reason, ParameterCount
//   MQCFIN  MQIACF_ESCAPE_TYPE = MQET_MQSC       (Type, StrucLength(16), Parameter, Value)
//   MQCFST  MQCACF_ESCAPE_TEXT = the text        (Type, StrucLength, Parameter, CodedCharSetId,
//                                                 StringLength, String padded to 4 bytes)
#pragma once

#include "mq/mqi.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelkqm {

inline constexpr const char *kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";

// One escape command or response, as read from or written to a message.
struct EscapeMessage {
  MQLONG Type = MQCFT_COMMAND;  // MQCFT_COMMAND or MQCFT_RESPONSE
  MQLONG Command = MQCMD_ESCAPE;
  MQLONG MsgSeqNumber = 1;
  MQLONG Control = MQCFC_LAST;
  MQLONG CompCode = MQCC_OK;
  MQLONG Reason = MQRC_NONE;
  MQLONG EscapeType = MQET_MQSC;
  std::string Text;  // the command, or the text of the response
};

// The message bytes, integers in native byte order (MQENC_NATIVE).
std::vector<unsigned char> EncodeEscape(const EscapeMessage &m);

// Reads a PCF message of the given encoding. False with why set when it is
// not a well-formed PCF message; a well-formed one of another command is
// read as far as its MQCFH (Command tells).
bool DecodeEscape(std::span<const unsigned char> data, MQLONG encoding, EscapeMessage &m, std::string &why);

}  // namespace pelkqm
