// The name tables, the memory view's rows and the small formatters.
#include "debug/diagnostics.h"

#include "core/ps2_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::debug {
namespace {

// Pins down the small functions that turn raw machine values into debugger text: code names,
// button and flag lists, hex rows and the text filter. The cases feed fixed inputs and compare
// exact strings, mostly at the edges, such as the first code past a table's end, null pointers and
// lengths that are no multiple of a row. The hex row cases alone need a PS2Memory, which their
// fixture initializes first.
TEST(NameTables, TablesAndTheirEdges) {
  EXPECT_STREQ(eeThreadStatusName(0), "RUN");
  EXPECT_STREQ(eeThreadStatusName(5), "DORMANT");
  EXPECT_STREQ(eeThreadStatusName(6), "?");
  EXPECT_STREQ(eeWaitTypeName(6), "MPEG");
  EXPECT_STREQ(eeWaitTypeName(7), "?");
  EXPECT_STREQ(gifPathModeName(3), "DISABLED");
  EXPECT_STREQ(gsTransferKindName(4), "PRESENT");
  EXPECT_STREQ(gsTransferKindName(5), "?");
  EXPECT_STREQ(gsPrimitiveName(6), "SPRITE");
  EXPECT_STREQ(gsPrimitiveName(7), "?");
  EXPECT_STREQ(gsRegisterName(0x00), "PRIM");
  EXPECT_STREQ(gsRegisterName(0x3B), "TEXA");
  EXPECT_STREQ(gsRegisterName(0x62), "LABEL");
  EXPECT_STREQ(gsRegisterName(0x0A), "?");  // FOG has no entry
  int named = 0;
  // Visits all 256 addresses, so a name added or lost anywhere changes the count, even at an
  // address not checked above.
  for (int address = 0; address < 256; ++address) named += std::string(gsRegisterName(uint8_t(address))) != "?";
  EXPECT_EQ(named, 42);
}

TEST(NameTables, PressedButtons) {
  EXPECT_EQ(pressedButtonNames(0xFFFF), "none");
  // Buttons are active low: a cleared bit is a pressed button, so 0xFFFE presses only bit 0.
  EXPECT_EQ(pressedButtonNames(0xFFFE), "Select");
  EXPECT_EQ(pressedButtonNames(0x0000),
            "Select, L3, R3, Start, Up, Right, Down, Left, L2, R2, L1, R1, Triangle, Circle, Cross, Square");
}

TEST(NameTables, RpcFlagsAndBytes) {
  EXPECT_EQ(describeRpcTraceFlags(0x3), "nowait,hle");
  // A bit without a name adds nothing, not even a comma.
  EXPECT_EQ(describeRpcTraceFlags(0x20), "");
  EXPECT_EQ(describeRpcTraceFlags(0x1C0), "unhandled,fallback-copy,fallback-zero");
  const uint8_t bytes[] = {0x01, 0xAB};
  EXPECT_EQ(hexBytes(bytes, 2), "01 AB");
  EXPECT_EQ(hexBytes(bytes, 0), "");
  EXPECT_EQ(hexBytes(nullptr, 2), "");
  std::vector<uint8_t> many(40, 0x5A);
  // 40 bytes go in, but the text stops at 32, three characters for each.
  EXPECT_EQ(padReadBytesText(many.data(), many.size()).size(), 32u * 3);
}

TEST(NameTables, MemoryBytesClamp) {
  // The range is 16 to 4096; 300 stays as typed, with no rounding to whole rows.
  for (auto [typed, stored] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 16}, {5, 16}, {16, 16}, {300, 300},
                                                                         {4096, 4096}, {100000, 4096}})
    EXPECT_EQ(clampMemoryBytes(typed), stored) << typed;
}

class HexRows : public ::testing::Test {
 protected:
  // A failed assertion here keeps the body from running on memory that was never set up.
  void SetUp() override { ASSERT_TRUE(memory.initialize()); }
  PS2Memory memory;
};

TEST_F(HexRows, AlignedRowsSegmentsAndCharacters) {
  uint8_t* ram = memory.getRDRAM();
  for (int i = 0; i < 32; ++i) ram[0x10'0000 + i] = uint8_t('A' + i);
  // 0x7F and 0x20 sit at the edges of the printable range: the first shows as a dot, the second as
  // a space.
  ram[0x10'0003] = 0x7F;
  ram[0x10'0004] = 0x20;
  // The start rounds down to 0x100000 and the length counts from there, so 32 bytes give two rows,
  // not three.
  const std::vector<std::string> rows = hexDumpRows(ram, 0x10'0008, 32);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "00100000: 41 42 43 7F 20 46 47 48 49 4A 4B 4C 4D 4E 4F 50 |ABC. FGHIJKLMNOP|");
  EXPECT_EQ(rows[1].substr(0, 10), "00100010: ");
  // The same bytes seen through another segment; substr(10) skips the address and its colon,
  // leaving bytes and characters to compare.
  EXPECT_EQ(hexDumpRows(ram, 0x8010'0000, 16)[0].substr(10), rows[0].substr(10));
  EXPECT_EQ(hexDumpRows(ram, 0x10'0000, 17).size(), 2u);
  EXPECT_EQ(hexDumpRows(nullptr, 0x10'0000, 16)[0], "00100000: <invalid>");
}

TEST_F(HexRows, ScratchpadWindow) {
  uint8_t* scratch = memory.getScratchpad();
  ASSERT_NE(scratch, nullptr);
  scratch[0] = 0x99;
  // The address picks the memory: the row shows the scratchpad's byte although the pointer passed
  // is the RAM's.
  EXPECT_EQ(hexDumpRows(memory.getRDRAM(), 0x7000'0000, 16)[0].substr(0, 13), "70000000: 99 ");
}

TEST(TextFilterRules, TermsExclusionsAndSeparators) {
  EXPECT_TRUE(TextFilter("").passes("anything"));
  EXPECT_FALSE(TextFilter(" , ,").isActive());
  EXPECT_TRUE(TextFilter(" , ,").passes("anything"));
  // Terms are trimmed and ignore case. An exclusion beats a match, so "sif error" fails, and "gs
  // draw" fails because it matches no wanted term.
  const TextFilter filter("sif, cd ,-error");
  EXPECT_TRUE(filter.passes("SIF bind"));
  EXPECT_TRUE(filter.passes("cdRead"));
  EXPECT_FALSE(filter.passes("sif error"));
  EXPECT_FALSE(filter.passes("gs draw"));
  // With exclusions alone, whatever they do not match passes.
  EXPECT_TRUE(TextFilter("-gs").passes("sif"));
  EXPECT_FALSE(TextFilter("-gs").passes("gs"));
}

}  // namespace
}  // namespace velk::debug
