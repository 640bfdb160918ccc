// The ordered tree: ordering by name and by bytes, the key-order chain and
// its positions, refusal of equal keys, balance under sorted and random
// inserts and deletes, node identity, and the trap on a corrupt tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/ordered_tree.h"
#include "run_program.h"

namespace {

// A record keyed by name, as the user-format registry keeps them.
struct NameRecord {
  const char *Name;  // the key
  int Value;         // payload that must survive the copy
};

// A tree of name records whose names live in the fixture.
class NameTree {
 public:
  ~NameTree() { TreeFreeAll(Root); }
  TreeNode *Insert(const std::string &name, int value = 0) {
    Names_.push_back(std::make_unique<std::string>(name));
    NameRecord record{Names_.back()->c_str(), value};
    return TreeInsert(Root, &record, sizeof record, kTreeNodeHeaderSize + sizeof record, kNameKey);
  }
  TreeNode *Find(const std::string &name) { return TreeFind(Root, name.c_str(), kNameKey); }
  bool Delete(const std::string &name) { return TreeDelete(Root, name.c_str(), kNameKey); }
  TreeNode *Root = nullptr;

 private:
  std::vector<std::unique_ptr<std::string>> Names_;
};

const char *NameOf(const TreeNode *node) {
  return static_cast<const NameRecord *>(TreeRecord(node))->Name;
}

// The names along the key-order chain.
std::vector<std::string> ChainNames(TreeNode *root) {
  std::vector<std::string> names;
  for (TreeNode *node = TreeFirst(root); node != nullptr; node = node->Next) names.push_back(NameOf(node));
  return names;
}

// Checks heights, balance and search order below `node`; returns its height
// and appends its nodes in order.
int CheckSubtree(const TreeNode *node, std::vector<const TreeNode *> &inOrder) {
  if (node == nullptr) return 0;
  int left = CheckSubtree(node->Left, inOrder);
  inOrder.push_back(node);
  int right = CheckSubtree(node->Right, inOrder);
  EXPECT_LE(std::abs(left - right), 1) << "unbalanced at " << NameOf(node);
  EXPECT_EQ(node->Height, 1 + std::max(left, right)) << "wrong height at " << NameOf(node);
  return 1 + std::max(left, right);
}

// Checks every invariant of a name tree: balance, heights, strict order,
// and a chain that visits the nodes in order with positions 0, 1, 2, ...
void CheckTree(TreeNode *root) {
  std::vector<const TreeNode *> inOrder;
  CheckSubtree(root, inOrder);
  const TreeNode *chain = TreeFirst(root);
  const TreeNode *previous = nullptr;
  for (std::size_t i = 0; i < inOrder.size(); ++i) {
    ASSERT_EQ(chain, inOrder[i]) << "chain leaves the order at " << i;
    EXPECT_EQ(chain->Previous, previous);
    EXPECT_EQ(chain->Position, static_cast<std::int32_t>(i));
    if (previous != nullptr) {
      EXPECT_LT(std::strcmp(NameOf(previous), NameOf(chain)), 0);
    }
    previous = chain;
    chain = chain->Next;
  }
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(TreeCount(root), static_cast<std::int32_t>(inOrder.size()));
}

TEST(OrderedTree, ThreeNamesChainInOrderUnderARootOfHeightTwo) {
  NameTree tree;
  ASSERT_NE(tree.Insert("b", 2), nullptr);
  ASSERT_NE(tree.Insert("a", 1), nullptr);
  ASSERT_NE(tree.Insert("c", 3), nullptr);
  EXPECT_EQ(ChainNames(tree.Root), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tree.Root->Height, 2);
  EXPECT_STREQ(NameOf(tree.Root), "b");
  EXPECT_EQ(tree.Find("a")->Position, 0);
  EXPECT_EQ(tree.Find("b")->Position, 1);
  EXPECT_EQ(tree.Find("c")->Position, 2);
  EXPECT_EQ(static_cast<NameRecord *>(TreeRecord(tree.Find("c")))->Value, 3);
  EXPECT_EQ(tree.Find("d"), nullptr);
  EXPECT_EQ(tree.Find("B"), nullptr);  // names are case-sensitive
  CheckTree(tree.Root);
}

TEST(OrderedTree, AnEqualNameIsRefusedAndChangesNothing) {
  NameTree tree;
  TreeNode *first = tree.Insert("Order", 1);
  tree.Insert("Item");
  tree.Insert("Total");
  EXPECT_EQ(tree.Insert("Order", 2), nullptr);
  EXPECT_EQ(tree.Find("Order"), first);
  EXPECT_EQ(static_cast<NameRecord *>(TreeRecord(first))->Value, 1);
  EXPECT_EQ(ChainNames(tree.Root), (std::vector<std::string>{"Item", "Order", "Total"}));
  CheckTree(tree.Root);
}

TEST(OrderedTree, NamesCompareAsUnsignedBytes) {
  NameTree tree;
  tree.Insert("alpha");
  tree.Insert("Zeta");
  tree.Insert("\xC3\xA9t\xC3\xA9");  // bytes above 0x7F sort last
  tree.Insert("Zeta2");
  tree.Insert("_x");
  EXPECT_EQ(ChainNames(tree.Root),
            (std::vector<std::string>{"Zeta", "Zeta2", "_x", "alpha", "\xC3\xA9t\xC3\xA9"}));
}

TEST(OrderedTree, SortedInsertsStayWithinTheBalancedHeight) {
  for (bool descending : {false, true}) {
    NameTree tree;
    for (int i = 0; i < 1000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%04d", descending ? 999 - i : i);
      ASSERT_NE(tree.Insert(name, i), nullptr);
    }
    EXPECT_LE(tree.Root->Height, static_cast<int>(1.44 * std::log2(1000.0)));
    EXPECT_EQ(TreeCount(tree.Root), 1000);
    EXPECT_EQ(tree.Find("N0500")->Position, 500);
    CheckTree(tree.Root);
  }
}

TEST(OrderedTree, RandomInsertsAndDeletesKeepEveryInvariant) {
  NameTree tree;
  std::set<std::string> model;
  std::mt19937 random(12345);
  std::vector<TreeNode *> addresses;
  for (int step = 0; step < 4000; ++step) {
    std::string name = "k" + std::to_string(random() % 500);
    bool present = model.count(name) != 0;
    if (random() % 3 != 0) {
      TreeNode *node = tree.Insert(name);
      EXPECT_EQ(node != nullptr, !present) << name;
      model.insert(name);
    } else {
      EXPECT_EQ(tree.Delete(name), present) << name;
      model.erase(name);
    }
    if (step % 97 == 0) CheckTree(tree.Root);
  }
  CheckTree(tree.Root);
  EXPECT_EQ(ChainNames(tree.Root), std::vector<std::string>(model.begin(), model.end()));
  // Delete everything, in an order unrelated to the keys.
  std::vector<std::string> rest(model.begin(), model.end());
  std::shuffle(rest.begin(), rest.end(), random);
  for (const std::string &name : rest) {
    ASSERT_TRUE(tree.Delete(name));
    ASSERT_EQ(tree.Find(name), nullptr);
  }
  EXPECT_EQ(tree.Root, nullptr);
  EXPECT_EQ(TreeFirst(tree.Root), nullptr);
  EXPECT_EQ(TreeCount(tree.Root), 0);
}

TEST(OrderedTree, DeletingAnInnerNodeMovesNodesButNeverRecords) {
  // Holders keep pointers to records, so a delete must relink nodes rather
  // than copy a neighbour's record into the removed one's place.
  NameTree tree;
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'o'; ++c) names.push_back(std::string(1, c));
  for (const std::string &name : names) tree.Insert(name, name[0]);
  std::vector<TreeNode *> before;
  for (const std::string &name : names) before.push_back(tree.Find(name));
  std::string rootName = NameOf(tree.Root);
  ASSERT_TRUE(tree.Delete(rootName));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == rootName) continue;
    EXPECT_EQ(tree.Find(names[i]), before[i]) << names[i];
    EXPECT_EQ(static_cast<NameRecord *>(TreeRecord(before[i]))->Value, names[i][0]);
  }
  EXPECT_FALSE(tree.Delete(rootName));
  CheckTree(tree.Root);
}

