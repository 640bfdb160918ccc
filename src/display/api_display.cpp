// The MQI structures around each call (see api_display.h).
#include "display/api_display.h"

#include <cstdio>
#include <cstring>

#include "common/streams.h"
#include "display/display_message.h"
#include "display/line_model.h"
#include "display/tables/catalogue.h"
#include "display/walker.h"
#include "mq/call_protocol.h"
#include "run/run_options.h"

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

OverrideRuleFn gOverrideRule = nullptr;

const ApiStructure *FindStructure(char letter) {
  for (const ApiStructure &s : kApiStructures)
    if (s.Before == letter || s.After == letter) return &s;
  return nullptr;
}

bool Has(std::string_view letters, char c) { return letters.find(c) != std::string_view::npos; }

// Detail level of these displays: 3, 2 or 1 as the letters ask.
int DetailLevel(std::string_view letters) { return Has(letters, '3') ? 3 : Has(letters, '2') ? 2 : 1; }

// The got message of an MQGET that brought one, for the override notes:
// never more than the buffer holds.
bool GotMessage(const MqCallEvent &event, const unsigned char *&data, int &length) {
  const MqCallStructures &s = event.Structures;
  if (std::strcmp(event.Call, "MQGET") != 0 || event.CompCode == MQCC_FAILED || s.Md == nullptr ||
      s.Buffer == nullptr || s.DataLength == nullptr)
    return false;
  MQLONG n = *s.DataLength < s.BufferLength ? *s.DataLength : s.BufferLength;
  data = static_cast<const unsigned char *>(s.Buffer);
  length = n > 0 ? n : 0;
  return true;
}

// The observer: every structure the call passes, for the letters of the
// moment (upper case before, lower case after).
void ShowCallStructures(const MqCallEvent &event, bool after) {
  std::string_view letters = Options().DisplayLetters;
  MessageContext message;
  const unsigned char *data = nullptr;
  int length = 0;
  if (after && Has(letters, 'd') && GotMessage(event, data, length)) {
    PrepareOverrides(message, event.Object != nullptr ? event.Object : "", *event.Structures.Md, data, length);
  }
  for (const ApiStructure &s : kApiStructures) {
    if (const void *structure = s.Pick(event.Structures))
      ShowApiStructure(message, after ? s.After : s.Before, letters, event.Call, structure);
  }
}

void ShowBefore(const MqCallEvent &event) { ShowCallStructures(event, false); }
void ShowAfter(const MqCallEvent &event) { ShowCallStructures(event, true); }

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

void SetOverrideRule(OverrideRuleFn rule) { gOverrideRule = rule; }

void PrepareOverrides(MessageContext &message, std::string_view sourceName, const MQMD &md,
                      const unsigned char *data, int length) {
  if (gOverrideRule == nullptr || data == nullptr || length < 0) return;
  gOverrideRule(message, sourceName, md.Format, data, length);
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
