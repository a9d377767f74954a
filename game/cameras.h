#pragma once
// The game's cameras as the game layer sees them: the player camera reached
// from the race view holder, its camera set (driving cameras, the TV
// container's replay-camera list and TV camera) numbered in one combined list
// that photo mode and the replay camera cycle share, and the view maths the
// camera-parameter hook applies (field-of-view widening, far plane).
//
// Every pointer read from a game record is tested with isValidGuestPointer
// before it is followed; a failed test ends the walk with the empty result
// (an empty CameraSet, an index of -1, a count of 0). A CameraSet is resolved
// fresh each time it is needed: the game rebuilds its cameras between races.
//
// Contents:
//   cameras.cpp       the record layout, findPlayerCamera, cameraListCount,
//                     resolveCameraSet, currentCameraIndex, wrapCameraIndex, cameraChoiceFor,
//                     applyCameraChoice, cameraCaptionName, widenFieldOfView, farPlaneFactor
//   camera_hooks.cpp  hookCameraParameters (far plane, field of view, the free camera), the
//                     diagnostics of VEXRA_LEJOS_DIAG, VEXRA_FOV_DIAG and VEXRA_CAMARA_DIAG,
//                     logCameraChange, their installers

#include "core/guest_types.h"

#include <cstdint>
#include <string>

class PS2Runtime;

namespace velk::game {

namespace camera {
inline constexpr uint32_t kRaceViewGlobal = 0x3F'E5BC;  // -> race view holder
inline constexpr uint32_t kHolderCameraWord = 0x34;     // -> word holding the player camera
inline constexpr uint32_t kFollowedCar = 0x14, kRequested = 0x18, kRearm = 0x1C, kType = 0x20;
inline constexpr uint32_t kDirector = 0x2C, kRequest = 0x8C;
inline constexpr uint32_t kMode = 0x90, kSetArray = 0x94, kSetCount = 0x98, kSetReady = 0xA0;
inline constexpr uint32_t kModeDriving = 2, kModeTvContainer = 0;
inline constexpr uint32_t kObjectType = 0x24;  // the type word of a container or driving object
inline constexpr uint32_t kTvContainerType = 0x41'EA38, kDrivingObjectType = 0x41'6D28;
inline constexpr uint32_t kEntriesBegin = 0x0C, kEntriesEnd = 0x10, kContainerCurrent = 0x20;
inline constexpr uint32_t kEntryType = 0x0C, kReplayListType = 0x41'6C90, kTvCameraType = 0x41'7640;
inline constexpr uint32_t kDrivingList = 0x3C0;
inline constexpr uint32_t kListCleared = 0x14, kListCurrent = 0x80, kListBegin = 0x114, kListEnd = 0x118;
}  // namespace camera

struct CameraSet {
  uint32_t tvContainer = 0;
  uint32_t drivingObject = 0;
  uint32_t drivingList = 0;
  int drivingCount = 0;
  uint32_t replayList = 0;
  int replayCount = 0;  // at least 1 when the list exists
  int replayEntry = -1;  // position of the replay-camera list among the container's entries
  int tvEntry = -1;      // position of the TV camera among them
};
// Kind 0 driving camera, 1 replay camera, 2 the TV camera.
struct CameraChoice {
  int kind = 0;
  int subIndex = 0;
};
struct CameraCounts {
  int drivingCount = 0, replayCount = 0;
  bool hasTv = false;
};

uint32_t findPlayerCamera(const uint8_t* rdram);
int cameraListCount(const uint8_t* rdram, uint32_t list);
CameraSet resolveCameraSet(const uint8_t* rdram, uint32_t camera);
// Driving, then replay (when the list exists), then the TV camera.
CameraCounts cameraCounts(const CameraSet& set);
int combinedCameraCount(const CameraSet& set);
// The camera the game shows now, in the combined list; -1 when unknown.
int currentCameraIndex(const uint8_t* rdram, uint32_t camera, const CameraSet& set);
// index + step around the combined list (-1 when it is empty); an index
// outside it lands on the last camera for a negative step, else the first.
int wrapCameraIndex(const uint8_t* rdram, const CameraSet& set, int index, int step);
CameraChoice cameraChoiceFor(const CameraSet& set, int index);
// Points the game at the choice; returns the camera mode written to +0x90.
uint32_t applyCameraChoice(uint8_t* rdram, uint32_t camera, const CameraSet& set, CameraChoice choice);
// "Camera 2 of 8", "Replay camera 1 of 2", "TV camera" (or the Spanish);
// empty outside the combined list.
std::string cameraCaptionName(CameraCounts counts, int index, bool english);

// The game's angle widened by `percent` (at most 30 %), never above 1.4
// unless the game's own angle already is.
float widenFieldOfView(float angle, int32_t percent);
// VEXRA_LEJOS as a factor (read once): a positive percentage, else 1.
float farPlaneFactor();

// --- camera_hooks.cpp ---
// Guest 0x2C5948 (a0 camera, a1 its matrix, f12 angle, f13 near, f14 far):
// far plane x circuit distance x VEXRA_LEJOS, the `fov` widening, the free
// camera, then the game's function.
void hookCameraParameters(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void installCameraParametersHook(PS2Runtime* runtime);
// With VEXRA_CAMARA_DIAG: the followed-car and next-camera logs; with
// VEXRA_FOV_DIAG: the two field-of-view functions' calls every 5 s.
void installCameraDiagnostics(PS2Runtime* runtime);
// One line on the game's view manager and the player camera, when they
// changed (else at most once a second).
void logCameraChange(const uint8_t* rdram, uint32_t views);
void resetCameraHooks();  // tests (VEXRA_LEJOS_DIAG is read again)

}  // namespace velk::game
