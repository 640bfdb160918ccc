// The attributes the commands know, one row each: the PCF parameter that
// carries it, the MQSC keyword that names it, which queue types have it,
// how its value is checked and where the definition keeps it. MQSC
// parsing, PCF checking, inquiry and both renderings of results are read
// from these tables.
#pragma once

#include "command/catalog.h"

#include <cstdint>
#include <span>
#include <string>

namespace pelkqm::command {

// One named value of an enumerated attribute.
struct EnumName {
  const char *Name;  // MQSC keyword value
  int64_t Value;     // MQI value
};

enum class AttrKind {
  Int,     // a number in [Min, Max]
  Enum,    // one of Names
  Text,    // free text of at most Max characters
  Name,    // an object name of at most Max characters, or blank
  Status,  // a figure of the queue's state, never set
  Date,    // the date part of a stamp, never set
  Time,    // the time part of a stamp, never set
};

// Queue type bits of QueueAttr::Types.
enum QueueTypeBits : unsigned { kLocal = 1, kModel = 2, kAlias = 4, kRemote = 8, kAllTypes = 15 };
unsigned QueueTypeBit(int64_t qtype);

struct QueueAttr {
  const char *Keyword;                   // MQSC keyword
  const char *Synonym;                   // older keyword accepted as well, or null
  MQLONG Parameter;                      // PCF parameter identifier
  unsigned Types;                        // QueueTypeBits that have it
  AttrKind Kind;
  int64_t Min, Max;                      // Int range; Text/Name longest value
  std::span<const EnumName> Names;       // Enum values
  int64_t QueueDefinition::*Int;         // Int and Enum
  std::string QueueDefinition::*Str;     // Text, Name, Date and Time
  int64_t QueueStatus::*Figure;          // Status
  unsigned SetTypes;                     // QueueTypeBits on which a command may set it
};

// Every queue attribute, in the order DISPLAY shows them.
std::span<const QueueAttr> QueueAttrs();
// The row of a parameter for a queue type (0: for any type); null when none.
const QueueAttr *FindQueueAttr(MQLONG parameter, int64_t qtype = 0);
const QueueAttr *FindQueueAttrKeyword(const std::string &keyword);

struct QmgrAttr {
  const char *Keyword;
  MQLONG Parameter;
  AttrKind Kind;
  bool Settable;                         // ALTER QMGR / Change Queue Manager may set it
  int64_t Min, Max;
  std::span<const EnumName> Names;
  int64_t QmgrAttributes::*Int;
  std::string QmgrAttributes::*Str;
};
std::span<const QmgrAttr> QmgrAttrs();
const QmgrAttr *FindQmgrAttr(MQLONG parameter);
const QmgrAttr *FindQmgrAttrKeyword(const std::string &keyword);

// The MQSC name of a value of an enumerated attribute; null when unnamed.
const char *EnumNameOf(std::span<const EnumName> names, int64_t value);
// The value of a name; false when it is none of them.
bool EnumValueOf(std::span<const EnumName> names, const std::string &name, int64_t &value);

// The length of a string attribute in a PCF response (MQ_*_LENGTH).
size_t StringLength(MQLONG parameter);

// The MQSC object keyword of a queue type ("QLOCAL"), "QUEUE" for others.
const char *QueueTypeName(int64_t qtype);

// True when the name is a valid MQ object name (1..48 of A-Z a-z 0-9 . / _ %).
bool ValidName(const std::string &name, size_t maxLength);

}  // namespace pelkqm::command
