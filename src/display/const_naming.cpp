/*
 * Turns raw field values of IBM MQ structures into the text a display line appends, by scanning
 * constant tables from the top and stopping at the first row that fits. Integers are compared
 * directly; character fields are first converted byte by byte to CCSID 850, and floating-point
 * texts are reduced to a common form on both sides. Flag words differ: one scan can yield several
 * lines, since a matching row takes its bits out of the value before the next is tried. The code
 * keeps no state of its own between calls.
 */
#include "display/const_naming.h"

#include <cstdio>

#include "convert/convert_bytes.h"

namespace {

constexpr std::uint8_t kBlank850 = 0x20;
constexpr std::int32_t kCcsid850 = 850;
constexpr std::int32_t kErrorIdentifier = 1013;  // MQIACF_ERROR_IDENTIFIER
constexpr std::int64_t kErrorIdentifierMask = 0xFFFFFF;

// A text of a row, never null, cut to one item's length.
std::string_view Item(const char *text) {
  // The view points into the row's own text, so the table must outlive it; null becomes an empty
  // text because a view cannot be built from a null pointer.
  std::string_view item = text ? text : "";
  return item.substr(0, kMaxItemChars);
}

// " (text)" with the text cut to one item.
std::string Parenthesised(const char *text) {
  std::string out = " (";
  out += Item(text);
  out += ')';
  return out;
}

// The suffix for a value that no row names.
std::string Unrecognised(std::uint32_t fieldFlags) {
  return (fieldFlags & kFieldNoUnrecognised) ? std::string() : std::string(" (Unrecognised)");
}

// " name" and, when it says more than the name, " (description)".
std::string NameAndDescription(const ConstRow &row) {
  std::string out = " ";
  out += Item(row.Name);
  std::string_view description = Item(row.Description);
  // Both sides are already cut to 99 characters, so a description that differs from the name only
  // beyond that point counts as the same and is left out.
  if (!description.empty() && description != Item(row.Name)) {
    out += " (";
    out += description;
    out += ')';
  }
  return out;
}

// The field's bytes in CCSID 850, converted a byte at a time; a byte
// without a single-byte CCSID 850 form stays as it is.
std::vector<std::uint8_t> FieldIn850(std::int32_t ccsid, std::span<const std::uint8_t> field,
                                     ByteTo850Converter convert) {
  std::vector<std::uint8_t> bytes(field.begin(), field.end());
  if (convert == nullptr || ccsid == kCcsid850) return bytes;
  for (std::uint8_t &byte : bytes) {
    std::uint8_t converted = 0;
    if (convert(ccsid, byte, converted)) byte = converted;
  }
  return bytes;
}

// The comparison of StringRowMatches on bytes already in CCSID 850.
bool Matches850(std::span<const std::uint8_t> field, const ConstRow &row) {
  std::string_view text = row.Value.Text ? row.Value.Text : "";
  if (field.size() < text.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Past the end of the text a blank is wanted, so the text ABC accepts "ABC  " but not "ABCD ",
    // which fails at index 3.
    std::uint8_t wanted = i < text.size() ? static_cast<std::uint8_t>(text[i]) : kBlank850;
    if (field[i] != wanted) return false;
  }
  return true;
}

// A number text reduced to the characters that decide equality.
struct NormalNumber {
  bool Negative = false;  // a leading minus sign
  std::string Digits;     // the rest without the ignored zeros and point
};

// Strips a sign, leading zeros, zeros after the point and then a bare point, in that order:
// -007.50 gives Negative and 7.5, while 0 and 0.0 both end with empty Digits and compare equal.
// The sign is kept apart, so -0 differs from 0.
NormalNumber Normalise(std::string_view text) {
  NormalNumber number;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    number.Negative = text.front() == '-';
    text.remove_prefix(1);
  }
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  bool hasPoint = text.find('.') != std::string_view::npos;
  bool hasExponent = text.find_first_of("eE") != std::string_view::npos;
  // Without a point the end zeros carry value (100 would shrink to 1), and with an exponent they
  // belong to it (1.5E10 would become 1.5E1), so both cases are left alone.
  if (hasPoint && !hasExponent) {
    while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  }
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  number.Digits = std::string(text);
  return number;
}

// "%.*X" with the digits of a flag width.
std::string Hex(std::uint32_t value, int digits) {
  // Room for the widest use, eight digits and the terminator; the precision pads with zeros, so 1
  // at two digits prints as 01.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.*X", digits, static_cast<unsigned>(value));
  return buffer;
}

// The first row of a table with this integer value, or null.
const ConstRow *FirstRowWithValue(ConstTable table, std::int64_t value) {
  for (const ConstRow &row : table) {
    if (row.Value.Number == value) return &row;
  }
  return nullptr;
}

}  // namespace

const ConstTable *FindConstTable(std::string_view key) {
  for (const ConstTableEntry &entry : ConstTables::Index) {
    if (key == entry.Key) return entry.Table;
  }
  return nullptr;
}

std::string NameValue(ConstTable table, std::int64_t value, std::uint32_t fieldFlags) {
  for (const ConstRow &row : table) {
    // A row with the right value but no description is passed over, so a later row with the same
    // value can still supply one.
    if (row.Value.Number == value && row.Description && row.Description[0] != '\0') {
      return Parenthesised(row.Description);
    }
  }
  return Unrecognised(fieldFlags);
}

