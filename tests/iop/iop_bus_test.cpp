// IOP RAM, its written-byte map, the block allocator and the hardware side.
#include "iop/iop_bus.h"
#include "iop/iop_kernel_libraries.h"
#include "iop/r3000.h"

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

// The hardware side the processor sees: the SPU2's 16-bit register window in
// every segment, the interrupt controller's write rules, the SPU2 DMA
// channels' start bit and completion line, the scratchpad, and the register
// store for everything else.
TEST(IopBus, HardwareRegistersAndTheSpu2Window) {
  IopBus bus;
  bus.write16(0xBF90'0180, 0x1234);  // core 0's PMON
  EXPECT_EQ(bus.read16(0x1F90'0180), 0x1234) << "KSEG1 and KUSEG reach the same register";
  bus.write16(0x1F90'0580, 0x5678);  // core 1's PMON
  EXPECT_EQ(bus.read16(0x9F90'0580), 0x5678);
  EXPECT_EQ(bus.read16(0x1F90'0180), 0x1234);

  bus.iStat = 0xFF;
  bus.write32(velk::iop::kIopIStat, 0x0F);
  EXPECT_EQ(bus.iStat, 0x0Fu) << "I_STAT bits are acknowledged by writing 0";
  bus.write32(velk::iop::kIopICtrl, 0x2);
  EXPECT_EQ(bus.iCtrl, 0u) << "I_CTRL keeps bit 0 only";

  EXPECT_FALSE(bus.hasDmaCompletion());
  bus.write32(0x1F80'10C0, 0x1000);          // channel 4 MADR
  bus.write32(0x1F80'10C4, (4 << 16) | 16);  // BCR: 4 blocks of 16 words
  bus.write32(velk::iop::kIopDma4Chcr, 0x0100'0201);
  EXPECT_EQ(bus.read32(velk::iop::kIopDma4Chcr), 0x0000'0201u) << "the start bit clears once the block moved";
  ASSERT_TRUE(bus.hasDmaCompletion());
  const auto [completion, pending] = bus.takeDmaCompletion();
  EXPECT_TRUE(pending);
  EXPECT_EQ(completion.interruptLine, 36);
  EXPECT_EQ(completion.delay, 128u) << "two cycles a word";
  bus.write32(velk::iop::kIopDma7Chcr, 0x0100'0000);
  EXPECT_EQ(bus.takeDmaCompletion().first.interruptLine, 40) << "core 1's channel";

  bus.write32(0x1F80'0010, 0xCAFE'F00D);
  EXPECT_EQ(bus.read32(0x9F80'0010), 0xCAFE'F00Du) << "the scratchpad";
  EXPECT_EQ(bus.read32(0x1F80'1450), 0u) << "a register never written";
  bus.write32(0x1F80'1450, 77);
  EXPECT_EQ(bus.read32(0x1F80'1450), 77u);
  bus.reset();
  EXPECT_EQ(bus.read16(0x1F90'0180), 0) << "a reset restarts the SPU2";
  EXPECT_EQ(bus.read32(0x1F80'1450), 0u);
  EXPECT_EQ(bus.iCtrl, 1u);
}

// Stores outside RAM, the scratchpad and the SPU2 window: the I/O regions
// keep what was written, up to a bound; anywhere else nothing is kept. A
// 1 MiB memset through unmapped space leaves the store as it was.
TEST(IopBus, StoresOutsideMemoryDoNotGrowTheRegisterStore) {
  IopBus bus;
  const size_t atReset = bus.storedRegisterCount();
  for (uint32_t offset = 0; offset < 0x10'0000; offset += 4) bus.write32(0x1E00'0000 + offset, 0xFFFF'FFFF);
  EXPECT_EQ(bus.storedRegisterCount(), atReset) << "an unmapped address keeps nothing";
  EXPECT_EQ(bus.read32(0x1E00'0000), 0u);
  for (uint32_t offset = 0; offset < 0x10'0000; offset += 4) bus.write32(0x1F40'0000 + offset, 0x11);
  EXPECT_LE(bus.storedRegisterCount(), velk::iop::kIopRegisterStoreLimit) << "the I/O regions keep a bounded store";
  EXPECT_EQ(bus.read32(0x1F40'0000), 0x11u) << "the first registers written are kept";
  bus.write32(0x1F80'1450, 78);
  EXPECT_EQ(bus.read32(0x1F80'1450), 0u) << "a full store takes no new address";
  bus.write32(0x1F40'0000, 0x22);
  EXPECT_EQ(bus.read32(0x1F40'0000), 0x22u) << "but one it holds is still written";
  bus.write32(0x1F80'1500, 0x1234);  // DMA7 MADR
  bus.write32(0x1F80'1504, 0x0010'0004);  // DMA7 BCR
  EXPECT_EQ(bus.read32(0x1F80'1500), 0x1234u) << "the SPU2 channels' registers are kept in a full store";
  EXPECT_EQ(bus.read32(0x1F80'1504), 0x0010'0004u);
}

// sysclib functions given a length far beyond IOP RAM work up to the size of
// IOP RAM and return: no 4 GiB host buffer, no 2^32 steps. The entry numbers
// are sysclib's export indices.
TEST(IopSysclib, GuestLengthsStopAtTheSizeOfIopRam) {
  struct Case {
    const char* name;
    uint16_t index;
    uint32_t a0, a1, a2;
  };
  const Case cases[] = {
      {"memcpy", 12, 0x1000, 0x0, 0xFFFF'FFFF}, {"memmove", 13, 0x1000, 0x0, 0xFFFF'FFFF},
      {"memset", 14, 0x1000, 0x5A, 0xFFFF'FFFF}, {"bcopy", 16, 0x0, 0x1000, 0xFFFF'FFFF},
      {"bzero", 17, 0x1000, 0xFFFF'FFFF, 0},     {"strcpy", 23, 0x1000, 0x2000, 0},
      {"strncpy", 30, 0x1000, 0x2000, 0xFFFF'FFFF}, {"wmemset", 41, 0x1000, 0x5A5A'5A5A, 0xFFFF'FFFF},
  };
  for (const Case& k : cases) {
    IopBus bus;
    for (uint32_t a = 0; a < velk::iop::kIopRamBytes; a += 4) bus.write32(a, 0x0101'0101);  // no NUL anywhere
    velk::iop::IopSysclib sysclib(bus);
    velk::iop::IopCpuContext context;
    context.gpr[velk::iop::kIopA0] = k.a0;
    context.gpr[velk::iop::kIopA1] = k.a1;
    context.gpr[velk::iop::kIopA2] = k.a2;
    const size_t registersBefore = bus.storedRegisterCount();
    ASSERT_TRUE(sysclib.dispatch(k.index, context)) << k.name;
    EXPECT_EQ(bus.storedRegisterCount(), registersBefore) << k.name << ": the bytes past RAM reach nothing";
    if (k.index != 16) {
      EXPECT_EQ(bus.read8(0x0), 0x01) << k.name << ": the range does not wrap round to 0";
    }
  }
}

}  // namespace
