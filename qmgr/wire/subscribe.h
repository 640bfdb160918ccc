// The subscription flows of the client protocol: MQSUB (0x8E, reply 0x9E)
// and MQSUBRQ (0x8F, reply 0x9F). Their bodies are ours, in the style of
// MQOPEN's: the structures in their 32-bit layout, then the variable
// strings they point to, each located by its MQCHARV's VSOffset (from the
// start of the structure) and VSLength; a pointer never crosses the wire.
//
//   MQSUB request:  API (Hobj = the destination queue's handle, or 0 for a
//                   managed subscription) + MQSD + its strings
//   MQSUB reply:    API (Hobj = the subscription handle) + MQSD (output
//                   fields) + the managed queue's handle (4) + length of
//                   the resolved topic string (4) + that string
//   MQSUBRQ:        API (Hobj = the subscription handle) + Action (4) + MQSRO
//   MQSUBRQ reply:  API + Action (4) + MQSRO (NumPubs filled in)
#pragma once

#include "wire/wire.h"

#include <string>

namespace pelkqm::wire {

inline constexpr uint8_t kMqSub = 0x8E;
inline constexpr uint8_t kMqSubRq = 0x8F;

extern const WireLayout kSdLayout;
extern const WireLayout kSroLayout;

// The strings an MQSD carries in.
struct SdStrings {
  std::string Object;     // ObjectString
  std::string Name;       // SubName
  std::string UserData;   // SubUserData
  std::string Selection;  // SelectionString
};

// Appends the MQSD (version 1) and its strings; ResObjectString travels
// with its buffer size only.
void PutSdRequest(Writer &w, const MQSD &sd, const SdStrings &s);
// Reads them back; every offset and length is checked against the body.
// The MQCHARV fields of sd are left empty but for ResObjectString's
// VSBufSize.
bool GetSdRequest(Reader &r, std::span<const unsigned char> body, MQSD &sd, SdStrings &s);

// Appends and reads the MQSD of a reply: the output fields, no strings.
void PutSdReply(Writer &w, const MQSD &sd);
bool GetSdReply(Reader &r, MQSD &sd);

}  // namespace pelkqm::wire
