// Constant and flag naming: the look-ups that give numbers, strings and
// flag words of IBM MQ structures their names and descriptions.
//
// The look-ups return the text they would append to a display line (in
// CCSID 850, the program's own texts); the caller converts it into the
// line. An empty result means nothing is appended. Each formatted item (a
// name or a description) is cut at kMaxItemChars characters.
//
// Tables: display/tables/const_tables.h declares every table and prefix
// slice (ConstTables::MQRO, ConstTables::Reason, ConstTables::FormatNames,
// ...); FindConstTable finds one by its prefix or name. Fields that hold a
// reason code (MQDLH Reason, the PCF Reason) name it from the MQRC slice,
// which holds only MQRC_ rows; ConstTables::Reason (MQRC_, then MQRCCF_,
// then feedback rows) serves the call report's reason descriptions.
// Single-character tables hold the character code as the value: pass the
// byte to NameValue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/const_row.h"
#include "display/tables/const_tables.h"

// FieldDef flag: no " (Unrecognised)" when a value has no row.
inline constexpr std::uint32_t kFieldNoUnrecognised = 0x800;

// Longest single item (name or description) a look-up writes.
inline constexpr std::size_t kMaxItemChars = 99;

// Converts one byte of the field's CCSID into CCSID 850. Returns false
// when the byte has no single-byte CCSID 850 form; the byte is then
// compared as it stands. ConvertByteTo850 (text conversion: MQXCNVC on the
// conversion connection, or the platform's converters) is the converter of
// the display; tests pass their own.
using ByteTo850Converter = bool (*)(std::int32_t ccsid, std::uint8_t byte, std::uint8_t &out);

// The display's converter: one byte through ConvertBytes.
bool ConvertByteTo850(std::int32_t ccsid, std::uint8_t byte, std::uint8_t &out);

// Asks the registered user formats for a Format name the built-in table
// does not know. Returns the description of a registered name (may be
// empty), or null when the name is not registered.
using UserFormatNameFinder = const char *(*)(std::int32_t ccsid,
                                             std::span<const std::uint8_t> format);

// Finds a table or prefix slice by key: a prefix with its underscore
// ("MQRO_", "MQCLWL_USEQ_") or a table name ("Encodings", "Ccsids",
// "Priorities", "FormatNames", "Reason", "Feedback", "ParameterId",
// "ApiOperations", "ChannelErrors"). Null when there is none.
const ConstTable *FindConstTable(std::string_view key);

// Integer value tables: " (description)" of the first row with this value
// and a non-empty description. No such row: " (Unrecognised)", or nothing
// when fieldFlags has kFieldNoUnrecognised.
std::string NameValue(ConstTable table, std::int64_t value, std::uint32_t fieldFlags);

// True when the character field matches the row's value text: the field
// starts with the text (each byte converted to CCSID 850 first, a byte at
// a time; CCSID 850 itself is not converted) and every byte after it is a
// blank. A field shorter than the text never matches.
bool StringRowMatches(std::int32_t ccsid, std::span<const std::uint8_t> field,
                      const ConstRow &row, ByteTo850Converter convert = ConvertByteTo850);

// String value tables: " name" of the first row StringRowMatches accepts,
// then " (description)" when the description is not empty and differs
// from the name. No row: " (Unrecognised)" unless kFieldNoUnrecognised.
std::string NameStringValue(std::int32_t ccsid, ConstTable table,
                            std::span<const std::uint8_t> field, std::uint32_t fieldFlags,
                            ByteTo850Converter convert = ConvertByteTo850);

// Floating-point value tables: the row whose value text equals the number
// as displayed, both normalised (signs agree; leading zeros, and trailing
// zeros after a decimal point without exponent, and a trailing point do
// not count). Output as NameStringValue.
std::string NameFloatValue(ConstTable table, std::string_view displayed,
                           std::uint32_t fieldFlags);

// Names the 8 bytes of a Format field from the format-name table:
// " (description)" of the first matching row; else the user formats'
// description; else " (Unrecognised)".
std::string NameFormat(std::int32_t ccsid, std::span<const std::uint8_t> format,
                       UserFormatNameFinder findUserFormat = nullptr,
                       ByteTo850Converter convert = ConvertByteTo850);

// Decodes a flag word into its lines, each made of `indent` blanks, the
// row's bits in hexadecimal (2, 4 or 8 digits for widthBytes 1, 2 or 4)
// and the row's description. Rows are taken in order and each clears its
// bits, so a combination row (listed first) wins over its single bits.
// Bits no row covers end with a "** Unrecognised **" line. A value of 0
// gives no lines. The caller writes each line as a line of its own.
std::vector<std::string> DecodeFlags(ConstTable table, std::uint32_t value, int widthBytes,
                                     std::size_t indent);

// The PCF parameter map: the symbolic name of `value` for the parameter
// identifier, or null when the parameter has no table or the table no
// such value. MQIACF_ERROR_IDENTIFIER values are masked to 24 bits and
// looked up as channel error identifiers (bits 12-15 holding 9) or in the
// MQRC_ slice; the reason code parameters use the MQRC_ slice too.
const char *ParameterValueTable(std::int32_t parameterId, std::int64_t value);

// " name" (a blank and the name from ParameterValueTable), or "".
std::string NameParameterValue(std::int32_t parameterId, std::int64_t value);
