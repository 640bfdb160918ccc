// The structure descriptor model: layout, label widths and conditions.
#include "display/struct_model.h"

#include <climits>
#include <cstring>

#include "common/byte_order.h"
#include "display/display_context.h"
#include "display/value_format.h"

// See struct_model.h.
int MemberSize(const FieldDef &field) {
  switch (field.Kind) {
    case kPointer: return kPointerSize;
    case kVarString: return field.Struct != nullptr ? field.Struct->Size : kVarStringSize;
    // Struct->Size is 0 until LayoutStruct has run on the nested structure, so the size is right
    // only after that call.
    case kNested: case kArrayFixed: case kNameValueSections:
      return field.Struct != nullptr ? field.Struct->Size : 0;
    case kAlign: return 0;
    // A Length of -1 (the rest of the data) gives 0, so such a field does not move the offsets
    // behind it.
    default: return field.Length > 0 ? field.Length : 0;
  }
}

// Offsets, size, label lengths, value tables and condition marks, once.
void LayoutStruct(StructDef &def, bool userDefined) {
  if (def.State & kStateLaidOut) return;
  // Marked before the rows are walked: a structure that reaches itself through a pointer or record
  // offset then returns at once instead of recursing without end.
  def.State |= kStateLaidOut;
  if (userDefined) def.State |= kStateUserDefined;
  long offset = 0;
  long multiplier = 1;
  bool afterMarker = false;
  for (StructDef *part = &def; part != nullptr; part = part->Continuation) {
    // The offset runs on through the continuations, so they are marked as done and the total goes
    // to the head's Size alone.
    if (part != &def) part->State |= kStateLaidOut;
    for (FieldRow *row = part->Rows; row != nullptr && row->Field != nullptr; ++row) {
      FieldDef &field = *row->Field;
      if (field.LabelLength < 0) field.LabelLength = static_cast<int>(std::strlen(field.Label));
      if (field.Values == nullptr && field.Table != TableId::None) field.Values = ResolveTable(field.Table);
      if ((field.Kind == kNested || field.Kind == kArrayFixed || field.Kind == kNameValueSections ||
           field.Kind == kVarString || field.Kind == kRecordOffset || field.Kind == kPointer ||
           field.Kind == kHeaderChain || field.Kind == kRepeated) &&
          field.Struct != nullptr) {
        // Must come before MemberSize below, which reads the nested structure's Size.
        LayoutStruct(*field.Struct, userDefined);
      }
      long size = MemberSize(field);
      if (size < 0) size = 0;
      if (field.Kind == kAlign) {
        // Rounds up to the next multiple: offset 5 with Length 4 gives (5 + 3) / 4 * 4 = 8, while
        // 8 stays 8.
        if (field.Length > 0) offset = (offset + field.Length - 1) / field.Length * field.Length;
        size = 0;
      }
      row->Offset = static_cast<int>(offset);
      if (field.Kind == kArrayByField) {
        // The count is known only from the data, so the layout allows for one element, and later
        // offsets assume exactly one.
        multiplier = 1;
        afterMarker = true;
        continue;
      }
      if (field.Kind == kArrayFixed) {
        // The marker takes no space itself; a Length of 3 before a 4-byte row moves the offset by
        // 12 at that row.
        multiplier = field.Length > 0 ? field.Length : 1;
        afterMarker = true;
        continue;
      }
      offset += afterMarker ? size * multiplier : size;
      afterMarker = false;
      multiplier = 1;
      if (field.Kind == kFloat32 && field.Precision == 0) field.Precision = 7;
      if (field.Kind == kFloat64 && field.Precision == 0) field.Precision = 16;
      for (const Condition *c = row->Conditions; c != nullptr && c->Field != nullptr; ++c) {
        // The mark is written through a const pointer, so a tested FieldDef must live in writable
        // storage.
        const_cast<FieldDef *>(c->Field)->Flags |= kFieldConditionTarget;
      }
    }
  }
  def.Size = static_cast<int>(offset > INT_MAX ? INT_MAX : offset);
}

// The label column width of a structure, computed once.
int LabelWidth(StructDef &def) {
  // 0 can stand for "not computed yet" because a computed width is at least 14.
  if (def.LabelWidth != 0) return def.LabelWidth;
  int width = 14;
  for (StructDef *part = &def; part != nullptr; part = part->Continuation) {
    for (FieldRow *row = part->Rows; row != nullptr && row->Field != nullptr; ++row) {
      FieldDef &field = *row->Field;
      if (field.LabelLength < 0) field.LabelLength = static_cast<int>(std::strlen(field.Label));
      if (field.LabelLength + 1 > width) width = field.LabelLength + 1;
    }
  }
  def.LabelWidth = width;
  return width;
}

