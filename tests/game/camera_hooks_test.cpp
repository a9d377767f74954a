// The camera-parameter hook over a stand-in for the game's function: the far
// plane, the widened angle and the free camera reach the game's code, and a
// call at another pc passes through untouched.
#include "game_fixture.h"

#include <game/cameras.h>
#include <game/free_camera.h>

#include <velkRuntime/present/overlays.h>

namespace velk::game::testing {
namespace {

constexpr uint32_t kCameraParameters = 0x2C'5948, kMatrix = 0x30'0000, kCamera = 0x21'0000;

struct Seen {
  float fov = 0, nearPlane = 0, farPlane = 0, matrixZ = 0;
  int calls = 0;
};
Seen g_seen;

void gameCameraParameters(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  g_seen = {floatArgument(ctx, 12), floatArgument(ctx, 13), floatArgument(ctx, 14),
            guestReadFloat(rdram, kMatrix + 56), g_seen.calls + 1};
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

class CameraParameters : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetCameraHooks();
    resetPhotoModeForTests();
    freeCamera() = FreeCamera{};
    g_seen = {};
    runtime.replaceGuestFunction(kCameraParameters, gameCameraParameters);
    installCameraParametersHook(&runtime);
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    std::memcpy(rdram + kMatrix, matrix, sizeof(matrix));
  }
  void TearDown() override {
    resetPhotoModeForTests();
    freeCamera() = FreeCamera{};
    GameTest::TearDown();
  }
  std::string call(float fov, float farPlane, uint32_t pc = kCameraParameters) {
    setFloatArgument(&ctx, 12, fov);
    setFloatArgument(&ctx, 13, 0.25f);
    setFloatArgument(&ctx, 14, farPlane);
    ctx.gpr[kRegA0].u64[0] = kCamera;
    ctx.gpr[kRegA1].u64[0] = kMatrix;
    ctx.gpr[kRegRa].u64[0] = 0x10'4000;
    ctx.pc = pc;
    ::testing::internal::CaptureStdout();
    runtime.lookupGuestFunction(kCameraParameters)(rdram, &ctx, &runtime);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(CameraParameters, TheGameComputesItsViewFromTheWidenedAngleAndTheFartherPlane) {
  EXPECT_EQ(call(0.5f, 1000.0f), "");  // fov 0: nothing logged, nothing widened
  EXPECT_FLOAT_EQ(g_seen.fov, 0.5f);
  // (VEXRA_LEJOS is read once per process: its factor is whatever the first reader saw.)
  EXPECT_FLOAT_EQ(g_seen.farPlane, 1000.0f * farPlaneFactor());
  ::setenv("VELK_FOV", "50", 1);
  ::setenv("VELK_DISTANCIA_CIRCUITO", "150", 1);
  const std::string log = call(0.5f, 1000.0f);
  EXPECT_NE(log.find("[vexra:fov] t="), std::string::npos);
  EXPECT_NE(log.find(" fov = 50\n"), std::string::npos) << log;
  EXPECT_FLOAT_EQ(g_seen.fov, 0.65f);  // at most 30 %
  EXPECT_FLOAT_EQ(g_seen.nearPlane, 0.25f);
  EXPECT_FLOAT_EQ(g_seen.farPlane, 1500.0f * farPlaneFactor());
  EXPECT_EQ(call(1.2f, 1000.0f), "");  // the option did not change: no second line
  EXPECT_FLOAT_EQ(g_seen.fov, 1.4f);
  EXPECT_EQ(g_seen.calls, 3);
}

TEST_F(CameraParameters, AResumedEntryOnlyPassesThrough) {
  ::setenv("VELK_FOV", "30", 1);
  call(0.5f, 1000.0f, kCameraParameters + 0x40);
  EXPECT_FLOAT_EQ(g_seen.fov, 0.5f);
  EXPECT_EQ(g_seen.calls, 1);
}

TEST_F(CameraParameters, InPhotoModeTheGameSeesTheFreeCamera) {
  markRaceCameraDrawn();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(togglePhotoMode());
  ::testing::internal::GetCapturedStdout();
  const std::string log = call(0.5f, 1000.0f);
  EXPECT_NE(log.find("[vexra:modo-foto] t="), std::string::npos);
  EXPECT_NE(log.find("camara 0x210000 en (4, 5, 6)"), std::string::npos) << log;
  EXPECT_TRUE(freeCamera().engaged);
  EXPECT_FLOAT_EQ(g_seen.matrixZ, 6.0f);
  EXPECT_FLOAT_EQ(g_seen.fov, 0.5f);  // the free camera's angle, taken from the game's
  EXPECT_TRUE(raceCameraActive());
}

}  // namespace
}  // namespace velk::game::testing
