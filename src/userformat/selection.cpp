// Structure selection by the rules, conditional values, user format names.
#include "userformat/selection.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/wildcard.h"
#include "convert/convert_bytes.h"
#include "convert/ebcdic.h"
#include "userformat/decimal.h"
#include "userformat/parsers.h"

namespace {

// Most times a format override may restart the search of one level.
constexpr int kMaxFormatPasses = 10;

// Plain storage for the two accessors at the end; SelectStructure does not consult it.
const StructDef *g_forced = nullptr;

// An unsigned integer of 1, 2, 4 or 8 bytes (IntegerWidth's widths).
std::uint64_t ReadUnsigned(const unsigned char *at, int width, bool little) {
  switch (width) {
    case 1: return at[0];
    case 2: return byte_order::Read16(at, little);
    case 4: return byte_order::Read32(at, little);
    case 8: return byte_order::Read64(at, little);
    default: return 0;
  }
}

// Bytes an integer condition compares, 0 for kinds that are not integers.
int IntegerWidth(int kind) {
  switch (kind) {
    case kFlags8: return 1;
    case kInt16: case kFlags16: case kInt16Hex: case kUInt16: case kUInt16Hex: return 2;
    case kInt32: case kFlags32: case kPcfInteger: case kUInt32: case kUInt32Hex: return 4;
    case kInt64Hex: case kInt64: case kUInt64: case kUInt64Hex: return 8;
    // Zero makes RowHolds accept the row, so a condition on a kind not listed here never rules a
    // structure out.
    default: return 0;
  }
}

// The characters of a char condition in `ccsid`, converted once per CCSID.
void ConvertCondition(ConditionValue &value, int ccsid) {
  // The result is cached in the definition itself, so matching a message writes to shared data
  // although the rows are const.
  if (value.ConvertedCcsid == ccsid && value.ConvertedLength > 0) return;
  // Allows four bytes for each character written: 3 characters may grow to 12 bytes.
  std::int32_t length = value.Length * 4;
  int rc = ConvertBytes(const_cast<char *>(reinterpret_cast<const char *>(value.Written)), value.Length,
                        reinterpret_cast<char *>(value.Converted), &length, 850, ccsid, nullptr);
  if (rc != ConvertOk || length < 0 || length > value.Length * 4) {
    // The comparison falls back on the characters as written.
    std::memcpy(value.Converted, value.Written, static_cast<std::size_t>(value.Length));
    length = value.Length;
  }
  value.ConvertedLength = length;
  // Set after a fallback too, so a failed conversion is not tried again until another CCSID comes
  // along.
  value.ConvertedCcsid = ccsid;
}

bool RowHolds(const FieldRow &row, const unsigned char *data, int length, int encoding, int ccsid) {
  const FieldDef &field = *row.Field;
  long offset = row.Offset;
  // Data too short for a field fails its condition rather than being read past the end: a 4-byte
  // value at offset 8 needs 12 bytes, so a length of 11 does not hold.
  auto fits = [&](long n) { return offset >= 0 && n >= 0 && offset + n <= length; };
  if (field.Kind == kNested) {
    if (field.Struct == nullptr || !fits(0)) return false;
    // A nested structure is tested with the data pointer moved to its start and the length reduced
    // to match, because its row offsets begin at zero.
    return ConditionsHold(*field.Struct, data + offset, static_cast<int>(length - offset), encoding, ccsid);
  }
  auto *value = static_cast<ConditionValue *>(const_cast<void *>(row.ConditionValue));
  // A row flagged as conditional but without a value holds.
  if (value == nullptr) return true;
  switch (field.Kind) {
    case kHexBytes:
      return fits(value->Length) && std::memcmp(data + offset, value->Written, static_cast<std::size_t>(value->Length)) == 0;
    case kChars:
      ConvertCondition(*value, ccsid);
      return fits(value->ConvertedLength) &&
             std::memcmp(data + offset, value->Converted, static_cast<std::size_t>(value->ConvertedLength)) == 0;
    case kPacked: case kPackedUnsigned: {
      if (!fits(field.Length)) return false;
      bool valid = false;
      std::int64_t number = DecimalFieldValue(field, data + offset, false, valid);
      // The stored number is read back as signed 32 bits, so 4294967291 compares as -5. Data that
      // is not a valid decimal does not hold.
      return valid && number == static_cast<std::int32_t>(static_cast<std::uint32_t>(value->Number));
    }
    default: {
      int width = IntegerWidth(field.Kind);
      if (width == 0) return true;
      // Signed kinds are compared as unsigned bits too. This works because the condition was cut
      // to the field's width: -1 in a 16-bit field is 65535 on both sides.
      return fits(width) && ReadUnsigned(data + offset, width, byte_order::IsLittleEndian(encoding)) == value->Number;
    }
  }
}

// The format the search compares: the override's when it names one.
struct CurrentFormat {
  const char *Text;
  int Length;
};

bool FormatItemMatches(const RuleItem &item, const CurrentFormat &format) {
  std::string_view name(item.Name, static_cast<std::size_t>(item.Length));
  // Tested before the wildcard match, as "$none" stands for an empty format and not for a pattern.
  if (name == "$none") return format.Length == 0;
  return WildcardMatch(std::string_view(format.Text, static_cast<std::size_t>(format.Length)), name);
}

// State shared by all levels of one search. An override found in an inner level therefore stays in
// force after returning to the outer one, until another replaces it.
struct Search {
  std::string_view Queue;
  MessageContext &Message;
  const unsigned char *Data;
  int Length;
  const FormatOverride *Override = nullptr;
};

StructDef *SearchLevel(Search &search, const FormatRule *first);

// The structure of a structure list whose conditions hold, or null.
StructDef *PickStructure(Search &search, const FormatRule &list) {
  for (const RuleItem *item = list.Items; item != nullptr; item = item->Next) {
    StructDef *def = item->Structure;
    if (def == nullptr) continue;
    // A structure without conditions is taken at once, so entries after it in the list are never
    // tried.
    if ((def->Flags & kRowHasCondValue) == 0) return def;
    if (ConditionsHold(*def, search.Data, search.Length, search.Message.Encoding, search.Message.Ccsid)) return def;
  }
  return nullptr;
}

// Walks one level of rules in order and goes into the block of each that matches. When a block
// yields nothing, the walk carries on with the next rule. The format compared is local to the
// level, starting from the override in force if that names one, else from the message.
StructDef *SearchLevel(Search &search, const FormatRule *first) {
  CurrentFormat format{search.Message.Format, search.Message.FormatLength};
  if (search.Override != nullptr && search.Override->FormatLength > 0)
    format = {search.Override->Format, search.Override->FormatLength};
  int pass = 1;
restart:
  for (const FormatRule *rule = first; rule != nullptr; rule = rule->Next) {
    if (rule->Type == kRuleStructures) {
      if (StructDef *def = PickStructure(search, *rule)) return def;
      continue;
    }
    if (rule->Type == kRuleQueue) {
      bool matched = false;
      for (const RuleItem *item = rule->Items; item != nullptr && !matched; item = item->Next) {
        matched = WildcardMatch(search.Queue, std::string_view(item->Name, static_cast<std::size_t>(item->Length)));
      }
      if (!matched) continue;
    } else {
      // The first matching item decides; later items of the same rule are not looked at.
      const RuleItem *item = rule->Items;
      while (item != nullptr && !FormatItemMatches(*item, format)) item = item->Next;
      if (item == nullptr) continue;
      // An override that restarted the search stays until a matching item
      // brings one of its own, so its CCSID and Encoding still apply.
      if (item->Override != nullptr) search.Override = item->Override;
      const FormatOverride *o = item->Override;
      // An override that renames the format starts the level again, so rules placed earlier can
      // match the new name. If "A" is overridden to "B", the second pass looks for "B", and a rule
      // overriding "B" with "B" does not restart. The limit of 10 passes, or 9 restarts, stops two
      // rules that rename to each other from looping forever.
      if (o != nullptr && o->FormatLength > 0 &&
          std::string_view(o->Format, static_cast<std::size_t>(o->FormatLength)) !=
              std::string_view(format.Text, static_cast<std::size_t>(format.Length)) &&
          pass < kMaxFormatPasses) {
        format = {o->Format, o->FormatLength};
        ++pass;
        goto restart;
      }
    }
    // Set before the block is searched, so the choice remains even if no structure is found there.
    if (rule->Formatter != 0) search.Message.ChosenFormatter = rule->Formatter;
    // Queue rules pick up their override here; looking at the first item is enough because all
    // items share one record.
    if (rule->Items != nullptr && rule->Items->Override != nullptr) search.Override = rule->Items->Override;
    if (rule->Child != nullptr) {
      if (StructDef *def = SearchLevel(search, rule->Child)) return def;
    }
  }
  return nullptr;
}

}  // namespace

