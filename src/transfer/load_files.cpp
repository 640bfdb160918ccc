#include "transfer/load_files.h"

#include <cerrno>
#include <cstring>

#include "common/streams.h"
#include "mq/call_protocol.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "transfer/delivery.h"
#include "transfer/run_state.h"
#include "transfer/message.h"

namespace {

// The message buffer's starting size when nothing has allocated it yet.
constexpr std::size_t kFirstBufferSize = 2048;

// Makes the message buffer hold at least `size` bytes, keeping its contents.
// ResizeMessageBuffer writes the failure message and sets the Reason.
bool EnsureBuffer(Message &message, std::size_t size) {
  if (!message.Buffer.empty() && message.Buffer.size() >= size) return true;
  if (size < kFirstBufferSize && message.Buffer.empty()) size = kFirstBufferSize;
  return ResizeMessageBuffer(message, size, true);
}

// Stream size by position, or -1 when the stream cannot seek.
long StreamSize(std::FILE *stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(stream);
  if (size < 0) return -1;
  if (std::fseek(stream, 0, SEEK_SET) != 0) return -1;
  return size;
}

MQLONG ReadError(const char *name) {
  WriteBannerBeforeError();
  std::fprintf(Streams().Error, "Error reading from file '%s'\n", name);
  return MQRC_FILE_SYSTEM_ERROR;
}

// A seekable file: one buffer of its size, filled until the size is reached
// or the file gives no more.
MQLONG LoadSized(Message &message, const char *name, std::FILE *stream, std::size_t size) {
  if (!EnsureBuffer(message, size)) return MQRC_STORAGE_NOT_AVAILABLE;
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = std::fread(message.Buffer.data() + got, 1, size - got, stream);
    if (n == 0) {
      if (std::ferror(stream)) return ReadError(name);
      break;
    }
    got += n;
  }
  // A file that shrank while being read holds only what was read.
  message.Length = got;
  return 0;
}

// A stream of unknown size: read in chunks, doubling the buffer whenever less
// than an eighth of it is free, up to kMaxUnsizedLoad.
MQLONG LoadUnsized(Message &message, const char *name, std::FILE *stream) {
  if (!EnsureBuffer(message, kFirstBufferSize)) return MQRC_STORAGE_NOT_AVAILABLE;
  std::size_t got = 0;
  for (;;) {
    if (message.Buffer.size() - got < message.Buffer.size() / 8 || got == message.Buffer.size()) {
      if (message.Buffer.size() >= kMaxUnsizedLoad) {
        WriteBannerBeforeError();
        std::fprintf(Streams().Error, "File '%s' appears too large.\n", name);
        return MQRC_FILE_SYSTEM_ERROR;
      }
      std::size_t bigger = message.Buffer.size() * 2;
      if (bigger > kMaxUnsizedLoad) bigger = kMaxUnsizedLoad;
      if (!ResizeMessageBuffer(message, bigger, true)) return MQRC_STORAGE_NOT_AVAILABLE;
    }
    const std::size_t n = std::fread(message.Buffer.data() + got, 1, message.Buffer.size() - got, stream);
    if (n == 0) {
      if (std::ferror(stream)) return ReadError(name);
      break;
    }
    got += n;
  }
  message.Length = got;
  return 0;
}

bool IsUpperHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int HexValue(int c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

}  // namespace

MQLONG LoadWholeFile(Message &message, const char *name, std::FILE *stream) {
  // Only a regular file has a size to trust: a device answers any seek with
  // position 0 (/dev/zero would become an empty message), so devices and
  // pipes are read as streams, and one that never ends is refused as too
  // large.
  const long size = platform::IsRegularFile(stream) ? StreamSize(stream) : -1;
  if (size >= 0) return LoadSized(message, name, stream, static_cast<std::size_t>(size));
  std::clearerr(stream);
  return LoadUnsized(message, name, stream);
}

bool LoadHexFile(Message &message, const char *name, std::FILE *stream) {
  // A device has no end to find: its seek answers 0, which would make an
  // empty message of /dev/zero.
  const bool regular = platform::IsRegularFile(stream);
  if (!regular) errno = ESPIPE;
  if (!regular || std::fseek(stream, 0, SEEK_END) != 0 || std::ftell(stream) < 0) {
    std::fprintf(Streams().Error, "Failed to find end of file '%s' RC(%d)\n", name, errno);
    return false;
  }
  const std::size_t fileSize = static_cast<std::size_t>(std::ftell(stream));
  std::rewind(stream);
  // The buffer keeps its own size (never smaller than before), so a later get
  // into it cannot write past it.
  if (!EnsureBuffer(message, fileSize)) return false;
  std::size_t produced = 0;
  // Only the characters the file had when it was sized are read: a device
  // that reports no size but never ends (/dev/zero) would otherwise be read
  // for ever.
  std::size_t left = fileSize;
  const auto next = [&]() { return left == 0 ? EOF : (--left, std::fgetc(stream)); };
  for (int c = next(); c != EOF; c = next()) {
    if (!IsUpperHexDigit(c)) continue;
    const int second = next();
    if (!IsUpperHexDigit(second)) {
      std::fprintf(Streams().Error, "Hex File does not contain character pairs\n");
      message.Length = 0;
      return false;
    }
    // Never past the buffer (it holds at least the measured size).
    if (produced == message.Buffer.size()) break;
    message.Buffer.data()[produced++] = static_cast<unsigned char>(HexValue(c) * 16 + HexValue(second));
  }
  message.Length = produced;
  return true;
}

Flow UnloadMessage(const Message &message) {
  const RunOptions &options = Options();
  std::FILE *file = State().UnloadFile;
  if (file == nullptr) return Flow::Continue;
  errno = 0;
  if (options.HeaderGiven) WriteEscaped(file, options.HeaderText.data(), options.HeaderText.size());
  // The C library repeats a short write until all is written or one fails.
  if (message.Length != 0) std::fwrite(message.Buffer.data(), 1, message.Length, file);
  if (options.FooterGiven) WriteEscaped(file, options.FooterText.data(), options.FooterText.size());
  if (!std::ferror(file)) return Flow::Continue;
  UnloadWriteFailed(errno != 0 ? errno : EIO);
  return Flow::Stop;
}

namespace {
// The single-letter escapes and the bytes they stand for.
struct EscapeRow {
  char Letter;         // the character after the backslash
  unsigned char Byte;  // what is written
};
constexpr EscapeRow kEscapes[] = {
    {'n', 10}, {'r', 13}, {'t', 9}, {'b', 8}, {'f', 12}, {'s', 32}, {'\\', 92},
};
}  // namespace

void WriteEscaped(std::FILE *stream, const char *text, std::size_t length) {
  if (text == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != '\\') {
      std::fputc(static_cast<unsigned char>(text[i]), stream);
      continue;
    }
    ++i;
    if (i == length) {
      std::fputc('?', stream);
      break;
    }
    if (text[i] >= '0' && text[i] <= '9') {
      unsigned value = 0;
      while (i < length && text[i] >= '0' && text[i] <= '9') value = (value * 10 + unsigned(text[i++] - '0')) % 256;
      --i;
      std::fputc(static_cast<int>(value), stream);
      continue;
    }
    int byte = '?';
    for (const EscapeRow &row : kEscapes)
      if (row.Letter == text[i]) {
        byte = row.Byte;
        break;
      }
    std::fputc(byte, stream);
  }
}
