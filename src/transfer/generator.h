// The test message generator: '#' command lines that make test loads of
// many messages (counts, sizes, delays, commit intervals, fills, indexes,
// checksums), the checksum and echo lines written at put time, and the help
// text of the command language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/message.h"

// What one command line asked for.
struct GeneratorCommand {
  bool DropCommand = false;    // '!': the text up to the first blank is not sent
  bool HexFill = false;        // 'x' or 'X'
  bool IndexedHex = false;     // 'X'
  int IndexMode = 0;           // 0 none, 1 'i' (digits), 2 'I' (words)
  bool Checksum = false;       // 'c'
  bool LetterRuns = false;     // 'g'
  long RunLength = 100000;     // 'g(n)': letters per run
  long DeclaredSize = 0;       // Size when given non-zero: the least length of an indexed message
  std::string IndexFormat;     // expanded for each indexed message
  std::size_t CommandLength = 0;  // the command text's length, '#' included
};

// The batch values of the current line (an ordinary line is one message).
struct BatchValues {
  long Reps = 1;   // messages to put
  long Size = 0;   // message size; negative: random up to the magnitude
  long Delay = 0;  // milliseconds between puts; negative: random up to the magnitude
};

GeneratorCommand &Generator();
BatchValues &Batch();

// What the caller does with a parsed command.
enum class CommandOutcome {
  PutBatch,  // the message (or the index format) is ready in the buffer
  LineDone,  // nothing to put for this line ('p' in a typed-line run)
  EndRun,    // "#end" or an error that ends the run
};

// Parses the '#' line that is the message and makes the message (or the
// index format) it asks for. `fixedMessageRun` is set for -M.
CommandOutcome ParseCommand(Message &message, bool fixedMessageRun);

// Writes the expanded index format for message `index` (1-based) at the
// start of the message and sets its length. Returns false when the buffer
// could not grow for the text.
bool FormatIndex(Message &message, long index);

// The checksum and echo lines of the message, written before it is put
// (only for messages that begin with '#').
void WriteChecksumAndEcho(const Message &message);

// The help of the command language (a line holding only "?").
void WriteGeneratorHelp();

// A random number from 0 to kRandom15Max, the range every random choice of
// the generator and the delays scales by.
inline constexpr long kRandom15Max = 32767;
long Random15();