bool ConditionsHold(const StructDef &def, const unsigned char *data, int length, int encoding, int ccsid) {
  // The row array ends at the first row without a field. Conditions are joined by "and", so a
  // structure with none holds.
  for (const FieldRow *row = def.Rows; row != nullptr && row->Field != nullptr; ++row) {
    if ((row->Flags & kRowHasCondValue) == 0) continue;
    if (!RowHolds(*row, data, length, encoding, ccsid)) return false;
  }
  return true;
}

// Runs the search over the whole rule tree. The queue name loses its trailing blanks and NULs so
// that patterns see only the name, and a negative length counts as no data. An override already
// attached to the message is where the search starts, and the one in force at the end is attached
// in its place, even when no structure was found.
StructDef *SelectStructure(std::string_view queue, MessageContext &message, const unsigned char *data, int length) {
  while (!queue.empty() && (queue.back() == ' ' || queue.back() == '\0')) queue.remove_suffix(1);
  Search search{queue, message, data, length < 0 ? 0 : length};
  search.Override = AttachedOverride(message);
  StructDef *def = SearchLevel(search, UserFormats().Rules);
  message.Override = search.Override != nullptr ? &search.Override->Values : nullptr;
  return def;
}

const FormatOverride *AttachedOverride(const MessageContext &message) {
  // Only rules attach override records, and each is the first member of
  // its FormatOverride.
  return reinterpret_cast<const FormatOverride *>(message.Override);
}

