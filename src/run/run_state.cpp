// The run state and the run buffers.
#include "run/run_state.h"

#include <cstdint>
#include <cstring>

#include "common/cs.h"
#include "run/option_support.h"

namespace {
RunState gState;
// Each run buffer is preceded by its own size in these bytes; callers hold the address just past
// them.
constexpr std::size_t kSizePrefix = 4;
// Largest run buffer whose size fits the 4-byte prefix and CSGetMem's count.
constexpr std::size_t kMaxRunBuffer = UINT32_MAX - 64;
}  // namespace

RunState &State() { return gState; }

void ResetRunState() {
  // Must come before the assignment, which overwrites the pointer and would leak the block.
  FreeRunBuffer(gState.MsgBuffer);
  gState = RunState{};
}

// For size 100 it requests 104 bytes and returns block + 4; size 0 still yields a non-null
// pointer. Null means too large or out of memory.
unsigned char *AllocRunBuffer(std::size_t size) {
  if (size > kMaxRunBuffer) return nullptr;
  if (Options().VerboseLevel >= 2)
    std::fprintf(State().ErrorStream, "Allocating %ld bytes\n", static_cast<long>(size));
  auto *block = static_cast<unsigned char *>(CSGetMem(static_cast<std::uint32_t>(size + kSizePrefix)));
  if (block == nullptr) return nullptr;
  auto stored = static_cast<std::uint32_t>(size);
  std::memcpy(block, &stored, kSizePrefix);
  return block + kSizePrefix;
}

// Needs a non-null pointer from AllocRunBuffer, since it reads the bytes before it.
std::size_t RunBufferSize(const unsigned char *buffer) {
  std::uint32_t stored = 0;
  std::memcpy(&stored, buffer - kSizePrefix, kSizePrefix);
  return stored;
}

void FreeRunBuffer(unsigned char *buffer) {
  if (buffer == nullptr) return;
  if (Options().VerboseLevel >= 2)
    std::fprintf(State().ErrorStream, "Freeing %ld bytes\n", static_cast<long>(RunBufferSize(buffer)));
  CSFreeMem(buffer - kSizePrefix);
}

// The old buffer is released only once the new one exists, so a failure leaves message and size
// intact.
bool ResizeMessageBuffer(std::size_t size, bool keepContents) {
  RunState &s = gState;
  unsigned char *fresh = AllocRunBuffer(size);
  if (fresh == nullptr) {
    WriteBanner();
    std::fprintf(s.ErrorStream, "Failed to allocate %ld bytes\n", static_cast<long>(size));
    s.Reason = MQRC_STORAGE_NOT_AVAILABLE;
    return false;
  }
  if (size > 0) std::memset(fresh, 0, size);
  if (keepContents && s.MsgBuffer != nullptr) {
    // Shrinking 100 bytes to 40 keeps 40, and a MsgLength of 70 drops to 40.
    std::size_t kept = s.MsgBufferSize < size ? s.MsgBufferSize : size;
    std::memcpy(fresh, s.MsgBuffer, kept);
    if (s.MsgLength > kept) s.MsgLength = kept;
  }
  FreeRunBuffer(s.MsgBuffer);
  s.MsgBuffer = fresh;
  s.MsgBufferSize = size;
  return true;
}
