#pragma once
// The photo-mode free camera. While photo mode is on, the camera the game
// computes for the race view is replaced by one the player flies with the
// photo-mode input: it starts where the game's camera was, turns, rolls and
// zooms, moves horizontally and vertically, stays within 30 units of where it
// started (and never more than 0.6 below it), and goes back there on reset.
// It runs inside the camera-parameter hook, after the field of view was
// widened and before the game's own function, rewriting the camera's matrix
// (16 floats, row-major: right, up, forward, then position and 1) and angle.
// For one second after the player chose another car or camera it follows
// the game's camera again, until the player moves it.
//
// Contents (free_camera.cpp): FreeCameraState, initFreeCameraFromMatrix,
// stepFreeCamera, freeCameraMatrix (the pure part); FreeCamera, its clock
// and runPhotoModeCamera (the part bound to the camera call), photoModeCamera
// over the host's photo-mode state, noteFreeCameraChoice.

#include "core/guest_types.h"
#include "present/overlays.h"

#include <array>
#include <cstdint>

namespace velk::game {

struct FreeCameraState {
  float x = 0, y = 0, z = 0;
  float yaw = 0;    // radians, -pi..pi
  float pitch = 0;  // -1.45..1.45
  float roll = 0;   // -0.8..0.8
  float fov = 0.5f;  // the game's field-of-view value, 0.05..1.2
  float anchorX = 0, anchorY = 0, anchorZ = 0;
  float homeYaw = 0, homePitch = 0, homeRoll = 0, homeFov = 0.5f;
};
inline constexpr float kFreeCameraLeash = 30.0f;     // units from the anchor
inline constexpr float kFreeCameraFloorDrop = 0.6f;  // below the anchor at most
inline constexpr float kFreeCameraSpeed = 8.0f;      // units per second at speed 1

// The free camera where the game's camera is (non-finite parts read as 0).
FreeCameraState initFreeCameraFromMatrix(const float* matrix, float fieldOfView);
// One step of `dt` seconds (at most 0.1 counts) under the input.
void stepFreeCamera(FreeCameraState& state, const PhotoModeInput& input, double dt);
std::array<float, 16> freeCameraMatrix(const FreeCameraState& state);

// The free camera's bookkeeping around the camera calls (game thread only).
struct FreeCamera {
  FreeCameraState state;
  bool engaged = false;
  uint32_t camera = 0;  // the camera object it took over
  bool moved = false;   // the player moved it since the last car or camera choice
  int64_t stepNanoseconds = 0;
  double lastPositionLine = 0;
  uint32_t otherCameraCalls = 0;
  double lastChoice = -1;  // seconds
};
FreeCamera& freeCamera();
// The two clocks a camera call reads: the steady clock for the step, the
// program's seconds for the choice window and the log.
struct FreeCameraClock {
  int64_t steadyNanoseconds = 0;
  double seconds = 0;
};
// One camera call (a0 = camera object, a1 = its matrix, f12 = angle) with
// photo mode `active` and the player's input.
void runPhotoModeCamera(uint8_t* rdram, R5900Context* ctx, bool active, const PhotoModeInput& input,
                        FreeCameraClock now);
// The camera-parameter hook's step: on the hook's own entry pc, tells the
// host that the race camera drew, then runs the camera with the host's state.
void photoModeCamera(uint8_t* rdram, R5900Context* ctx);
// A car or camera was chosen at `seconds`: follow the game's camera for 1 s.
void noteFreeCameraChoice(double seconds);

}  // namespace velk::game
