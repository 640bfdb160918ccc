// Finding and reading the format-definition files: the file the
// environment names (or "dravon.fmt"), paths resolved against the
// executable's directory and the including file's, the statement loop of
// each file, and include statements.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "userformat/tokenizer.h"

struct FormatRule;

// Longest path a format file may have (the name as written, or the path it
// resolves to); longer ones are refused, never cut.
inline constexpr std::size_t kFormatPathMax = 300;

// Loads the definitions once at start-up. DRAVON_USERFORMAT_FILE names the
// file (missing: reported), or, when it begins with "none", turns user
// formats off; unset, "dravon.fmt" is read when it exists. A relative name
// is looked for in the directory of `executablePath` (the running
// program's, when empty). With `details` (-vu) each file is named on the
// error stream before it is opened. True when a file was read to its end
// without error; whatever was defined before an error stays in force.
bool LoadUserFormatFiles(bool details, const std::string &executablePath = {});

// Loads one file below `parent` (null for the top file), appending its
// rules at `tail`. True when it was read to its end, or when the name
// resolved to nothing.
bool LoadFormatFile(std::string_view name, bool reportMissing, FormatSource *parent, FormatRule **&tail,
                    bool details, char *lineBuffer, const std::string &executablePath);

// Reads an already open stream as the top file named `path` (tests and
// fuzzing read definitions from memory this way); includes resolve against
// `path`. The stream is closed. True when it was read to its end.
bool LoadFormatStream(std::FILE *file, std::string_view path, bool details);

// The path to open for `name`: absolute when it begins with "/"; else its
// file name (any directory part is dropped) in the directory of `base`
// (the including file, or the executable). Empty when the name is empty,
// ends with "/", or `base` is empty. `tooLong` is set when the path would
// exceed kFormatPathMax.
std::string ResolveFormatPath(std::string_view base, std::string_view name, bool &tooLong);
