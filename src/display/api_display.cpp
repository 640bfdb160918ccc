// The MQI structures around each call (see api_display.h).
#include "display/api_display.h"

#include <cstdio>
#include <cstring>

#include "common/streams.h"
#include "convert/ebcdic.h"
#include "display/display_message.h"
#include "display/line_model.h"
#include "display/struct_model.h"
#include "display/tables/catalogue.h"
#include "display/walker.h"
#include "mq/call_protocol.h"
#include "run/run_options.h"
#include "userformat/selection.h"

namespace {

// One structure the letters can show: its letters, its MQI name, its
// descriptor, the lengths walked for Versions 1, 2, 3 and higher, and where
// a call's structures hold it. The rows are in the order of the MQI calls'
// parameters (MQPUT1 passes MQOD, MQMD, MQPMO; MQGET MQMD, MQGMO).
struct ApiStructure {
  char Before, After;
  const char *Name;
  StructDef &(*Descriptor)();
  int Lengths[4];
  std::size_t Size;  // sizeof the MQI type: no length of the table exceeds it
  const void *(*Pick)(const MqCallStructures &passed);
};

constexpr ApiStructure kApiStructures[] = {
    {'O', 'o', "MQOD", ObjectDescriptorStruct, {MQOD_LENGTH_1, MQOD_LENGTH_2, MQOD_LENGTH_3, MQOD_LENGTH_4},
     sizeof(MQOD), [](const MqCallStructures &p) -> const void * { return p.Od; }},
    {'D', 'd', "MQMD", MessageDescriptorStruct, {MQMD_LENGTH_1, MQMD_LENGTH_2, MQMD_LENGTH_2, MQMD_LENGTH_2},
     sizeof(MQMD), [](const MqCallStructures &p) -> const void * { return p.Md; }},
    {'P', 'p', "MQPMO", PutOptionsStruct, {MQPMO_LENGTH_1, MQPMO_LENGTH_2, MQPMO_LENGTH_3, MQPMO_LENGTH_3},
     sizeof(MQPMO), [](const MqCallStructures &p) -> const void * { return p.Pmo; }},
    {'G', 'g', "MQGMO", GetOptionsStruct, {MQGMO_LENGTH_1, MQGMO_LENGTH_2, MQGMO_LENGTH_3, MQGMO_LENGTH_4},
     sizeof(MQGMO), [](const MqCallStructures &p) -> const void * { return p.Gmo; }},
    {'S', 's', "MQSD", SubDescriptorStruct, {MQSD_LENGTH_1, MQSD_LENGTH_1, MQSD_LENGTH_1, MQSD_LENGTH_1},
     sizeof(MQSD), [](const MqCallStructures &p) -> const void * { return p.Sd; }},
    {'R', 'r', "MQSRO", SubRequestOptionsStruct, {MQSRO_LENGTH_1, MQSRO_LENGTH_1, MQSRO_LENGTH_1, MQSRO_LENGTH_1},
     sizeof(MQSRO), [](const MqCallStructures &p) -> const void * { return p.Sro; }},
};

constexpr bool LengthsFitTheirTypes() {
  for (const ApiStructure &s : kApiStructures)
    for (int length : s.Lengths)
      if (length <= 0 || static_cast<std::size_t>(length) > s.Size) return false;
  return true;
}
static_assert(LengthsFitTheirTypes(), "a walked length never reaches past the MQI structure");

constexpr std::string_view kApiLetters = "DdGgOoPpSsRr";

const ApiStructure *FindStructure(char letter) {
  for (const ApiStructure &s : kApiStructures)
    if (s.Before == letter || s.After == letter) return &s;
  return nullptr;
}

bool Has(std::string_view letters, char c) { return letters.find(c) != std::string_view::npos; }

// Detail level of these displays: 3, 2 or 1 as the letters ask.
int DetailLevel(std::string_view letters) { return Has(letters, '3') ? 3 : Has(letters, '2') ? 2 : 1; }

// Which structures each call shows, in the order they are shown: before
// the call (upper-case letters) and after it (lower-case). MQGET has no
// after letters here: the get loop shows its MQMD and MQGMO after a get
// that brought a message, behind the message's separator line
// (ShowStructuresAfterGet).
struct CallLetters {
  const char *Call;
  const char *Before;
  const char *After;
};
constexpr CallLetters kCallLetters[] = {
    {"MQOPEN", "O", "o"}, {"MQPUT1", "OPD", "opd"}, {"MQPUT", "PD", "pd"},
    {"MQGET", "GD", ""},  {"MQSUB", "S", "s"},      {"MQSUBRQ", "R", "r"},
};

const void *Passed(const MqCallStructures &passed, char letter) {
  const ApiStructure *s = FindStructure(letter);
  return s != nullptr ? s->Pick(passed) : nullptr;
}

// The observer: the structures of the moment, in the call's order.
void ShowCallStructures(const MqCallEvent &event, bool after) {
  std::string_view letters = Options().DisplayLetters;
  for (const CallLetters &c : kCallLetters) {
    if (std::strcmp(c.Call, event.Call) != 0) continue;
    MessageContext message;
    for (const char *l = after ? c.After : c.Before; *l != '\0'; ++l) {
      if (const void *structure = Passed(event.Structures, *l)) ShowApiStructure(message, *l, letters, event.Call, structure);
    }
    return;
  }
}

void ShowBefore(const MqCallEvent &event) { ShowCallStructures(event, false); }
void ShowAfter(const MqCallEvent &event) { ShowCallStructures(event, true); }

OverrideRuleFn gOverrideRule = PrepareRuleOverrides;

}  // namespace

