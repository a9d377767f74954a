// The VIF0 interpreter: its interrupt bit (INTC cause 4 at once, no stall),
// command sizes, the VIF1-only codes that end a block, MPG into VU0 micro
// memory, UNPACK into VU0's 256 quadwords with the same rules as VIF1, and
// commands carried from one FIFO store to the next.

#include "unpack_oracle.h"
#include "vif_test_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>
#include <velkRuntime/vu/vif_commands.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using viftest::Stream;
using viftest::vifCode;
using Quad = std::array<uint32_t, 4>;

class Vif0Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(viftest::resetVifs(memory)); }
  Quad vu0(uint32_t quadword) const {
    Quad q;
    std::memcpy(q.data(), memory.vu0Data + 16 * quadword, 16);
    return q;
  }
  void fifo(const Stream& stream) {
    for (uint32_t at = 0; at < stream.size(); at += 16) {
      GuestQuad quad;
      std::memcpy(quad.u8, stream.bytes.data() + at, 16);
      memory.write128(0x1000'4000, quad);
    }
  }
  PS2Memory memory;
};

TEST_F(Vif0Test, InterruptBitRaisesCause4AndGoesOn) {
  viftest::runVif0(memory, Stream().words({vifCode(0x07, 7, 0, true), vifCode(0x01, 0x0101)}));
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{0x8000'0004});
  EXPECT_EQ(memory.read32(0x1000'3800) & (kVifStatInt | kVifStatMrk), kVifStatInt | kVifStatMrk);
  EXPECT_EQ(viftest::vif0(memory, kVifMark), 7u);
  EXPECT_EQ(viftest::vif0(memory, kVifCycle), 0x0101u);
  EXPECT_FALSE(isVif1Stalled()) << "VIF0 has no stall";
  EXPECT_EQ(viftest::vif1(memory, kVifStat), 0u);
}

// Each command's data filled with MARK codes, which a walk out of step would
// carry out; and the codes that end a VIF0 block.
TEST_F(Vif0Test, SizesAndVif1OnlyCodes) {
  const struct {
    uint32_t code, dataBytes;
  } sized[] = {
      {vifCode(0x20), 4},          {vifCode(0x30), 16},       {vifCode(0x31), 16},      {vifCode(0x4A, 0x1F8, 16), 128},
      {vifCode(0x4A, 0, 0), 2048}, {vifCode(0x6C, 0, 2), 32}, {vifCode(0x6D, 0, 1), 8}, {vifCode(0x62, 0, 3), 4},
      {vifCode(0x6F, 0, 3), 8},    {vifCode(0x00), 0},        {vifCode(0x10), 0},       {vifCode(0x13), 0},
  };
  for (const auto& row : sized) {
    SetUp();
    viftest::runVif0(memory, Stream().words({row.code}).fill(row.dataBytes, 0x07).words({vifCode(0x01, 0x1234)}));
    EXPECT_EQ(viftest::vif0(memory, kVifMark), 0u) << std::hex << row.code;
    EXPECT_EQ(viftest::vif0(memory, kVifCycle), 0x1234u) << std::hex << row.code;
  }
  for (uint32_t cmd : {0x02u, 0x03u, 0x06u, 0x12u, 0x14u, 0x15u, 0x17u, 0x50u, 0x51u, 0x08u}) {
    SetUp();
    viftest::runVif0(memory, Stream().words({vifCode(cmd, 1), vifCode(0x07, 9)}));
    EXPECT_EQ(viftest::vif0(memory, kVifMark), 0u) << std::hex << cmd << " ends the block";
  }
  // The next block is read afresh.
  viftest::runVif0(memory, Stream().words({vifCode(0x07, 9)}));
  EXPECT_EQ(viftest::vif0(memory, kVifMark), 9u);
}

TEST_F(Vif0Test, FifoStoreInterpretsItsQuadword) {
  fifo(Stream().words({vifCode(0x04, 0x3FF), vifCode(0x05, 3), vifCode(0x00), vifCode(0x00)}));
  EXPECT_EQ(viftest::vif0(memory, kVifItops), 0x3FFu);
  EXPECT_EQ(viftest::vif0(memory, kVifMode), 3u);
}

// MPG at 0x1F8 with 16 instructions: 64 bytes to the end of micro memory,
// 128 stream bytes consumed.
TEST_F(Vif0Test, MpgIsCutAtTheEndOfMicroMemory) {
  Stream s;
  s.words({vifCode(0x4A, 0x1F8, 16)});
  for (uint32_t i = 0; i < 128; ++i) s.bytes.push_back(static_cast<uint8_t>(i + 1));
  s.words({vifCode(0x07, 4)});
  const uint64_t before = memory.vu0CodeGeneration.load();
  viftest::runVif0(memory, s);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(memory.vu0Micro[0xFC0 + i], i + 1) << i;
  EXPECT_EQ(viftest::vif0(memory, kVifMark), 4u);
  EXPECT_EQ(memory.vu0CodeGeneration.load(), before + 1);
}

// VU0 data memory is 256 quadwords: the second vector of an UNPACK at 0xFF
// is dropped, its data consumed.
TEST_F(Vif0Test, UnpackPastVu0MemoryIsDropped) {
  viftest::runVif0(memory, Stream().words({vifCode(0x6C, 0xFF, 2), 1, 2, 3, 4, 5, 6, 7, 8, vifCode(0x07, 2)}));
  EXPECT_EQ(vu0(0xFF), (Quad{1, 2, 3, 4}));
  EXPECT_EQ(vu0(0), (Quad{0, 0, 0, 0}));
  EXPECT_EQ(viftest::vif0(memory, kVifMark), 2u);
}

// VIF0's UNPACK follows the VIF1 rules in every format: S-32 fills the four
// lanes, 16-bit formats are written, filling cycles take the row registers.
TEST_F(Vif0Test, UnpackFollowsTheRules) {
  std::mt19937 rng(5);
  std::vector<uint8_t> expected(kVu0DataSize);
  for (int i = 0; i < 1500; ++i) {
    unpackoracle::Registers regs;
    regs.cycle = (rng() % 5) | (rng() % 5) << 8;
    regs.mode = rng() % 4;
    regs.mask = rng() % 2 ? 0 : static_cast<uint32_t>(rng());
    for (uint32_t j = 0; j < 4; ++j) {
      regs.row[j] = rng();
      regs.column[j] = rng();
    }
    Stream s;
    s.words({vifCode(0x01, regs.cycle), vifCode(0x05, regs.mode), vifCode(0x20), regs.mask, vifCode(0x30), regs.row[0],
             regs.row[1], regs.row[2], regs.row[3], vifCode(0x31), regs.column[0], regs.column[1], regs.column[2],
             regs.column[3]});
    const size_t codeAt = s.size();
    const uint32_t code = vifCode(0x60 | (rng() % 32), rng() & 0xFFFF, 1 + rng() % 40);  // VIF0's TOPS stays 0
    s.words({code});
    std::vector<uint8_t> data(vifDataBytes(code, regs.cycle));
    for (auto& byte : data) byte = static_cast<uint8_t>(rng());
    s.append(data);
    s.words({static_cast<uint32_t>(rng()) & 0x00FF'FFFF});  // a NOP
    for (auto& byte : expected) byte = static_cast<uint8_t>(rng());
    std::memcpy(memory.vu0Data, expected.data(), kVu0DataSize);
    unpackoracle::unpack(s.bytes, codeAt, regs, expected, 256);
    viftest::runVif0(memory, s);
    ASSERT_EQ(std::memcmp(memory.vu0Data, expected.data(), kVu0DataSize), 0) << "case " << i << std::hex << " code "
                                                                               << code << " cycle " << regs.cycle;
    for (uint32_t j = 0; j < 4; ++j) ASSERT_EQ(viftest::vif0(memory, kVifR0 + j), regs.row[j]) << i;
  }
  viftest::runVif0(memory, Stream().words({vifCode(0x01, 0x0101), vifCode(0x05, 0), vifCode(0x60, 0, 1), 7}));
  EXPECT_EQ(vu0(0), (Quad{7, 7, 7, 7}));
}

// A VIF0 UNPACK and an STROW cut across FIFO stores; a VIF0 reset drops a
// command still gathering its data.
TEST_F(Vif0Test, CommandsCarryAcrossFifoStores) {
  fifo(Stream().words({vifCode(0x01, 0x0101), vifCode(0x6C, 3, 2), 1, 2, 3, 4, 5, 6, 7, 8, vifCode(0x30), 9, 9, 9, 9,
                       vifCode(0x07, 1)}));
  EXPECT_EQ(vu0(3), (Quad{1, 2, 3, 4}));
  EXPECT_EQ(vu0(4), (Quad{5, 6, 7, 8}));
  EXPECT_EQ(viftest::vif0(memory, kVifR3), 9u);
  EXPECT_EQ(viftest::vif0(memory, kVifMark), 1u);
  fifo(Stream().words({vifCode(0x00), vifCode(0x00), vifCode(0x00), vifCode(0x31)}));
  memory.write32(0x1000'3810, 1);  // VIF0_FBRST.RST
  fifo(Stream().words({vifCode(0x07, 2), vifCode(0x00), vifCode(0x00), vifCode(0x00)}));
  EXPECT_EQ(viftest::vif0(memory, kVifMark), 2u);
  EXPECT_EQ(viftest::vif0(memory, kVifC0), 0u);
}

}  // namespace