const UserFormatName *FindUserFormatName(int ccsid, const unsigned char *format8) {
  char name[8];
  // Rule files hold the names in ASCII, so an EBCDIC Format is translated before comparing.
  for (int i = 0; i < 8; ++i) name[i] = static_cast<char>(IsEbcdicCcsid(ccsid) ? EbcdicToAscii[format8[i]] : format8[i]);
  std::size_t length = 0;
  while (length < 8 && name[length] != ' ') ++length;
  std::string_view format(name, length);
  // Exact names get a complete pass first; otherwise a newer pattern such as "AB*" would hide an
  // older entry "ABC".
  const UserFormatName *first = UserFormats().Names;
  for (const UserFormatName *entry = first; entry != nullptr; entry = entry->Next) {
    if (format == entry->Name) return entry;
  }
  for (const UserFormatName *entry = first; entry != nullptr; entry = entry->Next) {
    if (WildcardMatch(format, entry->Name)) return entry;
  }
  return nullptr;
}

void PrepareRuleOverrides(MessageContext &message, std::string_view queue, const char *format8,
                          const unsigned char *data, int length) {
  if (!UserFormats().Enabled) return;
  // Cleared first, so an override left from earlier use cannot influence this search.
  message.Override = nullptr;
  // Run for its effect on the context; the structure returned is not needed here.
  SelectStructure(queue, message, data, length < 100 ? length : 100);
  const FormatOverride *o = AttachedOverride(message);
  if (o == nullptr) return;
  if (o->FormatLength > 0) {
    bool same = std::memcmp(o->Format, format8, static_cast<std::size_t>(o->FormatLength)) == 0;
    // The override's format is equal only if the rest of the 8 bytes is blank: with "ABC",
    // positions 3 to 7 are checked, so "ABCD" counts as different.
    for (int i = o->FormatLength; i < 8 && same; ++i) same = format8[i] == ' ';
    if (!same) std::memcpy(message.OverrideFormat, o->Format, 8);
  }
  message.OverrideCcsid = o->Values.Ccsid;
  message.OverrideEncoding = o->Values.Encoding;
  message.Override = nullptr;
}

const StructDef *ForcedUserStructure() { return g_forced; }
void SetForcedUserStructure(const StructDef *def) { g_forced = def; }
