// The option table: letter, value, dispatch and handler of every option.
#include "run/option_table.h"

namespace {

// Short alias that keeps the table's columns narrow. The rows below must match kOptionString in
// letters, order and value flags, because the scanner reads that string and not this table: {'A',
// true} stands for "A:" and {'e', false} for a bare "e". Rows of another kind carry a null
// handler, so Kind has to be checked before Handler is called.
constexpr OptionKind H = OptionKind::Handled;

// clang-format off
constexpr OptionRow kOptions[] = {
// letter value  kind                     handler                  documented
    {'A', true,  H,                       OptionApplIdentity,      true},
    {'a', true,  H,                       OptionMessageAttributes, true},
    {'c', true,  H,                       OptionConvert,           true},
    {'C', true,  H,                       OptionContext,           true},
    {'d', true,  H,                       OptionDisplay,           true},
    {'e', false, H,                       OptionEcho,              true},
    {'E', false, H,                       OptionEchoSetQmgr,       true},
    {'f', true,  H,                       OptionInputFile,         true},
    {'F', true,  H,                       OptionLoadUnloadFile,    true},
    {'g', true,  H,                       OptionIdentifiers,       true},
    {'h', true,  H,                       OptionFilter,            true},
    {'H', true,  H,                       OptionSelection,         true},
    {'i', true,  H,                       OptionBrowseQueue,       true},
    {'I', true,  H,                       OptionGetQueue,          true},
    {'k', false, H,                       OptionBrowseLock,        true},
    {'l', true,  H,                       OptionLibrary,           true},
    {'L', true,  H,                       OptionLimit,             true},
    {'m', true,  H,                       OptionQmgrName,          true},
    {'M', true,  H,                       OptionFixedMessage,      true},
    {'n', true,  H,                       OptionReports,           true},
    {'N', true,  H,                       OptionKeepNewline,       false},  // not in the help
    {'o', true,  H,                       OptionOutput,            true},
    {'O', true,  H,                       OptionOutputBindOnOpen,  true},
    {'p', true,  H,                       OptionCommit,            true},
    {'q', false, H,                       OptionQuiet,             true},
    {'r', true,  H,                       OptionReplyQueue,        true},
    {'R', false, H,                       OptionNoResponseRecords, false},  // not in the help
    {'s', false, H,                       OptionShowMessages,      true},
    {'S', true,  H,                       OptionSubscribe,         true},
    {'T', true,  H,                       OptionPublish,           true},
    {'t', false, H,                       OptionTimings,           true},
    {'u', true,  H,                       OptionUserId,            true},
    {'U', true,  H,                       OptionPassword,          true},
    {'v', true,  H,                       OptionVerbose,           true},
    {'V', true,  H,                       OptionExitCode,          true},
    {'w', true,  H,                       OptionWait,              true},
    {'W', true,  H,                       OptionSleep,             true},
    {'x', true,  H,                       OptionConnect,           true},
    {'X', true,  H,                       OptionHexFile,           true},
    {'y', true,  H,                       OptionHeaderFooter,      true},
    {'Z', true,  H,                       OptionTimeZone,          true},
    {'$', true,  H,                       OptionQueueSeparator,    true},
    {'#', true,  H,                       OptionVersions,          true},
    {'1', false, H,                       OptionPut1,              true},
    {'!', false, OptionKind::Unhandled,   nullptr,                 false},
    {'=', true,  H,                       OptionMaxLength,         true},
    {'*', false, H,                       OptionRepeat,            true},
    {'?', true,  OptionKind::Help,        nullptr,                 true},
};
// clang-format on

}  // namespace

// The span views the constant array itself, so nothing is copied, the size follows the rows, and
// the view stays valid for the whole process.
std::span<const OptionRow> OptionTable() { return kOptions; }

// Compares letters exactly, so 'e' and 'E' reach different rows. NextOption also returns '?' for a
// refused letter or a missing value, and that '?' finds the Help row here; the result alone does
// not tell a refusal from a typed -?.
const OptionRow *FindOptionRow(char letter) {
  // The loop variable must stay a reference: the address returned is that of the table's own row,
  // while a copy would be gone on return. The first match wins, so a second row for the same
  // letter would never be reached.
  for (const OptionRow &row : kOptions)
    if (row.Letter == letter) return &row;
  // Reached for letters without a row, such as 'B', and for ':', which is only a marker in the
  // option string.
  return nullptr;
}

// Rebuilds the string in row order, so it can be compared directly with kOptionString; moving a
// row changes the result even when the set of letters stays the same.
std::string OptionStringFromTable() {
  std::string text;
  for (const OptionRow &row : kOptions) {
    text += row.Letter;
    // The colon must come directly after its letter, since the scanner looks only at the next
    // position to decide on a value. The rows for e, E and f give "eEf:".
    if (row.TakesValue) text += ':';
  }
  return text;
}
