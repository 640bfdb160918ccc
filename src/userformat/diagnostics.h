// Parse errors of the format-definition files: where they happened (every
// file of the include chain, outermost first) and what went wrong, written
// to the error stream under one fixed prefix.
#pragma once

#include <string_view>

struct FormatSource;

// Messages of the lexical layer and of the checks every statement parser
// shares. Each holds at most one %.*s, which receives the text given to
// ReportParseError; "%%" stands for one percent sign.
inline constexpr char kMsgUnexpectedToken[] = "Unexpected Token '%.*s' found.";
inline constexpr char kMsgUnexpectedEnd[] = "Unexpected end of file.";
inline constexpr char kMsgExpectedMissing[] = "Expected '%.*s' missing.";
inline constexpr char kMsgNameMissing[] = "%.*s name missing.";
inline constexpr char kMsgQueueNameExpected[] = "Queue name expected.";
inline constexpr char kMsgInvalidQueueName[] = "'%.*s' is not a valid queue name.";
inline constexpr char kMsgFormatValueExpected[] = "Format value expected.";
inline constexpr char kMsgFormatValueTooLong[] = "Format values must be 8 characters or less.";
inline constexpr char kMsgNumberExpected[] = "Number expected.";
inline constexpr char kMsgNumberTooLarge[] = "Number '%.*s' too large.";
inline constexpr char kMsgInvalidNumber[] = "'%.*s' is not a valid number.";
inline constexpr char kMsgNoFormatStorage[] = "Can not allocate format storage.";
inline constexpr char kMsgCannotOpenFile[] = "Can not open user format file '%.*s'.";
inline constexpr char kMsgFileNameTooLong[] = "User format file name '%.*s' is too long.";
inline constexpr char kMsgIncludeCircular[] =
    "Include of '%.*s' refused: the file is already being read.";

// Writes one parse error: "User Format File Parse Error ", a line "At line
// %d of file '%s'" for every open file of the chain that ends at `source`
// (outermost first), an empty line, and the message with `text` put in for
// its %.*s. With no open file there are no location lines, so the message
// stands on the line after the prefix. `source` may be nullptr. The message
// is a fixed text of the program: a token or a path only ever arrives as
// `text`. When no buffer can be had nothing is written. Always false, so a
// parser can end with it.
bool ReportParseError(const FormatSource *source, const char *message, std::string_view text = {});

// True when `found` is exactly `expected`. Otherwise reports "'<found>'
// found where '<expected>' expected.", or "Expected '<expected>' missing."
// when `found` is empty (end of file), and returns false.
bool ExpectToken(const FormatSource &source, std::string_view expected, std::string_view found);
