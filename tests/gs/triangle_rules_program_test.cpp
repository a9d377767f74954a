// The triangle kit program, translated and run on the EE kernel, its GIF
// packets drawn by the runtime's GS (the threaded software backend with its
// band workers), in the ordinary run and under each triangle experiment
// (109: no half-pixel shift of the vertices, 110: no texel-centre offset on
// UV, 111: every edge inclusive). A kit program has none of the game's VIF1
// launches, where the game layer sets the experiment from VEXRA_AB_FIJO: the
// test sets the same word before the kernel starts. The expected pictures
// come from the sampling rule, worked out by hand below. Each case runs in
// its own process (ctest), as the kernel keeps process-wide state.

#include "e2e_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/gs/gs.h>
#include <velkRuntime/gs/gs_gif_worker.h>

#include <functional>

namespace {

constexpr uint32_t kRed = 0xFF0000C0, kGreen = 0xFF00C000;
constexpr uint32_t kTexels[4] = {0x800000FF, 0x8000FF00, 0x80FF0000, 0x80FFFFFF};

struct Rules {
  int upperSumBelow;  // the upper half covers x, y >= 0 with x + y below this
  int lowerSumFrom;   // the lower half covers x + y at or above this, up to
  int lowerMost;      // x and y at most this
  int rampSumAtMost;  // the ramp covers x, y >= 0 with x + y at most this
  bool texelCentre;   // the ramp's u is (x + 1) div 2, else x div 2
};

// The half square (0, 0), (4, 0), (0, 4) has its legs as left and top edges
// (inclusive) and its hypotenuse as a right edge (exclusive); the other half
// is the other way round, with its right edge x = 4 and bottom edge y = 4
// exclusive. Ordinarily pixel (x, y) is sampled at the vertex-space point (x,
// y): the upper half takes x + y < 4, the lower half x + y >= 4 with x, y <=
// 3. Under 109 the point is (x + 0.5, y + 0.5), never on an edge: the upper
// half takes x + y + 1 < 4, the lower half x + y + 1 >= 4 with x, y <= 3.
// Under 111 every edge is inclusive: x + y <= 4, and x + y >= 4 with x, y <=
// 4. The ramp (0, 0), (64, 0), (0, 64) has U = x / 2 at the ordinary point:
// u = trunc(U + 0.5) = (x + 1) div 2, and x div 2 under 110; under 109 U = x /
// 2 + 0.25 gives the ordinary u, and its hypotenuse row x + y = 63 drops
// out; under 111 the row x + y = 64 comes in.
Rules rulesOf(int32_t mode) {
  switch (mode) {
    case 109:
      return {3, 3, 3, 62, true};
    case 110:
      return {4, 4, 3, 63, false};
    case 111:
      return {5, 4, 4, 64, true};
    default:
      return {4, 4, 3, 63, true};
  }
}

uint32_t expectedPixel(const Rules& r, int x, int y) {
  for (const int origin : {8, 24}) {
    const int px = x - origin, py = y - 8;
    if (px < -1 || py < -1 || px > 5 || py > 5) continue;
    uint32_t value = 0;
    if (px >= 0 && py >= 0 && px + py < r.upperSumBelow) value |= kRed;
    if (px <= r.lowerMost && py <= r.lowerMost && px + py >= r.lowerSumFrom) value |= kGreen;
    return value;
  }
  const int px = x - 8, py = y - 40;
  if (px >= 0 && py >= 0 && px + py <= r.rampSumAtMost) {
    const int u = r.texelCentre ? (px + 1) / 2 : px / 2;
    return kTexels[(u / 16) & 3];
  }
  return 0;
}

// What an experiment changes against the ordinary rules, in the squares
// (rows 0 to 31) and in the ramp (the rows below), counted by hand.
struct Changes {
  int squares = 0, ramp = 0;
};

void runUnderExperiment(int32_t mode, Changes changes) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [mode](PS2Runtime& runtime) {
    // Guest memory and the GIF path bound to the GS, as the run loop binds them.
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    abExperimentMode.store(mode);
  });
  abExperimentMode.store(0);
  ASSERT_EQ(run.results[1], 0x600D) << run.result.error;
  ASSERT_EQ(run.results[0], 0) << "the packet overflowed";
  GS& gs = *run.runtime->gs;
  gs.gifWorker().stop();
  const Rules rules = rulesOf(mode), ordinary = rulesOf(0);
  int wrong = 0, drawn = 0;
  Changes changed;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const uint32_t got = gs.ReadVram(0, 0, 2, uint32_t(x), uint32_t(y)), expected = expectedPixel(rules, x, y);
      drawn += got != 0;
      if (got != expectedPixel(ordinary, x, y)) ++(y < 32 ? changed.squares : changed.ramp);
      if (got != expected && ++wrong <= 8)
        ADD_FAILURE() << "experiment " << mode << ": pixel (" << x << ", " << y << ") is 0x" << std::hex << got
                      << ", the rule gives 0x" << expected;
    }
  const int rampPixels = (rules.rampSumAtMost + 1) * (rules.rampSumAtMost + 2) / 2;
  const int squarePixels = mode == 111 ? 25 : 16;
  EXPECT_EQ(drawn, 2 * squarePixels + rampPixels) << "experiment " << mode;
  EXPECT_EQ(changed.squares, changes.squares) << "experiment " << mode << ": square pixels unlike the ordinary run's";
  EXPECT_EQ(changed.ramp, changes.ramp) << "experiment " << mode << ": ramp pixels unlike the ordinary run's";
}

// Each picture against the ordinary rules: the ordinary run changes
// nothing; 109 moves the four pixels of the diagonal x + y = 3 of each
// square from the red half to the green one and takes the ramp's 64
// hypotenuse pixels away; 110 gives 34 ramp pixels (column 31, rows 0 to
// 32, and (63, 0)) the texel to their left; 111 adds each square's fifth
// column and row (nine pixels), draws its diagonal x + y = 4 by both halves
// (three of its pixels were the green half's alone), and adds the ramp's
// row x + y = 64 (65 pixels).
TEST(GsTriangleRulesProgram, OrdinaryRun) { runUnderExperiment(0, {0, 0}); }
TEST(GsTriangleRulesProgram, Experiment109SamplesHalfAPixelOver) { runUnderExperiment(109, {2 * 4, 64}); }
TEST(GsTriangleRulesProgram, Experiment110TruncatesUvWithoutTheTexelCentre) { runUnderExperiment(110, {0, 34}); }
TEST(GsTriangleRulesProgram, Experiment111DrawsEveryEdge) { runUnderExperiment(111, {2 * (9 + 3), 65}); }

}  // namespace
