// Load, unload and hex files: a whole file as one message (-F with an output
// queue), every message read appended to a file (-F with an input queue), a
// file of hexadecimal digit pairs as one message (-X), and the writer of the
// -y header and footer texts with their escapes.
#pragma once

#include <cstddef>
#include <cstdio>

#include "common/flow.h"
#include "mq/mqi.h"
#include "transfer/message.h"

// The most a stream of unknown size may bring into the message buffer.
inline constexpr std::size_t kMaxUnsizedLoad = 104857600;

// The longest line of -f or typed input (its newline included): the most the
// message buffer grows to for one line.
inline constexpr std::size_t kMaxLineLength = kMaxUnsizedLoad;

// Reads the whole stream into the message. `name` is the file's name for the
// error texts. Returns 0, MQRC_FILE_SYSTEM_ERROR or
// MQRC_STORAGE_NOT_AVAILABLE.
MQLONG LoadWholeFile(Message &message, const char *name, std::FILE *stream);

// Reads the stream as pairs of upper-case hexadecimal digits into the
// message; every other character is skipped. Returns false (after its message)
// when the file cannot be sized, the buffer cannot be had, or a digit has no
// partner.
bool LoadHexFile(Message &message, const char *name, std::FILE *stream);

// Appends the message, framed by the header and footer texts, to the unload
// file. A failed write is reported with the file's name (UnloadWriteFailed)
// and gives Stop; the caller backs the message out and asks the
// error-continue decision. Continue when the message was written (or there
// is no file).
Flow UnloadMessage(const Message &message);

// Writes a header or footer text with its escapes interpreted: \n \r \t \b
// \f \s \\, a backslash and digits for the byte of that decimal value
// (modulo 256), and '?' for a backslash before anything else or at the end.
void WriteEscaped(std::FILE *stream, const char *text, std::size_t length);
