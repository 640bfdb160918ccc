// The one list of option letters: whether each takes a value and who
// handles it. The scanner's fixed option string is what this table implies.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "run/option_handlers.h"

// What the driver does with a letter the scanner returns.
enum class OptionKind {
  Handled,    // goes to its handler
  Help,       // '?': the driver's help views
  Unhandled,  // in the option string but refused ("Unrecognised parameter")
};

// One option letter.
struct OptionRow {
  char Letter;            // the option letter
  bool TakesValue;        // a value follows (':' in the option string)
  OptionKind Kind;        // how the driver dispatches it
  OptionHandler Handler;  // for Handled letters
  bool Documented;        // the help table has rows for it
};

// The fixed option string the scanner searches, letter by letter.
inline constexpr std::string_view kOptionString =
    "A:a:c:C:d:eEf:F:g:h:H:i:I:kl:L:m:M:n:N:o:O:p:qr:RsS:T:tu:U:v:V:w:W:x:X:y:Z:$:#:1!=:*?:";

// Every option, in the order of the option string.
std::span<const OptionRow> OptionTable();

// The row of a letter, or nullptr.
const OptionRow *FindOptionRow(char letter);

// The option string the table implies (each letter, ':' after value letters).
std::string OptionStringFromTable();
