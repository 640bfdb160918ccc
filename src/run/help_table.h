// The one table of help lines.
#pragma once

#include <span>

// One help line: the option letter it belongs to (0 for general lines) and
// its text, which ends in a newline.
struct HelpRow {
  char Key;          // option letter, 0 for none
  const char *Text;  // the line, newline included
};

// All rows in order, from the usage line to the last example.
std::span<const HelpRow> HelpRows();
