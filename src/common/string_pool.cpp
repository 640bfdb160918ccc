// The string pool: one tree with byte keys, each key a text and its
// terminating zero.
#include "common/string_pool.h"

#include <cstring>

#include "common/cs.h"
#include "common/ordered_tree.h"

namespace {

// Texts shorter than this are keyed in a local buffer, longer ones in a
// temporary block.
constexpr std::size_t kLocalKeySize = 399;

// Room added behind a text in its pool node.
constexpr std::uint32_t kNodeSlack = 8;

// A holder count that is never lowered again: the text stays for good.
constexpr std::uint16_t kStickyUseCount = 0xFFFF;

// The longest text the pool takes: its node size must fit 32 bits.
constexpr std::size_t kLongestText = 0x7FFFFFFF - kTreeNodeHeaderSize - kNodeSlack;

// The pool tree, touched under the process lock.
TreeNode *gPool = nullptr;

// Holds the process lock while it lives.
class PoolLock {
 public:
  PoolLock() { CSLockIt(); }
  ~PoolLock() { CSUnlockIt(); }
  PoolLock(const PoolLock &) = delete;
  PoolLock &operator=(const PoolLock &) = delete;
};

// The length of a text as the pool takes it: up to the first zero byte.
std::size_t TextLength(const char *text, int length) {
  if (text == nullptr || length == 0) return 0;
  if (length < 0) return std::strlen(text);
  const void *zero = std::memchr(text, '\0', static_cast<std::size_t>(length));
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const char *>(zero) - text)
                         : static_cast<std::size_t>(length);
}

// Drops one holder of the pooled text in the slot and empties the slot.
void Release(const char *&slot) {
  TreeNode *node = TreeNodeOfRecord(slot);
  slot = nullptr;
  if (node->UseCount == kStickyUseCount) return;
  if (node->UseCount > 1) {
    --node->UseCount;
    return;
  }
  // The key bytes live in the node being deleted: they are only compared
  // before the block is freed.
  const char *text = static_cast<const char *>(TreeRecord(node));
  TreeDelete(gPool, text, ByteKey(static_cast<std::uint32_t>(std::strlen(text) + 1)));
}

// A text followed by its zero, the pool's key: built in a local buffer when
// short, else in a temporary block.
class PoolKey {
 public:
  PoolKey(const char *text, std::size_t length) : Length_(length) {
    if (length + 1 > kLocalKeySize) Data_ = static_cast<char *>(CSGetMem(static_cast<std::uint32_t>(length + 1)));
    if (Data_ == nullptr) return;
    std::memcpy(Data_, text, length);
    Data_[length] = '\0';
  }
  ~PoolKey() {
    if (Data_ != Local_) CSFreeMem(Data_);
  }
  PoolKey(const PoolKey &) = delete;
  PoolKey &operator=(const PoolKey &) = delete;
  const char *Data() const { return Data_; }                // nullptr when no block could be had
  std::size_t Length() const { return Length_; }            // the text's length, without the zero
  TreeKey Kind() const { return ByteKey(static_cast<std::uint32_t>(Length_ + 1)); }

 private:
  char Local_[kLocalKeySize];
  char *Data_ = Local_;
  std::size_t Length_;
};

// The pooled text equal to the key, taking a holder, or nullptr when memory
// runs out. `key` holds the text and its zero.
const char *Acquire(const PoolKey &key) {
  TreeNode *node = TreeFind(gPool, key.Data(), key.Kind());
  if (node == nullptr) {
    node = TreeInsert(gPool, key.Data(), static_cast<std::uint32_t>(key.Length() + 1),
                      static_cast<std::uint32_t>(kTreeNodeHeaderSize + key.Length() + kNodeSlack),
                      key.Kind());
    if (node == nullptr) return nullptr;
  }
  if (node->UseCount != kStickyUseCount) ++node->UseCount;
  return static_cast<const char *>(TreeRecord(node));
}

}  // namespace

int InternString(const char *&slot, const char *text, int length) {
  PoolLock lock;
  std::size_t size = TextLength(text, length);
  if (slot != nullptr && std::strlen(slot) == size && std::memcmp(slot, text, size) == 0) return 0;
  if (size == 0 || size > kLongestText) {
    if (slot != nullptr) Release(slot);
    return 1;
  }
  // The key is copied before the old text is released: the new text may be
  // part of it (a slot re-interned with a prefix of its own text).
  PoolKey key(text, size);
  if (slot != nullptr) Release(slot);
  if (key.Data() != nullptr) slot = Acquire(key);
  return 1;
}

int PooledUseCount(const char *text, int length) {
  PoolLock lock;
  std::size_t size = TextLength(text, length);
  if (size == 0 || size > kLongestText) return 0;
  PoolKey key(text, size);
  if (key.Data() == nullptr) return 0;
  TreeNode *node = TreeFind(gPool, key.Data(), key.Kind());
  return node != nullptr ? node->UseCount : 0;
}

std::int32_t PooledTextCount() {
  PoolLock lock;
  return TreeCount(gPool);
}
