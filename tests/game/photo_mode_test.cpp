// Photo mode, the game's side, on synthetic guest memory: a player camera
// with its camera set, an array of five cars with drivers, teams and race
// positions, and stand-ins for the game's race update, view update and speed
// effects.
#include "camera_layout.h"
#include "game_fixture.h"

#include <game/free_camera.h>
#include <game/photo_mode.h>
#include <game/replay.h>

#include <velkRuntime/core/guest_branch.h>
#include <velkRuntime/core/host_state.h>
#include <velkRuntime/present/overlays.h>

namespace velk::game::testing {
namespace {

using namespace photo;

// Runs photo mode against a small race in guest memory and checks that it borrows the game's car
// and camera and hands them back. Switching it on or off only changes a state; the next view
// update does the work, taking hold of the camera, applying pending steps or restoring what was
// saved. A test therefore toggles or adds steps first and then calls the view update. The race
// update and the speed effects have hooks of their own that ask the same state whether photo mode
// is on. That state is global, so the fixture resets it before and after each test.
constexpr uint32_t kCars = 0x30'0000, kOwner = 0x31'0000, kParticipants = 0x32'0000, kDrivers = 0x33'0000;
constexpr uint32_t kStrings = 0x34'0000, kTeam = 0x35'0000, kViews = 0x36'0000, kEffects = 0x37'0000;
// Car records are 92 bytes long and lie back to back, so car 2 is at 0x3000B8, the slot that the
// log prints.
constexpr uint32_t car(int i) { return kCars + 92 * i; }

TEST(PhotoModeCars, UnplacedCarsComeLastInListOrderAndTheStepWraps) {
  // Cars 0..5: positions 2, none, 0, none, 1, and car 5 without a driver.
  const std::vector<CarSlot> slots = {{true, 2}, {true, -1}, {true, 0}, {true, -1}, {true, 1}, {false, -1}};
  // Race order: 2, 4, 0, then 1, 3.
  EXPECT_EQ(pickNextCar(slots, 0, +1), 1);
  EXPECT_EQ(pickNextCar(slots, 1, +1), 3);
  EXPECT_EQ(pickNextCar(slots, 3, +1), 2);  // back to the leader
  EXPECT_EQ(pickNextCar(slots, 2, -1), 3);
  // A step may be longer than the list: from place 0, seven places on in a list of five is place
  // 2, which is car 0.
  EXPECT_EQ(pickNextCar(slots, 2, +7), 0);
  EXPECT_EQ(pickNextCar(slots, 5, +1), 2);  // not a candidate: the first
  EXPECT_EQ(pickNextCar(slots, -1, -1), 3);  // the last
  // Without a single car that has a driver there is nothing to pick, and the answer is -1.
  EXPECT_EQ(pickNextCar({{false, 0}}, 0, 1), -1);
}

class PhotoMode : public GameTest {
 protected:
  CameraMemory* cameras = nullptr;
  std::vector<uint32_t> seenMasks;
  std::unique_ptr<CameraMemory> layout;

