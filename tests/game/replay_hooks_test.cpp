// The replay's camera hooks on synthetic guest memory: triangle steps through
// the combined camera list, the director keeps off a chosen driving camera,
// the game's camera re-arm is stopped, and photo mode hides the captions.
#include "camera_layout.h"
#include "game_fixture.h"

#include <game/replay.h>

#include <velkRuntime/core/host_state.h>
#include <velkRuntime/present/overlays.h>

namespace velk::game::testing {
namespace {

using namespace replay;

// Runs the hooked camera functions with replacements for the game's own underneath, and reads the
// results from guest memory, the log and g_gameCalls. CameraMemory lays out the cameras; SetUp
// places the game's functions, installs the hooks and only then makes the replay active, with a
// driving camera, its director and a followed car in place. Replay and photo-mode state lives
// outside the fixture, so it is reset before and after each test.
constexpr uint32_t kPadRecord = 0x30'0000, kDirectorAt = 0x30'1000, kDirectorArgument = 0x30'2000;
constexpr uint32_t kCamera = CameraMemory::kCamera;

// The game's function behind the cycle: returns the pad record's address.
void gameCycle(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ctx->gpr[kRegV0].u64[0] = kPadRecord;
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}
// The game's replay director: moves the camera to another car.
void gameDirector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  // Differs from the 0x39'0000 that SetUp plants, so a test can tell whether the director's change
  // lasted.
  guestWrite32(rdram, kCamera + camera::kFollowedCar, 0x3A'0000);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

class ReplayHooks : public GameTest {
 protected:
  std::unique_ptr<CameraMemory> layout;
  void SetUp() override {
    GameTest::SetUp();
    resetReplayControl();
    resetReplayForTests();
    resetPhotoModeForTests();
    // 8 driving cameras, 2 replay cameras and the track camera make the 11 seen in the log.
    layout = std::make_unique<CameraMemory>(8, 2, true, true, rdram);
    // The game's functions must be in place before installReplayHooks; put in later, they would
    // overwrite the hooks at the same addresses.
    runtime.replaceGuestFunction(kCameraCycle, gameCycle);
    runtime.replaceGuestFunction(kDirectorUpdate, gameDirector);
    placeGameFunctions({kCameraReset, kCaptions});
    installReplayHooks(&runtime);
    putWord(kCamera + camera::kRearm, 1);
    putWord(kCamera + camera::kMode, camera::kModeDriving);
    putWord(kCamera + camera::kDirector, kDirectorAt);
    putWord(kCamera + camera::kFollowedCar, 0x39'0000);
    setReplayActive(true);
  }
  void TearDown() override {
    resetReplayForTests();
    resetPhotoModeForTests();
    GameTest::TearDown();
  }
  std::string triangle() {
    // Bit 0x1'0000 is the press, written anew each time because the hook takes it out; 0x10 is
    // another bit, which must survive. S2 carries the camera, and the return address must be
    // kCameraCycleCaller for the hook to act.
    putWord(kPadRecord + 4, 0x1'0010);
    ctx.gpr[kRegS2].u64[0] = kCamera;
    ::testing::internal::CaptureStdout();
    callGuest(kCameraCycle, {}, kCameraCycleCaller);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(ReplayHooks, TriangleStepsThroughEveryCameraAndWraps) {
  std::string log = triangle();
  EXPECT_NE(log.find("repeticion: triangulo, camara 0 -> 1 de 11 (+90 2, 8 de conduccion, 2 de repeticion, pista si, "
                     "director quieto)"),
            std::string::npos)
      << log;
  EXPECT_EQ(word(kPadRecord + 4), 0x10u);  // the game does not see the press
  EXPECT_EQ(word(CameraMemory::kDrivingListAt + camera::kListCurrent), 1u);
  // 1 holds the director still on a driving camera; on the track camera further down the word is 0
  // again and the director cuts.
  EXPECT_EQ(word(kDirectorAt + 0x514), 1u);
  // Cameras 0 to 7 are driving, 8 and 9 replay, 10 the track. Eight more presses lead from 1 to 9,
  // and log keeps only the last one, 8 -> 9.
  for (int i = 0; i < 8; ++i) log = triangle();
  EXPECT_NE(log.find("camara 8 -> 9 de 11 (+90 0"), std::string::npos) << log;
  log = triangle();
  EXPECT_NE(log.find("camara 9 -> 10 de 11 (+90 0, 8 de conduccion, 2 de repeticion, pista si, director corta)"),
            std::string::npos)
      << log;
  // The TV container counts from its own 0, so camera 10 is 10 - 8 = 2 there.
  EXPECT_EQ(word(CameraMemory::kTv + camera::kContainerCurrent), 2u);
  EXPECT_EQ(word(kDirectorAt + 0x514), 0u);
  log = triangle();
  EXPECT_NE(log.find("camara 10 -> 0 de 11 (+90 2"), std::string::npos) << log;
}

TEST_F(ReplayHooks, TheCycleIsTheGamesOwnOutsideAReplayOrFromAnotherCaller) {
  setReplayActive(false);
  resetReplayForTests();
  EXPECT_EQ(triangle(), "");
  EXPECT_EQ(word(kPadRecord + 4), 0x1'0010u);
  setReplayActive(true);
  // The replay is active and the press is pending, so it is the return address alone that makes
  // the hook step aside.
  putWord(kPadRecord + 4, 0x1'0000);
  ::testing::internal::CaptureStdout();
  callGuest(kCameraCycle, {}, 0x1F'9000);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(word(kPadRecord + 4), 0x1'0000u);
}

TEST_F(ReplayHooks, TheDirectorKeepsTheFollowedCarOfADrivingCamera) {
  // The director's argument is the address of a word that holds the camera, not the camera itself.
  putWord(kDirectorArgument, kCamera);
  ::testing::internal::CaptureStdout();
  callGuest(kDirectorUpdate, {kDirectorArgument});
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("el director se apaga con la de conduccion; sigue el coche 0x390000"), std::string::npos) << log;
  EXPECT_EQ(word(kCamera + camera::kFollowedCar), 0x39'0000u);
  putWord(kCamera + camera::kMode, camera::kModeTvContainer);
  callGuest(kDirectorUpdate, {kDirectorArgument});
  EXPECT_EQ(word(kCamera + camera::kFollowedCar), 0x3A'0000u);  // the TV cameras are the director's
}

TEST_F(ReplayHooks, TheGamesRearmIsStoppedDuringAReplay) {
  putWord(kCamera + camera::kRearm, 0);
  ::testing::internal::CaptureStdout();
  callGuest(kCameraReset, {kCamera}, 0x10'6000);
  ::testing::internal::GetCapturedStdout();
  // The hook answers in place of the game's function: it puts the word back to 1 and returns to
  // the caller itself, which is why pc is checked too.
  EXPECT_TRUE(g_gameCalls.empty());
  EXPECT_EQ(word(kCamera + camera::kRearm), 1u);
  EXPECT_EQ(ctx.pc, 0x10'6000u);
  resetReplayForTests();
  setReplayActive(false);
  // With the replay over, the same call reaches the game again.
  callGuest(kCameraReset, {kCamera});
  EXPECT_EQ(g_gameCalls.size(), 1u);
}

TEST_F(ReplayHooks, PhotoModeHidesTheCaptions) {
  markRaceCameraDrawn();
  ::testing::internal::CaptureStdout();
  togglePhotoMode();
  callGuest(kCaptions, {0x3B'0000});
  togglePhotoMode();
  callGuest(kCaptions, {0x3B'0000});
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("letreros de la repeticion fuera (hud 0x3b0000)"), std::string::npos) << log;
  EXPECT_NE(log.find("letreros de la repeticion otra vez (hud 0x3b0000)"), std::string::npos) << log;
  // Two calls but one entry: the game's function ran only for the call made after photo mode was
  // left.
  EXPECT_EQ(g_gameCalls, (std::vector<uint32_t>{kCaptions}));
}

}  // namespace
}  // namespace velk::game::testing
