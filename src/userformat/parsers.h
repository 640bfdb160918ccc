// The statement parsers of the format-definition files. Each starts with
// the source positioned just after its keyword, parses the statement up to
// its closing brace, and answers true; on failure a parse error has been
// reported and it answers false, leaving what was defined before in force.
#pragma once

#include <cstdint>

#include "userformat/tokenizer.h"

struct FormatRule;

// A struct statement: the structure, its fields, arrays, enumeration
// references, conditional values and options.
bool ParseStructure(FormatSource &source);

// An enum (kEnumCharacter) or enum_int (kEnumInteger) statement.
bool ParseEnumeration(FormatSource &source, int type);

// A queue (kRuleQueue) or format (kRuleFormat) rule with its block; the new
// rule is left in `rule`.
bool ParseRule(FormatSource &source, int type, FormatRule *&rule);

// What a conditional value holds (FieldRow ConditionValue of user rows).
struct ConditionValue {
  std::uint64_t Number = 0;          // numeric kinds: the value cut to the field's width
  int Length = 0;                    // hex and char: the bytes given
  int ConvertedCcsid = 0;            // char: CCSID of Converted; 0 until first converted
  int ConvertedLength = 0;
  const unsigned char *Written = nullptr;  // hex bytes, or characters as written (CCSID 850)
  unsigned char *Converted = nullptr;      // char: room for the characters in ConvertedCcsid
};
