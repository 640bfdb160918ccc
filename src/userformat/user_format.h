// Everything loaded from the format-definition files of one run: the user
// structures with their fields, the enumerations, the message-matching
// rules, the user format names, and the switch that turns user formats on
// or off. Definitions are carved from one storage pool and live until the
// process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "common/ordered_tree.h"
#include "display/display_context.h"
#include "display/struct_model.h"
#include "common/const_row.h"

// Kinds of rule node.
inline constexpr int kRuleQueue = 1;
inline constexpr int kRuleFormat = 2;
inline constexpr int kRuleStructures = 3;

// Enumeration types.
inline constexpr int kEnumInteger = 1;
inline constexpr int kEnumCharacter = 2;

// FieldDef flags the parser records.
inline constexpr std::uint32_t kFieldDefer = 0x200;
inline constexpr std::uint32_t kFieldExpert = 0x400;
inline constexpr std::uint32_t kFieldLeadZeros = 0x1000;
inline constexpr std::uint32_t kFieldSignLeft = 0x8000;
inline constexpr std::uint32_t kFieldPlus = 0x20000;

// Precision bits of the two time kinds.
inline constexpr int kTimeUtc = 1;
inline constexpr int kTimeMonthFirst = 2;

// A user structure: the tree record keyed by its name.
struct UserStructEntry {
  const char *Name = nullptr;   // pool text; first member, the tree's key
  StructDef Def;                // the descriptor the walker uses
  TreeNode *Fields = nullptr;   // UserFieldEntry records by field name
  bool Complete = false;        // its closing brace was read
};

// A named field of a user structure.
struct UserFieldEntry {
  const char *Name = nullptr;  // pool text; the tree's key
  FieldDef Def;
};

// An enumeration: rows in file order, ended by an all-zero row.
struct EnumEntry {
  const char *Name = nullptr;      // pool text; the tree's key
  int Type = 0;                    // kEnumInteger or kEnumCharacter
  const ConstTable *Table = nullptr;  // the rows (without the ending row); null until complete
};

// What an override block forces on the data of a matched message.
struct FormatOverride {
  OverrideRecord Values;    // Encoding, CCSID and its EBCDIC flag; 0 = not given
  char Format[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // padded with blanks
  int FormatLength = 0;     // 0 = not given
};

// One name listed after a rule keyword.
struct RuleItem {
  const char *Name = nullptr;              // as written
  int Length = 0;
  StructDef *Structure = nullptr;          // structure lists only
  const FormatOverride *Override = nullptr;  // the block's override, or null
  RuleItem *Next = nullptr;
};

// One node of the rule tree.
struct FormatRule {
  int Type = 0;                    // kRuleQueue, kRuleFormat, kRuleStructures
  std::uint8_t Formatter = 0;      // formatter code (FormatterChoice), 0 = none
  FormatRule *Next = nullptr;      // next rule at the same level
  FormatRule *Child = nullptr;     // first rule inside the block
  RuleItem *Items = nullptr;
};

// A format name that a format rule registered, with the description
// written after its list.
struct UserFormatName {
  const char *Name = nullptr;
  const char *Description = nullptr;  // may be null
  UserFormatName *Next = nullptr;     // older entry
};

// The registry of one process.
struct UserFormat {
  bool Enabled = true;               // false when DRAVON_USERFORMAT_FILE begins with "none"
  TreeNode *Structures = nullptr;    // UserStructEntry by name
  TreeNode *Enumerations = nullptr;  // EnumEntry by name
  FormatRule *Rules = nullptr;       // top-level rules in file order
  UserFormatName *Names = nullptr;   // newest first
};

// The process's registry.
UserFormat &UserFormats();

// Forgets every definition and frees the storage pool (tests and fuzzing
// load again and again; the program never calls it).
void ResetUserFormats();

// The StructDef of a complete user structure of that name, or null.
StructDef *FindUserStructure(std::string_view name);

// The registry entry of a structure (complete or not), or null.
UserStructEntry *FindUserStructEntry(std::string_view name);

// The enumeration of that name, or null.
const EnumEntry *FindEnumeration(std::string_view name);

// Storage of the definitions: `size` bytes, zeroed, aligned for any
// record when `aligned` (texts are not). Null when no memory can be had.
void *FormatPoolAlloc(std::size_t size, bool aligned = true);

// A pooled, zero-terminated copy of the text; null when no memory.
const char *FormatPoolText(std::string_view text);

// A pooled record: a zeroed, aligned copy of `value`. Null when no memory.
template <typename T>
T *FormatPoolNew(const T &value = T{}) {
  void *at = FormatPoolAlloc(sizeof(T) < 1 ? 1 : sizeof(T));
  return at != nullptr ? new (at) T(value) : nullptr;
}

// Bytes the pool holds in its blocks (for tests).
std::size_t FormatPoolCapacity();
