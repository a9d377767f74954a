// The script heaps in high RAM: the allocator's cases, the routing of the
// game's malloc by its return address, the free of a high block, and the
// heap sizes the set-up hook hands on.

#include "game_fixture.h"

#include <sstream>

namespace velk::game::testing {
namespace {

// The hooks are keyed to these guest addresses, so each case calls the address itself and then
// reads what was left in ctx.
constexpr uint32_t kMalloc = 0x25'9B50, kFree = 0x25'9DE8, kHeapInit = 0x29'B740;
// Passed as ra, this is what marks a malloc as the script heap buffer's; the same function called
// from 0x104000 stays an ordinary one.
constexpr uint32_t kHeapBufferCall = 0x29'C760;

TEST(HighRamHeapTest, FirstFitIn64ByteBlocksAndMergingFrees) {
  // Base and size happen to be equal: 32 MB starting at 0x2000000.
  HighRamHeap heap(0x200'0000, 0x200'0000);
  EXPECT_EQ(heap.allocate(1), 0x200'0000u);
  EXPECT_EQ(heap.allocate(100), 0x200'0040u);
  // 1 byte takes a whole 64-byte block, and 100 bytes round up to two, 128.
  EXPECT_EQ(heap.snapshot().used, 64u + 128u);
  EXPECT_FALSE(heap.free(0x200'0010)) << "inside a block";
  EXPECT_EQ(heap.snapshot().usedBlocks, 2u);
  EXPECT_TRUE(heap.free(0x200'0000));
  EXPECT_FALSE(heap.free(0x200'0000)) << "twice";
  // This block has the hole just freed below it and the untouched rest above it, so its free must
  // join all three into one run of 0x2000000 bytes.
  EXPECT_TRUE(heap.free(0x200'0040));
  const HighRamHeap::Snapshot s = heap.snapshot();
  EXPECT_EQ(s.freeBlocks, 1u);
  EXPECT_EQ(s.largestFree, 0x200'0000u);
  EXPECT_EQ(s.peak, 192u);
  std::ostringstream stats;
  heap.stats(stats);
  EXPECT_EQ(stats.str(), "usados=0 pico=192 bloques=0 mayor_libre=33554432");
}

TEST(HighRamHeapTest, SizesAtTheEdges) {
  HighRamHeap heap(0x200'0000, 0x200'0000);
  EXPECT_EQ(heap.allocate(0), 0u);
  EXPECT_EQ(heap.allocate(0x200'0001), 0u);
  // The exact size fits only if the two refused requests before it took nothing.
  EXPECT_EQ(heap.allocate(0x200'0000), 0x200'0000u);
  EXPECT_EQ(heap.allocate(1), 0u) << "full";
  // A hole between two blocks is reused first-fit and merged on both sides.
  HighRamHeap small(0x200'0000, 0x1000);
  // The blocks lie side by side at +0, +0x40 and +0x80, with the rest of the 0x1000 bytes free
  // after c.
  const uint32_t a = small.allocate(64), b = small.allocate(64), c = small.allocate(64);
  EXPECT_TRUE(small.free(b));
  EXPECT_EQ(small.allocate(64), b);
  EXPECT_TRUE(small.free(a));
  EXPECT_TRUE(small.free(c));
  // b goes last, with a free on one side and c already joined to the tail on the other, so a merge
  // missed on either side would leave two free blocks.
  EXPECT_TRUE(small.free(b));
  EXPECT_EQ(small.snapshot().freeBlocks, 1u);
}

class ScriptHeaps : public GameTest {
 protected:
  // The functions are placed before install(), and a case that installs again has to repeat that
  // order.
  void SetUp() override {
    GameTest::SetUp();
    placeGameFunctions({kMalloc, kFree, kHeapInit});
    install();
  }
  std::string quietly(uint32_t address, std::initializer_list<uint32_t> args, uint32_t ra) {
    ::testing::internal::CaptureStdout();
    callGuest(address, args, ra);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(ScriptHeaps, OnlyTheScriptHeapBufferGoesToHighRam) {
  quietly(kMalloc, {0x1000}, 0x10'4000);
  EXPECT_EQ(g_gameCalls.size(), 1u) << "an ordinary malloc is the game's";
  const std::string log = quietly(kMalloc, {0x40'0000}, kHeapBufferCall);
  EXPECT_EQ(g_gameCalls.size(), 1u);
  const uint32_t block = ctx.gpr[kRegV0].u32[0];
  EXPECT_TRUE(isHighRamAddress(block)) << std::hex << block;
  // The hook answered the call itself, so it also had to return to ra.
  EXPECT_EQ(ctx.pc, kHeapBufferCall);
  EXPECT_NE(log.find("bufer de monton Lua: 4096 KB en 0x"), std::string::npos) << log;
  // Its free never reaches the game; a low address does.
  quietly(kFree, {block}, 0x10'4000);
  EXPECT_EQ(g_gameCalls.size(), 1u);
  EXPECT_EQ(ctx.pc, 0x10'4000u);
  const std::string odd = quietly(kFree, {block + 16}, 0x10'4000);
  EXPECT_NE(odd.find(" que no es un bloque de la region (ignorado)"), std::string::npos);
  quietly(kFree, {0x30'0000}, 0x10'4000);
  // Only the low address adds a call: the count would be higher if either high free, the good or
  // the refused one, had been passed on.
  EXPECT_EQ(g_gameCalls.size(), 2u);
}

TEST_F(ScriptHeaps, TheSetUpHandsOnTheBiggerSizes) {
  // The 2 MB and 1 MB requests both become 4 MB, while 0x180000, matching neither, goes through
  // unchanged.
  for (const auto& [asked, used] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
           {0x20'0000, 0x40'0000}, {0x10'0000, 0x40'0000}, {0x18'0000, 0x18'0000}}) {
    const std::string log = quietly(kHeapInit, {asked}, 0x10'5000);
    EXPECT_EQ(ctx.gpr[kRegA0].u32[0], used) << std::hex << asked;
    EXPECT_NE(log.find("usado=0x" +
                       [&] {
                         std::ostringstream s;
                         s << std::hex << used;
                         return s.str();
                       }()),
              std::string::npos);
  }
  EXPECT_EQ(g_gameCalls.size(), 3u) << "the game sets the heap up itself";
}

TEST_F(ScriptHeaps, WithoutHighRamTheRaceHeapKeepsItsSize) {
  // SetUp has already installed the layer with high RAM on, so the table is emptied and filled
  // again before the second install.
  clearTable();
  placeGameFunctions({kMalloc, kFree, kHeapInit});
  ::setenv("VEXRA_LUA_RAM_ALTA", "0", 1);
  install();
  quietly(kHeapInit, {0x20'0000}, 0x10'5000);
  EXPECT_EQ(ctx.gpr[kRegA0].u32[0], 0x40'0000u) << "the menus heap still grows";
  quietly(kHeapInit, {0x10'0000}, 0x10'5000);
  EXPECT_EQ(ctx.gpr[kRegA0].u32[0], 0x10'0000u);
  // Drops the two set-up calls above, so that the count below is the malloc's alone.
  g_gameCalls.clear();
  quietly(kMalloc, {0x40'0000}, kHeapBufferCall);
  EXPECT_EQ(g_gameCalls.size(), 1u) << "served by the game's malloc";
}

}  // namespace
}  // namespace velk::game::testing
