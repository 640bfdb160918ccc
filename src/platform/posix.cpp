// The POSIX (Linux) form of the operating-system layer.
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio_ext.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace platform {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool ConsoleSize(int &columns, int &rows) {
  if (!IsTerminal(STDOUT_FILENO)) return false;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  // A terminal that does not know its size reports 0 by 0. The arguments are assigned after this
  // test, so they keep their values on failure.
  if (size.ws_col == 0 && size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

namespace {

// The terminal mode saved by the EchoOff that changed it; restored by the
// destructor, at exit and from the fatal-signal handler.
struct SavedTerminal {
  bool Saved = false;        // OriginalMode holds the mode to restore
  struct termios OriginalMode {};
};
SavedTerminal gSavedTerminal;

void RestoreSavedTerminal() {
  if (gSavedTerminal.Saved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal.OriginalMode);
    // Clearing the flag makes a second call harmless, such as the one at exit after a destructor
    // has already restored the mode.
    gSavedTerminal.Saved = false;
  }
}

// Restores the terminal, then lets the signal do what it would have done.
void RestoreOnSignal(int signalNumber) {
  RestoreSavedTerminal();
  // The signal is blocked while its handler runs, so the raised one stays pending until the
  // return. It then meets the default action, and the parent process sees a death by that signal.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void InstallRestoreHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreSavedTerminal);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    // Signals that are ignored, as SIGHUP is under nohup, or that already have a handler are left
    // as they are.
    if (sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
      action.sa_handler = RestoreOnSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      sigaction(s, &action, nullptr);
    }
  }
}

}  // namespace

bool DisableEcho() {
  // A mode that is already saved must not be overwritten by the changed one. A nested EchoOff
  // therefore stays inactive, and its destructor leaves the outer one's terminal mode alone.
  if (gSavedTerminal.Saved || !IsTerminal(STDIN_FILENO)) return false;
  struct termios mode {};
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  // The handlers and the saved mode are in place before the terminal changes, so a signal arriving
  // right after the change still finds something to restore.
  InstallRestoreHandlers();
  gSavedTerminal.OriginalMode = mode;
  gSavedTerminal.Saved = true;
  // Without ICANON, input arrives byte by byte instead of by line. ISIG is not touched, so Ctrl-C
  // still raises SIGINT if it did before.
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With VMIN 1 and VTIME 0, a read waits without a time limit until at least one byte is there.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    gSavedTerminal.Saved = false;
    return false;
  }
  return true;
}

void RestoreTerminal() { RestoreSavedTerminal(); }

EchoOff::EchoOff() : Active_(DisableEcho()) {}

EchoOff::~EchoOff() {
  if (Active_) RestoreSavedTerminal();
}

std::string UserName() {
  struct passwd entry {};
  struct passwd *found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when the user has no entry; found is then null, which is why both
  // are tested. The name lies in buffer and is copied into the returned string.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr)
    return found->pw_name;
  return {};
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte is held back from a zeroed array, so the name ends in a terminator even if the system
  // cuts it short.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string ExecutablePath() {
  char path[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) return {};
  // readlink writes no terminator, so the length it returned marks the end of the text.
  return std::string(path, static_cast<std::size_t>(length));
}

