// The string pool: one copy per distinct text, holder counts, release,
// texts around the local key buffer's size, and texts that outlive changes
// to the pool around them.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/ordered_tree.h"
#include "common/string_pool.h"

namespace {

// Lets go of every slot it was given when the test ends, so each test
// leaves the process-wide pool as it found it.
class Slots {
 public:
  ~Slots() {
    for (const char *&slot : Slots_) InternString(slot, nullptr, 0);
  }
  const char *&New() {
    Slots_.push_back(nullptr);
    return Slots_.back();
  }

 private:
  std::deque<const char *> Slots_;  // deque: references stay valid as it grows
};

TEST(StringPool, EqualTextsShareOneCopyUntilTheLastHolderLetsGo) {
  Slots slots;
  const char *&a = slots.New();
  const char *&b = slots.New();
  std::int32_t before = PooledTextCount();
  EXPECT_EQ(InternString(a, "YYYY-MM-DD"), 1);
  EXPECT_EQ(InternString(b, "YYYY-MM-DD", 10), 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "YYYY-MM-DD");
  EXPECT_EQ(PooledUseCount("YYYY-MM-DD"), 2);
  EXPECT_EQ(TreeNodeOfRecord(a)->UseCount, 2);
  EXPECT_EQ(PooledTextCount(), before + 1);

  EXPECT_EQ(InternString(a, nullptr, 0), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(PooledUseCount("YYYY-MM-DD"), 1);
  EXPECT_STREQ(b, "YYYY-MM-DD");
  EXPECT_EQ(InternString(b, ""), 1);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(PooledUseCount("YYYY-MM-DD"), 0);
  EXPECT_EQ(PooledTextCount(), before);
}

TEST(StringPool, InterningTheTextASlotAlreadyHoldsChangesNothing) {
  Slots slots;
  const char *&slot = slots.New();
  ASSERT_EQ(InternString(slot, "hh:mm:ss"), 1);
  const char *held = slot;
  EXPECT_EQ(InternString(slot, "hh:mm:ss"), 0);
  char copy[] = "hh:mm:ss and more";
  EXPECT_EQ(InternString(slot, copy, 8), 0);  // same length and bytes from another buffer
  EXPECT_EQ(slot, held);
  EXPECT_EQ(PooledUseCount("hh:mm:ss"), 1);
}

TEST(StringPool, ASlotMovedToAnotherTextReleasesTheOldOne) {
  Slots slots;
  const char *&slot = slots.New();
  InternString(slot, "DDMMYY");
  EXPECT_EQ(InternString(slot, "DDMMYYYY"), 1);  // longer, shares a prefix
  EXPECT_STREQ(slot, "DDMMYYYY");
  EXPECT_EQ(PooledUseCount("DDMMYY"), 0);
  EXPECT_EQ(InternString(slot, "DDMMYYYY", 6), 1);  // a prefix of the held text
  EXPECT_STREQ(slot, "DDMMYY");
  EXPECT_EQ(PooledUseCount("DDMMYYYY"), 0);
  EXPECT_EQ(PooledUseCount("DDMMYY"), 1);
  // The slot's own text, which the move itself releases, as the new text.
  EXPECT_EQ(InternString(slot, slot, 4), 1);
  EXPECT_STREQ(slot, "DDMM");
  EXPECT_EQ(PooledUseCount("DDMMYY"), 0);
}

TEST(StringPool, TextsOnBothSidesOfTheLocalKeyBufferArePooled) {
  Slots slots;
  for (std::size_t length : {1u, 397u, 398u, 399u, 400u, 500u, 70000u}) {
    std::string text(length, 'x');
    text.back() = 'y';
    const char *&first = slots.New();
    const char *&second = slots.New();
    ASSERT_EQ(InternString(first, text.c_str(), static_cast<int>(text.size())), 1) << length;
    ASSERT_EQ(InternString(second, text.c_str()), 1) << length;
    ASSERT_NE(first, nullptr) << length;
    EXPECT_EQ(first, second) << length;
    EXPECT_EQ(std::string(first), text) << length;
    EXPECT_EQ(PooledUseCount(text.c_str()), 2) << length;
  }
}

TEST(StringPool, ATextEndsAtItsFirstZeroByte) {
  // Holders read pooled texts as zero-terminated strings, so what follows a
  // zero byte could never be seen; it is not part of the text.
  Slots slots;
  const char *&a = slots.New();
  const char *&b = slots.New();
  InternString(a, "ab\0cd", 5);
  InternString(b, "ab");
  EXPECT_EQ(a, b);
  EXPECT_EQ(PooledUseCount("ab"), 2);
  const char *&empty = slots.New();
  EXPECT_EQ(InternString(empty, "\0abc", 4), 1);
  EXPECT_EQ(empty, nullptr);
}

TEST(StringPool, PooledTextsStayPutWhileOthersComeAndGo) {
  Slots slots;
  const char *&kept = slots.New();
  InternString(kept, "MMDDYYYY");
  const char *address = kept;
  std::vector<const char *> others(300, nullptr);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < others.size(); ++i) {
      std::string text = "layout" + std::to_string(i * 7 + round);
      InternString(others[i], text.c_str());
    }
    for (std::size_t i = 0; i < others.size(); i += 2) InternString(others[i], nullptr, 0);
  }
  EXPECT_EQ(kept, address);
  EXPECT_STREQ(kept, "MMDDYYYY");
  for (const char *&other : others) InternString(other, nullptr, 0);
  EXPECT_EQ(PooledUseCount("MMDDYYYY"), 1);
}

TEST(StringPool, HoldersOnSeveralThreadsKeepExactCounts) {
  // The pool is one tree for the whole process, guarded by the process lock.
  constexpr int kThreads = 4;
  constexpr int kTexts = 50;
  std::vector<std::vector<const char *>> slots(kThreads, std::vector<const char *>(kTexts, nullptr));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&slots, t] {
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < kTexts; ++i) {
          std::string text = "shared" + std::to_string(i);
          InternString(slots[t][i], round % 2 == 0 ? text.c_str() : nullptr, -1);
        }
      }
      for (int i = 0; i < kTexts; ++i) InternString(slots[t][i], ("shared" + std::to_string(i)).c_str());
    });
  for (std::thread &thread : threads) thread.join();
  for (int i = 0; i < kTexts; ++i) {
    std::string text = "shared" + std::to_string(i);
    EXPECT_EQ(PooledUseCount(text.c_str()), kThreads) << text;
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(slots[t][i], slots[0][i]);
  }
  for (auto &row : slots)
    for (const char *&slot : row) InternString(slot, nullptr, 0);
  EXPECT_EQ(PooledUseCount("shared0"), 0);
}

TEST(StringPool, ATextWithTheMostHoldersTheCountCanShowStaysForGood) {
  // The 16-bit count saturates instead of wrapping: a wrapped count would
  // free the text while holders still point at it.
  std::vector<const char *> holders(70000, nullptr);
  for (const char *&holder : holders) InternString(holder, "JJJ");
  EXPECT_EQ(PooledUseCount("JJJ"), 0xFFFF);
  for (const char *&holder : holders) {
    EXPECT_EQ(holder, holders.front());
  }
  const char *text = holders.front();
  for (const char *&holder : holders) InternString(holder, nullptr, 0);
  EXPECT_EQ(PooledUseCount("JJJ"), 0xFFFF);
  EXPECT_STREQ(text, "JJJ");
}

}  // namespace