TEST(OrderedTree, ADeletedNodeMakesWayForItsNeighbourOnTheTallerSide) {
  // From the full tree d(b(a,c),f(e,g)).
  {
    NameTree tree;
    for (const char *name : {"d", "b", "f", "a", "c", "e", "g"}) tree.Insert(name);
    ASSERT_TRUE(tree.Delete("d"));  // children equally high: the previous node moves up
    EXPECT_STREQ(NameOf(tree.Root), "c");
    CheckTree(tree.Root);
  }
  NameTree tree;
  for (const char *name : {"d", "b", "f", "a", "c", "e", "g"}) tree.Insert(name);
  ASSERT_TRUE(tree.Delete("a"));
  EXPECT_STREQ(NameOf(TreeFirst(tree.Root)), "b");
  EXPECT_EQ(TreeFirst(tree.Root)->Position, 0);
  ASSERT_TRUE(tree.Delete("b"));  // only a right child: the next node moves up
  EXPECT_STREQ(NameOf(tree.Root->Left), "c");
  ASSERT_TRUE(tree.Delete("d"));  // right side higher: the next node moves up
  EXPECT_STREQ(NameOf(tree.Root), "e");
  EXPECT_EQ(ChainNames(tree.Root), (std::vector<std::string>{"c", "e", "f", "g"}));
  CheckTree(tree.Root);
}

