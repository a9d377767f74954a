// The vector units' switches in the program as a player starts it: a kit
// program (guest/vu1_jit_loop.c) runs a VU1 loop twice, translated with the
// vexra main, under an X display, in its own folder. Its exit value says the
// loop's results were right; the code map, the block engine's and code
// generator's switches and the verification of VU1 runs show in what the
// program writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "support/command_runner.h"
#include "support/temp_folder.h"
#include "support/text_count.h"

namespace fs = std::filesystem;

namespace {

// The map's lines of each kind.
struct MapLines {
  bool exists = false;
  unsigned blocks = 0, pairs = 0, bytes = 0, blocksOfVu1 = 0;
};
MapLines readMap(const fs::path& path) {
  MapLines lines;
  std::ifstream map(path);
  lines.exists = map.good();
  std::string line;
  while (std::getline(map, line)) {
    if (line.rfind("B ", 0) == 0) {
      ++lines.blocks;
      lines.blocksOfVu1 += line.find(" 16384 ") != std::string::npos;
    }
    lines.pairs += line.rfind("P ", 0) == 0;
    lines.bytes += line.rfind("X ", 0) == 0;
  }
  return lines;
}

struct Case {
  const char* name;
  const char* switches;  // besides the code map in the run's folder
  bool compiled;         // the map lists blocks
  bool bytes;            // with their code
  const char* line;      // a line the program prints, or null
};

void PrintTo(const Case& k, std::ostream* out) { *out << k.name << " (" << k.switches << ")"; }

class Vu1ProgramSwitches : public testing::TestWithParam<Case> {};

TEST_P(Vu1ProgramSwitches, TakeEffectInTheProgram) {
  const Case& k = GetParam();
  const test_support::TempFolder folder("vexra-vu1-switches-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  const fs::path map = dir / "mapa.txt";
  // timeout(1) bounds a run that would never end (exit status 124). The
  // memory cards, beside the ELF in the build folder by default, go in the
  // test's folder.
  const test_support::CommandResult run = test_support::runCommand(
      "cd '" + dir.string() + "' && env -u VELK_ISO HOME='" + dir.string() + "' XDG_DATA_HOME='" +
      (dir / "data").string() + "' VELK_TARJETAS='" + (dir / "tarjetas").string() +
      "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0 VELK_JIT_MAPA='" + map.string() + "' " + k.switches +
      " timeout 90 " VEXRA_WITH_DISPLAY " " PROGRAM " " ELF);
  const std::string& output = run.output;
  ASSERT_NE(run.exitCode, -1) << output;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_NE(output.find("[ee:planificador] Exit(7) del hilo 1"), std::string::npos)
      << "both VU1 starts stored the loop's sum:\n"
      << output;
  const MapLines lines = readMap(map);
  if (k.compiled) {
    EXPECT_TRUE(lines.exists);
    EXPECT_GE(lines.blocks, 2u) << "the loop and the blocks around it";
    EXPECT_EQ(lines.blocksOfVu1, lines.blocks) << "each block of VU1's 16 KiB micro memory";
    EXPECT_GE(lines.pairs, 8u);
    EXPECT_EQ(lines.bytes, k.bytes ? lines.blocks : 0u);
  } else {
    EXPECT_EQ(lines.blocks, 0u) << "nothing compiled";
  }
  if (k.line) {
    EXPECT_EQ(test_support::separateOccurrences(output, k.line), 1u) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Vu1ProgramSwitches,
                         testing::Values(Case{"CodeMap", "", true, false, nullptr},
                                         Case{"CodeMapWithBytes", "VELK_JIT_MAPA_BYTES=1", true, true, nullptr},
                                         Case{"CodeMapBytesOff", "VELK_JIT_MAPA_BYTES=0", true, false, nullptr},
                                         Case{"NoCodeGenerator", "VELK_VU1_JIT=0", false, false, nullptr},
                                         Case{"NoBlockEngine", "VELK_VU1_BLOQUES=0", false, false, nullptr},
                                         Case{"VerifiedRuns", "VEXRA_VU1_VERIFICAR=2", true, false,
                                              "[vu1:verificar] 2 iguales, 0 distintos"}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
