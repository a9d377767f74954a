// The graphics kit program, translated and run on the EE kernel with the
// library handlers bound to its symbols: the picture it leaves in GS memory
// and on the display, its image round trip, its VU0 matrices against their
// geometry computed here in double precision, the font library's text packet
// byte for byte, and the two call forms of atan and sceVu0ScaleVector.

#include "e2e_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/gs/cpu_backend.h>
#include <velkRuntime/gs/gs.h>
#include <velkRuntime/gs/gs_gif_worker.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

using V = std::array<double, 3>;

V cross(V a, V b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double dot(V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V scale(V a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
V unit(V a) { return scale(a, 1.0 / std::sqrt(dot(a, a))); }
V add(V a, V b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

using M = std::array<std::array<float, 4>, 4>;

std::array<double, 4> transform(const M& m, V p, double w = 1) {
  std::array<double, 4> out{};
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + w * m[3][j];
  return out;
}

class GraphicsProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    symbols = new std::map<std::string, ElfSymbol>(readElfSymbols(GRAPHICS_ELF));
    testing::internal::CaptureStdout();
    // The plain software backend, which scans out on the call (the threaded
    // one hands out its newest finished picture).
    run = new E2eRun(runE2eProgram(
        GRAPHICS_ELF, 32, [](PS2Runtime& runtime) { runtime.gs->setRasterBackend(std::make_unique<GSCpuBackend>()); }));
    testing::internal::GetCapturedStdout();
    // Every packet the game thread queued reaches GS memory before it is read.
    run->runtime->gs->gifWorker().stop();
  }
  static void TearDownTestSuite() {
    delete run;
    delete symbols;
  }
  static const uint8_t* guest(const std::string& name, uint32_t offset = 0) {
    return run->runtime->memory.getRDRAM() + ((symbols->at(name).address + offset) & 0x1FF'FFFF);
  }
  static M matrix(const std::string& name) {
    M m;
    std::memcpy(m.data(), guest(name), 64);
    return m;
  }
  static std::array<float, 4> row(const std::string& name, uint32_t index) {
    std::array<float, 4> v;
    std::memcpy(v.data(), guest(name, 16 * index), 16);
    return v;
  }
  GS& gs() { return *run->runtime->gs; }
  const std::vector<int32_t>& r() { return run->results; }

  static E2eRun* run;
  static std::map<std::string, ElfSymbol>* symbols;
};

E2eRun* GraphicsProgramTest::run = nullptr;
std::map<std::string, ElfSymbol>* GraphicsProgramTest::symbols = nullptr;

TEST_F(GraphicsProgramTest, RanToItsEnd) { ASSERT_EQ(r()[31], 0x600D) << run->result.error; }

// DBuff and Swap: env 0 showed the second buffer (page 140) while the first
// was drawn red; after the second swap the first is shown, 640 x 448, and
// the second holds the green frame with the blue VIF1 square.
TEST_F(GraphicsProgramTest, DoubleBufferedFramesInGsMemoryAndOnTheDisplay) {
  EXPECT_EQ(r()[0], 0);
  EXPECT_EQ(r()[1], 1);
  EXPECT_EQ(r()[2], 140 | 10 << 9);
  EXPECT_EQ(r()[3], 0);
  EXPECT_EQ(r()[4], 10 << 9);
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{639u, 447u}, std::pair{320u, 100u}})
    EXPECT_EQ(gs().ReadVram(0, 0, 10, x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
  const uint32_t second = 140 * 32;
  EXPECT_EQ(gs().ReadVram(0, second, 10, 0, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(gs().ReadVram(0, second, 10, 639, 447) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(gs().ReadVram(0, second, 10, 16, 8) & 0xFFFFFF, 0xFF0000u);  // the VIF1 square
  EXPECT_EQ(gs().ReadVram(0, second, 10, 47, 23) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(gs().ReadVram(0, second, 10, 48, 23) & 0xFFFFFF, 0x00FF00u);
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gsTakePresentedFrame(gs(), rgba, width, height));
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 448u);
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{639u, 447u}, std::pair{20u, 10u}})
    EXPECT_EQ(std::memcmp(&rgba[4 * (y * width + x)], "\xff\x00\x00", 3), 0) << x << "," << y;
}

TEST_F(GraphicsProgramTest, ImageRoundTripBeyondOneImageTag) {
  EXPECT_EQ(r()[10], 0);
  EXPECT_EQ(r()[11], 0);
  EXPECT_EQ(r()[12], 0);
}

TEST_F(GraphicsProgramTest, CameraMatrixMapsItsAxes) {
  const V position{3, -2, 7}, zDirection{1, 2, -2}, yDirection{0, 1, 0.3f};
  const V z = unit(zDirection), x = unit(cross(yDirection, zDirection)), y = cross(z, x);
  const M camera = matrix("camera");
  for (V abc : {V{0, 0, 0}, V{1, 0, 0}, V{0, 1, 0}, V{0, 0, 1}, V{2.5, -1.5, 10}}) {
    const V p = add(position, add(scale(x, abc[0]), add(scale(y, abc[1]), scale(z, abc[2]))));
    const auto got = transform(camera, p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], abc[i], 3e-5 * (1 + std::abs(abc[2]))) << i;
    EXPECT_NEAR(got[3], 1.0, 1e-6);
  }
  // The inverse takes camera space back to the world.
  const M inverse = matrix("inverse");
  for (V abc : {V{1, 2, 3}, V{-4, 0.5, 8}}) {
    const auto world = transform(inverse, abc);
    const V expected = add(position, add(scale(x, abc[0]), add(scale(y, abc[1]), scale(z, abc[2]))));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(world[i], expected[i], 1e-4) << i;
  }
}

TEST_F(GraphicsProgramTest, RotationIsZThenYThenX) {
  const double tx = float(2.3), ty = float(-1.1), tz = float(0.7);
  const V v{0.3, -1.2, 2.0};
  V e{v[0] * std::cos(tz) - v[1] * std::sin(tz), v[0] * std::sin(tz) + v[1] * std::cos(tz), v[2]};
  e = {e[0] * std::cos(ty) + e[2] * std::sin(ty), e[1], -e[0] * std::sin(ty) + e[2] * std::cos(ty)};
  e = {e[0], e[1] * std::cos(tx) - e[2] * std::sin(tx), e[1] * std::sin(tx) + e[2] * std::cos(tx)};
  const auto got = transform(matrix("rotation"), v);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], e[i], 1e-5) << i;
}

