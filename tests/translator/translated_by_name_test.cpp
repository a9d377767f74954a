// Library functions reached by name from translated code: a named guest
// function that the library-name table knows runs its host handler once the
// runtime's handlers are installed and bound.
#include "translated_run.h"

#include "../support/temp_folder.h"
#include "core/registrar.h"
#include "storage/storage_paths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(TranslatedByName, SwapAndDirectoryListingRunOnTheHost) {
  const test_support::TempFolder folder("vexra-by-name-");
  ASSERT_FALSE(folder.path().empty());
  std::filesystem::create_directories(folder.path() / "list");
  std::ofstream(folder.path() / "list" / "only.txt") << "x";
  velk::storage::publishFileRoots(folder.path(), folder.path(), folder.path());
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 7) << run.error;
  const std::vector<uint32_t> words = run.words(kResultBlock, 6);
  EXPECT_EQ(words[0], 0u) << "Ps2SwapDBuff answers 0 on the host";
  const uint32_t fd = words[1];
  EXPECT_LT(fd, 0x61u) << "fioDopen gives the open-file table's descriptor";
  EXPECT_EQ(words[2], 1u) << "fioDread fills one entry";
  EXPECT_EQ(words[3], uint32_t('o')) << "the entry is only.txt";
  EXPECT_EQ(words[4], 0u) << "no entry after the last";
  EXPECT_EQ(words[5], 0u) << "fioDclose ends the listing";
  unbindReplacedGuestFunctions();
}

}  // namespace
