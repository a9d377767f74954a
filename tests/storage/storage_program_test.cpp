// A translated kit program calling the storage handlers by name on the real
// EE kernel: disc reads from an xorriso image (the image's own LBNs) and from
// a data folder (synthetic LBNs), a blocking stream read, a memory-card save
// that a second run reads back, and fio. Expected bytes are the files the
// test wrote.

#include "e2e_support.h"
#include "../support/storage_folders.h"
#include "../support/temp_folder.h"

#include <velkRuntime/storage/storage.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
  return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class StorageProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temporary.path();
    ASSERT_FALSE(root.empty());
    fileBytes = pattern(40000, 1);
    movieBytes = pattern(3000, 2);
    writeFile(root / "disc" / "DATA" / "FILE.BIN", fileBytes);
    writeFile(root / "disc" / "MOVIES" / "intro1.pss;1", movieBytes);
    fs::create_directories(root / "host");
    test_support::publishStorageFolders(root);
    velk::storage::installStorageHandlers();
  }

  std::string guestBytes(const E2eRun& run, const char* symbol, size_t count) {
    const auto symbols = readElfSymbols(TRANSLATED_ELF);
    const uint8_t* ram = run.runtime->memory.getRDRAM();
    const uint32_t address = symbols.at(symbol).address & 0x1FF'FFFFu;
    return std::string(reinterpret_cast<const char*>(ram + address), count);
  }
  void checkDiscReads(const E2eRun& run) {
    const auto& r = run.results;
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 1) << "search";
    EXPECT_EQ(r[2], 1) << "read";
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(guestBytes(run, "fileSectors", 3 * 2048), fileBytes.substr(0, 3 * 2048));
    if (run.results[4] == 1) {  // a data folder only: an image has no loose-name search
      EXPECT_EQ(r[5], 1);
      EXPECT_EQ(guestBytes(run, "movieSector", 2048), movieBytes.substr(0, 2048));
    }
    EXPECT_EQ(r[6], 0) << "failed read";
    EXPECT_EQ(r[7], -1);
    EXPECT_EQ(guestBytes(run, "failed", 2048), std::string(2048, '\0'));
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(r[9], 1);
    EXPECT_EQ(r[10], 16) << "blocking stream read";
    EXPECT_EQ(r[11], 0);
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(guestBytes(run, "streamed", 16 * 2048), fileBytes.substr(0, 16 * 2048));
  }

  test_support::TempFolder temporary{"vexra-storage-run-"};
  fs::path root;
  std::string fileBytes, movieBytes;
};

TEST_F(StorageProgramTest, DataFolderDiscCardAndFiles) {
  const E2eRun first = runE2eProgram(TRANSLATED_ELF);
  checkDiscReads(first);
  const auto& r = first.results;
  EXPECT_EQ(r[4], 1) << "Movies/Intro001.PSS finds MOVIES/intro1.pss;1";
  // A file of the data folder gets synthetic LBNs from 0x100000.
  EXPECT_EQ(static_cast<uint32_t>(guestWords(*first.runtime, readElfSymbols(TRANSLATED_ELF).at("found").address, 1)[0]),
            0x10'0000u);
  EXPECT_EQ(guestWords(*first.runtime, readElfSymbols(TRANSLATED_ELF).at("found").address + 32, 1)[0], 0x10'0015u)
      << "the next file, one LBN behind the 20 sectors of the first";
  // Memory card.
  EXPECT_EQ(r[13], 0);
  EXPECT_EQ(r[14], 2);
  EXPECT_EQ(r[15], 0);
  EXPECT_EQ(r[16], -4) << "no save on the first run";
  EXPECT_EQ(r[17], 4);
  EXPECT_EQ(r[18], 0);
  EXPECT_EQ(r[19], -1);
  EXPECT_EQ(r[20], 0);
  EXPECT_TRUE(fs::exists(root / "cards" / "mc0" / "VEXRA" / "runs.dat"));
  // fio.
  EXPECT_EQ(r[21], 3);
  EXPECT_EQ(r[22], 4);
  EXPECT_EQ(r[23], 10);
  EXPECT_EQ(r[24], 0);
  EXPECT_EQ(r[25], 5);
  EXPECT_EQ(r[26], 10);
  EXPECT_EQ(guestBytes(first, "save", 10), "round trip");
  EXPECT_EQ(r[27], -1) << "host0:../escape.txt";
  EXPECT_FALSE(fs::exists(root / "escape.txt"));
  EXPECT_EQ(r[28], 6) << "a data folder's files are host files";
}

// A second run of the program (a new runtime over the same card folder) reads
// the save the first run wrote.
TEST_F(StorageProgramTest, SaveOfOneRunIsReadByTheNext) {
  writeFile(root / "cards" / "mc0" / "VEXRA" / "runs.dat", std::string("\x05\0\0\0", 4));
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  EXPECT_EQ(run.results[16], 4);
  EXPECT_EQ(run.results[20], 5);
  std::ifstream in(root / "cards" / "mc0" / "VEXRA" / "runs.dat", std::ios::binary);
  EXPECT_EQ(in.get(), 6);
}

TEST_F(StorageProgramTest, ImageDiscReadsTheImagesOwnSectors) {
  const std::string xorriso = VEXRA_XORRISO;
  if (xorriso.empty() || xorriso.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "xorriso not installed";
  const std::string command = xorriso + " -as mkisofs -quiet -V TEST -o " + (root / "disc.iso").string() + " " +
                              (root / "disc").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto image = std::make_shared<velk::iop::IsoImage>();
  ASSERT_TRUE(image->open(root / "disc.iso", 0));
  const velk::iop::IsoFileEntry entry = image->findFile("DATA/FILE.BIN");
  ASSERT_TRUE(entry.found);
  velk::storage::publishMountedDisc({[image] { return image; }, [] { return nullptr; }});
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  EXPECT_EQ(run.results[1], 1);
  EXPECT_EQ(guestWords(*run.runtime, readElfSymbols(TRANSLATED_ELF).at("found").address, 1)[0], entry.lba);
  checkDiscReads(run);
  EXPECT_EQ(run.results[28], -1) << "image files are read-only";
  velk::storage::publishMountedDisc({});
}

}  // namespace
