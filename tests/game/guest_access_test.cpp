// The game layer's view of guest RAM: a 64 MB window by the low 26 bits, and
// the guard tail that keeps a record read at the very top inside the buffer.

#include "game_fixture.h"

#include <velkRuntime/core/ps2_memory.h>

namespace velk::game::testing {
namespace {

using GuestAccess = GameTest;

TEST_F(GuestAccess, TheWindowDropsSegmentBitsAndWrapsAt64MB) {
  putWord(0x10, 0xCAFE'F00D);
  EXPECT_EQ(guestRead32(rdram, 0x8000'0010), 0xCAFE'F00Du);
  EXPECT_EQ(guestRead32(rdram, 0x400'0010), 0xCAFE'F00Du);
  EXPECT_EQ(guestRead8(rdram, 0xA000'0013), 0xCA);
  putFloat(0x20, 2.5f);
  EXPECT_FLOAT_EQ(guestReadFloat(rdram, 0x8000'0020), 2.5f);
  guestWrite32(rdram, 0x8000'0030, 7);
  EXPECT_EQ(guestRamPointer(rdram, 0x30)[0], 7);
}

TEST_F(GuestAccess, ARecordAtTheTopOfRamStaysInTheGuardTail) {
  rdram[0x3FF'FFFE] = 0x34;
  rdram[0x3FF'FFFF] = 0x12;
  // The word's two upper bytes lie past 64 MB: in the zeroed tail, not past the buffer.
  EXPECT_EQ(guestRead32(rdram, 0x3FF'FFFE), 0x1234u);
  guestWriteFloat(rdram, 0x3FF'FFFD, 1.0f);
  EXPECT_FLOAT_EQ(guestReadFloat(rdram, 0x3FF'FFFD), 1.0f);
  // A whole record read in place from the last word of RAM.
  std::memset(guestRamPointer(rdram, 0x3FF'FFFC), 0xEE, kRdramGuardTail);
  EXPECT_EQ(rdram[0x3FF'FFFC + kRdramGuardTail - 1], 0xEE);
}

}  // namespace
}  // namespace velk::game::testing
