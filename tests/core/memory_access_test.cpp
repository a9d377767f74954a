// Loads and stores: the exact error texts, the IO window, the GS privileged
// window and the FIFO addresses.

#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Checks what PS2Memory loads and stores do at each width beyond moving bytes: errors, register
// side effects and composed reads. Cases start from newly initialized memory and mostly write
// through the bus and read back, because a register may return something other than what was
// stored. Where the stored value itself matters, they look behind the bus with ioRegisterValue or
// the GS register slots.
class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory.initialize()); }
  // Returns the message of a thrown runtime_error, or an empty string when the access completes.
  // Other exception types pass through and fail the case.
  std::string errorOf(const std::function<void()>& access) {
    try {
      access();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "";
  }
  PS2Memory memory;
};

TEST_F(AccessTest, UnalignedMessages) {
  GuestQuad q{};
  EXPECT_EQ(errorOf([&] { memory.read16(0x0010'0001); }), "Unaligned 16-bit read at address: 0x100001");
  EXPECT_EQ(errorOf([&] { memory.read32(0x0010'0002); }), "Unaligned 32-bit read at address: 0x100002");
  EXPECT_EQ(errorOf([&] { memory.read64(0x0010'0004); }), "Unaligned 64-bit read at address: 0x100004");
  EXPECT_EQ(errorOf([&] { memory.read128(0x0010'0008, q); }), "Unaligned 128-bit read at address: 0x100008");
  // The message carries the address as the guest gave it, before translation: 0x80000001 is not
  // reduced to 0x1.
  EXPECT_EQ(errorOf([&] { memory.write16(0x1000'0001, 0); }), "Unaligned 16-bit write at address: 0x10000001");
  EXPECT_EQ(errorOf([&] { memory.write32(0x8000'0001, 0); }), "Unaligned 32-bit write at address: 0x80000001");
  EXPECT_EQ(errorOf([&] { memory.write64(0x7000'0004, 0); }), "Unaligned 64-bit write at address: 0x70000004");
  EXPECT_EQ(errorOf([&] { memory.write128(0xF000'0004, q); }), "Unaligned 128-bit write at address: 0xf0000004");
  EXPECT_EQ(errorOf([&] { memory.read8(0x0010'0001); }), "");
  // This address is aligned, so the access gets as far as translation and fails there for lack of
  // a TLB entry.
  EXPECT_EQ(errorOf([&] { memory.read32(0xD000'0000); }), "TLB miss for address: 0xd0000000");
}

TEST_F(AccessTest, WidthsAreLittleEndian) {
  memory.write64(0x10'0000, 0x0807'0605'0403'0201ull);
  EXPECT_EQ(memory.read8(0x10'0000), 0x01);
  EXPECT_EQ(memory.read16(0x10'0002), 0x0403);
  EXPECT_EQ(memory.read32(0x10'0004), 0x0807'0605u);
  GuestQuad q{};
  q.u64[0] = 1;
  q.u64[1] = 2;
  // Stored through one scratchpad window and loaded through the other, so the round trip also
  // proves that both reach the same bytes.
  memory.write128(0x7000'0010, q);
  GuestQuad back{};
  memory.read128(0xF000'0010, back);
  EXPECT_EQ(back.u64[0], 1u);
  EXPECT_EQ(back.u64[1], 2u);
}

TEST_F(AccessTest, ByteStoreMergesIntoRegister) {
  // The first two terms cancel, leaving 0x1000F000.
  memory.write32(0x1000'3C30 - 0x1000'3C30 + 0x1000'F000, 0xAABB'CCDD);  // INTC_STAT is plain storage
  // A narrow store must keep the rest of the 32-bit register: offset 1 replaces bits 8-15 (CC
  // becomes 12), and the halfword at offset 2 then replaces AABB with 3456.
  memory.write8(0x1000'F001, 0x12);
  EXPECT_EQ(memory.read32(0x1000'F000), 0xAABB'12DDu);
  memory.write16(0x1000'F002, 0x3456);
  EXPECT_EQ(memory.read32(0x1000'F000), 0x3456'12DDu);
  EXPECT_EQ(memory.read8(0x1000'F003), 0x34);
  EXPECT_EQ(memory.read16(0x1000'F000), 0x12DD);
}

TEST_F(AccessTest, GsPrivilegedWindow) {
  auto& csr = memory.gsPrivilegedRegisters().slots[kGsSlotCsr];
  // Set directly in the slot, because a bus write to this register clears bits instead of storing
  // them.
  csr.store(0x1'0000'0003ull);
  EXPECT_EQ(memory.read32(0x1200'1000), 3u);
  EXPECT_EQ(memory.read32(0x1200'1004), 1u);
  EXPECT_EQ(memory.read32(0xB200'1000), 0u);  // only the exact window reaches the GS registers
  memory.write32(0x1200'1000, 0);
  EXPECT_EQ(csr.load(), 0x1'0000'0003ull);  // writing 0 leaves SIGNAL and FINISH set
  // Writing ones clears: 3 drops bits 0 and 1, while the high word keeps its 1.
  memory.write32(0x1200'1000, 3);
  EXPECT_EQ(csr.load(), 0x1'0000'0000ull);
  csr.store(3);
  memory.write64(0x1200'1000, 0);
  EXPECT_EQ(csr.load(), 3ull);
  memory.write64(0x1200'1000, 3);
  EXPECT_EQ(csr.load(), 0ull);
}

TEST_F(AccessTest, FlipCountOnFrameBufferChange) {
  // The counter belongs to no memory object, so the case compares against its value at the start.
  uint64_t flips = guestFlipCount();
  memory.write32(0x1200'0074, 0xFFFF);  // high half: no flip
  EXPECT_EQ(guestFlipCount(), flips);
  memory.write32(0x1200'0070, 0x1400);  // bits 0-8 unchanged
  EXPECT_EQ(guestFlipCount(), flips);
  memory.write32(0x1200'0070, 0x1401);
  EXPECT_EQ(guestFlipCount(), flips + 1);
  memory.write64(0x1200'0090, 0x1402);
  EXPECT_EQ(guestFlipCount(), flips + 2);
}

TEST_F(AccessTest, IoRegisterRules) {
  EXPECT_EQ(memory.read32(0x1000'F240), 0xF000'0002u);
  memory.write32(0x1000'F240, 5);
  EXPECT_EQ(memory.read32(0x1000'F240), 0xF000'0002u);
  EXPECT_EQ(memory.read32(0x1000'F230), 0x0006'0000u);
  // Bit 8 is dropped on the store itself, since the raw register value below also reads 1.
  memory.write32(0x1000'C000, 0x101);  // SIF0 CHCR
  EXPECT_EQ(memory.read32(0x1000'C000), 0x1u);
  EXPECT_EQ(memory.ioRegisterValue(0x1000'C000), 0x1u);
  memory.write32(0x1000'E000, 0x101);  // D_CTRL keeps bit 8 (part of RCYC)
  EXPECT_EQ(memory.read32(0x1000'E000), 0x101u);
  // GIF_STAT composition.
  memory.write32(0x1000'3010, 0x5);
  memory.write32(0x1000'3000, 0x8);
  // A read combines three registers: 0x10000000 stored here, 0x8 from 0x10003000 and 0x5 from
  // 0x10003010 give 0x1000000D.
  memory.write32(0x1000'3020, 0x1000'0000);
  EXPECT_EQ(memory.read32(0x1000'3020), 0x1000'000Du);
  // A 64-bit load reads the register pair through the same rules either way.
  memory.write32(0x1000'3004, 0x5);
  EXPECT_EQ(memory.read64(0x1000'3000), 0x8ull | (0x5ull << 32));
  EXPECT_EQ(memory.read64(0x1000'3020) & 0xFFFF'FFFF, 0x1000'000Dull);
  EXPECT_EQ(memory.read64(0xB000'3020) & 0xFFFF'FFFF, 0x1000'000Dull);
}

TEST_F(AccessTest, DStatRules) {
  // Writing ones to the upper half toggles mask bits, so the same store twice returns to 0.
  memory.write32(0x1000'E010, 0x0006'0000);  // mask bits 1, 2 on
  EXPECT_EQ(memory.read32(0x1000'E010), 0x0006'0000u);
  memory.write32(0x1000'E010, 0x0006'0000);  // toggled off
  EXPECT_EQ(memory.read32(0x1000'E010), 0u);
}

TEST_F(AccessTest, VuMicroStoresBumpGeneration) {
  uint64_t vu1 = memory.vu1CodeGeneration.load();
  // Only the store into VU1 code counts; 0x1100C000 is VU1 data memory and leaves the generation
  // alone.
  memory.write32(0x1100'8000, 1);
  EXPECT_EQ(memory.vu1CodeGeneration.load(), vu1 + 1);
  memory.write32(0x1100'C000, 1);
  EXPECT_EQ(memory.vu1CodeGeneration.load(), vu1 + 1);
}

TEST_F(AccessTest, FifoAddresses) {
  GuestQuad q{};
  q.u32[0] = 0xFFFF'FFFF;
  memory.write128(0x1000'5000, q);
  EXPECT_EQ(memory.ioRegisterValue(0x1000'5000), 0u);
  EXPECT_EQ(memory.read32(0x1000'5000), 0u);
  GuestQuad out{};
  // Preset to a nonzero value, so a load that left the output untouched would be noticed.
  out.u32[0] = 9;
  memory.read128(0x1000'3000, out);
  EXPECT_EQ(out.u64[0] | out.u64[1], 0u);
}

}  // namespace
