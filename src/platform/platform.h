// The operating-system layer. Everything outside src/platform/ reaches the
// console, the clock, threads, user and host names, the executable path and
// dynamic loading through these functions only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// ---- Console ----

// True when the file descriptor (0, 1, 2) is a terminal.
bool IsTerminal(int fd);

// Columns and rows of the terminal on standard output. False (and nothing
// set) when standard output is not a terminal or the size is unknown.
bool ConsoleSize(int &columns, int &rows);

// Turns off echo and line editing on standard input until RestoreTerminal
// (also restored on exit() and on the usual fatal signals). False when
// standard input is not a terminal or its mode cannot be changed.
bool DisableEcho();
// Puts back the mode DisableEcho saved; nothing when none is saved.
void RestoreTerminal();

// Turns off echo and line editing on standard input while it lives, and
// restores the terminal when it dies, on exit() and on the usual fatal
// signals. Does nothing when standard input is not a terminal.
class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;
  bool Active() const { return Active_; }  // the terminal mode was changed

 private:
  bool Active_ = false;
};

// Puts /dev/null, opened for reading only, on each of the descriptors 0, 1
// and 2 that is closed. A file opened later (an unload file, the queue
// manager's database) can then never take the number of standard output and
// receive the display, and a write to a closed standard output still fails
// (EBADF) as it would have. Called first thing in main.
void ClaimStandardDescriptors();

// ---- Identity ----

// The logged-on (effective) user's name; empty when the system cannot tell.
std::string UserName();
// The computer's host name; empty when the system cannot tell.
std::string HostName();
// Full path of the running executable; empty when unknown.
std::string ExecutablePath();
// The per-user state directory of Pelk (${XDG_STATE_HOME:-$HOME/.local/state}/pelk),
// created with mode 0700 when missing. Empty when it cannot be made.
std::string UserStateDirectory();

// ---- Files ----

// Opens `path` for writing, truncating it, creating it with mode 0600, and
// refusing to follow a symbolic link in the last component. Returns a file
// descriptor or -1.
int OpenPrivateFileForWrite(const std::string &path);
// Writes all bytes to a descriptor opened above and closes it.
bool WriteAllAndClose(int fd, const char *data, std::size_t length);
// Opens `path` as a binary stream for writing, truncating it; a file it
// creates gets mode 0600 (an existing file keeps its mode). Links are
// followed, as the C library's "wb" does. nullptr (errno set) on failure.
std::FILE *CreatePrivateStream(const std::string &path);
// True when the stream is a regular file, whose size is known: a device or
// a pipe may never end.
bool IsRegularFile(std::FILE *stream);
// Flushes the stream and has the system write the file's data to its
// device. Streams that cannot be synchronised (a pipe, a terminal, a
// character device) count as written once flushed. False, errno set, when a
// write or the synchronisation failed.
bool FlushToDevice(std::FILE *stream);
// The current size of the file under the stream (-1 when unknown), and
// cutting it back to `size` bytes (false when the file cannot be cut).
long long FileSize(std::FILE *stream);
bool TruncateFile(std::FILE *stream, long long size);
// Throws away what the stream holds buffered and has not written, and
// clears its error and end-of-file flags: data of a write that failed is
// not to reach the file by a later flush.
void DiscardBuffered(std::FILE *stream);
// Writes bytes to a stream that one thread writes: straight into the
// stream's buffer when they fit there (as putc_unlocked does with one byte),
// else as fwrite_unlocked. Line-buffered and unbuffered streams keep no
// room in their buffer, so they always take the full write.
void WriteUnlocked(std::FILE *stream, const char *data, std::size_t length);

// ---- Time ----

// A monotonic clock in ticks, and the number of ticks per second (1e9).
std::int64_t MonotonicTicks();
std::int64_t MonotonicFrequency();
// Sleeps for the given number of milliseconds (nothing for 0 or less).
void SleepMilliseconds(long milliseconds);

// ---- Threads ----

// An identifier of the calling thread, never 0.
std::uint64_t CurrentThreadId();

// A recursive mutex that waits without limit.
class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex &) = delete;
  RecursiveMutex &operator=(const RecursiveMutex &) = delete;
  void Lock();
  void Unlock();

 private:
  alignas(16) unsigned char Storage_[64];  // the pthread mutex, kept opaque here
};

// Dynamic loading: see platform/dynamic_library.h.

// ---- Process ----

// Ends the process as a debugger break point would (SIGTRAP), without
// running exit handlers.
[[noreturn]] void DebugBreak();

}  // namespace platform
