/*
 * Masks unsafe bytes one for one in a copy, keeping the length.
 */
#include "common/terminal_text.h"

std::string TerminalSafeText(std::string_view text) {
  std::string shown(text);
  for (char &c : shown)
    if (!TerminalSafeByte(static_cast<unsigned char>(c))) c = '.';
  return shown;
}