bool ConvertByteTo850(std::int32_t ccsid, std::uint8_t byte, std::uint8_t &out) {
  char source = static_cast<char>(byte);
  // Larger than the single byte wanted, so that a character which becomes several bytes shows up
  // in the returned length and is refused; out is written only on success.
  char target[4] = {};
  std::int32_t targetLength = sizeof target;
  if (ConvertBytes(&source, 1, target, &targetLength, ccsid, kCcsid850, nullptr) != ConvertOk ||
      targetLength != 1) {
    return false;
  }
  out = static_cast<std::uint8_t>(target[0]);
  return true;
}

bool StringRowMatches(std::int32_t ccsid, std::span<const std::uint8_t> field,
                      const ConstRow &row, ByteTo850Converter convert) {
  return Matches850(FieldIn850(ccsid, field, convert), row);
}

std::string NameStringValue(std::int32_t ccsid, ConstTable table,
                            std::span<const std::uint8_t> field, std::uint32_t fieldFlags,
                            ByteTo850Converter convert) {
  // Converting once before the loop gives the same matches as StringRowMatches on each row,
  // without repeating the conversion.
  std::vector<std::uint8_t> bytes = FieldIn850(ccsid, field, convert);
  for (const ConstRow &row : table) {
    if (Matches850(bytes, row)) return NameAndDescription(row);
  }
  return Unrecognised(fieldFlags);
}

std::string NameFloatValue(ConstTable table, std::string_view displayed,
                           std::uint32_t fieldFlags) {
  NormalNumber shown = Normalise(displayed);
  for (const ConstRow &row : table) {
    NormalNumber candidate = Normalise(row.Value.Text ? row.Value.Text : "");
    if (candidate.Negative == shown.Negative && candidate.Digits == shown.Digits) {
      return NameAndDescription(row);
    }
  }
  return Unrecognised(fieldFlags);
}

std::string NameFormat(std::int32_t ccsid, std::span<const std::uint8_t> format,
                       UserFormatNameFinder findUserFormat, ByteTo850Converter convert) {
  std::vector<std::uint8_t> bytes = FieldIn850(ccsid, format, convert);
  for (const ConstRow &row : ConstTables::FormatNames) {
    if (Matches850(bytes, row)) {
      // A matching built-in row ends the search even when its description is null, so the user
      // formats are asked only about names the table lacks.
      return row.Description ? Parenthesised(row.Description) : std::string();
    }
  }
  if (findUserFormat != nullptr) {
    // The finder gets the original bytes with their CCSID, not the converted copy.
    if (const char *description = findUserFormat(ccsid, format)) {
      // A name a rule registered without a description is known, not unrecognised.
      return *description != '\0' ? Parenthesised(description) : std::string();
    }
  }
  return " (Unrecognised)";
}

std::vector<std::string> DecodeFlags(ConstTable table, std::uint32_t value, int widthBytes,
                                     std::size_t indent) {
  // A width other than 1 or 2 is handled as four bytes.
  int digits = widthBytes == 1 ? 2 : widthBytes == 2 ? 4 : 8;
  std::uint32_t mask = widthBytes == 1 ? 0xFFu : widthBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  std::uint32_t remaining = value & mask;
  std::vector<std::string> lines;
  for (const ConstRow &row : table) {
    if (remaining == 0) break;
    auto bits = static_cast<std::uint32_t>(row.Value.Number) & mask;
    // A row counts only while its bits are all still set: with 0x13 and rows 0x03, 0x01, 0x10, the
    // first takes 0x03, the second no longer fits and the third takes 0x10, leaving nothing. Zero
    // rows are skipped because they would fit every value and clear no bits.
    if (bits == 0 || (remaining & bits) != bits) continue;
    lines.push_back(std::string(indent, ' ') + Hex(bits, digits) + " " +
                    std::string(Item(row.Description)));
    remaining &= ~bits;
  }
  if (remaining != 0) {
    lines.push_back(std::string(indent, ' ') + Hex(remaining, digits) + " ** Unrecognised **");
  }
  return lines;
}

const char *ParameterValueTable(std::int32_t parameterId, std::int64_t value) {
  const ConstRow *row = nullptr;
  if (parameterId == kErrorIdentifier) {
    std::int64_t masked = value & kErrorIdentifierMask;
    // Bits 12 to 15 choose the table: 0x01009208 is masked to 0x009208 and, with 9 there, sought
    // in ChannelErrors, while 0x010007F1 becomes 0x0007F1 and is sought in the MQRC slice.
    bool channelError = ((value >> 12) & 0xF) == 9;
    row = FirstRowWithValue(channelError ? ConstTables::ChannelErrors : ConstTables::MQRC,
                            masked);
    return row ? row->Name : nullptr;
  }
  for (const ParameterMapRow &entry : ConstTables::ParameterMap) {
    if (entry.ParameterId == parameterId) {
      // The first map entry for a parameter decides: if its table lacks the value the result is
      // null, and later entries are not tried.
      row = FirstRowWithValue(*entry.Table, value);
      return row ? row->Name : nullptr;
    }
  }
  return nullptr;
}

std::string NameParameterValue(std::int32_t parameterId, std::int64_t value) {
  const char *name = ParameterValueTable(parameterId, value);
  // An unknown value appends nothing here, without the unrecognised marker other look-ups give.
  if (name == nullptr) return std::string();
  return " " + std::string(Item(name));
}
