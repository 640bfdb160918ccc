// Reading the fact tables of tests/data/mqfacts and the bytes a published
// initial value stands for, shared by the tests that compare what a compiler
// made of our MQI headers with those tables.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mqifacts {

using Row = std::map<std::string, std::string>;

// The rows of a tab-separated fact table, keyed by its header line.
inline std::vector<Row> ReadFacts(const std::string &name) {
  std::ifstream in(std::string(PELK_TEST_DATA_DIR) + "/mqfacts/" + name);
  std::vector<Row> rows;
  std::vector<std::string> header;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      cells.push_back(line.substr(start, tab - start));
    }
    cells.push_back(line.substr(start));
    if (header.empty()) {
      header = cells;
      continue;
    }
    Row row;
    for (size_t i = 0; i < header.size(); ++i) row[header[i]] = i < cells.size() ? cells[i] : "";
    rows.push_back(row);
  }
  return rows;
}

// The 64-bit layout rows of one structure, in file order. MQMD1 is the
// version-1 part of MQMD.
inline std::vector<Row> LayoutOf(const std::vector<Row> &layouts, const std::string &structure) {
  std::vector<Row> rows;
  const std::string source = structure == "MQMD1" ? "MQMD" : structure;
  for (const Row &r : layouts) {
    if (r.at("model") != "lp64" || r.at("structure") != source) continue;
    if (structure == "MQMD1" && r.at("version_added") != "1") continue;
    rows.push_back(r);
  }
  return rows;
}

inline bool IsPadding(const Row &r) { return r.at("field").rfind("(", 0) == 0; }
inline bool IsVariablePart(const Row &r) { return r.at("ctype").find("[]") != std::string::npos; }

inline const std::vector<Row> &Layouts() {
  static const std::vector<Row> rows = ReadFacts("layouts.tsv");
  return rows;
}

// Splits "{a, {b, c}, "d, e"}" into its top-level items.
inline std::vector<std::string> SplitItems(const std::string &braced) {
  std::vector<std::string> items;
  std::string item;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 1; i + 1 < braced.size(); ++i) {
    char c = braced[i];
    if (c == '"' && (i == 0 || braced[i - 1] != '\\')) quoted = !quoted;
    if (!quoted && c == '{') ++depth;
    if (!quoted && c == '}') --depth;
    if (!quoted && depth == 0 && c == ',') {
      items.push_back(item);
      item.clear();
      continue;
    }
    if (!(item.empty() && c == ' ')) item += c;
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// The bytes of a double-quoted literal with C escapes (\0, \xHH, \\, \").
inline std::string Unquote(const std::string &literal) {
  std::string bytes;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] != '\\') {
      bytes += literal[i];
      continue;
    }
    char e = literal[++i];
    if (e == 'x') {
      bytes += static_cast<char>(std::stoi(literal.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (e == '0') {
      bytes += '\0';
    } else {
      bytes += e;
    }
  }
  return bytes;
}

// The bytes a field of this C type and size holds for a published default.
// Returns false when the form is unknown.
inline bool ExpectedBytes(const std::string &ctype, size_t size, const std::string &value, std::string *bytes);

// The layout rows of a nested structure type, without padding.
inline std::vector<Row> NestedFields(const std::string &ctype) {
  std::vector<Row> rows;
  for (const Row &r : LayoutOf(Layouts(), ctype)) {
    if (!IsPadding(r)) rows.push_back(r);
  }
  return rows;
}

inline bool ExpectedBytes(const std::string &ctype, size_t size, const std::string &value,
                          std::string *bytes) {
  if (value == "zeros" || value == "nulls" || value == "null pointer") {
    *bytes = std::string(size, '\0');
  } else if (value == "blanks") {
    *bytes = std::string(size, ' ');
  } else if (value.front() == '"') {
    *bytes = Unquote(value);
    if (bytes->size() < size) bytes->append(size - bytes->size(), '\0');
  } else if (value.front() == '{') {
    std::vector<std::string> items = SplitItems(value);
    std::vector<std::pair<std::string, size_t>> parts;  // ctype, size of each item
    if (ctype == "MQCHARV") {
      parts = {{"MQPTR", 8}, {"MQLONG", 4}, {"MQLONG", 4}, {"MQLONG", 4}, {"MQLONG", 4}};
    } else if (ctype.find('[') != std::string::npos) {
      for (size_t i = 0; i < items.size(); ++i) parts.push_back({"MQLONG", 4});
    } else {
      for (const Row &r : NestedFields(ctype)) parts.push_back({r.at("ctype"), std::stoul(r.at("size"))});
    }
    if (parts.size() != items.size()) return false;
    bytes->clear();
    for (size_t i = 0; i < items.size(); ++i) {
      std::string part;
      if (!ExpectedBytes(parts[i].first, parts[i].second, items[i], &part)) return false;
      bytes->append(part);
    }
  } else {
    long long n = std::stoll(value);
    if (size == 1) {
      *bytes = std::string(1, static_cast<char>(n));
    } else if (size == 4) {
      int32_t v = static_cast<int32_t>(n);
      *bytes = std::string(reinterpret_cast<const char *>(&v), 4);
    } else if (size == 8) {
      int64_t v = n;
      *bytes = std::string(reinterpret_cast<const char *>(&v), 8);
    } else {
      return false;
    }
  }
  return bytes->size() == size;
}

}  // namespace mqifacts
