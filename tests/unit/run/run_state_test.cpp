// The message buffer and the run buffers: size prefix, contents kept on
// growth, and the allocation trace at verbose level 2.
#include <gtest/gtest.h>

#include <cstring>

#include "run_fixture.h"
#include "transfer/message.h"

namespace {

using RunBuffers = RunFixture;

// The size is found from the data pointer alone, so a resize must rewrite the prefix along with
// the buffer.
TEST_F(RunBuffers, GrowingKeepsTheContentsAndTheSizePrefix) {
  ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
  EXPECT_EQ(RunMessage().Buffer.size(), 2048u);
  EXPECT_EQ(RunBufferSize(RunMessage().Buffer.data()), 2048u);
  std::memcpy(RunMessage().Buffer.data(), "hello", 5);
  RunMessage().Length = 5;
  // The last argument asks for the old contents to be kept. The new last byte must read as zero,
  // and the message length stays 5 because only the capacity changes.
  ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 100000, true));
  EXPECT_EQ(std::memcmp(RunMessage().Buffer.data(), "hello", 5), 0);
  EXPECT_EQ(RunMessage().Buffer.data()[99999], 0);
  EXPECT_EQ(RunBufferSize(RunMessage().Buffer.data()), 100000u);
  EXPECT_EQ(RunMessage().Length, 5u);
  EXPECT_EQ(Err(), "");  // no trace below verbose level 2
}

TEST_F(RunBuffers, VerboseLevelTwoTracesAllocationsAndFrees) {
  ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
  // Raised after the first allocation, so only the resize to 4096 is traced. The expected order
  // shows that the new buffer is obtained before the old 2048 bytes are freed.
  Options().VerboseLevel = 2;
  ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 4096, false));
  EXPECT_EQ(Err(), "Allocating 4096 bytes\nFreeing 2048 bytes\n");
}

TEST_F(RunBuffers, AFailedAllocationLeavesTheBufferAndSetsTheReason) {
  ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
  unsigned char *before = RunMessage().Buffer.data();
  // 1 << 40 is 1099511627776, the number expected in the message. A failed resize must keep the
  // old block, so the pointer and size are compared with those from before.
  EXPECT_FALSE(ResizeMessageBuffer(RunMessage(), std::size_t{1} << 40, true));  // does not fit the prefix
  EXPECT_EQ(RunMessage().Buffer.data(), before);
  EXPECT_EQ(RunMessage().Buffer.size(), 2048u);
  EXPECT_EQ(State().Reason, MQRC_STORAGE_NOT_AVAILABLE);
  EXPECT_NE(Err().find("Failed to allocate 1099511627776 bytes\n"), std::string::npos);
}

// A request for 0 bytes still yields a usable pointer with a recorded size of 0, and freeing a
// null pointer is allowed.
TEST_F(RunBuffers, OtherRunBuffersCarryTheirSize) {
  unsigned char *text = AllocRunBuffer(0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(RunBufferSize(text), 0u);
  FreeRunBuffer(text);
  FreeRunBuffer(nullptr);
}

}  // namespace
