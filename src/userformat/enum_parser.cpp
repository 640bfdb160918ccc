// enum and enum_int statements.
#include <string>
#include <vector>

#include "userformat/diagnostics.h"
#include "userformat/parsers.h"
#include "userformat/token_checks.h"
#include "userformat/user_format.h"

namespace {

// Reads one enumeration from a format source and stores it under its name. ParseEnumeration checks
// the name, enters a record in the shared Enumerations tree, gathers the rows with ParseEntry up
// to "}" and then attaches a table of them to the record. The source's current token and cursor
// carry the state between the two, so each must leave them where the other expects.
std::string_view Token(const FormatSource &source) { return CurrentToken(source); }

// One "value, name ; description" entry; the value is the current token.
bool ParseEntry(FormatSource &source, int type, std::vector<ConstRow> &rows) {
  ConstRow row{0, "", ""};
  if (type == kEnumInteger) {
    std::int64_t value = 0;
    if (!ParseNumber(source, Token(source), value)) return false;
    // Keeps the low 32 bits, so 4294967295 becomes -1.
    row.Value.Number = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  } else {
    row.Value.Text = FormatPoolText(Token(source));
    if (row.Value.Text == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  }
  // The result is not tested, because ExpectToken reports an empty token as a missing comma.
  ReadToken(source, false);
  if (!ExpectToken(source, ",", Token(source))) return false;
  if (ReadToken(source, false)) return ReportParseError(&source, "Constant name missing.");
  const char *name = FormatPoolText(Token(source));
  if (name == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  row.Name = name;
  // The name serves as description unless a non-empty one follows the ";".
  row.Description = name;
  if (!ReadToken(source, true)) {
    if (!ExpectToken(source, ";", Token(source))) return false;
    std::string_view description = RestOfLine(source);
    if (!description.empty()) {
      row.Description = FormatPoolText(description);
      if (row.Description == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
    }
  }
  source.Cursor = nullptr;  // the rest of the line is dropped
  rows.push_back(row);
  return true;
}

}  // namespace

bool ParseEnumeration(FormatSource &source, int type) {
  const char *token = "";
  int length = 0;
  if (source.Cursor != nullptr) NextRawToken(source.Cursor, token, length);
  std::string_view name(token, static_cast<std::size_t>(length));
  if (!CheckName(source, "Enumeration", name)) return false;
  // Duplicates are refused before the name is stored or the tree changed.
  if (FindEnumeration(name) != nullptr)
    return ReportParseError(&source, "Enumeration '%.*s' is already defined.", name);
  EnumEntry record;
  record.Name = FormatPoolText(name);
  record.Type = type;
  if (record.Name == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  TreeNode *node = TreeInsert(UserFormats().Enumerations, &record, sizeof record,
                              kTreeNodeHeaderSize + sizeof record, kNameKey);
  if (node == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  // Refers to the record inside the tree; changes to the local `record` would not reach it.
  auto &entry = *static_cast<EnumEntry *>(TreeRecord(node));
  ReadToken(source, false);
  if (!ExpectToken(source, "{", Token(source))) return false;
  // The number of rows is not known until "}", so they are gathered here and then copied into one
  // pool block.
  std::vector<ConstRow> rows;
  for (;;) {
    // At the end of the file the value check reports what is missing.
    ReadToken(source, false);
    if (Token(source) == "}") break;
    if (!ParseEntry(source, type, rows)) return false;
  }
  // The rows, then the all-zero ending row, then the table over the rows.
  auto *copy = static_cast<ConstRow *>(FormatPoolAlloc((rows.size() + 1) * sizeof(ConstRow)));
  if (copy == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  // The pool hands out raw memory, so each row is constructed in place.
  for (std::size_t i = 0; i < rows.size(); ++i) new (&copy[i]) ConstRow(rows[i]);
  new (&copy[rows.size()]) ConstRow{0, nullptr, nullptr};
  // The count leaves out the ending row; "{ }" gives a table of 0 rows.
  ConstTable *table = FormatPoolNew(ConstTable(copy, rows.size()));
  if (table == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  // Set last, so the entry receives its table only once all the rows have been read and copied.
  entry.Table = table;
  return true;
}
