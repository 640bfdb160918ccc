// A small JSON reader for the client's channel tables: the whole text
// becomes a tree of values. The text is the user's file, so it is read
// with limits (nesting depth, text size) and every fault is a message that
// names the line, never a crash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelkqm::client {

enum class JsonKind { Null, Bool, Number, String, Array, Object };

struct JsonMember;

struct JsonValue {
  JsonKind Kind = JsonKind::Null;
  bool Bool = false;                                     // Bool
  double Number = 0;                                     // Number
  std::string Text;                                      // String (UTF-8, escapes resolved)
  std::vector<JsonValue> Items;                          // Array
  std::vector<JsonMember> Members;                       // Object, in the file's order

  // The first member of an object with this key, or null when there is none
  // (or this is no object).
  const JsonValue *Find(std::string_view key) const;
  bool IsString() const { return Kind == JsonKind::String; }
  bool IsNumber() const { return Kind == JsonKind::Number; }
  bool IsArray() const { return Kind == JsonKind::Array; }
  bool IsObject() const { return Kind == JsonKind::Object; }
};

struct JsonMember {
  std::string Key;
  JsonValue Value;
};

inline constexpr size_t kJsonMaxDepth = 64;
inline constexpr size_t kJsonMaxText = 16 << 20;  // a channel table is a few kilobytes

// Reads one JSON document (a value and nothing after it but white space).
// A comma before a closing bracket is accepted, as hand-written tables
// often have one. False with error set ("line N: ...") on a fault.
bool ParseJson(std::string_view text, JsonValue &out, std::string &error);

}  // namespace pelkqm::client
