// The lexical layer of the format-definition files: reading lines, cutting
// them into tokens, comments and statement terminators, and the chain of
// files opened by include statements.
#pragma once

#include <cstdio>
#include <string_view>

// The one line buffer of a load: 499 characters and a string end.
constexpr int kFormatLineBufferSize = 500;

// Room for a resolved path and its string end.
constexpr int kFormatPathSize = 304;

// Most files open at once in one include chain, the top file included.
constexpr int kMaxIncludeDepth = 16;

// The reading state of one open format file.
struct FormatSource {
  FormatSource *Parent = nullptr;      // the file whose include opened this one; nullptr for the top file
  char Path[kFormatPathSize] = {};     // the path as opened, shown in error locations
  std::FILE *File = nullptr;           // the open stream; nullptr when not open
  int Line = 0;                        // physical line of the text being read; 0 before the first
  const char *Token = "";              // start of the current token inside the line buffer
  int TokenLength = 0;                 // length of the current token; 0: none (end of line or file)
  const char *Cursor = nullptr;        // just after the current token; nullptr when no line is loaded
  char *LineBuffer = nullptr;          // the load's shared line buffer (kFormatLineBufferSize bytes)
  bool AtLineStart = true;             // the next piece read begins a new physical line
  bool ReadFailed = false;             // the stream reported an error; reading stopped there
};

// Finds the next token in the rest of a line (a zero-terminated text).
// True when the line is exhausted: `token` is then the empty text at the
// line's end, `length` 0 and the cursor stays there. Otherwise false, with
// the token and its length set and the cursor just past it.
//   - Blanks (space, tab, carriage return, line feed) are skipped.
//   - A double quote starts a quoted string: the token is what lies between
//     it and the next quote not escaped by an odd run of backslashes (which
//     stay in the token); unclosed, it runs to the end of the line. "" gives
//     a token of length 0, which readers treat as the end of the line.
//   - One of ()[]!|&<>=,;: is a token of its own, or of two characters for
//     <> != >= <= ==.
//   - Anything else is a word, ended by a blank (consumed) or a separator
//     (left for the next token).
bool NextRawToken(const char *&cursor, const char *&token, int &length);

// Reads the next piece of the file into the line buffer: up to its newline
// (dropped), or 499 characters of a longer line, the rest of which comes as
// further pieces. `Line` counts each physical line once, when its first
// piece is read, so a line without a newline at the end of the file counts
// too. The cursor is put at the piece's start. False at end of file (or on
// a read error, which also sets ReadFailed), with no line loaded.
bool ReadFormatLine(FormatSource &source);

// Leaves the next token of the file in Token and TokenLength, trying the
// rest of the current line first and then further lines. In comment mode
// (`terminatorMode` false) a semicolon token drops the rest of its line as
// a comment; in terminator mode it is returned like any other token. True
// at end of file, with an empty token.
bool ReadToken(FormatSource &source, bool terminatorMode);

// The current token.
inline std::string_view CurrentToken(const FormatSource &source) {
  return {source.Token, static_cast<std::size_t>(source.TokenLength)};
}

// The rest of the current line without its leading and trailing blanks,
// tabs, carriage returns and line feeds; the line is then finished. Empty
// when no line is loaded. Valid until the next line is read.
std::string_view RestOfLine(FormatSource &source);

// The shared line buffer of one load, from CSGetMem; nullptr when there is
// no memory.
char *AllocFormatLineBuffer();
void FreeFormatLineBuffer(char *buffer);

// What OpenFormatSource did.
enum class FormatOpen {
  Opened,      // the file is open for reading
  CannotOpen,  // no regular file could be opened there; nothing is reported
  Refused,     // too long a path, too deep or circular an include; reported
};

// Opens `path` as a file of the chain below `parent` (nullptr for the top
// file), reading into `lineBuffer` (a child takes its parent's). Only a
// regular file is opened. An include is refused, with a parse error at the
// include statement, when the chain already holds kMaxIncludeDepth files or
// when the file is one the chain is already reading. Opening a child
// finishes the parent's current line, since the two share the line buffer.
// The path is kept in the source whatever the outcome, so the caller can
// report a file that cannot be opened.
FormatOpen OpenFormatSource(FormatSource &source, std::string_view path, FormatSource *parent,
                            char *lineBuffer);

// Starts reading an already open stream as a file of the chain (tests and
// fuzzing read from memory this way). False, with nothing changed, when the
// path does not fit or the chain is already kMaxIncludeDepth files deep.
bool AttachFormatStream(FormatSource &source, std::FILE *file, std::string_view path,
                        FormatSource *parent, char *lineBuffer);

// Closes the file of a source (if open) and forgets its line.
void CloseFormatSource(FormatSource &source);
