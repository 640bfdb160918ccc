// The row model of the constant tables: value, symbolic name, description.
//
// Every field with a meaning points at a ConstTable; the look-ups in
// display/const_naming.h search a table from its first row and the first
// matching row wins, so the order of rows is part of a table. The built-in
// tables are static arrays (display/tables/const_*.cpp, generated) with no
// start-up cost; user enumerations build rows of the same form at run time.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

// The value column: a number for integer, flag and character tables, the
// value text for string tables (the format-name table holds the 8-character
// Format). Which member is held is a property of the whole table
// (ConstTableKind), never of a single row.
union ConstValue {
  std::int64_t Number;  // integer value; 32-bit constants sign-extended
  const char *Text;     // string tables: value text in CCSID 850

  template <std::integral T>
  constexpr ConstValue(T number) : Number(static_cast<std::int64_t>(number)) {}
  constexpr ConstValue(const char *text) : Text(text) {}
};

// One constant: 32 bytes, in the published order of the columns.
struct ConstRow {
  ConstValue Value;                // number, or text for string tables
  const char *Name;                // symbolic name, e.g. "MQFB_ACTIVITY"; may be ""
  const char *Description;         // short English meaning; "" or null for none
  const char *Extra = nullptr;     // parameter identifiers: the command keyword
};
static_assert(sizeof(ConstRow) == 32, "ConstRow keeps its published size");

// A table: a counted run of rows (a whole array or a prefix slice of one).
using ConstTable = std::span<const ConstRow>;

// How a table's rows are ordered and what their value column holds.
enum class ConstTableKind : std::uint8_t {
  Names,    // integer values, rows sorted by name within each prefix
  Flags,    // bit values, combinations before the single bits they cover
  Field,    // integer values in an order of their own (encodings, CCSIDs ...)
  Strings,  // value column holds text (the format-name table)
};

// An entry of the table index: a prefix ("MQRO_") or a table name
// ("Encodings") and the table it names.
struct ConstTableEntry {
  const char *Key;          // prefix with its underscore, or table name
  const ConstTable *Table;  // the table or slice
  ConstTableKind Kind;      // ordering and value column of the table
};

// A row of the PCF parameter map: which value table names the values of a
// PCF integer parameter.
struct ParameterMapRow {
  std::int32_t ParameterId;   // PCF parameter identifier, e.g. 20
  const char *ParameterName;  // its symbolic name, e.g. "MQIA_Q_TYPE"
  const ConstTable *Table;    // the table of its values
};
