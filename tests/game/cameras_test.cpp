// The camera set and the combined camera list on synthetic guest memory (the
// game's records at the offsets its code reads), and the view maths.
#include "camera_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velk::game {
namespace {

using namespace camera;

// Lays the game's camera records out in guest memory and checks how the camera functions follow,
// count, choose and name them. A case that needs a camera set resolves it from the player camera,
// then passes it to functions that translate between one combined index and the game's own lists.
// The combined order is driving cameras, replay cameras, then the TV camera. Constructing a
// CameraMemory wipes the shared image, so two of them cannot hold different layouts at once. The
// last cases check plain calculations and an environment switch, without guest memory.
TEST(Cameras, FindsThePlayerCameraThroughValidLinksOnly) {
  CameraMemory memory;
  EXPECT_EQ(findPlayerCamera(memory.rdram), CameraMemory::kCamera);
  // In turn: a null link, one not on a word boundary, one at 32 MB, and the last word below
  // 0x10'0000. Each must give 0 instead of being followed.
  for (uint32_t bad : {0u, 0x20'0002u, 0x200'0000u, 0xF'FFFCu}) {
    memory.put(CameraMemory::kWord, bad);
    EXPECT_EQ(findPlayerCamera(memory.rdram), 0u) << std::hex << bad;
  }
}

TEST(Cameras, ResolvesTheSetFromTheContainerAndTheDrivingObject) {
  CameraMemory memory;
  const CameraSet set = resolveCameraSet(memory.rdram, CameraMemory::kCamera);
  EXPECT_EQ(set.tvContainer, CameraMemory::kTv);
  EXPECT_EQ(set.drivingObject, CameraMemory::kDriving);
  EXPECT_EQ(set.drivingList, CameraMemory::kDrivingListAt);
  EXPECT_EQ(set.drivingCount, 8);
  EXPECT_EQ(set.replayList, CameraMemory::kReplay);
  EXPECT_EQ(set.replayCount, 2);
  // The entry number counts container slots, not cameras: slot 0 is null, so the replay list is 1
  // and the TV camera 2.
  EXPECT_EQ(set.replayEntry, 1);  // after the skipped null slot
  EXPECT_EQ(set.tvEntry, 2);
  // 8 driving + 2 replay + 1 TV camera, so valid combined indexes run from 0 to 10.
  EXPECT_EQ(combinedCameraCount(set), 11);
}

TEST(Cameras, RefusesSetsTheGameHasNotReadied) {
  struct Case {
    uint32_t offset, value;
  } cases[] = {{kSetReady, 3}, {kSetCount, 2}, {kSetCount, 17}, {kSetArray, 0x22'0001}};
  // The layout starts with count 4 and ready 4. The cases make ready fall short of the count, make
  // the count too small or too large, and misalign the array address. A new CameraMemory per case
  // undoes the previous damage.
  for (const Case& c : cases) {
    CameraMemory memory;
    memory.put(CameraMemory::kCamera + c.offset, c.value);
    const CameraSet set = resolveCameraSet(memory.rdram, CameraMemory::kCamera);
    EXPECT_EQ(set.tvContainer, 0u);
    EXPECT_EQ(set.drivingList, 0u);
    EXPECT_EQ(combinedCameraCount(set), 0);
    // With no cameras there is nowhere to step to, so the answer is -1 and not index 0.
    EXPECT_EQ(wrapCameraIndex(memory.rdram, set, 0, 1), -1);
  }
}

TEST(Cameras, CountsACameraListOnlyWhenItsVectorAndIndexHold) {
  struct Case {
    uint32_t count, current;
    int expected;
  } cases[] = {{16, 15, 16}, {17, 0, 0}, {4, 4, 0}, {4, 0xFFFF'FFFF, 0}, {0, 0, 0}, {1, 0, 1}};
  // Sixteen cameras is the largest accepted list. The current index must also lie inside the list:
  // 4 of 4 is one past the end and makes the whole list count as 0.
  for (const Case& c : cases) {
    CameraMemory memory;
    memory.cameraList(CameraMemory::kDrivingListAt, c.count, c.current);
    EXPECT_EQ(cameraListCount(memory.rdram, CameraMemory::kDrivingListAt), c.expected) << c.count << " " << c.current;
  }
  CameraMemory memory;
  EXPECT_EQ(cameraListCount(memory.rdram, 0), 0);
}

TEST(Cameras, AReplayListReportingNoCamerasStillCountsOne) {
  CameraMemory memory(8, 0);
  const CameraSet set = resolveCameraSet(memory.rdram, CameraMemory::kCamera);
  EXPECT_EQ(set.replayCount, 1);
  memory.put(CameraMemory::kCamera + kMode, kModeTvContainer);
  memory.put(CameraMemory::kTv + kContainerCurrent, 1);
  // The container shows entry 1, the replay list, whose single assumed camera follows driving
  // indexes 0 to 7 and therefore is 8.
  EXPECT_EQ(currentCameraIndex(memory.rdram, CameraMemory::kCamera, set), 8);
}

TEST(Cameras, ATvCameraWithoutReplayListFollowsTheDrivingCameras) {
  CameraMemory memory(6, 2, false, true);
  const CameraSet set = resolveCameraSet(memory.rdram, CameraMemory::kCamera);
  EXPECT_EQ(set.replayList, 0u);
  // Without a replay list the TV camera moves up to slot 1, straight after the null slot. Its
  // combined index is 6, because the driving cameras take 0 to 5.
  EXPECT_EQ(set.tvEntry, 1);
  EXPECT_EQ(combinedCameraCount(set), 7);
  memory.put(CameraMemory::kCamera + kMode, kModeTvContainer);
  memory.put(CameraMemory::kTv + kContainerCurrent, 1);
  EXPECT_EQ(currentCameraIndex(memory.rdram, CameraMemory::kCamera, set), 6);
  EXPECT_EQ(cameraChoiceFor(set, 6).kind, 2);
}

TEST(Cameras, ReadsTheCurrentCameraInTheCombinedList) {
  CameraMemory memory;
  const CameraSet set = resolveCameraSet(memory.rdram, CameraMemory::kCamera);
  struct Case {
    uint32_t mode, drivingCurrent, entry, replayCurrent;
    int expected;
  } cases[] = {
      {kModeDriving, 3, 0, 0, 3},      {kModeDriving, 8, 0, 0, -1},       {kModeTvContainer, 0, 1, 1, 9},
      {kModeTvContainer, 0, 2, 0, 10}, {kModeTvContainer, 0, 0, 0, -1},   {kModeTvContainer, 0, 1, 5, 8},
      {5, 3, 1, 1, -1},
  };
  // The set is resolved once, while mode and current positions are read from memory at each call.
  // Replay camera 1 gives 8 + 1 = 9. A replay position out of range (5 of 2) falls back to the
  // first replay camera, 8, whereas a driving position out of range gives -1, as do the null slot
  // and the unknown mode 5.
  for (const Case& c : cases) {
    memory.put(CameraMemory::kCamera + kMode, c.mode);
    memory.put(CameraMemory::kDrivingListAt + kListCurrent, c.drivingCurrent);
    memory.put(CameraMemory::kTv + kContainerCurrent, c.entry);
    memory.put(CameraMemory::kReplay + kListCurrent, c.replayCurrent);
    EXPECT_EQ(currentCameraIndex(memory.rdram, CameraMemory::kCamera, set), c.expected)
        << c.mode << " " << c.drivingCurrent << " " << c.entry << " " << c.replayCurrent;
  }
}

TEST(Cameras, WrapsAroundEightDrivingTwoReplayAndTheTvCamera) {
  CameraMemory memory;
  const CameraSet set = resolveCameraSet(memory.rdram, CameraMemory::kCamera);
  struct Case {
    int index, step, expected;
  } cases[] = {{10, 1, 0}, {0, -1, 10}, {-1, -1, 10}, {-1, 1, 0}, {12, 1, 0}, {12, -1, 10}, {4, 1, 5}, {4, -3, 1}};
  // An index outside the list is not reduced modulo 11: 12 with step 1 gives 0, not 2, and 12 with
  // step -1 gives the last camera, 10.
  for (const Case& c : cases)
    EXPECT_EQ(wrapCameraIndex(memory.rdram, set, c.index, c.step), c.expected) << c.index << " " << c.step;
  // Without a given index the driving list's own camera is the start.
  memory.put(CameraMemory::kDrivingListAt + kListCurrent, 5);
  // A forward step without an index lands on the list's own camera, 5, and not on the one after
  // it.
  EXPECT_EQ(wrapCameraIndex(memory.rdram, set, -1, 1), 5);
}

TEST(Cameras, AppliesAChoiceToTheGamesListsAndMode) {
  CameraMemory memory;
  const CameraSet set = resolveCameraSet(memory.rdram, CameraMemory::kCamera);
  const auto word = [&](uint32_t address) { return guestRead32(memory.rdram, address); };

  // Combined index 9 is past the 8 driving cameras, so it means position 1 in the replay list,
  // which is container entry 1.
  EXPECT_EQ(applyCameraChoice(memory.rdram, CameraMemory::kCamera, set, cameraChoiceFor(set, 9)), kModeTvContainer);
  EXPECT_EQ(word(CameraMemory::kTv + kContainerCurrent), 1u);
  EXPECT_EQ(word(CameraMemory::kReplay + kListCurrent), 1u);
  EXPECT_EQ(word(CameraMemory::kReplay + kListCleared), 0u);
  // Reading the index back shows that the choice also stored the mode in the camera, besides
  // returning it.
  EXPECT_EQ(currentCameraIndex(memory.rdram, CameraMemory::kCamera, set), 9);

  EXPECT_EQ(applyCameraChoice(memory.rdram, CameraMemory::kCamera, set, cameraChoiceFor(set, 10)), kModeTvContainer);
  EXPECT_EQ(word(CameraMemory::kTv + kContainerCurrent), 2u);
  EXPECT_EQ(currentCameraIndex(memory.rdram, CameraMemory::kCamera, set), 10);

  // The driving camera already shown leaves its list untouched.
  EXPECT_EQ(applyCameraChoice(memory.rdram, CameraMemory::kCamera, set, cameraChoiceFor(set, 0)), kModeDriving);
  // 0x77 is the marker the layout put in this word. It turns to 0 when a list is given a new
  // position, so finding it intact proves that the list was not written.
  EXPECT_EQ(word(CameraMemory::kDrivingListAt + kListCleared), 0x77u);
  EXPECT_EQ(applyCameraChoice(memory.rdram, CameraMemory::kCamera, set, cameraChoiceFor(set, 6)), kModeDriving);
  EXPECT_EQ(word(CameraMemory::kDrivingListAt + kListCurrent), 6u);
  EXPECT_EQ(word(CameraMemory::kDrivingListAt + kListCleared), 0u);
  EXPECT_EQ(word(CameraMemory::kCamera + kMode), kModeDriving);
  EXPECT_EQ(currentCameraIndex(memory.rdram, CameraMemory::kCamera, set), 6);
}

TEST(Cameras, NamesTheCameraInEitherLanguage) {
  const CameraCounts counts{8, 2, true};
  struct Case {
    int index;
    bool english;
    const char* expected;
  } cases[] = {
      {0, true, "Camera 1 of 8"},          {7, false, "Cámara 8 de 8"},
      {8, true, "Replay camera 1 of 2"},   {9, false, "Cámara de repetición 2 de 2"},
      {10, true, "TV camera"},             {10, false, "Cámara de televisión"},
      {11, true, ""},                      {-1, true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cameraCaptionName(counts, c.index, c.english), c.expected) << c.index;
  // A negative driving count is taken as zero, so index 0 is already the replay camera.
  EXPECT_EQ(cameraCaptionName({-3, 1, false}, 0, true), "Replay camera 1 of 1");
}

TEST(Cameras, WidensTheFieldOfViewByAtMostThirtyPercentUpTo1_4) {
  struct Case {
    float angle;
    int32_t percent;
    float expected;
  } cases[] = {
      {1.0f, 0, 1.0f},  {1.0f, -5, 1.0f}, {1.0f, 10, 1.1f}, {1.0f, 30, 1.3f}, {1.0f, 50, 1.3f},
      {1.2f, 30, 1.4f}, {1.5f, 30, 1.5f}, {0.0f, 30, 0.0f}, {-0.5f, 30, -0.5f},
  };
  // The percentage is capped first, then the result: 1.2 x 1.3 = 1.56 becomes 1.4. An angle
  // already above 1.4 stays as it is and is not narrowed, and zero or negative angles pass through
  // unchanged.
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(widenFieldOfView(c.angle, c.percent), c.expected) << c.angle << " " << c.percent;
}

// VEXRA_LEJOS is read once per process, by the first case that asks for the
// factor (the camera hooks' cases ask too): the process starts with it set.
struct FarPlaneSwitchAtStart : ::testing::Environment {
  void SetUp() override { ::setenv("VEXRA_LEJOS", "150", 1); }
};
// The initialiser registers the environment before the tests are run, and GoogleTest then owns and
// deletes the object. The variable exists only to trigger that call.
[[maybe_unused]] ::testing::Environment* const g_farPlaneSwitch =
    ::testing::AddGlobalTestEnvironment(new FarPlaneSwitchAtStart);

TEST(Cameras, FarPlaneFactorIsAPositivePercentage) {
  EXPECT_FLOAT_EQ(farPlaneFactor(), 1.5f);
  ::setenv("VEXRA_LEJOS", "300", 1);
  EXPECT_FLOAT_EQ(farPlaneFactor(), 1.5f);  // read once
  ::unsetenv("VEXRA_LEJOS");
  for (const char* text : {"0", "-20", "lejos"}) {
    ::setenv("VEXRA_LEJOS", text, 1);
    // This reads the variable at each call, unlike farPlaneFactor, so several texts can be tried
    // in one process. Zero, negative and non-numeric texts all mean no change.
    EXPECT_FLOAT_EQ(readPercentSwitch("VEXRA_LEJOS"), 1.0f) << text;
  }
  ::unsetenv("VEXRA_LEJOS");
  EXPECT_FLOAT_EQ(readPercentSwitch("VEXRA_LEJOS"), 1.0f);
}

}  // namespace
}  // namespace velk::game