namespace {

// Home directory: $HOME, else the password database.
std::string HomeDirectory() {
  const char *home = std::getenv("HOME");
  // An empty or relative HOME is passed over in favour of the password database.
  if (home != nullptr && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

// Creates each missing directory of an absolute path; the ones made get
// `mode`. True when the path is a directory at the end.
bool MakeDirectories(const std::string &path, mode_t mode) {
  // The search starts at 1 to skip the root slash. For "/home/u/x" the parts are "/home",
  // "/home/u" and, once no slash is left, the whole path. Parents must come first because mkdir
  // makes one level at a time.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat status {};
  // EEXIST above is also given for a plain file, so the end result is checked here. lstat does not
  // follow links, so a symbolic link as the last component is refused even if it leads to a
  // directory.
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string UserStateDirectory() {
  std::string base;
  const char *state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    std::string home = HomeDirectory();
    if (home.empty()) return {};
    base = home + "/.local/state";
  }
  std::string directory = base + "/pelk";
  if (!MakeDirectories(directory, 0700)) return {};
  return directory;
}

int OpenPrivateFileForWrite(const std::string &path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool WriteAllAndClose(int fd, const char *data, std::size_t length) {
  bool ok = true;
  while (length > 0) {
    // write may take fewer bytes than asked, so the loop continues with the rest. A call
    // interrupted before it wrote anything is repeated.
    ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  // close stands first so that it runs even after a failed write. Its own failure counts too,
  // since some file systems report write errors only then.
  return close(fd) == 0 && ok;
}

void ClaimStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken: this one, since those below are open.
    int taken = open("/dev/null", O_RDONLY);
    if (taken >= 0 && taken != fd) close(taken);
  }
}

std::FILE *CreatePrivateStream(const std::string &path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE *stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    // close may change errno, and the caller is to see why fdopen failed.
    int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

bool IsRegularFile(std::FILE *stream) {
  struct stat info {};
  return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

bool FlushToDevice(std::FILE *stream) {
  // fsync covers what the kernel already holds, so the stream's own buffer has to be handed over
  // first.
  if (std::fflush(stream) != 0) return false;
  if (fsync(fileno(stream)) == 0) return true;
  // Pipes, terminals and devices such as /dev/null cannot be synchronised;
  // what was written to them is as written as it gets.
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

long long FileSize(std::FILE *stream) {
  struct stat info {};
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

void DiscardBuffered(std::FILE *stream) {
  // Unlike fflush, this drops the pending bytes without trying to write them.
  __fpurge(stream);
  std::clearerr(stream);
}

void WriteUnlocked(std::FILE *stream, const char *data, std::size_t length) {
#if defined(__GLIBC__)
  // The test and the copy of glibc's own putc_unlocked, for many bytes.
  if (length > 0 && stream->_IO_write_ptr != nullptr && stream->_IO_write_ptr < stream->_IO_write_end &&
      static_cast<std::size_t>(stream->_IO_write_end - stream->_IO_write_ptr) >= length) {
    std::memcpy(stream->_IO_write_ptr, data, length);
    // Moving the pointer makes the copied bytes part of the pending output, which a later flush
    // writes out.
    stream->_IO_write_ptr += length;
    return;
  }
#endif
  // Also the way for a new stream that has no buffer yet; this call sets one up.
  fwrite_unlocked(data, 1, length, stream);
}

bool TruncateFile(std::FILE *stream, long long size) {
  if (ftruncate(fileno(stream), static_cast<off_t>(size)) != 0) return false;
  // ftruncate leaves the position where it was. After cutting 500 bytes to 300, a write at 500
  // would leave 200 zero bytes in between. The seek also writes out anything still buffered, so
  // pending output should be flushed or discarded before the cut.
  return fseeko(stream, static_cast<off_t>(size), SEEK_SET) == 0;
}

std::int64_t MonotonicTicks() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t MonotonicFrequency() { return 1000000000; }

void SleepMilliseconds(long milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec wanted {};
  wanted.tv_sec = milliseconds / 1000;
  // 1500 milliseconds become 1 second and 500000000 nanoseconds, which keeps this field below the
  // one second nanosleep allows.
  wanted.tv_nsec = (milliseconds % 1000) * 1000000L;
  // An interrupted nanosleep stores the remaining time in the same structure, so the next round
  // sleeps just the rest.
  while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
  }
}

std::uint64_t CurrentThreadId() {
  // pthread_t is an address on Linux, never 0 for a live thread.
  return static_cast<std::uint64_t>(pthread_self());
}

static_assert(sizeof(pthread_mutex_t) <= 64, "RecursiveMutex storage too small");

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  // Placement new builds the mutex inside Storage_, which keeps the pthread type out of the
  // header. Being recursive, it can be locked again by the thread that holds it, and needs one
  // Unlock for each Lock.
  pthread_mutex_init(new (Storage_) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveMutex::~RecursiveMutex() {
  pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(Storage_));
}

void RecursiveMutex::Lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(Storage_)); }

void RecursiveMutex::Unlock() {
  pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(Storage_));
}

void DebugBreak() {
  signal(SIGTRAP, SIG_DFL);
  raise(SIGTRAP);
  // Reached if raise returns, for example because the thread blocks SIGTRAP. It keeps the promise
  // not to return and still skips the exit handlers.
  _exit(128 + SIGTRAP);
}

}  // namespace platform
