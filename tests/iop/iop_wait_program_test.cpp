// A program that waits for the IOP at start, run as the real program under a
// display: it gets past its wait at once (SIF register 4 reads 0x20000 after
// reset), and the warnings of the 60,000 faulty calls it then makes come to a
// few dozen lines: the first few of each, then counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command_runner.h"
#include "support/temp_folder.h"
#include "support/text_count.h"

namespace fs = std::filesystem;

namespace {

size_t lines(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

TEST(IopWaitProgram, GetsPastTheIopWaitAndKeepsItsLogShort) {
  const test_support::TempFolder folder("vexra-iop-wait-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  fs::copy_file(VEXRA_IOP_WAIT_PROGRAM, dir / "programa");
  const test_support::CommandResult run =
      test_support::runCommand("cd '" + dir.string() + "' && env -u VELK_ISO -u VELK_MODS HOME='" + dir.string() +
                                 "' VELK_TARJETAS='" + (dir / "tarjetas").string() + "' SDL_AUDIODRIVER=dummy VEXRA_DIALOGOS=cancelar timeout 60 " +
                                 VEXRA_WITH_DISPLAY + " ./programa " + VEXRA_IOP_WAIT_ELF);
  const std::string& output = run.output;
  ASSERT_NE(run.exitCode, -1) << "did not exit by itself";
  EXPECT_EQ(run.exitCode, 0) << output.substr(0, 4000);
  EXPECT_NE(output.find("el IOP responde tras 1 vueltas\n"), std::string::npos) << output.substr(0, 4000);
  EXPECT_EQ(test_support::occurrences(output, "Warning: Unimplemented PS2 syscall called."), 8u);
  EXPECT_NE(output.find("  -> Unknown syscallId=0xc8 hits=5000\n"), std::string::npos);
  EXPECT_EQ(test_support::occurrences(output, "Warning: Unimplemented PS2 stub called. name=sceSifCmdIntrHdlr"), 8u);
  EXPECT_NE(output.find("[avisos] sceSifCmdIntrHdlr: 10000 veces\n"), std::string::npos);
  EXPECT_EQ(test_support::occurrences(output, "strlen error: Invalid address provided: 0x40000000\n"), 8u);
  EXPECT_NE(output.find("[avisos] strlen: los siguientes solo se cuentan\n"), std::string::npos);
  EXPECT_NE(output.find("[avisos] strlen: 10000 veces\n"), std::string::npos);
  EXPECT_LT(lines(output), 200u) << "60,000 faulty calls, a bounded log";
}

}  // namespace
