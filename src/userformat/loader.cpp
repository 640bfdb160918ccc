// Locating and loading the format-definition files.
#include "userformat/loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "common/streams.h"
#include "userformat/diagnostics.h"
#include "userformat/parsers.h"
#include "userformat/user_format.h"

namespace {

// Finds format-definition files and feeds their statements to the parsers, building one linked
// list of rules. LoadUserFormatFiles and LoadFormatStream each allocate a line buffer and find the
// end of the existing rule list; ReadStatements then takes a file line by line and Statement
// dispatches on the first word. An include comes back into LoadFormatFile with the same buffer and
// the same tail pointer, so nested files add to the same list in reading order. A false result
// from a statement travels up through the including files and ends the whole load.
std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Directory part (without its trailing "/") and file name part of a path;
// the first character is never taken as the split.
void SplitPath(std::string_view path, std::string_view &directory, std::string_view &file) {
  std::size_t slash = path.size() > 1 ? path.find_last_of('/') : std::string_view::npos;
  // A slash at the front is no split: "/run" stays whole as the file part with an empty directory,
  // and ResolveFormatPath looks at its first character to tell it from a plain "run".
  if (slash == 0) slash = std::string_view::npos;
  if (slash == std::string_view::npos) {
    directory = {};
    file = path;
    return;
  }
  directory = path.substr(0, slash);
  file = path.substr(slash + 1);
}

// One statement of a file; the keyword is the current token.
bool Statement(FormatSource &source, std::string_view keyword, FormatRule **&tail, bool details,
               const std::string &executablePath) {
  if (keyword == "struct") return ParseStructure(source);
  if (keyword == "enum") return ParseEnumeration(source, kEnumCharacter);
  if (keyword == "enum_int") return ParseEnumeration(source, kEnumInteger);
  if (keyword == "queue" || keyword == "format") {
    // The rule is linked only after it has parsed to its end, so a half-read rule never becomes
    // reachable from the list.
    FormatRule *rule = nullptr;
    if (!ParseRule(source, keyword == "queue" ? kRuleQueue : kRuleFormat, rule)) return false;
    *tail = rule;
    tail = &rule->Next;
    return true;
  }
  if (keyword == "include") {
    if (ReadToken(source, false)) return ReportParseError(&source, "Expected file name to follow include statment");
    // The name is copied because the included file is read into this source's line buffer.
    std::string name(CurrentToken(source));
    // Passing `tail` by reference puts the included rules between those before and after the
    // include, which matters because rules are searched in list order. A missing include is
    // reported and fails the including file too.
    return LoadFormatFile(name, true, &source, tail, details, source.LineBuffer, executablePath);
  }
  return ReportParseError(&source, kMsgUnexpectedToken, keyword);
}

// The statement loop of an open file.
bool ReadStatements(FormatSource &source, FormatRule **&tail, bool details, const std::string &executablePath) {
  while (ReadFormatLine(source)) {
    const char *token = "";
    int length = 0;
    if (NextRawToken(source.Cursor, token, length) || length == 0) continue;
    std::string keyword(token, static_cast<std::size_t>(length));
    if (keyword == ";") continue;
    source.Token = token;
    source.TokenLength = length;
    if (!Statement(source, keyword, tail, details, executablePath)) return false;
  }
  // The loop ends both at the end of the file and on a read error; this flag tells them apart.
  return !source.ReadFailed;
}

}  // namespace

