// The display engine's calls into constant naming (see table_naming.h).
#include "display/table_naming.h"

#include <string>

#include "display/display_convert.h"
#include "display/display_context.h"
#include "display/struct_model.h"
#include "userformat/selection.h"

namespace {

// A naming text (CCSID 850, at most kItemMax characters per item) as wide characters.
int Widen850(const std::string &text, char16_t *out) {
  // The builder writes straight into the caller's buffer with kItemMax as its capacity, so the
  // `out` of each Append function below must have room for kItemMax characters.
  LineBuilder line(out, kItemMax);
  line.Text850(text);
  return line.Length();
}

// Field bytes to CCSID 850 for the comparisons of the look-ups.
bool Convert850(std::int32_t ccsid, std::uint8_t byte, std::uint8_t &out) { return FastByteTo850(ccsid, byte, out); }

// The description of a Format that a format rule registered.
const char *UserFormatDescription(std::int32_t ccsid, std::span<const std::uint8_t> format) {
  // FindUserFormatName gets only a pointer, so the check that eight bytes are there has to happen
  // here.
  if (format.size() < 8) return nullptr;
  const UserFormatName *entry = FindUserFormatName(ccsid, format.data());
  if (entry == nullptr) return nullptr;
  // Null and "" mean different things to the caller: null says that no rule registered this
  // Format, "" that one did but gave no description.
  return entry->Description != nullptr ? entry->Description : "";
}

}  // namespace

// The naming module's table of each built-in table id.
const ConstTable *ResolveTable(TableId id) {
  using namespace ConstTables;
  // There is no default label, so a compiler that checks enum switches can report a TableId added
  // without its table.
  switch (id) {
    case TableId::None: return nullptr;
    case TableId::Report: return &MQRO;
    case TableId::MsgType: return &MQMT;
    case TableId::Feedback: return &Feedback;
    case TableId::Encoding: return &Encodings;
    case TableId::Ccsid: return &Ccsids;
    case TableId::Format: return &FormatNames;
    case TableId::Priority: return &Priorities;
    case TableId::Persistence: return &MQPER;
    case TableId::ApplType: return &MQAT;
    case TableId::MsgFlags: return &MQMF;
    case TableId::Reason: return &MQRC;
    case TableId::MdeFlags: return &MQMDEF;
    case TableId::DhFlags: return &MQDHF;
    case TableId::PmrFields: return &MQPMRF;
    case TableId::CompCode: return &MQCC;
    case TableId::CicsReturn: return &MQCRC;
    case TableId::CicsUow: return &MQCUOWC;
    case TableId::CicsLinkType: return &MQCLT;
    case TableId::CicsAds: return &MQCADSD;
    case TableId::CicsConversational: return &MQCCT;
    case TableId::CicsTaskEnd: return &MQCTES;
    case TableId::IihFlags: return &MQIIH;
    case TableId::ImsTranState: return &MQITS;
    case TableId::ImsCommitMode: return &MQICM;
    case TableId::ImsSecurityScope: return &MQISS;
    case TableId::WihFlags: return &MQWIH;
    case TableId::ObjectType: return &MQOT;
    case TableId::PmoOptions: return &MQPMO;
    case TableId::GmoOptions: return &MQGMO;
    case TableId::EventCode: return &MQEC;
    case TableId::MatchOptions: return &MQMO;
    case TableId::GroupStatus: return &MQGS;
    case TableId::SegmentStatus: return &MQSS;
    case TableId::Segmentation: return &MQSEG;
    case TableId::SdOptions: return &MQSO;
    case TableId::SroOptions: return &MQSRO;
    case TableId::PcfType: return &MQCFT;
    case TableId::PcfCommand: return &MQCMD;
    case TableId::PcfControl: return &MQCFC;
    case TableId::PcfReason: {
      // A command response names its reason from MQRC_ and from the MQRCCF_
      // codes that follow them in the reason rows.
      static const ConstTable kReasons(MQRC.data(), MQRC.size() + MQRCCF.size());
      // The view copies nothing: it starts at the first MQRC row and runs on through the MQRCCF
      // rows, which therefore have to lie directly behind MQRC in the same array. Being a local
      // static, it is built once and the returned pointer stays valid.
      return &kReasons;
    }
    case TableId::PcfOperator: return &MQCFOP;
    case TableId::ParameterId: return &ParameterId;
    case TableId::OpenOptions: return &MQOO;
  }
  // Reached only by a number outside the enumerators, since each of them has a case above.
  return nullptr;
}

// See table_naming.h.
int AppendValueName(const FieldDef &field, std::int64_t value, char16_t *out) {
  // A field without a value table adds nothing, and `out` is left untouched.
  if (field.Values == nullptr) return 0;
  return Widen850(NameValue(*field.Values, value, field.Flags), out);
}

// See table_naming.h.
int AppendStringName(int ccsid, const FieldDef &field, const unsigned char *bytes, int length, char16_t *out) {
  if (field.Values == nullptr) return 0;
  // The bytes are still in the message's CCSID; Convert850 is handed over so that the look-up can
  // compare them with the table's texts. `length` becomes the size of the span and must not be
  // negative.
  return Widen850(NameStringValue(ccsid, *field.Values, std::span<const std::uint8_t>(bytes, length), field.Flags,
                                  Convert850),
                  out);
}

// See table_naming.h.
int AppendFormatName(int ccsid, const FieldDef &, const unsigned char *format8, char16_t *out) {
  // The field's own table is not consulted, so there is no null check here. Exactly eight bytes
  // are read from `format8`, with no terminator needed.
  return Widen850(NameFormat(ccsid, std::span<const std::uint8_t>(format8, 8), UserFormatDescription, Convert850), out);
}

// See table_naming.h.
int AppendFloatName(const FieldDef &field, const char16_t *text, int length, char16_t *out) {
  if (field.Values == nullptr) return 0;
  std::string displayed;
  // The look-up goes by the number as displayed, not by its binary value. The cast keeps one byte
  // per character, which is enough for the ASCII digits, sign, point and exponent of a number.
  for (int i = 0; i < length; ++i) displayed.push_back(static_cast<char>(text[i]));
  return Widen850(NameFloatValue(*field.Values, displayed, field.Flags), out);
}

// See table_naming.h.
void WriteFlagLines(LineWriterFn writer, void *user, DisplayContext &context, const FieldDef &field,
                    std::uint32_t value, int width, int indent) {
  if (field.Values == nullptr) return;
  // Each decoded text becomes a display line of its own. The builder is created anew for each one,
  // so no text runs into the next, and the writer should use the characters before it returns.
  for (const std::string &text : DecodeFlags(*field.Values, value, width, static_cast<std::size_t>(indent))) {
    LineBuilder line;
    line.Text850(text);
    writer(user, &context, line.Data(), line.Length());
  }
}
