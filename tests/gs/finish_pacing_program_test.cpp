// The pace of a frame loop that ends each frame with a poll of GS FINISH, run
// as the real program under the test's display: the GS GIF worker and the
// threaded backend draw the frame on host threads, and however long they take
// on the host, the guest's polls must not carry it past the next vblank. The
// frame trace's counts say how often the displayed buffer changed against how
// many vblanks there were; on a console both loops below show a new buffer
// at every vblank, and a frame that really takes longer than a field shows
// one every other vblank.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/program_process.h"

namespace fs = std::filesystem;

namespace {

// Display changes and vblanks over the frame trace's reports after the first
// `skipped` (the start, before the loop's pace settles).
struct PaceCounts {
  double displayChanges = 0;
  double vblanks = 0;
  int reports = 0;
};

PaceCounts paceCounts(const std::string& log, int skipped) {
  PaceCounts counts;
  int seen = 0;
  for (size_t at = log.find("[velk:fotogramas]"); at != std::string::npos;
       at = log.find("[velk:fotogramas]", at + 1)) {
    const size_t vsync = log.find(" vsync/s=", at);
    const size_t changes = log.find(" cambiosDispfb/s=", at);
    const size_t end = log.find('\n', at);
    if (vsync == std::string::npos || changes == std::string::npos || end == std::string::npos || changes > end)
      break;
    if (seen++ < skipped) continue;
    counts.vblanks += std::stod(log.substr(vsync + 9));
    counts.displayChanges += std::stod(log.substr(changes + 17));
    ++counts.reports;
  }
  return counts;
}

struct PaceCase {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  std::vector<std::string> settings;
  double changesPerVblank;
};

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class FinishPacing : public testing::TestWithParam<PaceCase> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("gs-finish-pacing-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

constexpr int kSkippedReports = 2;
constexpr int kCountedReports = 6;

TEST_P(FinishPacing, DisplayedBufferChangesAtTheLoopsPace) {
  const PaceCase& c = GetParam();
  std::vector<std::string> env{"VELK_LOG=0", "SDL_AUDIODRIVER=dummy", "VELK_TRAZA_FOTOGRAMAS=1",
                               "VELK_TARJETAS=" + (dir / "tarjetas").string()};
  env.insert(env.end(), c.settings.begin(), c.settings.end());
  vexra_test::ProgramProcess run(dir, c.program, "programa", c.arguments, env);
  ASSERT_TRUE(run.started());
  // Counts, not times: the reports come once a second of the program's own
  // clock, however slowly a loaded machine gets there.
  bool enough = false;
  while (!enough && run.waitForLine("[velk:fotogramas]", 120))
    enough = paceCounts(run.log(), kSkippedReports).reports >= kCountedReports;
  const std::string log = run.log();
  run.stop();
  ASSERT_TRUE(enough) << log;
  const PaceCounts counts = paceCounts(log, kSkippedReports);
  ASSERT_GT(counts.vblanks, 50.0 * counts.reports) << log;
  EXPECT_NEAR(counts.displayChanges / counts.vblanks, c.changesPerVblank, 0.02 * c.changesPerVblank)
      << counts.displayChanges << " display changes in " << counts.vblanks << " vblanks\n"
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, FinishPacing,
    testing::Values(
        // The demo disc as ./run.sh starts it (without its opening movie).
        PaceCase{"Demo", VEXRA_PROGRAM, {VEXRA_DEMO_ISO_NO_MOVIE}, {}, 1.0},
        PaceCase{"TrianglesOneBand", VEXRA_FINISH_PROGRAM, {VEXRA_FINISH_ELF}, {"VELK_GS_HILOS=1"}, 1.0},
        PaceCase{"TrianglesFourBands", VEXRA_FINISH_PROGRAM, {VEXRA_FINISH_ELF}, {"VELK_GS_HILOS=4"}, 1.0},
        PaceCase{"TrianglesSixteenBands", VEXRA_FINISH_PROGRAM, {VEXRA_FINISH_ELF}, {"VELK_GS_HILOS=16"}, 1.0},
        // About 1.3 fields of guest work before the triangles: every other vblank.
        PaceCase{"LongerThanAField", VEXRA_FINISH_LONG_PROGRAM, {VEXRA_FINISH_LONG_ELF}, {}, 0.5}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

}  // namespace
