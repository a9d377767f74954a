// The camera diagnostics: the far-plane calls logged once per key up to 200
// keys, the camera-change line on the view manager and the player camera,
// and the followed-car log of the game's camera functions.
#include "camera_layout.h"
#include "game_fixture.h"
#include "../support/text_count.h"

#include <cstdlib>

namespace velk::game::testing {
namespace {

constexpr uint32_t kCameraParameters = 0x2C'5948, kViews = 0x30'0000, kViewSlots = 0x30'1000;
constexpr uint32_t kViewPointer = 0x30'2000, kView = 0x30'3000, kViewCamera = 0x30'4000;

// Plays a game function that changes the followed car: it copies the word at 0x305000 into the
// camera and returns to the caller. The test picks the new car by writing that word first.
void moveFollowedCar(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  guestWrite32(rdram, CameraMemory::kCamera + camera::kFollowedCar, guestRead32(rdram, 0x30'5000));
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

class CameraDiagnostics : public GameTest {
 protected:
  std::unique_ptr<CameraMemory> layout;
  void SetUp() override {
    GameTest::SetUp();
    ::setenv("VEXRA_LEJOS_DIAG", "1", 1);
    ::setenv("VEXRA_CAMARA_DIAG", "1", 1);
    resetCameraHooks();
    // The 8 and the 2 come back in the camera-change line as "0 de 8" and "0 de 2".
    layout = std::make_unique<CameraMemory>(8, 2, true, true, rdram);
    placeGameFunctions({kCameraParameters});
    for (uint32_t address : {0x1F'9368u, 0x21'6890u, 0x1F'9410u, 0x1F'9078u})
      runtime.replaceGuestFunction(address, moveFollowedCar);
    placeGameFunctions({0x2F'BAB0, 0x2F'C078, 0x1F'D458});
    installCameraParametersHook(&runtime);
    installCameraDiagnostics(&runtime);
  }
  void TearDown() override {
    ::unsetenv("VEXRA_LEJOS_DIAG");
    ::unsetenv("VEXRA_CAMARA_DIAG");
    resetCameraHooks();
    GameTest::TearDown();
  }
  // Returns only what this one call printed, so an empty string means its key was already logged
  // or the limit was reached.
  std::string cameraCall(float farPlane, uint32_t ra = 0x2C'0000) {
    setFloatArgument(&ctx, 12, 0.5f);
    setFloatArgument(&ctx, 13, 0.1f);
    setFloatArgument(&ctx, 14, farPlane);
    ::testing::internal::CaptureStdout();
    callGuest(kCameraParameters, {0x21'0000, 0x3F'0000}, ra);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(CameraDiagnostics, EachFarPlaneKeyIsLoggedOnceAndNoMoreThan200) {
  const std::string first = cameraCall(1000);
  EXPECT_NE(first.find("[vexra:lejos] t="), std::string::npos);
  EXPECT_NE(first.find("llamador=0x2c0000 camara=0x210000 fov=0.5 cerca=0.1 lejos=1000\n"), std::string::npos)
      << first;
  EXPECT_EQ(cameraCall(1000.2f), "");  // the same key: the far plane rounds to 1000
  std::string log;
  // Only the far plane changes here, giving 249 new keys from 1001 to 1249. The first call took
  // one of the 200 places, so 199 of them are logged.
  for (int i = 1; i < 250; ++i) log += cameraCall(1000.0f + i);
  EXPECT_EQ(test_support::occurrences(log, "[vexra:lejos]"), 199u);
  // Both the far plane and the caller are new, so only the limit can keep this call silent.
  EXPECT_EQ(cameraCall(5000, 0x2C'0100), "");
}

TEST_F(CameraDiagnostics, TheCameraChangeLineComesOnAChangeOrOncePerSecond) {
  // The view manager: slot 1 of stride 0x60 points at the view.
  putWord(kViews, kViewSlots);
  // The current slot is 0x301000 + 1 * 0x60 = 0x301060. Its word at +0x44 leads through 0x302000
  // to the view at 0x303000, whose word at +0x40 is the camera; the expected line names both.
  putWord(kViews + 0x0C, 0x60);
  putWord(kViews + 0x10, 1);
  putWord(kViews + 0x14, 3);
  putWord(kViewSlots + 0x60 + 0x44, kViewPointer);
  putWord(kViewSlots + 0x60 + 0x4C, 7);
  putWord(kViewPointer, kView);
  putWord(kView + 0x40, kViewCamera);
  putWord(kView + 0x0C, 0x39'0000);
  putWord(kViewCamera + camera::kObjectType, 0x41'AAA0);
  ::testing::internal::CaptureStdout();
  logCameraChange(rdram, kViews);
  // Nothing changed since the first call, so this one prints nothing as long as it comes within
  // the same second.
  logCameraChange(rdram, kViews);
  // Moving the list's current entry from 0 to 4 is the only change before the third call, and it
  // is enough for a second line.
  putWord(CameraMemory::kDrivingListAt + camera::kListCurrent, 4);
  logCameraChange(rdram, kViews);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(test_support::occurrences(log, "[vexra:camaras]"), 2u) << log;
  EXPECT_EQ(test_support::occurrences(log, " CAMBIO vistas 0x300000 modo 3 n 7 vista 0x303000 coche 0x390000 camara 0x304000 (vt 0x41aaa0)"),
            2u)
      << log;
  EXPECT_NE(log.find(" jugador 0x210000 "), std::string::npos);
  EXPECT_NE(log.find(" modo 0x270000 [80] 0 de 8 | contenedor [1c] 0 [20] 0 a bordo 0x240000 (1) [80] 0 de 2 pista 2 "
                     "lista 8+2+1 actual -1 | +18 0 pedido250 ffff director 0x0 [c] ffffffff"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[80] 4 de 8"), std::string::npos) << log;
}

TEST_F(CameraDiagnostics, TheGamesCameraFunctionsLogTheFollowedCar) {
  putWord(CameraMemory::kCamera + camera::kFollowedCar, 0x39'0000);
  putWord(0x30'5000, 0x3A'0000);
  ::testing::internal::CaptureStdout();
  callGuest(0x21'6890, {1, 2}, 0x10'7000);
  callGuest(0x1F'9078, {3, 4});  // unchanged car: nothing from this one
  callGuest(0x2F'C078, {0x21'0000}, 0x10'8000);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("coche: func_216890 (0x1, 0x2) desde 0x107000: +14 0x390000 -> 0x3a0000\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("func_1f9078"), std::string::npos) << log;
  EXPECT_NE(log.find("siguiente PlayerCam 0x210000 desde 0x108000\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace velk::game::testing
