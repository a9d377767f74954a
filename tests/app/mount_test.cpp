// The disc mount and the mods overlay over an image made by xorriso.
#include "host_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Builds a small disc image in a temporary folder, configures the host paths with that image or a
// plain folder, and checks the image, overlay, log and paths that result. SetUp makes the image
// before each test body runs; a body then lays out its mods folder, calls a configure function and
// only afterwards reads the current state through velk's free functions.
class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "tree" / "DATA");
    // Each unnamed stream closes at the end of its statement, so the files are whole on disk
    // before xorriso reads them.
    std::ofstream(dir / "tree" / "SYSTEM.CNF") << "BOOT2 = cdrom0:\\SLES_913.57;1\r\n";
    std::ofstream(dir / "tree" / "DATA" / "FONT.BIN") << std::string(3000, 'o');
    const std::string command = std::string(VEXRA_XORRISO) + " -as mkisofs -quiet -o " + (dir / "d.iso").string() +
                                " " + (dir / "tree").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Values inherited from the caller's shell could redirect the mount, so each test starts
    // without them and sets the one it needs.
    unsetenv("VELK_MODS");
    unsetenv("VELK_ISO");
    unsetenv("VELK_TARJETAS");
  }
  test_support::TempFolder folder{"vexra-mount-"};
  // Initialised from folder, so it must stay declared after it.
  const fs::path dir = folder.path();
};

TEST_F(MountTest, ModsFileIsReadThroughTheOverlay) {
  fs::create_directories(dir / "mods" / "DATA");
  std::ofstream(dir / "mods" / "DATA" / "font.bin") << "new font";
  std::ofstream(dir / "mods" / "Init.Lua") << "--";
  velk::configureHostPaths(dir / "d.iso", 0, dir, "", dir / "partidas", dir / "mods");
  const auto image = velk::currentIsoImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(velk::hostPathSet().memoryCardFolder, dir / "partidas" / "mc0");
  const auto entry = image->findFile("cdrom0:\\DATA\\FONT.BIN;1");
  ASSERT_TRUE(entry.found);
  EXPECT_EQ(entry.lba, image->imageSectors);  // the first virtual sector after the image
  // Filled with a non-zero byte so that the padding check below proves the read wrote the zeros
  // itself.
  std::vector<uint8_t> sector(2048, 0xAA);
  ASSERT_TRUE(image->readBytes(uint64_t(entry.lba) * 2048, sector.data(), sector.size()));
  EXPECT_EQ(std::string(sector.begin(), sector.begin() + 8), "new font");
  for (size_t i = 8; i < sector.size(); ++i) ASSERT_EQ(sector[i], 0) << i;  // zero padded
  ASSERT_TRUE(velk::currentModOverlay());
  // Only font.bin counts: Init.Lua has no counterpart on the disc and is just logged.
  EXPECT_EQ(velk::currentModOverlay()->files.size(), 1u);
  const auto log = velk::currentModsLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "[mods] " + fs::path("DATA/font.bin").string() + " -> " + (dir / "mods" / "DATA" / "font.bin").string() +
                        " (8 bytes)");
  EXPECT_EQ(log[1], "[mods] Init.Lua no existe en el disco: se ignora");
  EXPECT_EQ(log[2], "[mods] 1 archivos sustituidos desde " + (dir / "mods").string());

  // The same inputs again: the same image object, no rebuild.
  velk::configureHostPaths(dir / "d.iso", 0, dir, "", dir / "partidas", dir / "mods");
  // Compares the pointers, not the contents, so a rebuilt but equal image would fail here.
  EXPECT_EQ(velk::currentIsoImage(), image);
}

TEST_F(MountTest, LuaOnlyModsFolderGivesNoOverlay) {
  fs::create_directories(dir / "mods2" / "scripts");
  std::ofstream(dir / "mods2" / "scripts" / "init.lua") << "--";
  // The mods argument below is empty, so the folder can only come from this variable, which must
  // be set before the configure call.
  setenv("VELK_MODS", (dir / "mods2").c_str(), 1);
  velk::configureHostPaths(dir / "d.iso", 0, dir, "SLES_913.57", {}, {});
  unsetenv("VELK_MODS");
  EXPECT_FALSE(velk::currentModOverlay());
  const auto log = velk::currentModsLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "[mods] " + fs::path("scripts/init.lua").string() +
                        ": trozo de Lua (lo carga el gancho de lua_load, no es un archivo del disco)");
  EXPECT_EQ(log[1], "[mods] 0 archivos sustituidos desde " + (dir / "mods2").string());
  // With no card folder given, mc0 lands directly under the base folder.
  EXPECT_EQ(velk::hostPathSet().memoryCardFolder, dir / "mc0");
  EXPECT_EQ(velk::hostPathSet().elfPath, dir / "SLES_913.57");
}

TEST_F(MountTest, WithoutAnImageModsMatchTheCdRoot) {
  fs::create_directories(dir / "root" / "Data");
  std::ofstream(dir / "root" / "Data" / "Font.bin") << "x";
  std::ofstream(dir / "root" / "game.elf") << "x";
  fs::create_directories(dir / "m" / "data");
  // The case differs from root/Data/Font.bin in both folder and file name; the match must ignore
  // case, and the overlay's key is the upper-case DATA/FONT.BIN.
  std::ofstream(dir / "m" / "data" / "FONT.BIN") << "y";
  setenv("VELK_TARJETAS", (dir / "cards").c_str(), 1);
  velk::configureHostPathsWithIso((dir / "root" / "game.elf").string(), {}, dir / "m");
  unsetenv("VELK_TARJETAS");
  EXPECT_FALSE(velk::currentIsoImage());
  ASSERT_TRUE(velk::currentModOverlay());
  EXPECT_EQ(velk::currentModOverlay()->files.count("DATA/FONT.BIN"), 1u);
  EXPECT_EQ(velk::hostPathSet().memoryCardFolder, dir / "cards" / "mc0");
  EXPECT_TRUE(velk::discFileExistsInFolder(dir / "root", "DATA/FONT.BIN"));
  // The folder is there under another case, but a directory does not count as a disc file.
  EXPECT_FALSE(velk::discFileExistsInFolder(dir / "root", "DATA"));
}

}  // namespace
