// Text that came from outside (a message's header fields, names a queue
// manager returned, a trigger message) made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

// The text with every byte that is not printable 7-bit ASCII (control
// characters, DEL, and bytes above 0x7F, which may be C1 controls or start
// an escape sequence) shown as '.', the way the display shows unprintables.
std::string TerminalSafeText(std::string_view text);

// True when the byte is written as it is by TerminalSafeText.
constexpr bool TerminalSafeByte(unsigned char c) { return c >= 0x20 && c < 0x7F; }
