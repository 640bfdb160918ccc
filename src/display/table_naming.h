// The constant-naming calls of the display engine: the built-in structures
// name their value tables by a TableId, and the look-ups of the naming
// module give their texts as wide characters for the display line.
#pragma once

#include <cstdint>

#include "display/const_naming.h"
#include "display/line_model.h"

struct FieldDef;
struct DisplayContext;

// The value tables the built-in structures refer to, by the prefix of their names.
enum class TableId : std::uint8_t {
  None, Report, MsgType, Feedback, Encoding, Ccsid, Format, Priority, Persistence,
  ApplType, MsgFlags, Reason, MdeFlags, DhFlags, PmrFields, CompCode, CicsReturn,
  CicsUow, CicsLinkType, CicsAds, CicsConversational, CicsTaskEnd, IihFlags,
  ImsTranState, ImsCommitMode, ImsSecurityScope, WihFlags, ObjectType, PmoOptions,
  GmoOptions, EventCode, MatchOptions, GroupStatus, SegmentStatus, Segmentation,
  SdOptions, SroOptions, PcfType, PcfCommand, PcfControl, PcfReason, PcfOperator,
  ParameterId, OpenOptions,
};

// The table of `id`, or null for None.
const ConstTable *ResolveTable(TableId id);

// " (description)" of the integer `value`, " (Unrecognised)", or nothing.
int AppendValueName(const FieldDef &field, std::int64_t value, char16_t *out);
// " name (description)" of a string value table.
int AppendStringName(int ccsid, const FieldDef &field, const unsigned char *bytes, int length,
                     char16_t *out);
// " (description)" of an 8-byte Format.
int AppendFormatName(int ccsid, const FieldDef &field, const unsigned char *format8, char16_t *out);
// " name (description)" of a displayed floating-point text.
int AppendFloatName(const FieldDef &field, const char16_t *text, int length, char16_t *out);
// The flag lines of a flag word (kFlags8, kFlags16, kFlags32), indented by `indent`;
// `width` is 1, 2 or 4 bytes.
void WriteFlagLines(LineWriterFn writer, void *user, DisplayContext &context, const FieldDef &field,
                    std::uint32_t value, int width, int indent);
