// The SIF commands and DMA of tests/iop/guest/irx_sif.c and its IOP module,
// run as the real program under a display: the kit ELF booted as a bare ELF
// with the module beside it (its folder is host0:), with the IOP on the game
// thread and on its own host thread. The program prints its result words;
// they must be what the kernel-harness test of the same program expects.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sifpeer_expectations.h"
#include "support/command_runner.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The words of the "[sifpeer] <word> <hex>" lines, 64 of them when all came.
std::vector<int32_t> printedWords(const std::string& output) {
  std::vector<int32_t> words;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned index = 0, value = 0;
    if (std::sscanf(line.c_str(), "[sifpeer] %u %x", &index, &value) != 2 || index != words.size()) continue;
    words.push_back(static_cast<int32_t>(value));
  }
  return words;
}

class IopSifProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(IopSifProgram, CommandsAndDmaBothWays) {
  const test_support::TempFolder folder("vexra-iop-sif-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  fs::copy_file(VEXRA_IOP_SIF_PROGRAM, dir / "programa");
  fs::copy_file(VEXRA_IOP_SIF_ELF, dir / "sif.elf");
  fs::copy_file(SIFPEER_IRX, dir / "sifpeer.irx");
  const test_support::CommandResult run = test_support::runCommand(
      "cd '" + dir.string() + "' && env -u VELK_ISO -u VELK_MODS HOME='" + dir.string() + "' VELK_TARJETAS='" +
      (dir / "tarjetas").string() + "' VELK_IOP_HILO=" + GetParam() +
      " VEXRA_IOP_VERIFICAR=1 SDL_AUDIODRIVER=dummy VEXRA_DIALOGOS=cancelar timeout 60 " + VEXRA_WITH_DISPLAY +
      " ./programa sif.elf");
  ASSERT_NE(run.exitCode, -1) << "did not exit by itself";
  EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 4000);
  expectSifPeerResults(printedWords(run.output), run.output);
}

INSTANTIATE_TEST_SUITE_P(Hilo, IopSifProgram, ::testing::Values("0", "1"));

}  // namespace
