// The height-balanced ordered tree with its key-order chain.
#include "common/ordered_tree.h"

#include <cstring>

#include "common/cs.h"

namespace {

// Height of a subtree, 0 when empty.
int HeightOf(const TreeNode *node) { return node != nullptr ? node->Height : 0; }

// Recomputes a node's height from its children.
void UpdateHeight(TreeNode *node) {
  int left = HeightOf(node->Left);
  int right = HeightOf(node->Right);
  node->Height = static_cast<std::uint16_t>(1 + (left > right ? left : right));
}

// The key of a record, as TreeFind would be given it.
const void *RecordKey(const TreeNode *node, TreeKey kind) {
  const void *record = TreeRecord(node);
  if (kind.Kind == TreeKeyKind::Bytes) return record;
  const char *name;
  std::memcpy(&name, record, sizeof name);
  return name;
}

// Compares a key with a node's key: below 0, 0 or above 0. Names compare
// as unsigned bytes (strcmp does); a missing name counts as empty. Byte keys
// stop at the first difference, so a shorter stored key that ends in a byte
// the longer one has only at its end is never read past.
int CompareKey(const void *key, const TreeNode *node, TreeKey kind) {
  const void *other = RecordKey(node, kind);
  if (kind.Kind == TreeKeyKind::Name) {
    const char *a = key != nullptr ? static_cast<const char *>(key) : "";
    const char *b = other != nullptr ? static_cast<const char *>(other) : "";
    return std::strcmp(a, b);
  }
  const auto *a = static_cast<const unsigned char *>(key);
  const auto *b = static_cast<const unsigned char *>(other);
  for (std::uint32_t i = 0; i < kind.ByteCount; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// Gives each node from `from` onward its position, `from` getting `first`.
void Renumber(TreeNode *from, std::int32_t first) {
  for (TreeNode *node = from; node != nullptr; node = node->Next) node->Position = first++;
}

// The position that follows a node's previous neighbour (0 when none).
std::int32_t PositionAfter(const TreeNode *previous) {
  return previous != nullptr ? previous->Position + 1 : 0;
}

void RotateLeft(TreeNode *&slot) {
  TreeNode *top = slot->Right;
  slot->Right = top->Left;
  UpdateHeight(slot);
  top->Left = slot;
  UpdateHeight(top);
  slot = top;
}

void RotateRight(TreeNode *&slot) {
  TreeNode *top = slot->Left;
  slot->Left = top->Right;
  UpdateHeight(slot);
  top->Right = slot;
  UpdateHeight(top);
  slot = top;
}

// Restores the balance at one node after a change below it: a single
// rotation when the taller child leans the same way or is level, a double
// one when it leans the other way. A difference beyond 2 means the tree is
// corrupt and stops through the trap.
void Rebalance(TreeNode *&slot) {
  TreeNode *node = slot;
  int difference = HeightOf(node->Right) - HeightOf(node->Left);
  if (difference > 2 || difference < -2) CS_TRAP(difference);
  if (difference == 2) {
    TreeNode *child = node->Right;
    if (HeightOf(child->Left) > HeightOf(child->Right)) RotateRight(node->Right);
    RotateLeft(slot);
  } else if (difference == -2) {
    TreeNode *child = node->Left;
    if (HeightOf(child->Right) > HeightOf(child->Left)) RotateLeft(node->Left);
    RotateRight(slot);
  } else {
    UpdateHeight(node);
  }
}

// What one insert carries down the tree.
struct InsertRequest {
  const void *Key;          // the new record's key
  TreeKey Kind;             // how keys compare
  const void *Record;       // the record image
  std::uint32_t RecordSize; // bytes of the image
  std::uint32_t BlockSize;  // bytes of the node block, header included
  TreeNode *Created;        // the new node, once made
};

// Makes the node for a request and links it into the order chain next to
// `parent` on the side it hangs. False when memory runs out.
bool MakeNode(InsertRequest &request, TreeNode *parent, bool asLeft) {
  auto *node = static_cast<TreeNode *>(CSGetMem(request.BlockSize));
  if (node == nullptr) return false;
  std::memset(node, 0, request.BlockSize);
  std::memcpy(TreeRecord(node), request.Record, request.RecordSize);
  node->Height = 1;
  if (parent != nullptr) {
    node->Previous = asLeft ? parent->Previous : parent;
    node->Next = asLeft ? parent : parent->Next;
  }
  if (node->Previous != nullptr) node->Previous->Next = node;
  if (node->Next != nullptr) node->Next->Previous = node;
  Renumber(node, PositionAfter(node->Previous));
  request.Created = node;
  return true;
}

// Descends to the place of the new key, hangs the node there and rebalances
// on the way back. False on an equal key or no memory.
bool InsertBelow(TreeNode *&slot, TreeNode *parent, bool asLeft, InsertRequest &request) {
  if (slot == nullptr) {
    if (!MakeNode(request, parent, asLeft)) return false;
    slot = request.Created;
    return true;
  }
  int order = CompareKey(request.Key, slot, request.Kind);
  if (order == 0) return false;
  bool added = order < 0 ? InsertBelow(slot->Left, slot, true, request)
                         : InsertBelow(slot->Right, slot, false, request);
  if (added) Rebalance(slot);
  return added;
}

// Takes the first node out of a non-empty subtree, rebalancing above it.
TreeNode *DetachFirst(TreeNode *&slot) {
  if (slot->Left == nullptr) {
    TreeNode *first = slot;
    slot = first->Right;
    return first;
  }
  TreeNode *first = DetachFirst(slot->Left);
  Rebalance(slot);
  return first;
}

// Takes the last node out of a non-empty subtree, rebalancing above it.
TreeNode *DetachLast(TreeNode *&slot) {
  if (slot->Right == nullptr) {
    TreeNode *last = slot;
    slot = last->Left;
    return last;
  }
  TreeNode *last = DetachLast(slot->Right);
  Rebalance(slot);
  return last;
}

// The subtree that takes the place of a removed node: nothing for a leaf,
// else its in-order neighbour on the taller side (the next node when the
// right side is higher, the previous one otherwise), moved node and all so
// that records never change address.
TreeNode *Replacement(TreeNode *node) {
  if (node->Left == nullptr && node->Right == nullptr) return nullptr;
  TreeNode *moved = HeightOf(node->Right) > HeightOf(node->Left) ? DetachFirst(node->Right)
                                                                 : DetachLast(node->Left);
  moved->Left = node->Left;
  moved->Right = node->Right;
  Rebalance(moved);
  return moved;
}

// Finds and unhooks the node with the key, rebalancing on the way back.
TreeNode *RemoveBelow(TreeNode *&slot, const void *key, TreeKey kind) {
  if (slot == nullptr) return nullptr;
  int order = CompareKey(key, slot, kind);
  TreeNode *removed;
  if (order < 0) {
    removed = RemoveBelow(slot->Left, key, kind);
  } else if (order > 0) {
    removed = RemoveBelow(slot->Right, key, kind);
  } else {
    removed = slot;
    slot = Replacement(slot);
  }
  if (removed != nullptr && slot != nullptr) Rebalance(slot);
  return removed;
}

}  // namespace

TreeNode *TreeFind(TreeNode *root, const void *key, TreeKey kind) {
  TreeNode *node = root;
  while (node != nullptr) {
    int order = CompareKey(key, node, kind);
    if (order == 0) return node;
    node = order < 0 ? node->Left : node->Right;
  }
  return nullptr;
}

TreeNode *TreeInsert(TreeNode *&root, const void *record, std::uint32_t recordSize,
                     std::uint32_t blockSize, TreeKey kind) {
  std::uint32_t keySize = kind.Kind == TreeKeyKind::Name ? sizeof(const char *) : kind.ByteCount;
  if (record == nullptr || recordSize < keySize || blockSize < kTreeNodeHeaderSize ||
      blockSize - kTreeNodeHeaderSize < recordSize)
    return nullptr;
  InsertRequest request{kind.Kind == TreeKeyKind::Name ? nullptr : record, kind, record,
                        recordSize, blockSize, nullptr};
  if (kind.Kind == TreeKeyKind::Name) {
    const char *name;
    std::memcpy(&name, record, sizeof name);
    request.Key = name;
  }
  if (!InsertBelow(root, nullptr, false, request)) return nullptr;
  return request.Created;
}

bool TreeDelete(TreeNode *&root, const void *key, TreeKey kind) {
  TreeNode *removed = RemoveBelow(root, key, kind);
  if (removed == nullptr) return false;
  TreeNode *previous = removed->Previous;
  TreeNode *next = removed->Next;
  if (previous != nullptr) previous->Next = next;
  if (next != nullptr) next->Previous = previous;
  Renumber(next, PositionAfter(previous));
  CSFreeMem(removed);
  return true;
}

TreeNode *TreeFirst(TreeNode *root) {
  TreeNode *node = root;
  while (node != nullptr && node->Left != nullptr) node = node->Left;
  return node;
}

std::int32_t TreeCount(const TreeNode *root) {
  const TreeNode *node = root;
  while (node != nullptr && node->Right != nullptr) node = node->Right;
  return node != nullptr ? node->Position + 1 : 0;
}

void TreeFreeAll(TreeNode *&root) {
  TreeNode *node = TreeFirst(root);
  while (node != nullptr) {
    TreeNode *next = node->Next;
    CSFreeMem(node);
    node = next;
  }
  root = nullptr;
}
