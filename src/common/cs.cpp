// Common services: the process lock, memory and the internal-error trap.
#include "common/cs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// The process lock: a mutex made on first use, the thread that holds it and
// how many levels it holds.
struct ProcessLock {
  std::atomic<std::uint64_t> Owner{0};  // holding thread, 0 when free
  std::atomic<int> Count{0};            // levels the owner holds
};
ProcessLock gLock;

// The mutex, made on first use (safely when two threads arrive together)
// and never destroyed, so the lock works during exit too.
platform::RecursiveMutex &LockMutex() {
  static platform::RecursiveMutex *mutex = new platform::RecursiveMutex;
  return *mutex;
}

// The hidden header in front of every CSGetMem block (48 bytes, so the
// block keeps 16-byte alignment).
struct BlockHeader {
  std::uint32_t Magic;         // kBlockMagic while the block is live
  std::uint32_t Size;          // bytes asked for
  unsigned char Unused[40];    // pads the header to 48 bytes
};
static_assert(sizeof(BlockHeader) == 48, "CSGetMem header is 48 bytes");
constexpr std::uint32_t kBlockMagic = 0x43534D42;  // "CSMB"
constexpr std::uint32_t kFreedMagic = 0x46524545;  // "FREE"

}  // namespace

// Only the owning thread ever finds its own id in Owner, so the unlocked
// comparison decides correctly whether this is a recursive take.
void CSLockIt() {
  platform::RecursiveMutex &mutex = LockMutex();
  std::uint64_t self = platform::CurrentThreadId();
  if (gLock.Owner.load() == self && gLock.Count.load() > 0) {
    gLock.Count.fetch_add(1);
    return;
  }
  mutex.Lock();
  gLock.Owner.store(self);
  gLock.Count.store(1);
}

void CSUnlockIt() {
  std::uint64_t self = platform::CurrentThreadId();
  int count = gLock.Count.load();
  if (count > 0 && gLock.Owner.load() == self) {
    if (gLock.Count.fetch_sub(1) == 1) {
      gLock.Owner.store(0);
      LockMutex().Unlock();
    }
    return;
  }
  CS_TRAP(count);
}

void *CSGetMem(std::uint32_t size) {
  CSLockIt();
  void *raw = std::malloc(sizeof(BlockHeader) + static_cast<std::size_t>(size));
  void *block = nullptr;
  if (raw != nullptr) {
    auto *header = static_cast<BlockHeader *>(raw);
    std::memset(header, 0, sizeof *header);
    header->Magic = kBlockMagic;
    header->Size = size;
    block = header + 1;
  }
  CSUnlockIt();
  return block;
}

void CSFreeMem(void *block) {
  if (block == nullptr) return;
  CSLockIt();
  auto *header = static_cast<BlockHeader *>(block) - 1;
  if (header->Magic != kBlockMagic) CS_TRAP(static_cast<int>(header->Magic));
  header->Magic = kFreedMagic;
  std::free(header);
  CSUnlockIt();
}

const char *CSTrapFileName() {
  static std::string name;
  std::string directory = platform::UserStateDirectory();
  name = directory.empty() ? std::string() : directory + "/cstrap.txt";
  return name.c_str();
}

void CSTrap(int line, const char *file, const char *buildStamp, int value) {
  const char *slash = std::strrchr(file, '/');
  const char *baseName = slash != nullptr ? slash + 1 : file;
  char record[512];
  int length = std::snprintf(record, sizeof record, "cstrap line %d file %s (%s) value %d\n", line,
                             baseName, buildStamp, value);
  if (length > static_cast<int>(sizeof record) - 1) length = static_cast<int>(sizeof record) - 1;
  const char *path = CSTrapFileName();
  if (path[0] != '\0') {
    int fd = platform::OpenPrivateFileForWrite(path);
    if (fd >= 0) platform::WriteAllAndClose(fd, record, static_cast<std::size_t>(length));
  }
  platform::DebugBreak();
}
