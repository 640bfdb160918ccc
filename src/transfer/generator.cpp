#include "transfer/generator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/checksum.h"
#include "common/fixed_field.h"
#include "common/streams.h"
#include "mq/connection.h"
#include "mq/properties.h"
#include "run/run_options.h"
#include "transfer/run_state.h"
#include "transfer/message.h"
#include "transfer/number_words.h"

namespace {

GeneratorCommand gGenerator;
BatchValues gBatch;

// The placeholders of an index format: letter, padding after the text.
struct Placeholder {
  char Letter;  // the character after '%'
  int Padding;  // blanks added after the whole text for each use
};
constexpr Placeholder kPlaceholders[] = {{'i', 5}, {'l', 5}, {'I', 50}, {'L', 50}};

// The name in a fixed MQ field, up to its first blank or zero byte.
std::string FieldName(const char *field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != '\0' && field[n] != ' ') ++n;
  return std::string(field, n);
}

// Reads the flags at `pos` in their fixed order. Returns false after an
// error that ends the run.
bool ReadFlags(const std::string &line, std::size_t &pos, bool &properties) {
  GeneratorCommand &g = gGenerator;
  auto take = [&](char c) {
    if (pos < line.size() && line[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  if (take('!')) g.DropCommand = true;
  if (take('x')) g.HexFill = true;
  if (take('X')) g.IndexedHex = g.HexFill = true;
  if (take('i')) g.IndexMode = 1;
  if (take('I')) g.IndexMode = 2;
  if (take('c')) g.Checksum = true;
  if (take('g')) {
    g.LetterRuns = true;
    if (take('(')) {
      long count = 0;
      while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') count = count * 10 + (line[pos++] - '0');
      g.RunLength = count;
      if (!take(')')) {
        std::fputs("Expected ')' after checksum group count\n", Streams().Error);
        State().Reason = MQRC_OPTIONS_ERROR;
        return false;
      }
    }
  }
  if (take('p')) properties = true;
  return true;
}

// Fills the message after the command text (checksum letters or random
// bytes) and then lays the hex patterns over the whole message.
void FillMessage(Message &message) {
  const GeneratorCommand &g = gGenerator;
  unsigned char *m = message.Buffer.data();
  if (g.Checksum) {
    long inRun = 0;
    unsigned char letter = 'A';
    for (std::size_t i = g.CommandLength; i < message.Length; ++i) {
      if (g.LetterRuns) {
        m[i] = letter;
        if (++inRun >= g.RunLength) {
          inRun = 0;
          letter = letter == 'z' ? 'A' : static_cast<unsigned char>(letter + 1);
        }
      } else {
        m[i] = static_cast<unsigned char>(std::rand() & 0xFF);
      }
    }
  }
  if (g.IndexedHex) {
    // Entries from 256 on have three digits; none is written past the end.
    std::size_t at = 0;
    for (std::size_t i = 0; i < message.Length / 4 && at < message.Length; ++i) {
      char entry[16];
      int n = std::snprintf(entry, sizeof entry, "%2.2X", static_cast<unsigned>(i));
      entry[n++] = static_cast<char>(i % 255);
      entry[n++] = ' ';
      for (int k = 0; k < n && at < message.Length; ++k) m[at++] = static_cast<unsigned char>(entry[k]);
    }
  } else if (g.HexFill) {
    for (std::size_t i = 0; i < message.Length; ++i) m[i] = static_cast<unsigned char>(i % 255);
  }
}

// '!': the message starts after the first blank of the command text.
void DropCommandText(Message &message) {
  GeneratorCommand &g = gGenerator;
  std::size_t limit = g.CommandLength < message.Length ? g.CommandLength : message.Length;
  const void *blank = std::memchr(message.Buffer.data(), ' ', limit);
  if (blank == nullptr) {
    // With an index there is no text left for the format: the defaults apply.
    if (g.IndexMode != 0) g.CommandLength = 0;
    return;
  }
  std::size_t cut = static_cast<const unsigned char *>(blank) - message.Buffer.data() + 1;
  // The command text can reach past a short message; what follows the blank
  // moves with it, for the index format.
  std::size_t used = message.Length > g.CommandLength ? message.Length : g.CommandLength;
  std::memmove(message.Buffer.data(), message.Buffer.data() + cut, used - cut);
  message.Length -= cut;
  g.CommandLength -= cut;
}

// The longest command text of index mode is one less than this.
constexpr int kIndexFormatLimit = 200;

// Index mode: the index format from the command text, with the default
// placeholders when it holds none.
bool PrepareIndexFormat(const Message &message) {
  GeneratorCommand &g = gGenerator;
  if (g.CommandLength >= kIndexFormatLimit) {
    std::fprintf(Streams().Error, "Sorry, you can only specify a message size of %d when using indexed messages\n",
                 kIndexFormatLimit);
    return false;
  }
  // The whole command text, also when the declared size is shorter: the
  // buffer still holds the line past the message.
  g.IndexFormat.assign(reinterpret_cast<const char *>(message.Buffer.data()), g.CommandLength);
  if (g.IndexFormat.find('%') == std::string::npos) {
    if (message.Length != 0 && !g.IndexFormat.empty()) g.IndexFormat += " : ";
    g.IndexFormat += g.IndexMode == 1 ? "Msg %i of %l: Source %q/%m" : "%I";
  }
  return true;
}

}  // namespace

GeneratorCommand &Generator() { return gGenerator; }
BatchValues &Batch() { return gBatch; }

long Random15() { return std::rand() & 0x7FFF; }

CommandOutcome ParseCommand(Message &message, bool fixedMessageRun) {
  gGenerator = GeneratorCommand{};
  gBatch = BatchValues{};
  GeneratorCommand &g = gGenerator;
  std::string line(reinterpret_cast<const char *>(message.Buffer.data()), message.Length);
  g.CommandLength = line.size();
  if (line == "#end") return CommandOutcome::EndRun;

  std::size_t pos = 1;
  bool properties = false;
  if (!ReadFlags(line, pos, properties)) return CommandOutcome::EndRun;
  if (properties) {
    EditProperties();
    if (!fixedMessageRun) return CommandOutcome::LineDone;
  }

  long commits = 0;
  int fields = std::sscanf(line.c_str() + pos, "%ld/%ld/%ld/%ld", &gBatch.Reps, &gBatch.Size, &gBatch.Delay, &commits);
  if (fields >= 4) Options().CommitInterval = static_cast<int>(commits);

  long size = gBatch.Size;
  if (size == 0) {
    size = g.IndexedHex ? 1024 : g.HexFill ? 256 : static_cast<long>(g.CommandLength);
    g.DeclaredSize = 0;
    gBatch.Size = size;
  } else {
    g.DeclaredSize = size;
  }
  std::size_t magnitude = size < 0 ? 0UL - static_cast<unsigned long>(size) : static_cast<std::size_t>(size);
  if (magnitude > message.Buffer.size() && !ResizeMessageBuffer(message, magnitude, true)) return CommandOutcome::EndRun;
  // Generated bytes that no fill reaches are zero.
  if (magnitude > g.CommandLength) std::memset(message.Buffer.data() + g.CommandLength, 0, magnitude - g.CommandLength);
  message.Length = magnitude;
  for (std::size_t i = 0; i < message.Length && i < g.CommandLength; ++i)
    if (message.Buffer.data()[i] == '\n') message.Buffer.data()[i] = '\0';

  FillMessage(message);
  if (g.DropCommand) DropCommandText(message);
  if (g.IndexMode != 0 && !PrepareIndexFormat(message)) return CommandOutcome::EndRun;
  return CommandOutcome::PutBatch;
}

bool FormatIndex(Message &message, long index) {
  const GeneratorCommand &g = gGenerator;
  std::string text;
  int padding = 0;
  const std::string &f = g.IndexFormat;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 == f.size()) {
      text += f[i];  // also a lone '%' at the end
      continue;
    }
    char letter = f[++i];
    for (const Placeholder &p : kPlaceholders)
      if (p.Letter == letter) padding += p.Padding;
    switch (letter) {
      case 'i': text += std::to_string(index); break;
      case 'l': text += std::to_string(gBatch.Reps); break;
      case 'I': NumberWords(text, text.size(), index); break;
      case 'L': NumberWords(text, text.size(), gBatch.Reps); break;
      case 'q': text += FieldName(Options().Outputs[0].ObjectName, kMqNameLength); break;
      case 'm': text += FieldName(InputConnection().QmgrName, kMqNameLength); break;
      default: text += letter; break;
    }
  }
  std::size_t need = text.size() + padding;
  if (need > message.Buffer.size()) {
    std::size_t grown = message.Buffer.size() * 2 > need ? message.Buffer.size() * 2 : need;
    if (!ResizeMessageBuffer(message, grown, true)) return false;
  }
  std::memcpy(message.Buffer.data(), text.data(), text.size());
  std::memset(message.Buffer.data() + text.size(), ' ', padding);
  std::size_t declared = g.DeclaredSize > 0 ? static_cast<std::size_t>(g.DeclaredSize) : 0;
  message.Length = text.size() > declared ? text.size() : declared;
  return true;
}

