// The lexical layer of the format-definition files.
#include "userformat/tokenizer.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/cs.h"
#include "userformat/diagnostics.h"

namespace {

// Characters that are tokens of their own.
constexpr std::string_view kSeparators = "()[]!|&<>=,;:";

// Separator pairs that form one token.
constexpr std::string_view kTwoCharacterOperators[] = {"<>", "!=", ">=", "<=", "=="};

// Blanks between tokens.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsSeparator(char c) { return c != '\0' && kSeparators.find(c) != std::string_view::npos; }

// Length of the separator token at `p`: 2 for an operator pair, else 1.
int SeparatorLength(const char *p) {
  for (std::string_view pair : kTwoCharacterOperators) {
    // Reading p[1] stays inside the text, as `p` is at a separator and so at worst p[1] is the
    // string end. ">=5" gives 2; "=>" is no listed pair and gives 1.
    if (p[0] == pair[0] && p[1] == pair[1]) return 2;
  }
  return 1;
}

// The empty token at the end of a file.
constexpr const char *kNoToken = "";

// Whether the chain ending at `parent` already reads the file at `path`.
bool AlreadyReading(const FormatSource *parent, const std::string &path) {
  // Only the files still open above the new one are compared, so a file may be included twice in
  // succession. equivalent() compares the files themselves, so another spelling of the same path
  // also matches.
  for (const FormatSource *open = parent; open != nullptr; open = open->Parent) {
    if (open->File == nullptr) continue;
    std::error_code error;
    if (std::filesystem::equivalent(open->Path, path, error) && !error) return true;
  }
  return false;
}

// Files in the chain that ends at `parent`.
int ChainLength(const FormatSource *parent) {
  int count = 0;
  for (const FormatSource *open = parent; open != nullptr; open = open->Parent) ++count;
  return count;
}

// Resets a source to read `path` below `parent`; false when the path does
// not fit its buffer or holds a zero byte.
bool StartSource(FormatSource &source, std::string_view path, FormatSource *parent,
                 char *lineBuffer) {
  // The longest path accepted is 303 characters, which leaves one byte for the string end.
  if (path.size() >= sizeof source.Path || path.find('\0') != std::string_view::npos) return false;
  // The reset zeroes Path, so the copy below needs no string end of its own. It also means `path`
  // must not point into this source's own Path.
  source = FormatSource{};
  std::memcpy(source.Path, path.data(), path.size());
  source.Parent = parent;
  source.LineBuffer = parent != nullptr ? parent->LineBuffer : lineBuffer;
  return true;
}

}  // namespace

bool NextRawToken(const char *&cursor, const char *&token, int &length) {
  const char *p = cursor;
  while (IsBlank(*p)) ++p;
  if (*p == '\0') {
    cursor = p;
    token = p;
    length = 0;
    return true;
  }
  const char *start = p;
  if (*p == '"') {
    start = ++p;
    bool escaped = false;
    // `escaped` flips on each backslash and clears on any other character. In a\"b" the inner
    // quote is skipped and the token is a\"b; in a\\" the second backslash clears the flag, so the
    // quote closes the string.
    while (*p != '\0' && (*p != '"' || escaped)) {
      escaped = *p == '\\' ? !escaped : false;
      ++p;
    }
    token = start;
    length = static_cast<int>(p - start);
    // An unclosed string leaves the cursor on the string end, so the next call reports exhaustion
    // instead of reading beyond it.
    cursor = *p == '"' ? p + 1 : p;
    return false;
  }
  if (IsSeparator(*p)) {
    token = start;
    length = SeparatorLength(p);
    cursor = p + length;
    return false;
  }
  while (*p != '\0' && !IsBlank(*p) && !IsSeparator(*p)) ++p;
  // A quote inside a word has no special meaning: ab"c d" gives the words ab"c and d".
  token = start;
  length = static_cast<int>(p - start);
  cursor = IsBlank(*p) ? p + 1 : p;
  return false;
}