TEST_F(GraphicsProgramTest, ViewScreenPutsNearOnZmaxAndFarOnZmin) {
  const M m = matrix("view_screen");
  for (V p : {V{3, -4, 10}, V{-100, 250, 5000}, V{10, 20, 300}}) {
    const auto got = transform(m, p);
    EXPECT_NEAR(got[3], p[2], 1e-3);
    EXPECT_NEAR(got[0] / got[3], 512 * double(1.2f) * p[0] / p[2] + 2048, 1e-2);
    EXPECT_NEAR(got[1] / got[3], 512 * double(0.8f) * p[1] / p[2] + 2048, 1e-2);
  }
  EXPECT_NEAR(transform(m, {0, 0, 10})[2] / 10, 65535, 0.1);
  EXPECT_NEAR(transform(m, {0, 0, 5000})[2] / 5000, 1, 0.01);
}

// atan and sceVu0ScaleVector take their argument where the call put it: in
// f12 (C's own calls, and a real 0.0 with leftover bits in the integer
// register) or as bits in a0 / a2 (with a leftover 7.0 in f12).
TEST_F(GraphicsProgramTest, CallFormsOfAtanAndScaleVector) {
  float atans[3];
  std::memcpy(atans, guest("atans"), sizeof atans);
  EXPECT_NEAR(atans[0], M_PI / 4, 1e-7);
  EXPECT_EQ(atans[1], 0.0f);
  EXPECT_NEAR(atans[2], M_PI / 4, 1e-7);
  const std::array<float, 4> v = {1, -2, 3.5f, 0.25f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(row("scaled", 0)[i], v[i] * 3) << i;
    EXPECT_EQ(row("scaled", 1)[i], 0.0f) << i;
    EXPECT_EQ(row("scaled", 2)[i], v[i] * 2) << i;
  }
}

// The font library's "AB" from (100, 50) in a 200 x 40 box, 17 quadwords;
// its palette and texture in GS memory.
TEST_F(GraphicsProgramTest, FontTextPacketPaletteAndTexture) {
  const uint32_t lead = static_cast<uint32_t>(r()[16]);
  ASSERT_LE(lead, 0x17'6148u) << "the font slots must lie in the program's own block";
  ASSERT_GE(lead + 0x8'0000u, 0x17'6148u + 72) << "the font slots must lie in the program's own block";
  EXPECT_EQ(r()[13], 0x3804);
  EXPECT_EQ(r()[14], 0x3000 + 512 / 128);
  ASSERT_EQ(r()[15], 17);
  const uint32_t baseX = (100 + 1728) * 16, baseY = (50 + 1792) * 16 + (10 + 6) * 16, bX = baseX + 272 - 3;
  const auto xyz = [](uint32_t x, uint32_t y) { return x | static_cast<uint64_t>(y) << 16 | 1ull << 32; };
  const uint64_t tex0 =
      0x3000 | 1ull << 14 | 0x14ull << 20 | 6ull << 26 | 4ull << 30 | 1ull << 34 | 0x3800ull << 37 | 1ull << 61;
  // clang-format off
  const uint64_t expected[34] = {
      0x1000'0000'0000'0005ull, 0xE, 100 | 300ull << 16 | 50ull << 32 | 90ull << 48, 0x40, 0x20000, 0x47, 0x44, 0x42,
      0x160, 0x14, 0x156, 0x00, 0x1000'0000'0000'0001ull, 0xE, tex0, 0x06, 0x1000'0000'0000'0001ull, 0xE,
      0x8040'2010, 0x01, 0x4400'0000'0000'0002ull, 0x5353,
      0, xyz(baseX, baseY - 160), 16 | 20ull << 16, xyz(baseX + 256, baseY + 160),
      16, xyz(bX + 16, baseY - 160), 32 | 20ull << 16, xyz(bX + 240, baseY + 160),
      0x1000'0000'0000'8001ull, 0xE, 0x01FF'0000'027F'0000ull, 0x40,
  };
  // clang-format on
  uint64_t packet[34];
  std::memcpy(packet, guest("font_packet"), sizeof packet);
  for (int i = 0; i < 34; ++i) EXPECT_EQ(packet[i], expected[i]) << "64-bit word " << i;
  EXPECT_EQ(gs().ReadVram(0, 0x3800, 1, 15, 0), 0x8080'8080u);  // palette entry 15
  EXPECT_EQ(gs().ReadVram(0, 0x3800, 1, 0, 0), 0u);
  // Texel (x, y) of the file: byte 32 y + x / 2 holds (32 y + x / 2) * 7, low nibble first.
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{1u, 0u}, std::pair{63u, 15u}, std::pair{10u, 5u}}) {
    const uint8_t byte = static_cast<uint8_t>((y * 32 + x / 2) * 7);
    EXPECT_EQ(gs().ReadVram(0x14, 0x3000, 1, x, y), (x & 1) ? byte >> 4 : byte & 15u) << x << "," << y;
  }
}

}  // namespace
