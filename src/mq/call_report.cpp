#include "mq/call_report.h"

#include "common/terminal_text.h"
#include "mq/reason_table.h"

namespace {

constexpr std::size_t kMaxNameChars = 48;

// The description of the first row with the code, or null when none has it.
const char *FirstDescription(ConstTable table, std::int32_t reason) {
  for (const ConstRow &row : table) {
    if (row.Value.Number == reason) return row.Description ? row.Description : "";
  }
  return nullptr;
}

// The shown part of an MQ name: up to 48 characters, ending at the first
// NUL or blank. Empty when the name is absent. The name may come from a
// message (the ReplyToQ an echo goes to) or a trigger message, so a control
// character or an escape sequence in it is shown as '.', not sent to the
// terminal.
std::string ShownName(const char *name) {
  if (name == nullptr) return {};
  std::size_t length = 0;
  while (length < kMaxNameChars && name[length] != '\0' && name[length] != ' ') ++length;
  return TerminalSafeText(std::string_view(name, length));
}

}  // namespace

std::string_view ReasonDescription(std::int32_t reason) {
  const char *description = FirstDescription(ConstTables::Reason, reason);
  if (description == nullptr) description = FirstDescription(ConstTables::Feedback, reason);
  return description ? description : "";
}

std::string ReasonText(std::int32_t reason) {
  std::string_view description = ReasonDescription(reason);
  if (description.empty()) return "Reason(" + std::to_string(reason) + ")";
  if (description.back() == '.') description.remove_suffix(1);
  return "Reason(" + std::string(description) + ")";
}

std::string FormatMqCallReport(const char *callName, const char *queueManagerName,
                               const char *objectName, std::int32_t reason) {
  std::string line = callName ? callName : "";
  line += ' ';
  std::string qmgr = ShownName(queueManagerName);
  std::string object = ShownName(objectName);
  if (!object.empty()) {
    line += "on object '";
    if (!qmgr.empty()) {
      line += qmgr;
      line += '/';
    }
    line += object;
    line += "' ";
  } else if (!qmgr.empty()) {
    line += "on qmgr '";
    line += qmgr;
    line += "' ";
  }
  line += "returned " + std::to_string(reason);
  std::string_view description = ReasonDescription(reason);
  if (!description.empty()) {
    line += ' ';
    line += description;
    if (description.back() != '.') line += '.';
  } else {
    line += '.';
  }
  line += '\n';
  return line;
}

void ReportMqCall(const char *callName, const char *queueManagerName, const char *objectName,
                  std::int32_t reason, std::FILE *stream) {
  std::string line = FormatMqCallReport(callName, queueManagerName, objectName, reason);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}
