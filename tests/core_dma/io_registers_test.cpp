// The IO register tables: D_STAT, GIF_STAT, VIF1_FBRST, the channel CHCR read
// rule, the SBUS answers and the timer registers as the guest reaches them.

#include "hardware_test_support.h"

#include <velkRuntime/core/ps2_memory.h>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kDStat = 0x1000'E010;
constexpr uint32_t kGifCtrl = 0x1000'3000;
constexpr uint32_t kGifMode = 0x1000'3010;
constexpr uint32_t kGifStat = 0x1000'3020;
constexpr uint32_t kVif1Fbrst = 0x1000'3C10;

class IoRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory.initialize()); }
  PS2Memory memory;
};

// D_STAT: bits 0-9 write 1 to clear, 16-25 write 1 to toggle, bit 31 =
// (status & mask) != 0. Status bits come from channel completions.
TEST_F(IoRegisterTest, DStatTable) {
  memory.setDmaInterruptStatus(1);
  memory.setDmaInterruptStatus(2);
  EXPECT_EQ(memory.read32(kDStat), 0x0000'0006u);  // mask 0: no interrupt line
  struct Step {
    uint32_t write;
    uint32_t expected;
  };
  const Step steps[] = {
      {0x0006'0000, 0x8006'0006},  // mask bits 1 and 2 on, line up
      {0x0000'0002, 0x8006'0004},  // status 1 cleared, status 2 still masked in
      {0x0000'0004, 0x0006'0000},  // status 2 cleared, line down
      {0x0006'0000, 0x0000'0000},  // mask toggled off again
      {0x7C00'FC00, 0x0000'0000},  // reserved bits are never written
      {0x0000'03FF, 0x0000'0000},  // clearing nothing set
  };
  for (const Step& step : steps) {
    memory.write32(kDStat, step.write);
    EXPECT_EQ(memory.read32(kDStat), step.expected) << std::hex << "after writing 0x" << step.write;
  }
  // A completion under an enabled mask raises the line at once.
  memory.write32(kDStat, 0x0100'0000);  // mask bit 8 (SPR_FROM)
  memory.setDmaInterruptStatus(8);
  EXPECT_EQ(memory.read32(kDStat), 0x8100'0100u);
}

// GIF_STAT = stored & ~0xF | GIF_MODE & 0x5 (M3R, IMT) | GIF_CTRL & 0x8 (PSE)
// | 0x2 while PATH3 is masked (M3P).
TEST_F(IoRegisterTest, GifStatTable) {
  struct Row {
    uint32_t mode, control, stored;
    bool masked;
    uint32_t expected;
  };
  const Row rows[] = {
      {0x0, 0x0, 0x0000'0000, false, 0x0000'0000},
      {0x5, 0x8, 0x1000'0000, true, 0x1000'000F},
      {0x7, 0x0, 0x0000'000F, false, 0x0000'0005},  // stored low bits never show
      {0x0, 0xF, 0x1F00'0000, false, 0x1F00'0008},
      {0x0, 0x0, 0x0000'0000, true, 0x0000'0002},
      {0xFFFF'FFFF, 0xFFFF'FFFF, 0x0000'0010, false, 0x0000'001D},
  };
  for (const Row& row : rows) {
    memory.write32(kGifMode, row.mode);
    memory.write32(kGifCtrl, row.control);
    memory.write32(kGifStat, row.stored);
    memory.setPath3Mask(row.masked);
    EXPECT_EQ(memory.read32(kGifStat), row.expected) << std::hex << row.mode << " " << row.control;
    // The KSEG1 view and the 64-bit load compose the same way.
    EXPECT_EQ(memory.read32(0xB000'3020), row.expected);
    EXPECT_EQ(memory.read64(kGifStat) & 0xFFFF'FFFF, row.expected);
  }
}

// CHCR reads clear STR at the ten channel bases, and only there.
TEST_F(IoRegisterTest, ChcrReadRule) {
  // Channels the model does not move keep STR stored until read.
  const uint32_t unmoved[] = {0x1000'C000, 0x1000'C400, 0x1000'C800};
  for (uint32_t base : unmoved) {
    memory.write32(base, 0x0000'0101);
    EXPECT_EQ(memory.ioRegisterValue(base), 0x0000'0101u);
    EXPECT_EQ(memory.read32(base), 0x0000'0001u);
    EXPECT_EQ(memory.ioRegisterValue(base), 0x0000'0001u) << "the cleared value is written back";
  }
  // Not a channel base: plain storage, bit 8 kept.
  const uint32_t plain[] = {0x1000'E000 /* D_CTRL */, 0x1000'8100, 0x1000'A010 /* MADR */, 0x1000'F000};
  for (uint32_t address : plain) {
    memory.write32(address, 0x0000'0101);
    EXPECT_EQ(memory.read32(address), 0x0000'0101u) << std::hex << address;
  }
}

TEST_F(IoRegisterTest, EveryChannelBaseReadsDone) {
  const uint32_t bases[] = {0x1000'8000, 0x1000'9000, 0x1000'A000, 0x1000'B000, 0x1000'B400,
                            0x1000'C000, 0x1000'C400, 0x1000'C800, 0x1000'D000, 0x1000'D400};
  memory.write32(0x1000'E000, 0);  // D_CTRL.DMAE clear: no channel starts
  for (uint32_t base : bases) {
    memory.write32(base, 0xFFFF'FFFF);
    EXPECT_EQ(memory.read32(base), 0xFFFF'FEFFu) << std::hex << base;
  }
}

// A peek (the debugger's read) gives the value a guest read gives without
// the read's own effect: the stored STR bit of a finished channel stays
// until the guest reads the register.
TEST_F(IoRegisterTest, APeekGivesTheReadValueAndChangesNothing) {
  memory.write32(0x1000'E000, 0);  // D_CTRL.DMAE clear: no channel starts
  memory.write32(0x1000'A000, 0x0000'0105);
  EXPECT_EQ(memory.peekIoRegister(0x1000'A000), 0x0000'0005u);
  EXPECT_EQ(memory.ioRegisterValue(0x1000'A000), 0x0000'0105u) << "the peek left the stored word";
  EXPECT_EQ(memory.read32(0x1000'A000), 0x0000'0005u);
  EXPECT_EQ(memory.ioRegisterValue(0x1000'A000), 0x0000'0005u) << "the guest's read clears it";
  memory.write32(0x1000'A010, 0x0012'3450);
  EXPECT_EQ(memory.peekIoRegister(0x1000'A010), 0x0012'3450u) << "MADR: plain storage";
}

TEST_F(IoRegisterTest, SbusAndReservedAnswers) {
  const struct {
    uint32_t address, written, expected;
  } rows[] = {
      {0x1000'F230, 0x1234'5678, 0x0006'0000}, {0x1000'F240, 0, 0xF000'0002}, {0x1000'F200, 7, 0},
      {0x1000'F260, 7, 0},                     {0x1000'0200, 9, 0},           {0x1000'02FC, 9, 0},
      {0x1000'F000, 0xDEAD'BEEF, 0xDEAD'BEEF}, {0x1000'F010, 0x0000'FFFF, 0x0000'FFFF},
  };
  for (const auto& row : rows) {
    memory.write32(row.address, row.written);
    EXPECT_EQ(memory.read32(row.address), row.expected) << std::hex << row.address;
  }
  EXPECT_EQ(memory.read32(0x1000'F520), 0u) << "never written";
}

// VIF1_FBRST: RST zeroes the VIF1 block and the PATH3 mask and releases the
// held PATH3 packets; STC touches only STAT bits 8-13; FBRST reads 0.
TEST_F(IoRegisterTest, Vif1FbrstTable) {
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
  queue.setSink(recorder.sink());
  memory.setGifPacketQueue(&queue);

  const struct {
    uint32_t offset, value, expected;
  } fields[] = {
      {0x30, 0x1234'5678, 0x5678}, {0x40, 0xFFFF'FFFF, 0xFFFF}, {0x50, 0xFF, 0x3},   {0x60, 0x1FF, 0xFF},
      {0x70, 0xDEAD'BEEF, 0xDEAD'BEEF}, {0x80, 0x5000'0001, 0x5000'0001}, {0x90, 0xFFFF, 0x3FF},
      {0xA0, 0xFFFF, 0x3FF}, {0xB0, 0xFFFF, 0x3FF}, {0xC0, 0xFFFF, 0x3FF}, {0xD0, 0xFFFF, 0x3FF},
      {0xE0, 0xFFFF, 0x3FF},
  };
  for (const auto& field : fields) {
    memory.write32(0x1000'3C00 + field.offset, field.value);
    EXPECT_EQ(memory.read32(0x1000'3C00 + field.offset), field.expected) << std::hex << field.offset;
  }
  memory.write32(kVif1Fbrst, 0x8);  // STC: the fields stay
  for (const auto& field : fields) EXPECT_EQ(memory.read32(0x1000'3C00 + field.offset), field.expected);
  memory.write32(kVif1Fbrst, 0x6);  // FBK, STP: no effect here
  for (const auto& field : fields) EXPECT_EQ(memory.read32(0x1000'3C00 + field.offset), field.expected);
  EXPECT_EQ(memory.read32(kVif1Fbrst), 0u);

  memory.setPath3Mask(true);
  auto packet = hwtest::namedPacket('A');
  memory.sendGifPacket(3, packet.data(), 32, false, false);
  EXPECT_EQ(memory.heldPath3PacketCount(), 1u);
  EXPECT_TRUE(recorder.packets.empty());

  memory.write32(kVif1Fbrst, 0x1);  // RST
  for (const auto& field : fields) EXPECT_EQ(memory.read32(0x1000'3C00 + field.offset), 0u);
  EXPECT_FALSE(memory.isPath3Masked());
  EXPECT_EQ(memory.heldPath3PacketCount(), 0u);
  ASSERT_EQ(recorder.packets.size(), 1u) << "released and flushed";
  EXPECT_EQ(recorder.packets[0][0], 'A');
}

// The timer registers as a guest sees them: reads masked, MODE bits 10-11
// write-1-to-clear, bits 12 and up never stored, T2/T3 without HOLD.
TEST_F(IoRegisterTest, TimerRegisterTable) {
  const uint32_t bases[] = {0x1000'0000, 0x1000'0800, 0x1000'1000, 0x1000'1800};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t base = bases[i];
    memory.write32(base + 0x10, 0);  // stop the timer (T3 counts from reset)
    memory.write32(base, 0xFFFF'1234);
    EXPECT_EQ(memory.read32(base), 0x1234u);
    memory.write32(base + 0x20, 0x0001'ABCD);
    EXPECT_EQ(memory.read32(base + 0x20), 0xABCDu);
    memory.write32(base + 0x10, 0xFFFF'F3FF);
    EXPECT_EQ(memory.read32(base + 0x10), 0x3FFu) << "bits 10-11 stay clear, 12 and up dropped";
    EXPECT_EQ(memory.eeTimers[i].mode, 0x3FFu);
    memory.write32(base + 0x30, 0x0002'5555);
    if (i < 2) {
      EXPECT_EQ(memory.read32(base + 0x30), 0x5555u);
      EXPECT_EQ(memory.eeTimers[i].hold, 0x5555u);
    } else {
      EXPECT_EQ(memory.read32(base + 0x30), 0x0002'5555u) << "plain storage";
      EXPECT_EQ(memory.eeTimers[i].hold, 0u);
    }
    memory.write32(base + 0x10, 0);
  }
  // A 64-bit load of COUNT/MODE goes through the same register reads.
  EXPECT_EQ(memory.read64(0x1000'0000), 0x1234ull);
  EXPECT_EQ(memory.read64(0xB000'0000), 0x1234ull);
}

TEST_F(IoRegisterTest, ModeWriteClearsFlagsWithOnes) {
  // T0 on the bus clock, compare at 10 and overflow at the wrap.
  memory.write32(0x1000'0020, 10);
  memory.write32(0x1000'0000, 0xFFF0);
  memory.write32(0x1000'0010, 0x380);  // CUE, CMPE, OVFE
  EXPECT_EQ(memory.tickEETimers(64), 1u);  // 32 ticks: past the wrap (16) and comp (26)
  EXPECT_EQ(memory.read32(0x1000'0010) & 0xC00, 0xC00u) << "EQUF and OVFF";
  memory.write32(0x1000'0010, 0x380 | 0x400);  // clears EQUF only
  EXPECT_EQ(memory.read32(0x1000'0010), 0xB80u);
  memory.write32(0x1000'0010, 0x380 | 0x800 | 0x1000);
  EXPECT_EQ(memory.read32(0x1000'0010), 0x380u);
}

}  // namespace
