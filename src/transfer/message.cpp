/*
 * Owns the run's message and the memory behind its buffer. AllocRunBuffer returns a pointer four
 * bytes into its block, with the size stored in front, so RunBufferSize and FreeRunBuffer accept
 * only pointers it returned. ResizeMessageBuffer builds on both, and the Message's span does not
 * free its memory itself.
 */
#include "transfer/message.h"

#include <cstdint>
#include <cstring>

#include "common/cs.h"
#include "common/streams.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

namespace {
Message gRunMessage;
constexpr std::size_t kSizePrefix = 4;
// Largest run buffer whose size fits the 4-byte prefix and CSGetMem's count.
constexpr std::size_t kMaxRunBuffer = UINT32_MAX - 64;
}  // namespace

Message &RunMessage() { return gRunMessage; }

void ResetRunMessage() {
  // Must come before the assignment, which would drop the only pointer to the buffer.
  FreeRunBuffer(gRunMessage.Buffer.data());
  gRunMessage = Message{};
}

unsigned char *AllocRunBuffer(std::size_t size) {
  // Checked before the casts below, since a larger size could wrap in 32 bits and yield a block
  // that is too small.
  if (size > kMaxRunBuffer) return nullptr;
  if (Options().VerboseLevel >= 2)
    std::fprintf(Streams().Error, "Allocating %ld bytes\n", static_cast<long>(size));
  auto *block = static_cast<unsigned char *>(CSGetMem(static_cast<std::uint32_t>(size + kSizePrefix)));
  if (block == nullptr) return nullptr;
  auto stored = static_cast<std::uint32_t>(size);
  std::memcpy(block, &stored, kSizePrefix);
  return block + kSizePrefix;
}

std::size_t RunBufferSize(const unsigned char *buffer) {
  std::uint32_t stored = 0;
  std::memcpy(&stored, buffer - kSizePrefix, kSizePrefix);
  return stored;
}

void FreeRunBuffer(unsigned char *buffer) {
  if (buffer == nullptr) return;
  if (Options().VerboseLevel >= 2)
    std::fprintf(Streams().Error, "Freeing %ld bytes\n", static_cast<long>(RunBufferSize(buffer)));
  CSFreeMem(buffer - kSizePrefix);
}

bool ResizeMessageBuffer(Message &message, std::size_t size, bool keepContents) {
  unsigned char *fresh = AllocRunBuffer(size);
  if (fresh == nullptr) {
    WriteBannerBeforeError();
    std::fprintf(Streams().Error, "Failed to allocate %ld bytes\n", static_cast<long>(size));
    State().Reason = MQRC_STORAGE_NOT_AVAILABLE;
    return false;
  }
  if (size > 0) std::memset(fresh, 0, size);
  if (keepContents && !message.Buffer.empty()) {
    // Copies the smaller of the two sizes: going from 4096 to 2048 bytes keeps the first 2048.
    std::size_t kept = message.Buffer.size() < size ? message.Buffer.size() : size;
    std::memcpy(fresh, message.Buffer.data(), kept);
  }
  if (message.Length > size) message.Length = size;
  // The old buffer goes only after the copy, so both exist for a moment.
  FreeRunBuffer(message.Buffer.data());
  message.Buffer = std::span<unsigned char>(fresh, size);
  return true;
}
