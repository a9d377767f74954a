// IOP RAM, its written-byte map and the block allocator.
#include "iop/iop_bus.h"

#include <gtest/gtest.h>

namespace {

using velk::iop::IopBus;

TEST(IopBus, AllocatorFirstFitAndItsEdges) {
  IopBus bus;
  EXPECT_EQ(bus.largestFree(), 0x15'0000u);
  EXPECT_EQ(bus.allocate(0, 0), 0xA'0000u) << "a zero size still takes 16 bytes";
  EXPECT_EQ(bus.allocate(1, 4), 0xA'0010u);
  EXPECT_EQ(bus.largestFree(), 0x14'FFE0u);
  EXPECT_EQ(bus.totalFree(), 0x14'FFE0u);
  EXPECT_EQ(bus.allocate(0x100, 4, 0xA'0008u), 0u) << "a fixed address over a block";
  EXPECT_EQ(bus.allocate(0x100, 4, 0x9'FFF0u), 0u) << "below the allocator's range";
  EXPECT_EQ(bus.allocate(16, 256), 0xA'0100u) << "alignment";
  EXPECT_EQ(bus.allocate(16, 4), 0xA'0020u) << "the lowest gap first";
  EXPECT_EQ(bus.allocate(0x15'0000, 4), 0u) << "too large";

  EXPECT_FALSE(bus.free(0xA'0004)) << "only a block's start frees it";
  EXPECT_TRUE(bus.isWrittenRange(0xA'0000, 16)) << "an allocated block counts as the owner's bytes";
  EXPECT_TRUE(bus.free(0xA'0000));
  EXPECT_FALSE(bus.isWrittenRange(0xA'0000, 16));
  ASSERT_TRUE(bus.findBlock(0xA'0015));
  EXPECT_EQ(bus.findBlock(0xA'0015)->start, 0xA'0010u);
  EXPECT_FALSE(bus.findBlock(0xA'0030));
}

TEST(IopBus, CopiesStayInsideRam) {
  IopBus bus;
  uint8_t bytes[17] = {};
  EXPECT_TRUE(bus.copyIn(0x1F'FFF0, bytes, 16));
  EXPECT_FALSE(bus.copyIn(0x1F'FFF0, bytes, 17));
  EXPECT_TRUE(bus.copyOut(0x20'0000, bytes, 0));
  EXPECT_TRUE(bus.copyOut(0x100, nullptr, 0));
  EXPECT_FALSE(bus.copyOut(0x100, nullptr, 1));
  bytes[0] = 0x5A;
  EXPECT_TRUE(bus.copyIn(0xA000'1000, bytes, 1));
  uint8_t back = 0;
  EXPECT_TRUE(bus.copyOut(0x1000, &back, 1)) << "KSEG1 and KUSEG reach the same byte";
  EXPECT_EQ(back, 0x5A);
  EXPECT_TRUE(bus.isWrittenRange(0x1000, 1));
  EXPECT_FALSE(bus.isWrittenRange(0x1000, 2));
  EXPECT_TRUE(bus.zeroFill(0x1000, 1));
  EXPECT_TRUE(bus.copyOut(0x8000'1000, &back, 1));
  EXPECT_EQ(back, 0);
}

}  // namespace
