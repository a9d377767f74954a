// Library functions reached by name from translated code: a named guest
// function that the library-name table knows runs its host handler once the
// runtime's handlers are installed and bound. The kit program runs once for
// the whole suite; each test reads its own results.
#include "translated_run.h"

#include "../support/temp_folder.h"
#include "core/registrar.h"
#include "storage/storage_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace {

// library_by_name.c's results, after kernel_by_name.c's eight words.
constexpr uint32_t kLibraryResults = kResultBlock + 8 * 4;
constexpr uint32_t kRamMark = 0x5EED'0000;

class TranslatedByName : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<test_support::TempFolder>("vexra-by-name-");
    ASSERT_FALSE(folder->path().empty());
    std::filesystem::create_directories(folder->path() / "list");
    std::ofstream(folder->path() / "list" / "only.txt") << "x";
    velk::storage::publishFileRoots(folder->path(), folder->path(), folder->path());
    run = std::make_unique<TranslatedRun>(runTranslatedElf(TRANSLATED_ELF));
  }
  static void TearDownTestSuite() {
    unbindReplacedGuestFunctions();
    run.reset();
    folder.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(run);
    ASSERT_EQ(run->exitCode, 7) << run->error;
  }
  static uint32_t result(uint32_t index) { return run->word(kLibraryResults + 4 * index); }

  static std::unique_ptr<test_support::TempFolder> folder;
  static std::unique_ptr<TranslatedRun> run;
};

std::unique_ptr<test_support::TempFolder> TranslatedByName::folder;
std::unique_ptr<TranslatedRun> TranslatedByName::run;

TEST_F(TranslatedByName, SwapAndDirectoryListingRunOnTheHost) {
  const std::vector<uint32_t> words = run->words(kResultBlock, 6);
  EXPECT_EQ(words[0], 0u) << "Ps2SwapDBuff answers 0 on the host";
  const uint32_t fd = words[1];
  EXPECT_LT(fd, 0x61u) << "fioDopen gives the open-file table's descriptor";
  EXPECT_EQ(words[2], 1u) << "fioDread fills one entry";
  EXPECT_EQ(words[3], uint32_t('o')) << "the entry is only.txt";
  EXPECT_EQ(words[4], 0u) << "no entry after the last";
  EXPECT_EQ(words[5], 0u) << "fioDclose ends the listing";
  EXPECT_EQ(result(26), 0x600D'F00Du) << "the program ran to its end";
}

// memcpy, memset, sprintf and sceVu0UnitMatrix aimed at the VU window write
// the VU memories, as the guest's own stores would: guest loads and VU0's
// own VLQI read the bytes back, and the RAM at the same offsets keeps the
// marks the program put there.
TEST_F(TranslatedByName, BlockWritesAimedAtVuMemoryReachIt) {
  EXPECT_EQ(result(0), 0xA0A1'A2A3u) << "memcpy into VU0 data memory, word 0";
  EXPECT_EQ(result(1), 0x0506'0708u) << "memcpy into VU0 data memory, word 7";
  const uint32_t quadwordOne[4] = {0xE0E1'E2E3u, 0xF0F1'F2F3u, 0x0102'0304u, 0x0506'0708u};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(result(2 + i), quadwordOne[i]) << "VLQI of quadword 1, lane " << i;
  EXPECT_EQ(result(6), kRamMark) << "RAM under VU0 data memory, word 0";
  EXPECT_EQ(result(7), kRamMark + 7) << "RAM under VU0 data memory, word 7";
  EXPECT_EQ(result(8), 0xE0E1'E2E3u) << "memcpy into VU0 micro memory";
  EXPECT_EQ(result(9), kRamMark) << "RAM under VU0 micro memory";
  EXPECT_EQ(result(10), 0xABAB'ABABu) << "memset of VU1 data memory";
  EXPECT_EQ(result(11), 3u) << "sprintf's length";
  EXPECT_EQ(result(12), 0x0031'7576u) << "sprintf's text \"vu1\" in VU1 data memory";
  EXPECT_EQ(result(13), kRamMark) << "RAM under memset's VU1 word";
  EXPECT_EQ(result(27), kRamMark + 1) << "RAM under sprintf's VU1 text";
  EXPECT_EQ(result(14), 0x3F80'0000u) << "unit matrix m[0][0] in VU0 data memory";
  EXPECT_EQ(result(15), 0u) << "unit matrix m[0][1]";
  EXPECT_EQ(result(16), 0x3F80'0000u) << "unit matrix m[3][3]";
  EXPECT_EQ(result(17), kRamMark) << "RAM under the unit matrix";
  const PS2Memory& memory = run->runtime->memory;
  ASSERT_NE(memory.vu0Data, nullptr);
  uint32_t word = 0;
  std::memcpy(&word, memory.vu0Data + 16, 4);
  EXPECT_EQ(word, 0xE0E1'E2E3u) << "the VU0 data memory the VU unit works on";
}

// The table's row for cvFsSetDefDev binds its handler (0) in place of the
// program's own version (0x5A + device).
TEST_F(TranslatedByName, FileLibraryDefaultDeviceRunsOnTheHost) { EXPECT_EQ(result(18), 0u); }

// A font without a pair table leaves the file's own bytes at the glyph
// block's pair-table word; here they are a live block's address, and closing
// the font must not free that block.
TEST_F(TranslatedByName, ClosingAFontFreesOnlyItsOwnBlocks) {
  const uint32_t live = result(19);
  ASSERT_NE(live, 0u);
  EXPECT_EQ(result(20), 0x3000u) << "vornFontLoadFont: texture base + no texels";
  EXPECT_EQ(result(21), 0u) << "vornFontClose of the loaded slot";
  bool stillLive = false;
  for (const GuestHeapBlock& block : run->runtime->guestHeapBlocks())
    if (block.address == live && !block.free) stillLive = true;
  EXPECT_TRUE(stillLive) << "the block at 0x" << std::hex << live << " was freed by the font's close";
}

// VIF1 stalls at an interrupt bit until the guest's VIF1 handler writes
// VIF1_FBRST.STC: sceGsSyncPath(0) runs that handler while it waits, as the
// console does, and answers 0 once the path is idle.
TEST_F(TranslatedByName, PathWaitRunsTheGuestsHandler) {
  EXPECT_EQ(static_cast<int32_t>(result(22)), 0) << "sceGsSyncPath(0)";
  EXPECT_EQ(result(23), 1u) << "the VIF1 handler ran before the wait ended";
  EXPECT_EQ(result(24), 1u) << "and only once";
  EXPECT_EQ(result(25) & 0x100u, 0u) << "D1_CHCR.STR after the wait";
}

}  // namespace