  void SetUp() override {
    GameTest::SetUp();
    resetPhotoModeForTests();
    resetPhotoModeGameSide();
    resetReplayControl();
    freeCamera() = FreeCamera{};
    takePhotoModeLookDelta();
    // Eight driving cameras, two replay cameras and the TV camera make one list of 11: 0 to 7,
    // then 8 and 9, then 10.
    layout = std::make_unique<CameraMemory>(8, 2, true, true, rdram);
    placeGameFunctions({kRaceUpdate, kViewUpdate});
    installRaceFreezeHook(&runtime);
    installPhotoModeEntryHook(&runtime);
    // Five cars of one array; positions 3, 0, 4, 1, 2; car 2 has no table name.
    const uint8_t positions[] = {3, 0, 4, 1, 2};
    const char* names[] = {"Ana Ruiz", "Bea Sanz", "", "Dora Gil", "Eva Luna"};
    putWord(kTeam + kTeamStrings, kStrings);
    // Names are stored as offsets from the string block, not as addresses.
    putWord(kTeam + kTeamName, 0x800);
    putText(kStrings + 0x800, "Equipo Sol");
    for (int i = 0; i < 5; ++i) {
      const uint32_t participant = kParticipants + 0x100 * i, driver = kDrivers + 0x200 * i;
      putWord(car(i) + kCarOwner, kOwner);
      rdram[car(i) + kCarIndexByte] = static_cast<uint8_t>(i);
      putWord(car(i) + kCarParticipant, participant);
      rdram[participant + kParticipantPosition] = positions[i];
      putWord(car(i) + kCarDriver, driver);
      putWord(car(i) + kCarTeam, kTeam);
      putWord(driver + kDriverStrings, kStrings);
      putWord(driver + kDriverFullName, 0x40 * i);
      // Each first name has three letters, so four bytes further on the same text begins at the
      // surname: "Ana Ruiz" gives "Ruiz".
      putWord(driver + kDriverSurname, 0x40 * i + 4);
      putText(kStrings + 0x40 * i, names[i]);
    }
    // The car list ends where the owner changes. This sixth record has another owner and so bounds
    // the array at five.
    putWord(car(5) + kCarOwner, 0x99);  // the next array
    // The game's own choice before photo mode: car 0, driving mode, camera 3. The restore tests
    // compare against these values.
    putWord(CameraMemory::kCamera + camera::kFollowedCar, car(0));
    putWord(CameraMemory::kCamera + camera::kMode, camera::kModeDriving);
    putWord(CameraMemory::kDrivingListAt + camera::kListCurrent, 3);
  }
  void TearDown() override {
    resetPhotoModeForTests();
    freeCamera() = FreeCamera{};
    GameTest::TearDown();
  }
  void photoMode(bool on) {
    // The race camera is marked as drawn before the toggle. The toggle is called only when the
    // state differs, so asking for the current state changes nothing.
    markRaceCameraDrawn();
    ::testing::internal::CaptureStdout();
    if (isPhotoModeActive() != on) togglePhotoMode();
    ::testing::internal::GetCapturedStdout();
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(isPhotoModeActive(), on);
  }
  std::string viewUpdate() {
    ::testing::internal::CaptureStdout();
    callGuest(kViewUpdate, {kViews});
    return ::testing::internal::GetCapturedStdout();
  }
  uint32_t cameraWord(uint32_t offset) const { return word(CameraMemory::kCamera + offset); }
};

TEST_F(PhotoMode, TheCarListFollowsTheArrayAndTheCaptionNamesTheDriver) {
  // Starting from car 2 still gives the whole array, because the record's index byte leads back to
  // the first car.
  const CarList list = carList(rdram, car(2));
  ASSERT_EQ(list.cars.size(), 5u);
  EXPECT_EQ(list.cars[4], car(4));
  EXPECT_EQ(list.slots[1].position, 0);
  EXPECT_EQ(carCaptionInfo(rdram, car(1), 1).name, "Bea Sanz");
  EXPECT_EQ(carCaptionInfo(rdram, car(1), 1).team, "Equipo Sol");
  EXPECT_EQ(driverSurname(rdram, car(1)), "Sanz");
  // The display name counts when its use word is set.
  putWord(kDrivers + kDriverDisplayName, 0x34'1000);
  putWord(kDrivers + kDriverUseDisplayName, 1);
  putText(0x34'1000, "A. RUIZ");
  EXPECT_EQ(carCaptionInfo(rdram, car(0), 4).name, "A. RUIZ");
  // Guest text: control bytes, overlong texts and addresses outside the game give nothing.
  putText(0x34'2000, "ab\x01" "c");
  EXPECT_EQ(readGuestPrintable(rdram, 0x34'2000), "");
  // 47 characters are the longest text accepted. One more gives an empty string, not a shortened
  // one.
  putText(0x34'3000, std::string(47, 'x'));
  EXPECT_EQ(readGuestPrintable(rdram, 0x34'3000), std::string(47, 'x'));
  putText(0x34'3000, std::string(48, 'x'));
  EXPECT_EQ(readGuestPrintable(rdram, 0x34'3000), "");
  EXPECT_EQ(readGuestPrintable(rdram, 0x8'0000), "");
  // A record whose index byte is out of the array gives no list.
  rdram[car(3) + kCarIndexByte] = 40;
  EXPECT_TRUE(carList(rdram, car(3)).cars.empty());
  EXPECT_EQ(carList(rdram, car(0)).cars.size(), 3u);  // the walk stops at the broken record
}

TEST_F(PhotoMode, TakesTheCameraOverAndGivesTheGameItsCarAndCameraBack) {
  photoMode(true);
  // The first view update after the switch saves the game's car and camera and only then takes
  // hold of them.
  std::string log = viewUpdate();
  EXPECT_NE(log.find("coche 0x300000, camara del jugador 2 (8 de conduccion, 2 de repeticion, television si; la 3)"),
            std::string::npos)
      << log;
  // The caption counts places from one, so the position byte 3 of car 0 is shown as 4.
  EXPECT_NE(log.find("rotulo: Ana Ruiz / Equipo Sol / 4 (apellido Ruiz)"), std::string::npos) << log;
  ASSERT_TRUE(photoModeSelection().held);

  addPhotoModeSteps(1, 6);  // next car in race order (position 3 -> 4: car 2), camera 3 + 6 = 9
  log = viewUpdate();
  EXPECT_NE(log.find("coche 2 de 5 (ranura 0x3000b8, puesto 5)"), std::string::npos) << log;
  EXPECT_NE(log.find("camara 9 de 11 (repeticion 1; 8 de conduccion, 2 de repeticion)"), std::string::npos) << log;
  EXPECT_EQ(cameraWord(camera::kFollowedCar), car(2));
  EXPECT_EQ(cameraWord(camera::kMode), camera::kModeTvContainer);
  // The container's current entry is 1 for the replay list and 2 for the TV camera. Camera 9 is
  // the second replay camera, 9 - 8 = 1, so the list inside is set to 1 as well.
  EXPECT_EQ(word(CameraMemory::kTv + camera::kContainerCurrent), 1u);
  EXPECT_EQ(word(CameraMemory::kReplay + camera::kListCurrent), 1u);
  EXPECT_GE(freeCamera().lastChoice, 0.0);

  // The game moves its camera back; the choice is written again at the next frame.
  putWord(CameraMemory::kCamera + camera::kFollowedCar, car(0));
  putWord(CameraMemory::kTv + camera::kContainerCurrent, 2);
  viewUpdate();
  EXPECT_EQ(cameraWord(camera::kFollowedCar), car(2));
  EXPECT_EQ(word(CameraMemory::kTv + camera::kContainerCurrent), 1u);

  photoMode(false);
  // Switching off restores nothing by itself; the saved values are written back in this next view
  // update.
  log = viewUpdate();
  EXPECT_NE(log.find("vuelven el coche y la camara del juego (coche 0x300000, camara 2, de television 0 (a bordo 0))"),
            std::string::npos)
      << log;
  EXPECT_EQ(cameraWord(camera::kFollowedCar), car(0));
  EXPECT_EQ(cameraWord(camera::kMode), camera::kModeDriving);
  EXPECT_EQ(word(CameraMemory::kTv + camera::kContainerCurrent), 0u);
  EXPECT_EQ(word(CameraMemory::kReplay + camera::kListCurrent), 0u);
  EXPECT_EQ(word(CameraMemory::kDrivingListAt + camera::kListCurrent), 3u);
  EXPECT_FALSE(photoModeSelection().held);
  EXPECT_EQ(g_gameCalls.size(), 4u);  // the game's view update ran every frame
}

TEST_F(PhotoMode, AContainerTheGameRebuiltMeanwhileIsLeftAlone) {
  photoMode(true);
  viewUpdate();
  // Seven steps from camera 3 reach index 10, the last of the 11.
  addPhotoModeSteps(0, 7);  // the TV camera (index 10)
  viewUpdate();
  ASSERT_EQ(word(CameraMemory::kTv + camera::kContainerCurrent), 2u);
  // The game builds a new container in the same array slot.
  constexpr uint32_t kNewTv = 0x23'8000;
  putWord(kNewTv + camera::kObjectType, camera::kTvContainerType);
  putWord(kNewTv + camera::kContainerCurrent, 5);
  // The array slot now points to another object than the one whose state was saved. Writing the
  // saved entry there would spoil the game's new value 5, so only the camera's mode goes back.
  putWord(CameraMemory::kArray, kNewTv);
  photoMode(false);
  viewUpdate();
  EXPECT_EQ(word(kNewTv + camera::kContainerCurrent), 5u);
  EXPECT_EQ(cameraWord(camera::kMode), camera::kModeDriving);
}

TEST_F(PhotoMode, TheRaceStandsStillWhilePhotoModeIsOn) {
  photoMode(true);
  ::testing::internal::CaptureStdout();
  // The frozen update never reaches the game's function, so the hook itself must set pc to the
  // return address, or the guest would not continue at its caller.
  callGuest(kRaceUpdate, {1}, 0x10'5000);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("carrera congelada"), std::string::npos);
  EXPECT_TRUE(g_gameCalls.empty());
  EXPECT_EQ(ctx.pc, 0x10'5000u);
  photoMode(false);
  ::testing::internal::CaptureStdout();
  callGuest(kRaceUpdate, {1});
  log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("carrera en marcha"), std::string::npos);
  EXPECT_EQ(g_gameCalls, (std::vector<uint32_t>{kRaceUpdate}));
}

std::vector<uint32_t> g_masks;
bool g_effectsUnwind = false;
// Records the mask as it stands while the effects are drawn, which a check after the call could
// not see. It can also throw in place of returning, the way a guest call is abandoned when control
// moves elsewhere.
void gameSpeedEffects(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  g_masks.push_back(guestRead32(rdram, kEffects + kEffectMask));
  if (g_effectsUnwind) throw EeDispatcherTransfer{};
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

TEST_F(PhotoMode, TheSpeedEffectsAreOffForTheDrawOnlyAndComeBackAfterAnUnwind) {
  runtime.replaceGuestFunction(kSpeedEffects, gameSpeedEffects);
  installSpeedEffectsHook(&runtime);
  g_masks.clear();
  g_effectsUnwind = false;
  putWord(kEffects + kEffectMask, 0x3F);
  putWord(kPlayerGlobal, 0x38'0000);
  ::testing::internal::CaptureStdout();
  callGuest(kSpeedEffects, {kEffects});
  ::testing::internal::GetCapturedStdout();
  photoMode(true);
  ::testing::internal::CaptureStdout();
  callGuest(kSpeedEffects, {kEffects});
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("efectos de velocidad 0x370000: mascara 0x3f dibujada como 0x38"), std::string::npos) << log;
  g_effectsUnwind = true;
  // The exception must pass through the hook to the caller, and the mask must be back at 0x3F even
  // though the game's function never returned.
  EXPECT_THROW(callGuest(kSpeedEffects, {kEffects}), EeDispatcherTransfer);
  EXPECT_EQ(word(kEffects + kEffectMask), 0x3Fu);
  photoMode(false);
  ::testing::internal::CaptureStdout();
  g_effectsUnwind = false;
  callGuest(kSpeedEffects, {kEffects});
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("mascara 0x3f, byte del jugador"), std::string::npos);
  // Four draws: photo mode off, on, on with the unwind, and off again. While it is on, the low
  // three bits are cleared, 0x3F becoming 0x38.
  EXPECT_EQ(g_masks, (std::vector<uint32_t>{0x3F, 0x38, 0x38, 0x3F}));
  EXPECT_EQ(word(kEffects + kEffectMask), 0x3Fu);
}

}  // namespace
}  // namespace velk::game::testing
