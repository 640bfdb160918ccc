// Linux forms of run-time loading: dlopen, dlsym and /proc/self/exe.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace platform {
namespace {

// Whether a failed dlopen of path failed because no file was there. A path
// with "/" is checked directly; a bare name was searched for by the loader,
// whose text then begins with that name and says that it was not found. A
// text that begins with another name is about a library the found one
// needs: the file was there, it just does not load.
bool NoFileFound(const char *path, std::string_view text) {
  if (strchr(path, '/') != nullptr) {
    struct stat st;
    return stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
  }
  std::string_view name(path);
  if (text.substr(0, name.size()) != name || text.substr(name.size(), 1) != ":") return false;
  return text.find("No such file or directory") != std::string_view::npos ||
         text.find(strerror(ENOENT)) != std::string_view::npos;
}

}  // namespace

int OpenDynamicLibrary(const char *path, void **handle, std::string *errorText) {
  dlerror();  // clear an earlier text
  void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h != nullptr) {
    *handle = h;
    return 0;
  }
  const char *text = dlerror();
  *errorText = text != nullptr ? text : "";
  return NoFileFound(path, *errorText) ? kLoadFileNotFound : kLoadNotLoadable;
}

void *FindLibrarySymbol(void *handle, const char *name) { return dlsym(handle, name); }

std::string RunningProgramDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  std::string_view path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace platform
