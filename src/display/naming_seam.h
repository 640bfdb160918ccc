// The few constant-naming calls the display engine makes, kept behind one
// seam so that the constant tables and their look-ups live in one place.
// Until the naming module is in the tree, the look-ups here follow the same
// rules over the tables that module will provide.
#pragma once

#include <cstdint>

#include "display/line_model.h"

struct FieldDef;
struct DisplayContext;

// One row of a value table: value, symbolic name, description, extra.
// For string tables the value column holds a pointer to the value text.
struct ConstRow {
  std::int64_t Value;       // the constant (sign-extended), or a text pointer for string tables
  const char *Name;         // symbolic name; null ends the table
  const char *Description;  // meaning shown to the user; may be empty or null
  const void *Extra;        // parameter-identifier rows: the command keyword
};
using ConstTable = const ConstRow *;

// The value tables the built-in structures refer to, by the prefix of their
// names. `ResolveTable` maps each to the naming module's table.
enum class TableId : std::uint8_t {
  None, Report, MsgType, Feedback, Encoding, Ccsid, Format, Priority, Persistence,
  ApplType, MsgFlags, Reason, MdeFlags, DhFlags, PmrFields, CompCode, CicsReturn,
  CicsUow, CicsLinkType, CicsAds, CicsConversational, CicsTaskEnd, IihFlags,
  ImsTranState, ImsCommitMode, ImsSecurityScope, WihFlags, ObjectType, PmoOptions,
  GmoOptions, EventCode, MatchOptions, GroupStatus, SegmentStatus, Segmentation,
  SdOptions, SroOptions,
};

// The table of `id`, or null when the naming module has none (yet).
ConstTable ResolveTable(TableId id);

// " (description)" of the integer `value`, " (Unrecognised)", or nothing.
int AppendValueName(const FieldDef &field, std::int64_t value, char16_t *out);
// " name (description)" of a string value table, as NameStringValue.
int AppendStringName(int ccsid, const FieldDef &field, const unsigned char *bytes, int length,
                     char16_t *out);
// " (description)" of an 8-byte Format, as NameFormat.
int AppendFormatName(int ccsid, const FieldDef &field, const unsigned char *format8, char16_t *out);
// " name (description)" of a displayed floating-point text, as NameFloatValue.
int AppendFloatName(const FieldDef &field, const char16_t *text, int length, char16_t *out);
// The flag lines of a flag word (kinds 4, 31, 9), indented by `indent`;
// `width` is 1, 2 or 4 bytes.
void WriteFlagLines(LineWriterFn writer, void *user, DisplayContext &context, const FieldDef &field,
                    std::uint32_t value, int width, int indent);
