// Fuzz target of the format-definition parsers: the input is read as a
// format file (structures, enumerations, rules), then every structure it
// defined is selected and displayed over the same bytes, and the rules are
// searched for them, so that the descriptors the parser builds are walked
// as the display walks them, and the summary line's user fields are built
// for each.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/ordered_tree.h"
#include "display/display_context.h"
#include "display/line_model.h"
#include "display/walker.h"
#include "common/streams.h"
#include "userformat/loader.h"
#include "userformat/selection.h"
#include "userformat/summary_fields.h"
#include "userformat/user_format.h"

namespace {

std::FILE *Sink() {
  static std::FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}

int DropLine(void *, const DisplayContext *, char16_t *, int) { return 0; }

// Walks a structure over the data at level 3, with the byte order and
// character set chosen by the input.
void Display(StructDef &def, const std::uint8_t *data, std::size_t size, int encoding, int ccsid) {
  DisplayContext context;
  context.FlagsA = 3 | kAFormatted;
  context.Width = 120;
  context.EndOfStructLevel = 3;
  MessageContext message;
  message.Encoding = encoding;
  message.Ccsid = ccsid;
  message.Ebcdic = ccsid == 500 ? 1 : 0;
  context.Message = &message;
  const unsigned char *position = data;
  int remaining = static_cast<int>(size);
  WalkStructure(message, def, nullptr, DropLine, nullptr, context, remaining, position);
}

// The summary line's user fields of the structure (or of the one the rules
// select, with none forced).
void Summary(const StructDef *def, const std::uint8_t *data, std::size_t size, int encoding, int ccsid) {
  SetForcedUserStructure(def);
  DisplayContext context;
  context.Width = 120;
  std::memcpy(context.SourceName, "APP.ORDERS", 10);
  context.SourceNameLength = 10;
  MQMD md{};
  md.Encoding = encoding;
  md.CodedCharSetId = ccsid;
  std::memcpy(md.Format, size >= 9 ? reinterpret_cast<const char *>(data + 1) : "MQSTR   ", 8);
  static char16_t line[2000];
  LineBuilder builder(line, 2000);
  SummaryUserFields(builder, context, std::span<const unsigned char>(data, size), md);
  SetForcedUserStructure(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;  // fmemopen needs at least one byte
  Streams().Error = Sink();
  ResetUserFormats();
  std::FILE *file = fmemopen(const_cast<std::uint8_t *>(data + 1), size - 1, "r");
  if (file == nullptr) return 0;
  LoadFormatStream(file, "fuzz.fmt", false);
  int encoding = (data[0] & 1) ? 546 : 273;
  int ccsid = (data[0] & 2) ? 500 : 850;
  for (TreeNode *node = TreeFirst(UserFormats().Structures); node != nullptr; node = node->Next) {
    auto *entry = static_cast<UserStructEntry *>(TreeRecord(node));
    if (!entry->Complete) continue;
    Display(entry->Def, data, size, encoding, ccsid);
    Summary(&entry->Def, data, size, encoding, ccsid);
  }
  MessageContext message;
  message.Encoding = encoding;
  message.Ccsid = ccsid;
  std::memcpy(message.Format, size >= 9 ? reinterpret_cast<const char *>(data + 1) : "MQSTR   ", 8);
  message.FormatLength = 8;
  if (StructDef *chosen = SelectStructure("APP.ORDERS", message, data, static_cast<int>(size < 100 ? size : 100)))
    Display(*chosen, data, size, encoding, ccsid);
  FindUserFormatName(ccsid, reinterpret_cast<const unsigned char *>(message.Format));
  Summary(nullptr, data, size, encoding, ccsid);
  MessageContext got;
  got.Encoding = encoding;
  got.Ccsid = ccsid;
  std::memcpy(got.Format, message.Format, 8);
  got.FormatLength = 8;
  PrepareRuleOverrides(got, "APP.ORDERS", got.Format, data, static_cast<int>(size));
  ResetUserFormats();
  return 0;
}
