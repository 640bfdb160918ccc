// The registry of loaded user formats and the storage pool of its records.
#include "userformat/user_format.h"

#include <cstring>
#include <string>

#include "common/cs.h"
#include "common/string_pool.h"

namespace {

// Smallest block the pool allocates.
constexpr std::size_t kMinimumBlock = 1024;

// Records are placed at multiples of this, so their pointers are aligned.
constexpr std::size_t kRecordAlignment = alignof(std::max_align_t);

// One block of the pool; its bytes follow the header.
struct PoolBlock {
  std::size_t Capacity;  // bytes after the header
  PoolBlock *Next;
  std::size_t Used;
};

struct PoolState {
  PoolBlock *First = nullptr;
  std::size_t BlockSize = kMinimumBlock;
};

PoolState &Pool() {
  static PoolState pool;
  return pool;
}

std::size_t HeaderSize() {
  return (sizeof(PoolBlock) + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
}

unsigned char *BlockData(PoolBlock *block) {
  return reinterpret_cast<unsigned char *>(block) + HeaderSize();
}

// Where a request of `size` bytes fits in the block, or npos.
std::size_t FitIn(const PoolBlock &block, std::size_t size, bool aligned) {
  std::size_t at = block.Used;
  if (aligned) at = (at + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
  if (at > block.Capacity || block.Capacity - at < size) return std::string::npos;
  return at;
}

// Frees the field trees of every structure, then the structure tree.
void FreeStructures(TreeNode *&root) {
  for (TreeNode *node = TreeFirst(root); node != nullptr; node = node->Next) {
    auto *entry = static_cast<UserStructEntry *>(TreeRecord(node));
    // Each field holds its date layout in the string pool.
    for (TreeNode *field = TreeFirst(entry->Fields); field != nullptr; field = field->Next) {
      InternString(static_cast<UserFieldEntry *>(TreeRecord(field))->Def.DateLayout, nullptr);
    }
    TreeFreeAll(entry->Fields);
  }
  TreeFreeAll(root);
}

// A zero-terminated copy of a name for the tree look-ups.
template <typename Entry>
Entry *FindByName(TreeNode *root, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return nullptr;
  std::string key(name);
  TreeNode *node = TreeFind(root, key.c_str(), kNameKey);
  return node != nullptr ? static_cast<Entry *>(TreeRecord(node)) : nullptr;
}

}  // namespace

UserFormat &UserFormats() {
  static UserFormat formats;
  return formats;
}

void ResetUserFormats() {
  UserFormat &formats = UserFormats();
  FreeStructures(formats.Structures);
  TreeFreeAll(formats.Enumerations);
  formats = UserFormat{};
  PoolState &pool = Pool();
  for (PoolBlock *block = pool.First; block != nullptr;) {
    PoolBlock *next = block->Next;
    CSFreeMem(block);
    block = next;
  }
  pool = PoolState{};
}

UserStructEntry *FindUserStructEntry(std::string_view name) {
  return FindByName<UserStructEntry>(UserFormats().Structures, name);
}

StructDef *FindUserStructure(std::string_view name) {
  UserStructEntry *entry = FindUserStructEntry(name);
  return entry != nullptr && entry->Complete ? &entry->Def : nullptr;
}

const EnumEntry *FindEnumeration(std::string_view name) {
  return FindByName<EnumEntry>(UserFormats().Enumerations, name);
}

void *FormatPoolAlloc(std::size_t size, bool aligned) {
  PoolState &pool = Pool();
  PoolBlock *last = nullptr;
  for (PoolBlock *block = pool.First; block != nullptr; block = block->Next) {
    std::size_t at = FitIn(*block, size, aligned);
    if (at != std::string::npos) {
      block->Used = at + size;
      return BlockData(block) + at;
    }
    last = block;
  }
  // A request larger than the block size in force sets the size of every
  // later block.
  if (size > pool.BlockSize) pool.BlockSize = size;
  if (pool.BlockSize > 0x7FFFFFFF - HeaderSize()) return nullptr;
  auto *block = static_cast<PoolBlock *>(CSGetMem(static_cast<std::uint32_t>(HeaderSize() + pool.BlockSize)));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, HeaderSize() + pool.BlockSize);
  block->Capacity = pool.BlockSize;
  block->Used = size;
  if (last != nullptr) last->Next = block; else pool.First = block;
  return BlockData(block);
}

const char *FormatPoolText(std::string_view text) {
  auto *copy = static_cast<char *>(FormatPoolAlloc(text.size() + 1, false));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::size_t FormatPoolCapacity() {
  std::size_t total = 0;
  for (PoolBlock *block = Pool().First; block != nullptr; block = block->Next) total += block->Capacity;
  return total;
}
