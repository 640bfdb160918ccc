// Loading shared libraries at run time and finding their symbols, and the
// directory of the running program: the operating-system side of the MQ
// library binding.
#pragma once

#include <string>

namespace platform {

// Result codes of OpenDynamicLibrary, in the numbering of the system's error
// codes so that they can be shown to the user as the load's result.
inline constexpr int kLoadFileNotFound = 2;   // ENOENT: no such file anywhere searched
inline constexpr int kLoadNotLoadable = 8;    // ENOEXEC: found, but not a usable library
inline constexpr int kLoadNameTooLong = 36;   // ENAMETOOLONG: refused before any attempt

// Opens the shared library at path (a name without "/" goes through the
// system's library search) with all symbols bound now and kept local.
// On success stores the handle and returns 0; otherwise returns
// kLoadFileNotFound or kLoadNotLoadable and stores the system's text.
// The library is never closed: the handle stays valid for the process.
int OpenDynamicLibrary(const char *path, void **handle, std::string *errorText);

// The address of the exported symbol name in the library, or nullptr.
void *FindLibrarySymbol(void *handle, const char *name);

// The directory holding the running program's executable, without a
// trailing "/", or an empty text when it cannot be determined.
std::string RunningProgramDirectory();

}  // namespace platform
