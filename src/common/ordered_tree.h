// A height-balanced ordered tree whose nodes are also chained in key order
// with a running position number. The user-format model keeps structures,
// fields and enumerations in such trees, ordered by name, and the string
// pool is one of them.
//
// Each node is one CSGetMem block: a 48-byte header followed by the caller's
// record. A node never moves while it is in the tree, so holders may keep
// pointers to its record.
#pragma once

#include <cstdint>

// The header in front of every record in a tree.
struct TreeNode {
  TreeNode *Left;           // child with the smaller keys
  TreeNode *Right;          // child with the larger keys
  TreeNode *Previous;       // neighbour in key order, nullptr for the first node
  TreeNode *Next;           // neighbour in key order, nullptr for the last node
  void *Reserved;           // always nullptr
  std::uint16_t UseCount;   // number of holders; kept by the string pool only
  std::uint16_t Height;     // 1 for a leaf; 1 + the greater child height
  std::int32_t Position;    // index in key order, 0 for the first node
};
static_assert(sizeof(TreeNode) == 48, "tree node header is 48 bytes");

constexpr std::uint32_t kTreeNodeHeaderSize = sizeof(TreeNode);

// How a tree compares its records.
enum class TreeKeyKind : std::uint8_t {
  Name,   // the record's first field is a pointer to a zero-terminated name
  Bytes,  // the record begins with the key bytes
};

// A tree's key kind and, for byte keys, the number of bytes compared.
// Comparison is byte by byte as unsigned values and stops at the first
// difference, so a byte key of varying length is safe only when every key
// ends in a byte that occurs nowhere else in it (the pool's terminating
// zero).
struct TreeKey {
  TreeKeyKind Kind = TreeKeyKind::Name;  // how records are compared
  std::uint32_t ByteCount = 0;          // bytes compared for Bytes keys
};

constexpr TreeKey kNameKey{TreeKeyKind::Name, 0};

// A byte key of `count` bytes.
constexpr TreeKey ByteKey(std::uint32_t count) { return TreeKey{TreeKeyKind::Bytes, count}; }

// The caller's record behind a node's header.
inline void *TreeRecord(TreeNode *node) { return node + 1; }
inline const void *TreeRecord(const TreeNode *node) { return node + 1; }

// The node whose record starts at `record` (a pointer that TreeRecord gave).
inline TreeNode *TreeNodeOfRecord(const void *record) {
  return const_cast<TreeNode *>(static_cast<const TreeNode *>(record) - 1);
}

// The node whose key equals `key` (a name for name keys, the key bytes for
// byte keys), or nullptr.
TreeNode *TreeFind(TreeNode *root, const void *key, TreeKey kind);

// Inserts a copy of the record (`recordSize` bytes at `record`, no header)
// in a new block of `blockSize` bytes, header included; bytes of the block
// beyond the copied record are zero. Returns the new node, or nullptr when
// an equal key exists, when memory runs out, or when the block cannot hold
// the header and the record; the tree is then unchanged.
TreeNode *TreeInsert(TreeNode *&root, const void *record, std::uint32_t recordSize,
                     std::uint32_t blockSize, TreeKey kind);

// Removes the node with that key and frees its block. True when a node was
// removed, false when no node has the key.
bool TreeDelete(TreeNode *&root, const void *key, TreeKey kind);

// The first node in key order (position 0), or nullptr for an empty tree.
TreeNode *TreeFirst(TreeNode *root);

// The number of nodes: one more than the last node's position.
std::int32_t TreeCount(const TreeNode *root);

// Frees every node and leaves the tree empty.
void TreeFreeAll(TreeNode *&root);
