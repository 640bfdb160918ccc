// PCF messages as records: reading a command message (MQCFH and its
// parameter structures, in either integer byte order) with IBM's reason for
// each malformed structure, and writing response messages.
#pragma once

#include "mq/mqi.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelkqm::command {

// One parameter structure.
struct PcfParam {
  MQLONG Type = MQCFT_INTEGER;    // MQCFT_INTEGER, _STRING, _INTEGER_LIST, ...
  MQLONG Parameter = 0;           // MQIA_*, MQCA_*, MQIACF_*, ...
  MQLONG Ccsid = 0;               // of MQCFST, MQCFSL and MQCFSF
  MQLONG Operator = 0;            // of MQCFIF, MQCFSF and MQCFBF
  int64_t Int = 0;                // MQCFIN, MQCFIN64 and MQCFIF value
  std::vector<int64_t> Ints;      // MQCFIL and MQCFIL64 values
  std::string Str;                // MQCFST, MQCFBS, MQCFSF and MQCFBF value, as its bytes
  std::vector<std::string> Strs;  // MQCFSL strings
};

// A PCF message: the MQCFH fields and the parameters in order.
struct PcfMessage {
  MQLONG Type = MQCFT_COMMAND;
  MQLONG Version = MQCFH_VERSION_1;
  MQLONG Command = MQCMD_NONE;
  MQLONG MsgSeqNumber = 1;
  MQLONG Control = MQCFC_LAST;
  MQLONG CompCode = MQCC_OK;
  MQLONG Reason = MQRC_NONE;
  std::vector<PcfParam> Params;
};

// Why a command message could not be read: the MQRCCF_ reason IBM's command
// server gives, and the parameter concerned (0 for the header).
struct PcfReadError {
  MQLONG Reason = MQRC_NONE;
  MQLONG Parameter = 0;
};

// True when integers of this MQMD Encoding are little-endian.
bool ReversedIntegers(MQLONG encoding);

// Reads a command message. Every length is checked against the data before
// anything is read; strings are kept as their bytes.
PcfReadError ReadPcfCommand(std::span<const unsigned char> data, MQLONG encoding, PcfMessage &msg);

// Writes a message: MQCFH with ParameterCount from Params, then each
// parameter, strings padded with NULs to a multiple of four bytes.
std::vector<unsigned char> WritePcf(const PcfMessage &msg, MQLONG encoding);

// Parameter builders for responses.
PcfParam IntParam(MQLONG parameter, int64_t value);
PcfParam IntListParam(MQLONG parameter, std::vector<int64_t> values);
// A string padded with blanks to its attribute's length, as responses carry them.
PcfParam StringParam(MQLONG parameter, const std::string &value, size_t length, MQLONG ccsid);
PcfParam StringListParam(MQLONG parameter, const std::vector<std::string> &values, size_t length, MQLONG ccsid);
// A string as a request carries it: unpadded, in the queue manager's CCSID.
PcfParam RequestStringParam(MQLONG parameter, const std::string &value);

// A whole decimal number and nothing else, as command keywords take them.
bool ParseWholeNumber(std::string_view text, int64_t &out);

// The value of a string parameter without the trailing blanks and NULs that
// pad it.
std::string Trimmed(const std::string &s);

}  // namespace pelkqm::command