int ApiStructureLength(char letter, const void *structure) {
  const ApiStructure *s = FindStructure(letter);
  if (s == nullptr || structure == nullptr) return 0;
  MQLONG version = 0;
  std::memcpy(&version, static_cast<const unsigned char *>(structure) + 4, sizeof version);
  int column = version <= 1 ? 0 : version >= 4 ? 3 : version - 1;
  return s->Lengths[column];
}

void ShowApiStructure(MessageContext &message, char letter, std::string_view letters, const char *call,
                      const void *structure) {
  if (!Has(letters, letter)) return;
  const ApiStructure *s = FindStructure(letter);
  if (s == nullptr) {
    std::fputs("Unknown detail type\n", Streams().Error);
    return;
  }
  if (structure == nullptr) return;
  if (std::FILE *stats = Streams().Stats) {
    std::fprintf(stats, "----- %s %s %s -----\n", s->Name, letter == s->Before ? "before" : "after",
                 call != nullptr ? call : "");
    std::fflush(stats);  // the title comes before the lines, whichever streams they take
  }
  DisplayContext context;
  context.FlagsA = static_cast<std::uint32_t>(DetailLevel(letters));
  context.Width = DisplayWidthFor(letters);
  context.EndOfStructLevel = 1000;
  context.InMemory = true;
  context.Message = &message;
  message.Encoding = 2;
  message.Ebcdic = 0;
  int remaining = ApiStructureLength(letter, structure);
  const auto *position = static_cast<const unsigned char *>(structure);
  WalkStructure(message, s->Descriptor(), nullptr, LineWriter, nullptr, context, remaining, position);
  std::fflush(DisplayStream());
}

void SetOverrideRule(OverrideRuleFn rule) { gOverrideRule = rule != nullptr ? rule : PrepareRuleOverrides; }

void PrepareOverrides(MessageContext &message, std::string_view sourceName, const MQMD &md,
                      const unsigned char *data, int length) {
  // The rules select by the descriptor's Format, encoding and CCSID.
  message.Encoding = md.Encoding;
  message.Ccsid = md.CodedCharSetId;
  message.Ebcdic = IsEbcdicCcsid(md.CodedCharSetId) ? 1 : 0;
  std::memcpy(message.Format, md.Format, 8);
  message.FormatLength = TrimmedFormatLength(message.Format);
  if (gOverrideRule == nullptr || data == nullptr || length < 0) return;
  gOverrideRule(message, sourceName, md.Format, data, length);
}

void ShowStructuresAfterGet(std::string_view sourceName, const MQMD &md, const MQGMO &gmo,
                            const unsigned char *data, int length) {
  std::string_view letters = Options().DisplayLetters;
  MessageContext message;
  if (Has(letters, 'd')) PrepareOverrides(message, sourceName, md, data, length);
  ShowApiStructure(message, 'd', letters, "MQGET", &md);
  ShowApiStructure(message, 'g', letters, "MQGET", &gmo);
}

void InstallApiStructureDisplay() {
  if (Options().DisplayLetters.find_first_of(kApiLetters) == std::string::npos) {
    SetCallObserver({});
    return;
  }
  CallObserver observer;
  observer.Before = &ShowBefore;
  observer.After = &ShowAfter;
  SetCallObserver(observer);
}