// A record keyed by its first four bytes, big-endian so byte order is
// numeric order.
struct ByteRecord {
  unsigned char Key[4];  // the key bytes
  int Value;             // payload
};

TEST(OrderedTree, ByteKeysCompareTheirFixedCountOfBytes) {
  TreeNode *root = nullptr;
  const TreeKey kind = ByteKey(4);
  std::vector<std::uint32_t> values = {300, 5, 0x01000000, 255, 256, 0, 0xFFFFFFFF};
  for (std::uint32_t v : values) {
    ByteRecord record{{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                       static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)},
                      static_cast<int>(v & 0xFFFF)};
    ASSERT_NE(TreeInsert(root, &record, sizeof record, kTreeNodeHeaderSize + sizeof record, kind), nullptr);
  }
  std::vector<std::uint32_t> chain;
  for (TreeNode *node = TreeFirst(root); node != nullptr; node = node->Next) {
    const auto *key = static_cast<const unsigned char *>(TreeRecord(node));
    chain.push_back(std::uint32_t{key[0]} << 24 | key[1] << 16 | key[2] << 8 | key[3]);
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(chain, values);
  const unsigned char key256[4] = {0, 0, 1, 0};
  TreeNode *found = TreeFind(root, key256, kind);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<ByteRecord *>(TreeRecord(found))->Value, 256);
  TreeFreeAll(root);
  EXPECT_EQ(root, nullptr);
}

TEST(OrderedTree, ABlockLargerThanTheRecordIsZeroFilled) {
  TreeNode *root = nullptr;
  const char text[] = "abc";
  TreeNode *node = TreeInsert(root, text, sizeof text, kTreeNodeHeaderSize + 64, ByteKey(sizeof text));
  ASSERT_NE(node, nullptr);
  const auto *bytes = static_cast<const unsigned char *>(TreeRecord(node));
  EXPECT_EQ(std::memcmp(bytes, text, sizeof text), 0);
  for (std::size_t i = sizeof text; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(node->UseCount, 0);
  EXPECT_EQ(node->Reserved, nullptr);
  // A block too small for its record, or a record shorter than its key, is
  // refused rather than overrun.
  EXPECT_EQ(TreeInsert(root, "xyz", 4, kTreeNodeHeaderSize + 3, ByteKey(4)), nullptr);
  EXPECT_EQ(TreeInsert(root, "xyz", 2, kTreeNodeHeaderSize + 8, ByteKey(4)), nullptr);
  EXPECT_EQ(TreeCount(root), 1);
  TreeFreeAll(root);
}

TEST(OrderedTree, LargeCountsKeepPositionsAndHeight) {
  NameTree tree;
  std::mt19937 random(7);
  // Positions are renumbered along the chain on every change, so each
  // insert costs up to the count: 6,000 keeps the test quick.
  std::vector<int> order(6000);
  for (int i = 0; i < 6000; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (int i : order) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d", i);
    ASSERT_NE(tree.Insert(name, i), nullptr);
  }
  EXPECT_LE(tree.Root->Height, static_cast<int>(1.45 * std::log2(6002.0)));
  EXPECT_EQ(tree.Find("F04321")->Position, 4321);
  for (int i = 0; i < 6000; i += 2) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d", i);
    ASSERT_TRUE(tree.Delete(name));
  }
  EXPECT_EQ(tree.Find("F04321")->Position, 2160);  // 2160 odd keys before it
  EXPECT_EQ(TreeCount(tree.Root), 3000);
  CheckTree(tree.Root);
}

// Points the state directory at a private temporary one for the trap file.
class TreeTrap : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *old = std::getenv("XDG_STATE_HOME");
    if (old != nullptr) Old_ = old;
    Saved_ = old != nullptr;
    setenv("XDG_STATE_HOME", Dir_.Path().c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "fast");
  }
  void TearDown() override {
    if (Saved_)
      setenv("XDG_STATE_HOME", Old_.c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
  }
  pelktest::TempDir Dir_;
  bool Saved_ = false;
  std::string Old_;
};

TEST_F(TreeTrap, AnImpossibleImbalanceStopsThroughTheTrapWithTheDifference) {
  NameTree tree;
  tree.Insert("b");
  tree.Insert("a");
  tree.Insert("c");
  tree.Find("a")->Height = 10;  // a corrupt header: no insert or delete can make this
  EXPECT_EXIT(tree.Insert("d"), ::testing::KilledBySignal(SIGTRAP), "");
  std::string record = pelktest::ReadFile(Dir_.Path() + "/pelk/cstrap.txt");
  EXPECT_NE(record.find(" file ordered_tree.cpp ("), std::string::npos) << record;
  EXPECT_NE(record.find(") value -8\n"), std::string::npos) << record;
  tree.Find("a")->Height = 1;
}

}  // namespace