void WriteChecksumAndEcho(const Message &message) {
  std::size_t echoLength = message.Length;
  if (message.Length >= 2 && message.Buffer.data()[0] == '#' && message.Buffer.data()[1] == 'c') {
    std::fprintf(Streams().Error, "[Chk.%ld] ", static_cast<long>(MessageChecksum(message.Buffer.data(), message.Length)));
    if (Options().VerboseLevel == 0) std::fputc('\n', stdout);
    if (echoLength > 40) echoLength = 40;
  }
  if (Options().VerboseLevel >= 1) {
    std::fprintf(Streams().Error, "(%ld bytes) ", static_cast<long>(message.Length));
    std::size_t n = 0;
    while (n < echoLength && message.Buffer.data()[n] != '\0') ++n;
    std::fwrite(message.Buffer.data(), 1, n, stdout);
    std::fputc('\n', stdout);
  }
}

void WriteGeneratorHelp() {
  static constexpr const char *kHelp[] = {
      "Formatted message :\n",
      " #end     = End program\n\n",
      " #[!][x][X][i][I][c[g[Count]]][p]Reps[/Size[/Delay[/Commits]]]\n",
      "  [!]     = Don't send # string\n",
      "  [x]     = Message is full range of hex characters\n",
      "  [X]     = Message is indexed full range of hex characters\n",
      "  [i]     = Index the messages\n",
      "  [I]     = Index the messages using words\n",
      "  [c]     = Checksum the messages\n",
      "  [g]     = Checksum group - followed by optional count\n",
      "  [p]     = Change properties\n",
      "  Reps    = Number of messages to MQPUT\n",
      "  Size    = Size of message (-ve range)\n",
      "  Delay   = Number of milliseconds delay between MQPUTs (-ve range)\n",
      "  Commits = Commit after n messages\n",
  };
  for (const char *line : kHelp) std::fputs(line, Streams().Error);
}