// A Format's length without trailing blanks, zeros, tabs and line feeds.
int TrimmedFormatLength(const char *format8) {
  // Always looks at 8 bytes and needs no terminator: "MQSTR   " gives 5, all blanks give 0.
  int n = 8;
  while (n > 0 && (format8[n - 1] == ' ' || format8[n - 1] == 0 || format8[n - 1] == '\t' ||
                   format8[n - 1] == '\n')) {
    --n;
  }
  return n;
}

namespace {

// Whether the current format is one of the message-data formats.
bool IsAnyMessageFormat(const DisplayContext &context) {
  const char *format = context.Message->Format;
  static const char *const kData[] = {"MQSTR   ", "        ", "MQCMD1  ", "MQCMD2  "};
  for (const char *name : kData) {
    if (std::memcmp(format, name, 8) == 0) return true;
  }
  // The innermost choice wins: frame, then context, then message, with 0 meaning none chosen.
  std::uint8_t chosen = context.Frame != nullptr ? context.Frame->ChosenFormatter : 0;
  if (chosen == 0) chosen = context.ChosenFormatter;
  if (chosen == 0) chosen = context.Message->ChosenFormatter;
  // A chosen formatter counts only for a Format that does not begin with "MQ".
  return chosen != 0 && !(format[0] == 'M' && format[1] == 'Q');
}

// One entry on the current Format.
bool FormatMatches(const DisplayContext &context, const Condition &c) {
  const char *format = context.Message->Format;
  if (c.FormatName != nullptr) {
    if (std::memcmp(c.FormatName, "<ANYMSG>", 8) == 0) return IsAnyMessageFormat(context);
    return std::memcmp(c.FormatName, format, 8) == 0;
  }
  auto half = [&](int at, bool reversed) {
    const auto *b = reinterpret_cast<const unsigned char *>(format + at);
    return static_cast<int>(byte_order::Read32(b, reversed));
  };
  // Without a name, Low and High hold the Format's two 4-byte halves as integers. Either byte
  // order is accepted, but both halves must agree on it.
  return (c.Low == half(0, false) && c.High == half(4, false)) ||
         (c.Low == half(0, true) && c.High == half(4, true));
}

// The row of `field` among the structure's rows (continuations included).
const FieldRow *FindRow(const StructDef *def, const FieldDef *field) {
  for (const StructDef *part = def; part != nullptr; part = part->Continuation) {
    for (const FieldRow *row = part->Rows; row != nullptr && row->Field != nullptr; ++row) {
      if (row->Field == field) return row;
    }
  }
  return nullptr;
}

}  // namespace

// All entries must match; a tested field outside the data gives 200.
int EvaluateConditions(const DisplayContext &context, const WalkFrame *frame, const Condition *list) {
  // A null or empty list falls through to a match.
  for (const Condition *c = list; c != nullptr && c->Field != nullptr; ++c) {
    if (c->Field->Kind == kFormatName) {
      if (!FormatMatches(context, *c)) return kConditionNoMatch;
      continue;
    }
    const WalkFrame *found = nullptr;
    const FieldRow *row = nullptr;
    // Searching outwards lets a nested structure test a field of an enclosing one; the nearest
    // frame holding the field is used.
    for (const WalkFrame *f = frame; f != nullptr; f = f->Parent) {
      row = FindRow(f->Struct, c->Field);
      if (row != nullptr) {
        found = f;
        break;
      }
    }
    if (found == nullptr) return kConditionNoMatch;
    int size = IntegerReadSize(c->Field->Kind);
    if (size == 0) size = 4;
    const unsigned char *at = found->Start + row->Offset;
    // The position is checked before the subtraction. With size 4, exactly 4 bytes left pass and 3
    // give 200.
    if (at < context.BufferStart || at > context.BufferEnd || context.BufferEnd - at < size) {
      return kConditionOutside;
    }
    // Read with the encoding of the frame that holds the field, which may differ from the
    // innermost frame's.
    std::uint32_t value = ReadFieldInteger(*c->Field, at, found->Encoding, found->Ebcdic);
    bool match;
    if (c->Field->Kind == kFlags8 || c->Field->Kind == kFlags32) {
      // Low is a bit mask here and High is ignored: mask 6 matches value 2, since one common bit
      // is enough.
      match = (value & static_cast<std::uint32_t>(c->Low)) != 0;
    } else {
      auto v = static_cast<std::int32_t>(value);
      // Both ends are included and the comparison is signed, so 0xFFFFFFFF is tested as -1; Low
      // equal to High tests a single value.
      match = c->Low <= v && v <= c->High;
    }
    if (!match) return kConditionNoMatch;
  }
  return kConditionMatch;
}
