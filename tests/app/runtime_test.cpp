// The runtime with the boot unit behind it: the rom0: table that its ELF
// loader fills from the registered profiles, the host paths the loader sets
// from an ELF file's path, and the crash report of the game thread when it
// overflows its stack (it runs the handler on its own alternate stack).
#include "core/function_table.h"
#include "core/ps2_runtime.h"
#include "crash_filter.h"
#include "host_paths.h"
#include "rom_profiles.h"
#include "../support/card_folders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A MIPS executable with one loaded segment of 16 bytes at 0x100000.
std::vector<uint8_t> tinyElf() {
  std::vector<uint8_t> bytes(0x110, 0);
  const auto put = [&](size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
  };
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(bytes.data(), ident, sizeof ident);
  put(16, 2, 2);         // executable
  put(18, 8, 2);         // MIPS
  put(24, 0x100000, 4);  // entry
  put(28, 52, 4);        // program headers
  put(42, 32, 2);
  put(44, 1, 2);
  put(52, 1, 4);         // PT_LOAD
  put(56, 0x100, 4);     // offset
  put(60, 0x100000, 4);  // vaddr
  put(68, 16, 4);        // filesz
  put(72, 16, 4);        // memsz
  put(76, 5, 4);         // R X
  return bytes;
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(RuntimeBoot, RomFilesComeFromTheBootUnitsTable) {
  velk::clearRomProfiles();
  const test_support::TempCardFolders cards("vexra-runtime-boot-cards-");  // the load resets the card server
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.memory.initialize());
  const std::vector<uint8_t> elf = tinyElf();
  ASSERT_TRUE(runtime.loadElfImage(elf, "juego.elf"));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(runtime.romFiles->readFile("rom0:ROMVER", bytes));
  EXPECT_EQ(text(bytes), "0200AC20040614");
  EXPECT_FALSE(runtime.romFiles->readFile("rom0:OSDSYS", bytes));

  // A profile naming the ELF lays its files over the defaults at the next load.
  velk::registerRomProfile({"perfil", "prueba", "JUEGO.ELF", 0, 0, {{"ROMVER", {'X'}}, {"\\EXTRA.BIN", {1, 2}}}});
  ASSERT_TRUE(runtime.loadElfImage(elf, "carpeta/juego.elf"));
  ASSERT_TRUE(runtime.romFiles->readFile("ROMVER", bytes));
  EXPECT_EQ(text(bytes), "X");
  uint64_t size = 0;
  EXPECT_TRUE(runtime.romFiles->fileSize("rom0:extra.bin", size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(runtime.romFiles->profileName, "perfil");

  // Two profiles that tie make the load fail with the reason.
  velk::registerRomProfile({"otro", "prueba", "juego.elf", 0, 0, {}});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runtime.loadElfImage(elf, "juego.elf"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[ROM0] failed to configure profile: ambiguous ROM profiles 'prueba:perfil' and 'prueba:otro'"),
            std::string::npos);
  ASSERT_TRUE(runtime.romFiles->readFile("ROMVER", bytes));
  EXPECT_EQ(text(bytes), "0200AC20040614");
  velk::clearRomProfiles();
}

TEST(RuntimeBoot, ElfFileLoaderSetsTheHostPaths) {
  const test_support::TempCardFolders cards("vexra-runtime-paths-cards-");  // the load resets the card server first
  unsetenv("VELK_ISO");
  unsetenv("VELK_TARJETAS");
  const test_support::TempFolder folder("vexra-runtime-");
  const fs::path& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  {
    const std::vector<uint8_t> elf = tinyElf();
    std::ofstream(dir / "juego.elf", std::ios::binary).write(reinterpret_cast<const char*>(elf.data()), elf.size());
  }
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.memory.initialize());
  ASSERT_TRUE(runtime.loadElfFile((dir / "juego.elf").string()));
  EXPECT_EQ(velk::hostPathSet().elfPath, dir / "juego.elf");
  EXPECT_EQ(velk::hostPathSet().host0Root, dir);
  EXPECT_EQ(velk::hostPathSet().memoryCardFolder, dir / "mc0");
}

volatile int g_depthLimit = 0;  // 0: no limit (read at run time, so the recursion is not folded)

[[gnu::noinline]] int deepen(int depth) {
  volatile char frame[4096];
  frame[0] = char(depth);
  if (g_depthLimit != 0 && depth >= g_depthLimit) return frame[0];
  return deepen(depth + 1) + frame[0];
}

// The guest function at the entry: recurses on the host until the game
// thread's stack is gone.
void overflowTheStack(uint8_t*, R5900Context*, PS2Runtime*) { (void)deepen(0); }

// Runs the runtime with the entry bound to overflowTheStack; never returns.
[[noreturn]] void runOverflowingGuest() {
  velk::installCrashFilter();
  PS2Runtime runtime;
  if (!runtime.memory.initialize() || !runtime.syncCoreSubsystems()) std::_Exit(3);
  const std::vector<uint8_t> elf = tinyElf();
  if (!runtime.loadElfImage(elf, "desborde.elf")) std::_Exit(4);
  const GuestFunctionEntry entry{0x100000, &overflowTheStack};
  fillGuestFunctionTable(0x100000, 0x100010, &entry, 1);
  runtime.run();
  std::_Exit(5);
}

// The game thread overflows its 256 MB stack: the crash filter still reports
// the signal, from the thread's own alternate stack, before the process ends.
TEST(RuntimeThreads, GameThreadOverflowIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child resets the card server and dies without cleaning up: it works
  // in this process's temporary folder, which this process removes. (The
  // child runs this body again, and finds the folder in its environment.)
  constexpr const char* kFolderVariable = "VEXRA_OVERFLOW_TEST_FOLDER";
  std::optional<test_support::TempFolder> folder;
  if (!std::getenv(kFolderVariable)) {
    folder.emplace("vexra-runtime-overflow-");
    ASSERT_FALSE(folder->path().empty());
    setenv(kFolderVariable, folder->path().c_str(), 1);
  }
  const fs::path previous = fs::current_path();
  fs::current_path(std::getenv(kFolderVariable));
  EXPECT_EXIT(runOverflowingGuest(), testing::KilledBySignal(SIGSEGV), "\\[fallo\\] senal 11 \\(SEGV\\)");
  fs::current_path(previous);
  unsetenv(kFolderVariable);
}

}  // namespace
