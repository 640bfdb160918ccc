// DisplayMessage: one message on the display stream (see display_message.h).
#include "display/display_message.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "display/display_convert.h"
#include "display/line_model.h"
#include "display/plain_display.h"
#include "display/summary.h"
#include "display/tables/catalogue.h"
#include "display/value_format.h"
#include "display/walker.h"
#include "run/run_options.h"
#include "userformat/selection.h"

static_assert(sizeof(MQMD) == 364, "the descriptor display reads the whole version-2 MQMD");

namespace {

DisplayHooks g_hooks;  // registered once at start-up

// What one display letter does to the context.
struct LetterEffect {
  char Letter;
  std::uint32_t SetA, ClearA, SetB, ClearB;
  int Level;  // detail level it asks for (the highest asked wins), 0 none
};

// The letters, in the order their effects are applied (clearing letters last,
// so that X and B win wherever they stand).
constexpr LetterEffect kLetters[] = {
    {'l', kADescriptor, 0, 0, 0, 1},
    {'f', kAFormatted, 0, 0, 0, 1},
    {'A', kANoCharColumn, 0, 0, 0, 0},
    {'N', kANoMessage, 0, 0, 0, 0},
    {'t', kAOffsets, 0, 0, 0, 0},
    {'T', kAOffsets, 0, kBHexOffsets, 0, 0},
    {'x', kAXmlShort, 0, 0, 0, 0},
    {'k', kAHexAsChars, 0, 0, 0, 0},
    {'1', 0, 0, 0, 0, 1},
    {'2', 0, 0, 0, 0, 2},
    {'3', 0, 0, 0, 0, 3},
    {'e', 0, 0, kBEntities, 0, 0},
    {'c', 0, 0, kBIgnoreCrLf, 0, 0},
    {'X', 0, kAXmlDetect, 0, 0, 0},
    {'B', 0, 0, 0, kBPcfGroups, 0},
    {'L', 0, 0, 0, kBXmlLeaves, 0},
};

// Letters after which the widened plain display and a width of 120 apply.
constexpr std::string_view kWideningLetters = "fhdDoOpPgGsSrR";

// Whether a letter occurs anywhere among the display letters.
bool Has(std::string_view letters, char c) { return letters.find(c) != std::string_view::npos; }

// Whether any letter of `set` occurs among the display letters.
bool HasAny(std::string_view letters, std::string_view set) {
  return letters.find_first_of(set) != std::string_view::npos;
}

// A fresh context from the display letters and the run options.
DisplayContext BuildContext(std::string_view letters, const RunOptions &options, std::string_view source) {
  DisplayContext context;
  context.FlagsA = kAXmlDetect;
  context.FlagsB = kBPcfGroups | kBXmlLeaves;
  int level = 0;
  for (const LetterEffect &e : kLetters) {
    if (!Has(letters, e.Letter)) continue;
    context.FlagsA = (context.FlagsA | e.SetA) & ~e.ClearA;
    context.FlagsB = (context.FlagsB | e.SetB) & ~e.ClearB;
    if (e.Level > level) level = e.Level;
  }
  if (Has(letters, 'h')) {
    context.FlagsA |= Has(letters, 'f') ? kAFieldHex : (kAHexDump | kAOffsets | kAGroupedHex);
  }
  if (options.TimeZoneSet) context.FlagsA |= kATimeZone;
  context.TimeZoneMinutes = options.TimeZoneMinutes;
  context.RawOutput = options.RawOutput;
  context.Hooks = &g_hooks;
  context.FlagsA = (context.FlagsA & ~kLevelMask) | static_cast<std::uint32_t>(level);
  context.Width = DisplayWidthFor(letters);
  context.EndOfStructLevel = options.EndOfStructLevel;
  context.RequestedFormatter = options.Formatter > 0 ? static_cast<std::uint8_t>(options.Formatter) : 0;
  context.UserStruct = ForcedUserStructure();
  size_t n = source.size() < 51 ? source.size() : 51;
  if (n > 0) std::memcpy(context.SourceName, source.data(), n);
  context.SourceNameLength = static_cast<int>(n);
  return context;
}

// The message context taken from the descriptor.
void CopyDescriptor(const MQMD &md, MessageContext &message) {
  message.Encoding = md.Encoding;
  message.Ccsid = md.CodedCharSetId;
  message.Ebcdic = IsEbcdicCcsid(md.CodedCharSetId) ? 1 : 0;
  std::memcpy(message.Format, md.Format, 8);
  message.FormatLength = TrimmedFormatLength(message.Format);
}

// "PutDateTime  : ..." from the descriptor's PutDate and PutTime, read as UTC.
void WritePutTime(const MQMD *md, bool local) {
  std::FILE *out = DisplayStream();
  auto digits = [](const char *text, int count, int &value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  bool ok = md != nullptr && digits(md->PutDate, 4, year) && digits(md->PutDate + 4, 2, month) &&
            digits(md->PutDate + 6, 2, day) && digits(md->PutTime, 2, hour) && digits(md->PutTime + 2, 2, minute) &&
            digits(md->PutTime + 4, 2, second) && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 &&
            minute < 60 && second < 62;
  std::tm parts{};
  std::time_t when = 0;
  if (ok) {
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    when = timegm(&parts);
    ok = when != static_cast<std::time_t>(-1);
  }
  std::tm shown{};
  if (ok) ok = local ? localtime_r(&when, &shown) != nullptr : gmtime_r(&when, &shown) != nullptr;
  if (!ok) {
    std::fputs("PutDateTime  : ****-**-**T**:**:**\n", out);
    return;
  }
  std::fprintf(out, "PutDateTime  : %4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2d", shown.tm_year + 1900, shown.tm_mon + 1,
               shown.tm_mday, shown.tm_hour, shown.tm_min, shown.tm_sec);
  if (local) {
    long offset = shown.tm_gmtoff / 60;
    long hours = offset / 60;
    long minutes = offset % 60 < 0 ? -(offset % 60) : offset % 60;
    std::fprintf(out, "%c%2.2ld:%2.2ld\n", offset < 0 ? '-' : '+', hours < 0 ? -hours : hours, minutes);
  } else {
    std::fputs("Z\n", out);
  }
}

// A test message ("#..."): the summary line of the transfer code, widened
// and written as data lines.
void TestMessageLine(DisplayContext &context, const MessageContext &message, std::span<const unsigned char> data) {
  std::string summary = TestMessageSummary(data.data(), data.size());
  int options = kDecodeQuiet | ((context.FlagsB & kBEntities) ? kDecodeEntities : 0);
  WidenedText text = WidenText(message.Ccsid, options, reinterpret_cast<const unsigned char *>(summary.data()),
                               static_cast<int>(summary.size()));
  WriteDataLines(context, LineWriter, nullptr, 0, 0, 20, text.Chars, text.Offsets, text.Count);
}

// The plain display: a test message's summary, the widened text after the
// letters that ask for it, or the bytes as they are.
void ShowPlain(DisplayContext &context, const MessageContext &message, std::span<const unsigned char> data,
               std::string_view letters, const RunOptions &options) {
  if (!data.empty() && data[0] == '#' && !options.NoHashCommands) {
    TestMessageLine(context, message, data);
  } else if (HasAny(letters, kWideningLetters)) {
    int conversion = kDecodeQuiet | ((context.FlagsB & kBEntities) ? kDecodeEntities : 0);
    WidenedText text = WidenText(message.Ccsid, conversion, data.data(), static_cast<int>(data.size()));
    WriteDataLines(context, LineWriter, nullptr, 0, 0, 20, text.Chars, text.Offsets, text.Count);
  } else {
    PlainDisplay(data.data(), data.size(), false, options.RawOutput, options.FooterGiven);
  }
}

}  // namespace

void SetDisplayHooks(const DisplayHooks &hooks) { g_hooks = hooks; }

// The driver settles the width (-dw, the console, or its defaults); without
// it the same defaults apply here.
int DisplayWidthFor(std::string_view letters) {
  int width = Options().ScreenWidth != 0 ? Options().ScreenWidth : Options().DisplayWidth;
  return width != 0 ? width : (HasAny(letters, kWideningLetters) ? kDefaultScreenWidth : kUnlimitedWidth);
}

// Properties, descriptor, put-time line, then exactly one display.
void DisplayMessage(const DisplaySource &source, std::string_view letters) {
  const RunOptions &options = Options();
  if (letters.empty()) letters = options.DisplayLetters;
  if (source.Data.size() > 0x7FFFFFFF) return;  // beyond any MQ message length
  DisplayContext context = BuildContext(letters, options, source.SourceName);
  const DisplayHooks &hooks = *context.Hooks;
  if (hooks.BeforeMessage != nullptr) hooks.BeforeMessage(options.Summary);
  if (source.MsgHandle != MQHM_NONE && hooks.ListProperties != nullptr) hooks.ListProperties(source.MsgHandle);
  MessageContext message;
  context.Message = &message;
  if (source.DescriptorDisplay && Has(letters, 'l') && source.Md != nullptr) {
    // Walking the descriptor sets encoding, CCSID and Format as it goes.
    const auto *bytes = reinterpret_cast<const unsigned char *>(source.Md);
    int remaining = source.Md->Version >= 2 ? 364 : 324;
    WalkStructure(message, MessageDescriptorStruct(), nullptr, LineWriter, nullptr, context, remaining, bytes);
  } else if (source.Md != nullptr) {
    CopyDescriptor(*source.Md, message);
  }
  context.Frame = nullptr;
  context.EnclosingField = nullptr;
  if (options.PutTimeUtc) WritePutTime(source.Md, options.PutTimeLocal);
  if (options.Summary) {
    const MQMD &md = source.Md != nullptr ? *source.Md : MQMD_DEFAULT;
    int length = BuildSummaryLine(context, source.MessageNumber, source.Data, md);
    LineWriter(nullptr, &context, SummaryLine(), length);
  } else if (context.FlagsA & kAHexDump) {
    HexDumpMessage(source.Data.data(), static_cast<int>(source.Data.size()), context);
  } else {
    if (context.FlagsA & kAFormatted) {
      const unsigned char *position = source.Data.data();
      int remaining = static_cast<int>(source.Data.size());
      StructDef &root = ChooseContentRoot(context, position, remaining, message);
      WalkStructure(message, root, nullptr, LineWriter, nullptr, context, remaining, position);
    }
    if ((context.FlagsA & (kANoMessage | kAFormatted | kAHexDump)) == 0) {
      ShowPlain(context, message, source.Data, letters, options);
    }
  }
  if (hooks.AfterMessage != nullptr) hooks.AfterMessage();
  std::fflush(DisplayStream());
}
