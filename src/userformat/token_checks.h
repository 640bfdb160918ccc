// The checks that the statement parsers share for names, queue names,
// format values and numbers. Each answers true when the token is
// acceptable, else reports the parse error at the source and answers false.
#pragma once

#include <cstdint>
#include <string_view>

struct FormatSource;

// A structure, field, enumeration or array name: a letter, then letters,
// digits, full stops and underscores. `kind` ("Structure", "Field",
// "Enumeration", "Array") names the kind in the messages "<kind> name
// missing." and "'<token>' is not a valid <kind> name.".
bool CheckName(const FormatSource &source, std::string_view kind, std::string_view token);

// A queue name or pattern: a letter, then letters, digits and * % / . _ ?.
bool CheckQueueName(const FormatSource &source, std::string_view token);

// An IBM MQ format value: 1 to 8 characters of any kind.
bool CheckFormatValue(const FormatSource &source, std::string_view token);

// A number of at most 40 characters: "0x" or "0X" and hexadecimal digits (an
// unsigned 64-bit value; anything after the digits is not looked at), or a
// signed 64-bit decimal written exactly as it prints (no "+", no leading
// zero, no "-0"). A hexadecimal value beyond 64 bits is too large; one
// without any digit is not valid. The value is kept in `value`; callers
// keep the low bits they need.
bool ParseNumber(const FormatSource &source, std::string_view token, std::int64_t &value);
