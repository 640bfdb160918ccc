// queue and format rules: their lists, blocks, structure lists,
// formatters and overrides, and the user format names they register.
#include <cstring>
#include <string>
#include <vector>

#include "convert/ebcdic.h"
#include "display/tables/const_tables.h"
#include "formatters/formatter_choice.h"
#include "run/run_options.h"
#include "userformat/diagnostics.h"
#include "userformat/parsers.h"
#include "userformat/token_checks.h"
#include "userformat/user_format.h"

namespace {

// Parses queue and format statements into a tree of FormatRule nodes held in pool storage.
// ParseRule counts the nesting and hands over to ParseRuleBody, which reads the name list and then
// the block, going back to ParseRule for inner rules. The names become RuleItems, to which an
// override block is later attached, and format names are also entered in the list of user format
// names. The functions share the source's current token, which each ReadToken replaces, so their
// order of reading is the grammar. Most errors return false through all levels, while a bad
// formatter name is only reported.
struct FormatterName {
  const char *Name;
  std::uint8_t Code;
};

constexpr FormatterName kFormatterNames[] = {
    {"auto", kFormatterAuto}, {"csv", kFormatterCsv},   {"fix", kFormatterFix},         {"json", kFormatterJson},
    {"text", kFormatterText}, {"xml", kFormatterXml},   {"edifact", kFormatterEdifact},
};

// Deepest nesting of rules inside rules.
constexpr int kMaxRuleDepth = 64;

// Rules being parsed at once.
int g_ruleDepth = 0;

std::string_view Token(const FormatSource &source) { return CurrentToken(source); }

// Folds only the letters A to Z, so the result does not depend on the locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// True when a format value names one of the built-in IBM MQ formats.
bool BuiltInFormat(std::string_view value) {
  for (const ConstRow &row : ConstTables::FormatNames) {
    std::string_view name = row.Value.Text != nullptr ? row.Value.Text : "";
    // The table text may be padded with blanks, so a value matches when the text ends or has a
    // blank right after it. Against "MQSTR   ", "MQSTR" matches but "MQST" does not, because "R"
    // follows.
    if (name.starts_with(value) && (name.size() == value.size() || name[value.size()] == ' ')) return true;
  }
  return false;
}

// Adds a format value to the user format names unless it is "$none", known
// already, or a built-in format.
bool RegisterFormatName(FormatSource &source, std::string_view value, std::string_view description) {
  if (value == "$none" || BuiltInFormat(value)) return true;
  UserFormat &formats = UserFormats();
  for (UserFormatName *name = formats.Names; name != nullptr; name = name->Next) {
    // For a repeated name the first entry stays, along with its description.
    if (value == name->Name) return true;
  }
  UserFormatName entry;
  entry.Name = FormatPoolText(value);
  entry.Description = description.empty() ? nullptr : FormatPoolText(description);
  // New entries go to the front, giving the newest-first order in which FindUserFormatName tries
  // wildcard names.
  entry.Next = formats.Names;
  UserFormatName *pooled = entry.Name != nullptr ? FormatPoolNew(entry) : nullptr;
  // A null description is a storage failure only when there was text to store.
  if (pooled == nullptr || (!description.empty() && entry.Description == nullptr))
    return ReportParseError(&source, kMsgNoFormatStorage);
  formats.Names = pooled;
  return true;
}

// Makes a list item in the pool, with the name's length stored beside it for the matching code.
// Null means the error has been reported, so callers just return false.
RuleItem *NewItem(FormatSource &source, std::string_view name) {
  RuleItem item;
  item.Name = FormatPoolText(name);
  item.Length = static_cast<int>(name.size());
  RuleItem *pooled = item.Name != nullptr ? FormatPoolNew(item) : nullptr;
  if (pooled == nullptr) ReportParseError(&source, kMsgNoFormatStorage);
  return pooled;
}

// The list after the keyword, up to and including its "{".
bool ParseList(FormatSource &source, FormatRule &rule) {
  RuleItem **tail = &rule.Items;
  // Names are held back until the "{" is accepted. A faulty list then registers none of them, and
  // a description found on a later line still applies to all: "format A, B { ; Orders" describes
  // both A and B as "Orders".
  std::vector<std::string> formats;
  std::string description;
  for (;;) {
    if (ReadToken(source, false)) return ReportParseError(&source, "List ended unexpectedly.");
    std::string_view name = Token(source);
    bool ok = rule.Type == kRuleQueue ? CheckQueueName(source, name) : CheckFormatValue(source, name);
    if (!ok) return false;
    RuleItem *item = NewItem(source, name);
    if (item == nullptr) return false;
    *tail = item;
    tail = &item->Next;
    if (rule.Type == kRuleFormat) formats.emplace_back(name);
    // The description of the names is what follows a semicolon on the
    // line of the list; reading on would drop it as a comment.
    if (source.Cursor != nullptr) {
      const char *semicolon = std::strchr(source.Cursor, ';');
      // When the list runs over several lines, the last semicolon found wins.
      if (semicolon != nullptr) description = std::string(Trim(semicolon + 1));
    }
    ReadToken(source, false);
    if (Token(source) == ",") continue;
    // If the input ended after the name, this is where the missing "{" is caught, since the result
    // of the read above is not tested.
    if (!ExpectToken(source, "{", Token(source))) return false;
    break;
  }
  for (const std::string &format : formats) {
    if (!RegisterFormatName(source, format, description)) return false;
  }
  return true;
}

// A struct list inside a block: defined structure names up to ";".
bool ParseStructureList(FormatSource &source, FormatRule &node) {
  RuleItem **tail = &node.Items;
  for (;;) {
    if (ReadToken(source, false)) return ReportParseError(&source, "List ended unexpectedly.");
    std::string_view name = Token(source);
    // The lookup happens while parsing, so a structure must be defined before the rule that lists
    // it. The item keeps the pointer, which spares the search a lookup by name.
    StructDef *structure = FindUserStructure(name);
    if (structure == nullptr) return ReportParseError(&source, "Stucture '%.*s' is not defined.", name);
    RuleItem *item = NewItem(source, name);
    if (item == nullptr) return false;
    item->Structure = structure;
    *tail = item;
    tail = &item->Next;
    ReadToken(source, true);
    if (Token(source) == ",") continue;
    if (!ExpectToken(source, ";", Token(source))) return false;
    // Gives up the rest of the line, so text after the ";" is not taken as further tokens.
    source.Cursor = nullptr;
    return true;
  }
}

// An empty token means the input ran out, which gets its own message instead of an unexpected
// token with no text.
bool UnexpectedToken(FormatSource &source) {
  if (Token(source).empty()) return ReportParseError(&source, kMsgUnexpectedEnd);
  return ReportParseError(&source, kMsgUnexpectedToken, Token(source));
}

// One "name = value" entry of an override block; the name is current.
bool ParseOverrideEntry(FormatSource &source, FormatOverride &values) {
  // Copied, because the reads for "=" and the value replace the current token while the name is
  // still needed.
  std::string name(Token(source));
  ReadToken(source, false);
  if (Token(source).empty() || Token(source)[0] != '=') return UnexpectedToken(source);
  if (SameIgnoringCase(name, "CodedCharSetId") || SameIgnoringCase(name, "Encoding")) {
    ReadToken(source, false);
    std::int64_t number = 0;
    if (!ParseNumber(source, Token(source), number)) return false;
    // Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1.
    auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    if (SameIgnoringCase(name, "Encoding")) {
      values.Values.Encoding = value;
    } else {
      values.Values.Ccsid = value;
      // The EBCDIC flag is derived from the CCSID and has to change together with it.
      values.Values.Ebcdic = IsEbcdicCcsid(value) ? 1 : 0;
    }
    return true;
  }
  if (SameIgnoringCase(name, "Format")) {
    ReadToken(source, false);
    // Trailing blanks go before the length test, so "MYFMT   " counts as 5 characters. The stored
    // field is padded again with blanks, and a value of blanks alone leaves FormatLength 0, which
    // the search takes as no format override.
    std::string_view format = Token(source);
    while (!format.empty() && format.back() == ' ') format.remove_suffix(1);
    if (format.size() > 8) return ReportParseError(&source, "Character value can only be up to 8 characters");
    std::memset(values.Format, ' ', sizeof values.Format);
    if (!format.empty()) std::memcpy(values.Format, format.data(), format.size());
    values.FormatLength = static_cast<int>(format.size());
    return true;
  }
  return ReportParseError(&source, kMsgUnexpectedToken, name);
}

// The override block, the keyword already read; attached to every item of
// the rule's own list.
bool ParseOverride(FormatSource &source, FormatRule &rule) {
  ReadToken(source, false);
  if (Token(source).empty() || Token(source)[0] != '{') return UnexpectedToken(source);
  FormatOverride values;
  for (;;) {
    ReadToken(source, false);
    if (Token(source).empty()) return ReportParseError(&source, kMsgUnexpectedEnd);
    if (Token(source)[0] == '}') break;
    if (!ParseOverrideEntry(source, values)) return false;
  }
  // One pooled record is shared by all items of the rule, and SearchLevel relies on this when it
  // looks only at the first item. A second override block in the same rule replaces the first as a
  // whole; entries are not merged. Inner rules have items of their own and are not touched.
  FormatOverride *pooled = FormatPoolNew(values);
  if (pooled == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  for (RuleItem *item = rule.Items; item != nullptr; item = item->Next) item->Override = pooled;
  return true;
}

// A formatter statement; its errors do not end the load.
void ParseFormatter(FormatSource &source, FormatRule &target) {
  ReadToken(source, false);
  std::string_view name = Token(source);
  if (name.empty()) {
    ReportParseError(&source, "Expected formatter name.");
    return;
  }
  for (const FormatterName &formatter : kFormatterNames) {
    if (SameIgnoringCase(name, formatter.Name)) {
      target.Formatter = formatter.Code;
      return;
    }
  }
  ReportParseError(&source, "Unrecognised formatter name '%.*s'.", name);
}

}  // namespace

namespace {

// Declared ahead because ParseRule and ParseRuleBody call each other.
bool ParseRuleBody(FormatSource &source, int type, FormatRule *&rule);

}  // namespace

// Parses one rule, refusing it when 64 are already open, which bounds the recursion on deeply
// nested input. The count is lowered in this wrapper because the body returns from many places; a
// return that missed it would shrink the depth left for later rules.
bool ParseRule(FormatSource &source, int type, FormatRule *&rule) {
  if (g_ruleDepth >= kMaxRuleDepth) {
    std::string message = "Rules nested more than " + std::to_string(kMaxRuleDepth) + " deep.";
    return ReportParseError(&source, message.c_str());
  }
  ++g_ruleDepth;
  bool ok = ParseRuleBody(source, type, rule);
  --g_ruleDepth;
  return ok;
}

namespace {

bool ParseRuleBody(FormatSource &source, int type, FormatRule *&rule) {
  FormatRule fresh;
  fresh.Type = type;
  // The caller's pointer is set before the contents are parsed, so after a failure it can point to
  // an incomplete rule; callers link it only on success.
  rule = FormatPoolNew(fresh);
  if (rule == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
  if (!ParseList(source, *rule)) return false;
  FormatRule **tail = &rule->Child;
  // The last inner rule or struct list of this block. A formatter statement is stored on it, or on
  // the rule itself when no child has been read yet.
  FormatRule *latest = nullptr;
  for (;;) {
    ReadToken(source, false);
    std::string_view keyword = Token(source);
    // The only successful way out. At the end of input the keyword is empty and falls through to
    // UnexpectedToken.
    if (!keyword.empty() && keyword[0] == '}') return true;
    if (keyword == "queue" || keyword == "format") {
      FormatRule *inner = nullptr;
      if (!ParseRule(source, keyword == "queue" ? kRuleQueue : kRuleFormat, inner)) return false;
      *tail = latest = inner;
      tail = &inner->Next;
    } else if (keyword == "struct") {
      FormatRule list;
      // A struct list becomes a child node among the inner rules, so the search meets lists and
      // rules in the order written.
      list.Type = kRuleStructures;
      FormatRule *node = FormatPoolNew(list);
      if (node == nullptr) return ReportParseError(&source, kMsgNoFormatStorage);
      if (!ParseStructureList(source, *node)) return false;
      *tail = latest = node;
      tail = &node->Next;
    } else if (keyword == "override") {
      // The override goes to the enclosing rule wherever it stands in the block, and leaves
      // `latest` as it was.
      if (!ParseOverride(source, *rule)) return false;
    } else if (keyword == "formatter") {
      ParseFormatter(source, latest != nullptr ? *latest : *rule);
    } else {
      return UnexpectedToken(source);
    }
  }
}

}  // namespace
