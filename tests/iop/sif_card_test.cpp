// The memory-card server standing in for its missing IRX, driven through SIF
// RPC by a translated program: the bytes reach the card folder on the host
// and come back.
#include "iop_e2e_support.h"

#include "storage/storage_paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing card file shows up as a failed comparison.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(IopE2eSifCard, OpenWriteSeekReadCloseThroughTheCardServer) {
  const IopTestFolders folders("vexra-iop-card-");
  const fs::path& root = folders.path();
  ASSERT_FALSE(root.empty());
  const E2eRun run = runIopProgram(TRANSLATED_ELF, [&](PS2Runtime&) {
    // Start from the current paths and change only the card root, so the other storage folders
    // keep their settings.
    velk::storage::StoragePaths paths = velk::storage::storagePaths();
    paths.memoryCardRoot = root / "mc0";
    velk::storage::publishStoragePaths(paths);
  });
  const auto& r = run.results;
  // This slot is checked first and ends the test on failure, because the other results mean little
  // if the program stopped early.
  ASSERT_EQ(r[20], 1) << "the program ran to its end";
  EXPECT_EQ(r[0], 0x4000'0000);
  EXPECT_EQ(r[1], 1) << "SID 0x80000400 is served by the stand-in";
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 0x205);
  EXPECT_EQ(r[4], 0x206);
  EXPECT_GE(r[5], 1) << "a card file descriptor";
  EXPECT_EQ(r[6], 32);
  EXPECT_EQ(r[7], 0);
  EXPECT_EQ(r[8], 32);
  EXPECT_EQ(r[9], 1) << "the bytes came back";
  EXPECT_EQ(r[10], 0);
  // The pattern runs from 0x40 to 0x9D in steps of 3, so no two bytes are equal and a shifted or
  // reordered write is noticed.
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += static_cast<char>(0x40 + i * 3);
  EXPECT_EQ(fileText(root / "mc0" / "HELLO.BIN"), expected) << "the card folder holds the written bytes";
  EXPECT_GE(r[11], 1);
  // Five bytes of "abcde" plus the first ten of the pattern make 15, which the HEAD.BIN comparison
  // below confirms on disk.
  EXPECT_EQ(r[12], 15) << "the head bytes and the buffer's, one count";
  EXPECT_EQ(r[13], 0);
  EXPECT_EQ(fileText(root / "mc0" / "HEAD.BIN"), "abcde" + expected.substr(0, 10));
  EXPECT_EQ(r[14], 4) << "\".\", \"..\", HEAD.BIN and HELLO.BIN";
  EXPECT_EQ(r[15], 1) << "the listing's table was filled";
  EXPECT_EQ(r[16], 1024);
  EXPECT_EQ(r[17], -4) << "no free entries are claimed for a folder that is not there";
  EXPECT_EQ(r[18], -5) << "rename is refused, not answered as done";
  EXPECT_EQ(r[19], 1);
}

}  // namespace
