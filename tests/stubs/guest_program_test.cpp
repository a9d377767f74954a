// A kit program, translated and run, calling this unit's handlers by name:
// the handlers are bound to the program's library symbols as a loader binds
// them, the program runs on the EE kernel, and its guest memory,
// host files and captured output are compared with the expected values.

#include "elf_symbols.h"

#include <velkRuntime/core/game_overrides.h>
#include <velkRuntime/core/handler_names.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/core/registrar.h>
#include <velkRuntime/storage/open_file_table.h>
#include <velkRuntime/storage/storage_paths.h>
#include <velkRuntime/stubs/ps2_stubs.h>

#include "kernel_run.h"
#include "../support/temp_folder.h"
#include "../support/text_count.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;

class StubsGuestProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reporter's counts as in a fresh process: the case expects its
    // eight warnings in full.
    resetUnimplementedReports();
    root = temporary.path();
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "host");
    velk::storage::publishFileRoots(root / "host", root / "host", root / "host");
    registerTranslatedGuestFunctions();
    runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    testing::internal::CaptureStdout();
    const bool loaded = runtime->loadElfFile(STUBS_KIT_ELF);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    symbols = readElfSymbols(STUBS_KIT_ELF);
    ASSERT_FALSE(symbols.empty());
    // The run harness installs the library handlers once per process with
    // its own exit over the library's; installing them again here would put
    // the library's exit back for every later case of the process.
    installKernelRunHandlers();
    // Bind every library name of the program, and this unit's kernel-list
    // names (fio), to the name table's handlers.
    std::set<std::string_view> ours;
    for (std::string_view name : ps2_stubs::libraryHandlerNames()) ours.insert(name);
    for (const auto& [name, symbol] : symbols) {
      if (!symbol.function) continue;
      if (canonicalHandlerName(name, HandlerList::Library).empty() && !ours.count(name)) continue;
      if (bindOverrideHandlerByName(runtime.get(), symbol.address, name)) ++bound;
    }
  }

  uint8_t* guest(const std::string& symbol, uint32_t offset = 0) {
    return runtime->memory.getRDRAM() + ((symbols.at(symbol).address + offset) & 0x1FF'FFFFu);
  }
  int32_t result(int index) {
    int32_t value;
    std::memcpy(&value, guest("results", 4u * static_cast<uint32_t>(index)), 4);
    return value;
  }
  std::string text(const std::string& symbol, uint32_t offset = 0) { return reinterpret_cast<char*>(guest(symbol, offset)); }

  test_support::TempFolder temporary{"vexra-stubs-guest-"};
  fs::path root;
  std::unique_ptr<PS2Runtime> runtime;
  std::map<std::string, ElfSymbol> symbols;
  size_t bound = 0;
};

TEST_F(StubsGuestProgramTest, RunsWithTheHostLibrary) {
  ASSERT_GT(bound, 40u);
  R5900Context& ctx = runtime->mainContext;
  if (ctx.gpr[kRegSp].u32[0] == 0) ctx.gpr[kRegSp].u64[0] = kStackAreaTop - 0x10;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const KernelRunResult run = runOnKernel(*runtime, 60.0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // main returned into crt0's exit(), which the host answers by stopping the
  // run (the guest body's Exit call is not reached).
  ASSERT_EQ(run.stop, KernelRunStop::GuestExit) << kernelRunStopName(run.stop) << " " << run.error << err;
  ASSERT_TRUE(runtime->isStopRequested()) << err;
  ASSERT_EQ(result(39), 0x600D) << err;

  // Formatted output from registers, the stack and a va_list.
  struct Formatted {
    int index;
    uint32_t row;
    const char* expected;
  };
  const Formatted formatted[] = {{0, 0, "42-kit-beef"},          {1, 1, "truncat"},
                                 {2, 2, "1 2 3 4 5 6 7 8 9"},    {3, 3, "1 2 3 4 5 6 2.500000"},
                                 {4, 4, "9|1.500000|11"},        {5, 5, "7 2.500000 va"}};
  for (const Formatted& f : formatted) {
    EXPECT_EQ(text("text", f.row * 64), f.expected) << f.index;
    const int32_t length = f.index == 1 ? 14 : static_cast<int32_t>(std::strlen(f.expected));
    EXPECT_EQ(result(f.index), length) << f.index;
  }
  EXPECT_EQ(result(6), 6);  // printf counts and writes nothing
  EXPECT_EQ(result(7), 0);
  EXPECT_NE(out.find("hello from the guest\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("10 20"), std::string::npos);

  // Memory and strings.
  EXPECT_EQ(result(8), 300);
  EXPECT_EQ(result(9), 302);
  EXPECT_EQ(text("copy"), "<" + std::string(300, 'x') + ">");
  EXPECT_GT(result(10), 0);
  EXPECT_EQ(result(11), 300);
  EXPECT_EQ(result(12), 0);

  // Heap.
  EXPECT_EQ(result(13), 0);
  EXPECT_EQ(result(14), 0);
  EXPECT_EQ(result(15), 0);
  EXPECT_EQ(result(16), 0);
  EXPECT_EQ(result(17), 1);

  // Maths and random numbers.
  EXPECT_EQ(result(18), 0);
  EXPECT_EQ(result(19), 12345);
  // The correctly rounded floats of sqrt(2) = 1.41421356... and atan(1) =
  // pi / 4 = 0.78539816...
  EXPECT_EQ(static_cast<uint32_t>(result(20)), 0x3FB5'04F3u);
  EXPECT_EQ(static_cast<uint32_t>(result(21)), 0x3F49'0FDBu);

  // stdio and fio on host0:, escapes refused.
  EXPECT_EQ(result(22), 1);
  EXPECT_EQ(result(23), 10);
  EXPECT_EQ(result(24), 0);
  EXPECT_EQ(result(25), 0);
  EXPECT_EQ(result(26), 0);
  std::ifstream stdioFile(root / "host/stdio.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stdioFile), {}), "stdio line");
  EXPECT_EQ(result(27), 3);
  EXPECT_EQ(result(28), 9);
  EXPECT_EQ(result(29), 0);
  EXPECT_EQ(result(30), 4);
  EXPECT_EQ(result(31), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(guest("readBack")), 5), "bytes");
  EXPECT_EQ(result(32), -1);
  EXPECT_EQ(result(33), 0);
  EXPECT_EQ(result(34), -1);
  EXPECT_EQ(result(35), -1);
  EXPECT_EQ(result(36), 0);
  EXPECT_EQ(result(37), 0);
  EXPECT_FALSE(fs::exists(root / "host/fio.bin"));
  EXPECT_FALSE(fs::exists(root / "host/dir"));
  EXPECT_FALSE(fs::exists(root / "escape.txt"));
  EXPECT_FALSE(fs::exists(root / "escape.bin"));

  // The reporter: eight warnings, the suppression line, -1 every time, the game going on.
  EXPECT_EQ(result(38), -10);
  EXPECT_EQ(test_support::occurrences(err, "name=sceDeci2Open PC=0x"), 8u) << err;
  EXPECT_NE(err.find("Warning: Further calls to PS2 stub 'sceDeci2Open' are suppressed after 8 warnings\n"),
            std::string::npos);
}

}  // namespace
