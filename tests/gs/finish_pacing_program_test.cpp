// The pace of a frame loop that ends each frame with a poll of GS FINISH, run
// as the real program under the test's display: the GS GIF worker and the
// threaded backend draw the frame on host threads, and however long they take
// on the host, the guest's polls must not carry it past the next vblank. The
// frame trace's counts say how often the displayed buffer changed against how
// many vblanks there were; on a console both loops below show a new buffer
// at every vblank, and a frame that really takes longer than a field shows
// one every other vblank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/program_process.h"

namespace fs = std::filesystem;

namespace {

// One frame trace report's display changes and vblanks (per second).
struct PaceReport {
  double displayChanges = 0;
  double vblanks = 0;
};

std::vector<PaceReport> paceReports(const std::string& log) {
  std::vector<PaceReport> reports;
  for (size_t at = log.find("[velk:fotogramas]"); at != std::string::npos;
       at = log.find("[velk:fotogramas]", at + 1)) {
    const size_t vsync = log.find(" vsync/s=", at);
    const size_t changes = log.find(" cambiosDispfb/s=", at);
    const size_t end = log.find('\n', at);
    if (vsync == std::string::npos || changes == std::string::npos || end == std::string::npos || changes > end)
      break;
    reports.push_back({std::stod(log.substr(changes + 17)), std::stod(log.substr(vsync + 9))});
  }
  return reports;
}

PaceReport sum(const std::vector<PaceReport>& reports, size_t from, size_t to) {
  PaceReport total;
  for (size_t i = from; i < to; ++i) {
    total.displayChanges += reports[i].displayChanges;
    total.vblanks += reports[i].vblanks;
  }
  return total;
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

// The first reports cover the start, before the loop's pace settles. The
// loop's pace is then read over windows of a few reports; the host must draw
// each frame within a field for the pace to show, which a loaded machine
// cannot always do, so the run goes on until one window shows it (a guest
// that falls behind by itself never does: its every frame misses).
constexpr size_t kSkippedReports = 2;
constexpr size_t kWindowReports = 3;
constexpr size_t kMostReports = 40;

bool windowAtPace(const PaceReport& window, double changesPerVblank) {
  return window.vblanks > 50.0 * kWindowReports &&
         std::abs(window.displayChanges / window.vblanks - changesPerVblank) <= 0.02 * changesPerVblank;
}

TEST_P(FinishPacing, DisplayedBufferChangesAtTheLoopsPace) {
  const PaceCase& c = GetParam();
  // The nearest filter: the window's scaling takes the least of the CPU the
  // GS threads need (the X server draws with the CPU too).
  std::vector<std::string> env{"VELK_LOG=0", "SDL_AUDIODRIVER=dummy", "VELK_TRAZA_FOTOGRAMAS=1", "VELK_FILTRO=cercano",
                               "VELK_TARJETAS=" + (dir / "tarjetas").string()};
  env.insert(env.end(), c.settings.begin(), c.settings.end());
  vexra_test::ProgramProcess run(dir, c.program, "programa", c.arguments, env);
  ASSERT_TRUE(run.started());
  // Counts, not times: the reports come once a second of the program's own
  // clock, however slowly a loaded machine gets there.
  bool atPace = false;
  std::vector<PaceReport> reports;
  while (!atPace && reports.size() < kMostReports && run.waitForLine("[velk:fotogramas]", 120)) {
    reports = paceReports(run.log());
    if (reports.size() >= kSkippedReports + kWindowReports)
      atPace = windowAtPace(sum(reports, reports.size() - kWindowReports, reports.size()), c.changesPerVblank);
  }
  const std::string log = run.log();
  run.stop();
  EXPECT_TRUE(atPace) << log;
  // However the host keeps up, a guest never shows more buffers than its
  // loop draws: the long loop stays at every other vblank or below.
  ASSERT_GT(reports.size(), kSkippedReports) << log;
  const PaceReport total = sum(reports, kSkippedReports, reports.size());
  EXPECT_LE(total.displayChanges / total.vblanks, c.changesPerVblank * 1.02)
      << total.displayChanges << " display changes in " << total.vblanks << " vblanks\n"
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
        // About 1.1 fields of guest work before the triangles: every other vblank.
        PaceCase{"LongerThanAField", VEXRA_FINISH_LONG_PROGRAM, {VEXRA_FINISH_LONG_ELF}, {}, 0.5}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

}  // namespace