std::string ResolveFormatPath(std::string_view base, std::string_view name, bool &tooLong) {
  tooLong = false;
  name = SkipBlanks(name);
  if (name.empty()) return {};
  if (name.size() > kFormatPathMax) {
    tooLong = true;
    return {};
  }
  if (name.front() == '/') return std::string(name);
  // Only the file part of `name` survives: "sub/extra.fmt" with base "/opt/app/main.fmt" gives
  // "/opt/app/extra.fmt".
  std::string_view directory;
  std::string_view file;
  SplitPath(name, directory, file);
  if (file.empty()) return {};
  base = SkipBlanks(base);
  if (base.empty() || base.size() >= kFormatPathMax) return {};
  std::string_view baseDirectory;
  std::string_view baseFile;
  SplitPath(base, baseDirectory, baseFile);
  std::string path;
  if (!baseDirectory.empty()) path = std::string(baseDirectory) + "/" + std::string(file);
  else if (base.front() == '/') path = "/" + std::string(file);
  else path = std::string(file);
  if (path.size() > kFormatPathMax) {
    tooLong = true;
    return {};
  }
  return path;
}

bool LoadFormatFile(std::string_view name, bool reportMissing, FormatSource *parent, FormatRule **&tail,
                    bool details, char *lineBuffer, const std::string &executablePath) {
  bool tooLong = false;
  // `executablePath` matters for the top file only; an included name resolves against its parent's
  // path.
  std::string path = ResolveFormatPath(parent != nullptr ? std::string_view(parent->Path) : executablePath, name,
                                       tooLong);
  if (tooLong) return ReportParseError(parent, kMsgFileNameTooLong, SkipBlanks(name));
  if (path.empty()) return true;
  if (details) {
    std::FILE *stream = Streams().Error;
    std::fprintf(stream, "Using user format file '%s'.\n", path.c_str());
    std::fflush(stream);
  }
  FormatSource source;
  switch (OpenFormatSource(source, path, parent, lineBuffer)) {
    case FormatOpen::Opened: break;
    case FormatOpen::Refused: return false;
    case FormatOpen::CannotOpen:
      // A missing file gives false even when it is not reported, so an absent default file fails
      // silently.
      if (reportMissing) ReportParseError(&source, kMsgCannotOpenFile, source.Path);
      return false;
  }
  bool ok = ReadStatements(source, tail, details, executablePath);
  CloseFormatSource(source);
  return ok;
}

bool LoadUserFormatFiles(bool details, const std::string &executablePath) {
  char *lineBuffer = AllocFormatLineBuffer();
  if (lineBuffer == nullptr) {
    std::fputs("Can not allocate format storage\n", Streams().Error);
    return false;
  }
  std::string exe = executablePath.empty() ? platform::ExecutablePath() : executablePath;
  const char *variable = std::getenv("DRAVON_USERFORMAT_FILE");
  std::string name = variable != nullptr ? variable : "dravon.fmt";
  bool report = variable != nullptr;
  bool ok = true;
  UserFormat &formats = UserFormats();
  // Only the first four characters count. The result stays true, as turning formats off is no
  // error.
  if (variable != nullptr && std::strncmp(variable, "none", 4) == 0) {
    formats.Enabled = false;
  } else {
    // Starting from the current end keeps rules loaded earlier ahead of the new ones.
    FormatRule **tail = &formats.Rules;
    while (*tail != nullptr) tail = &(*tail)->Next;
    ok = LoadFormatFile(name, report, nullptr, tail, details, lineBuffer, exe);
  }
  // The buffer can go only now, since every nested source read through it.
  FreeFormatLineBuffer(lineBuffer);
  return ok;
}

bool LoadFormatStream(std::FILE *file, std::string_view path, bool details) {
  char *lineBuffer = AllocFormatLineBuffer();
  FormatSource source;
  // On this failure path the stream is closed here; once attached, CloseFormatSource takes that
  // over.
  if (lineBuffer == nullptr || !AttachFormatStream(source, file, path, nullptr, lineBuffer)) {
    std::fclose(file);
    FreeFormatLineBuffer(lineBuffer);
    return false;
  }
  FormatRule **tail = &UserFormats().Rules;
  while (*tail != nullptr) tail = &(*tail)->Next;
  std::string base(path);
  bool ok = ReadStatements(source, tail, details, base);
  CloseFormatSource(source);
  FreeFormatLineBuffer(lineBuffer);
  return ok;
}