bool ReadFormatLine(FormatSource &source) {
  source.Cursor = nullptr;
  if (source.File == nullptr || source.LineBuffer == nullptr || source.ReadFailed) return false;
  int count = 0;
  bool newline = false;
  while (count < kFormatLineBufferSize - 1) {
    // Kept as an int so that EOF stays distinct from a byte of value 0xFF.
    int c = std::getc(source.File);
    if (c == EOF) break;
    if (c == '\n') {
      newline = true;
      break;
    }
    source.LineBuffer[count++] = static_cast<char>(c);
  }
  // A line of exactly 499 characters fills the buffer before its newline is read. The next call
  // then meets the newline at once and returns an empty piece, which counts no new line but sets
  // AtLineStart for the one after.
  if (count == 0 && !newline) {
    if (std::ferror(source.File)) source.ReadFailed = true;
    return false;
  }
  source.LineBuffer[count] = '\0';
  if (source.AtLineStart) ++source.Line;
  source.AtLineStart = newline;
  source.Cursor = source.LineBuffer;
  return true;
}

bool ReadToken(FormatSource &source, bool terminatorMode) {
  for (;;) {
    if (source.Cursor != nullptr) {
      bool exhausted = NextRawToken(source.Cursor, source.Token, source.TokenLength);
      bool comment = !terminatorMode && source.TokenLength == 1 && source.Token[0] == ';';
      if (!exhausted && source.TokenLength > 0 && !comment) return false;
      source.Cursor = nullptr;  // end of line, an empty quoted string or a comment
    }
    if (!ReadFormatLine(source)) {
      // Moves Token off the line buffer, so CurrentToken stays valid and empty at the end of the
      // file.
      source.Token = kNoToken;
      source.TokenLength = 0;
      return true;
    }
  }
}

std::string_view RestOfLine(FormatSource &source) {
  if (source.Cursor == nullptr) return {};
  std::string_view rest(source.Cursor);
  source.Cursor = nullptr;
  std::size_t first = rest.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  std::size_t last = rest.find_last_not_of(" \t\r\n");
  // For "  my file \r" first is 2 and last is 8, giving the 7 characters "my file"; inner blanks
  // stay.
  return rest.substr(first, last - first + 1);
}

char *AllocFormatLineBuffer() {
  auto *buffer = static_cast<char *>(CSGetMem(kFormatLineBufferSize));
  if (buffer != nullptr) buffer[0] = '\0';
  return buffer;
}

// Every source of a chain points at this same buffer, as do their tokens, so it must outlive them
// all.
void FreeFormatLineBuffer(char *buffer) { CSFreeMem(buffer); }

FormatOpen OpenFormatSource(FormatSource &source, std::string_view path, FormatSource *parent,
                            char *lineBuffer) {
  if (!StartSource(source, path, parent, lineBuffer)) {
    source = FormatSource{};
    source.Parent = parent;
    ReportParseError(parent, kMsgFileNameTooLong, path.substr(0, path.find('\0')));
    return FormatOpen::Refused;
  }
  if (parent != nullptr) parent->Cursor = nullptr;  // the shared buffer is about to change
  // The new file is not counted yet: with 15 open it becomes the 16th, with 16 it is refused.
  if (ChainLength(parent) >= kMaxIncludeDepth) {
    std::string message = "Include of '%.*s' refused: files nested more than " +
                          std::to_string(kMaxIncludeDepth) + " deep.";
    ReportParseError(parent, message.c_str(), path);
    return FormatOpen::Refused;
  }
  std::string name(path);
  if (AlreadyReading(parent, name)) {
    ReportParseError(parent, kMsgIncludeCircular, path);
    return FormatOpen::Refused;
  }
  std::error_code error;
  // The error_code overload returns false on failure instead of throwing, so a missing path ends
  // as CannotOpen.
  if (name.empty() || !std::filesystem::is_regular_file(name, error)) return FormatOpen::CannotOpen;
  source.File = std::fopen(name.c_str(), "r");
  return source.File != nullptr ? FormatOpen::Opened : FormatOpen::CannotOpen;
}

bool AttachFormatStream(FormatSource &source, std::FILE *file, std::string_view path,
                        FormatSource *parent, char *lineBuffer) {
  // Built in a local so that a refusal leaves the caller's source untouched.
  FormatSource started;
  if (ChainLength(parent) >= kMaxIncludeDepth || !StartSource(started, path, parent, lineBuffer))
    return false;
  source = started;
  // The source now owns the stream, as CloseFormatSource will fclose it; after a false return it
  // is still the caller's.
  source.File = file;
  return true;
}

void CloseFormatSource(FormatSource &source) {
  // Clearing File afterwards makes a second close harmless. The line buffer is left alone because
  // the parent goes on using it.
  if (source.File != nullptr) std::fclose(source.File);
  source.File = nullptr;
  source.Cursor = nullptr;
}
