// The plain display of a message's data: the one-line summary of a test
// message, or the bytes themselves with unprintable bytes shown as '.'.
#pragma once

#include <cstddef>
#include <string>

// The summary line of a test message (one that begins with '#'): its length,
// the checksum when the second byte is 'c', and its text (at most 40 bytes
// after a checksum, up to the first zero byte) with unprintable bytes as '.'.
// No newline.
std::string TestMessageSummary(const unsigned char *data, std::size_t length);

// Shows a message that no formatted display takes: a test message (when '#'
// commands are on) as its summary line, otherwise its bytes followed by a
// newline. Unless `raw`, every byte but tab, line feed, form feed and
// carriage return that is not printable is written as '.'; the message
// itself is left as it is, since it may still be put. `footer` suppresses
// the newline, which the footer text then supplies.
void PlainDisplay(const unsigned char *data, std::size_t length, bool hashCommands, bool raw, bool footer);
