// The photo-mode free camera: its maths and the camera call that drives it.
// See free_camera.h. Game thread only; the input comes through the host's
// locked accessor.
#include "game/free_camera.h"

#include "game/game_layer.h"

#include "present/present.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

namespace velk::game {
namespace {

// Takes over one of the game's cameras in photo mode and flies it from the player's input. The
// camera call gathers the clocks and the input; the run step picks the camera, turns its matrix
// into angles and a position, advances them by the elapsed time and writes a new matrix and field
// of view back over the call's arguments. One global object holds the flight between calls. Its
// anchor and home values, taken from the game's matrix, serve the reset, the floor and the leash.
constexpr uint32_t kCameraParameters = 0x2C'5948;
constexpr float kTwoPi = 6.2831855f;
// Angles are in radians. The pitch limit stays short of a right angle (about 1.571), so the
// forward vector keeps a horizontal part and the yaw stays defined.
constexpr float kPitchLimit = 1.45f, kRollLimit = 0.8f, kNarrowest = 0.05f, kWidest = 1.2f;

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

FreeCamera g_freeCamera;

}  // namespace

// Undoes freeCameraMatrix: elements 0 to 2 are the right axis, 8 to 10 forward and 12 to 14 the
// position. Values that are not finite fall back to defaults, so one bad matrix cannot poison the
// state carried from frame to frame.
FreeCameraState initFreeCameraFromMatrix(const float* m, float fieldOfView) {
  FreeCameraState s;
  s.x = s.anchorX = finiteOr(m[12], 0);
  s.y = s.anchorY = finiteOr(m[13], 0);
  s.z = s.anchorZ = finiteOr(m[14], 0);
  // Rounding can push a unit vector's component slightly past 1, where asin gives NaN; the inner
  // clamp prevents that.
  s.pitch = std::isfinite(m[9]) ? std::clamp(std::asin(std::clamp(m[9], -1.0f, 1.0f)), -kPitchLimit, kPitchLimit) : 0;
  s.yaw = m[8] != 0 || m[10] != 0 ? finiteOr(std::atan2(m[8], m[10]), 0) : 0;
  // Projects the right axis onto the up and right axes of an unrolled camera with this yaw and
  // pitch. The two results are the roll's sine and cosine, so pitch and yaw must be known first.
  const float roll = std::atan2(std::cos(s.pitch) * m[1] - std::sin(s.pitch) * (std::sin(s.yaw) * m[0] +
                                                                                 std::cos(s.yaw) * m[2]),
                                std::cos(s.yaw) * m[0] - std::sin(s.yaw) * m[2]);
  s.roll = std::isfinite(roll) ? std::clamp(roll, -kRollLimit, kRollLimit) : 0;
  s.fov = std::isfinite(fieldOfView) && fieldOfView > 0 ? std::clamp(fieldOfView, kNarrowest, kWidest) : 0.5f;
  // Saved after clamping, so a reset returns to a pose the limits allow.
  s.homeYaw = s.yaw, s.homePitch = s.pitch, s.homeRoll = s.roll, s.homeFov = s.fov;
  return s;
}

void stepFreeCamera(FreeCameraState& s, const PhotoModeInput& input, double dt) {
  // Handled before the time check, so a reset works even on a call with no elapsed time, and it
  // overrides the other axes.
  if (input.resetHeld) {
    s.x = s.anchorX, s.y = s.anchorY, s.z = s.anchorZ;
    s.yaw = s.homeYaw, s.pitch = s.homePitch, s.roll = s.homeRoll, s.fov = s.homeFov;
    return;
  }
  if (!std::isfinite(dt) || dt <= 0) return;
  const float h = static_cast<float>(std::min(dt, 0.1));  // a stall moves no farther than a tenth of a second
  const float speed = std::isfinite(input.speedFactor) ? std::clamp(input.speedFactor, 0.0f, 10.0f) : 1.0f;
  // Radians per second at full deflection: a field of view of 0.225 gives 0.6, and 0.45 or wider
  // gives the full 1.2.
  const float turnRate = std::min(1.0f, s.fov / 0.45f) * 1.2f;  // slower when zoomed in

  // Wrapping to within half a turn of zero keeps the angle small, so long turning loses no float
  // precision: 3.2 becomes about -3.083.
  s.yaw = std::remainder(s.yaw + clampUnitAxis(input.yawAxis) * turnRate * h, kTwoPi);
  s.pitch = std::clamp(s.pitch + clampUnitAxis(input.pitchAxis) * turnRate * h, -kPitchLimit, kPitchLimit);
  s.roll = std::clamp(s.roll - clampUnitAxis(input.rollAxis) * 0.8f * h, -kRollLimit, kRollLimit);
  // The exponential makes zoom a ratio per second, whatever the frame length: one second at full
  // axis multiplies the field of view by about 0.41.
  s.fov = std::clamp(s.fov * std::exp(-clampUnitAxis(input.zoomAxis) * 0.9f * h), kNarrowest, kWidest);

  // Forward is horizontal whatever the pitch.
  const float step = kFreeCameraSpeed * speed * h;
  const float f = clampUnitAxis(input.forwardAxis) * step, side = clampUnitAxis(input.strafeAxis) * step;
  s.x += std::sin(s.yaw) * f + std::cos(s.yaw) * side;
  s.z += std::cos(s.yaw) * f - std::sin(s.yaw) * side;
  s.y = std::max(s.anchorY - kFreeCameraFloorDrop, s.y + clampUnitAxis(input.verticalAxis) * step);

  const float dx = s.x - s.anchorX, dy = s.y - s.anchorY, dz = s.z - s.anchorZ;
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Past the leash the camera is pulled back along the line to the anchor. The factor is below 1,
  // so the height offset shrinks too and the floor limit still holds.
  if (distance > kFreeCameraLeash) {
    const float k = kFreeCameraLeash / distance;
    s.x = s.anchorX + dx * k, s.y = s.anchorY + dy * k, s.z = s.anchorZ + dz * k;
  }
}

std::array<float, 16> freeCameraMatrix(const FreeCameraState& s) {
  const float sy = std::sin(s.yaw), cy = std::cos(s.yaw), sp = std::sin(s.pitch), cp = std::cos(s.pitch);
  const float sr = std::sin(s.roll), cr = std::cos(s.roll);
  const float forward[3] = {sy * cp, sp, cy * cp};
  const float right[3] = {cy, 0, -sy};
  const float up[3] = {-sy * sp, cp, -cy * sp};
  // Zero-filled, so elements 3, 7 and 11 stay 0. With all angles 0 the axes form the identity and
  // only the position differs.
  std::array<float, 16> m{};
  for (int i = 0; i < 3; ++i) {
    m[i] = cr * right[i] + sr * up[i];
    m[4 + i] = cr * up[i] - sr * right[i];
    m[8 + i] = forward[i];
  }
  m[12] = s.x, m[13] = s.y, m[14] = s.z, m[15] = 1;
  return m;
}

FreeCamera& freeCamera() { return g_freeCamera; }

void noteFreeCameraChoice(double seconds) {
  g_freeCamera.lastChoice = seconds;
  g_freeCamera.moved = false;
}

void runPhotoModeCamera(uint8_t* rdram, R5900Context* ctx, bool active, const PhotoModeInput& input,
                        FreeCameraClock now) {
  FreeCamera& c = g_freeCamera;
  // Clearing engaged is enough to hand the camera back; the next activation builds its state
  // afresh.
  if (!active) {
    if (c.engaged) eventLine(std::cout, "modo-foto") << "vuelve la camara del juego\n";
    c.engaged = false;
    return;
  }
  const uint32_t camera = argument(ctx, 0), matrixAt = argument(ctx, 1);
  float m[16];
  std::memcpy(m, guestRamPointer(rdram, matrixAt), sizeof(m));
  const float angle = floatArgument(ctx, 12);
  if (input.resetHeld || input.forwardAxis != 0 || input.strafeAxis != 0 || input.verticalAxis != 0 ||
      input.yawAxis != 0 || input.pitchAxis != 0 || input.rollAxis != 0 || input.zoomAxis != 0)
    c.moved = true;

  const double sinceChoice = now.seconds - c.lastChoice;
  // For one second after a choice, and until the first input, the state is rebuilt from the matrix
  // passed in, which also moves the anchor and home values. Engaging sets lastChoice to -1 so that
  // this window is closed: at 0.4 s the difference is already 1.4.
  if (c.engaged && c.camera == camera && !c.moved && sinceChoice >= 0 && sinceChoice < 1) {
    c.state = initFreeCameraFromMatrix(m, angle);  // follows the game's camera after a choice
    c.stepNanoseconds = now.steadyNanoseconds;
  }
  if (!c.engaged) {
    c.engaged = true;
    c.camera = camera;
    c.lastChoice = -1;
    c.moved = false;
    c.state = initFreeCameraFromMatrix(m, angle);
    c.lastPositionLine = 0;
    c.stepNanoseconds = now.steadyNanoseconds;
    c.otherCameraCalls = 0;
    eventLine(std::cout, "modo-foto") << "camara 0x" << std::hex << camera << std::dec << " en (" << m[12] << ", "
                                      << m[13] << ", " << m[14] << ") mirando (" << m[8] << ", " << m[9] << ", "
                                      << m[10] << ") angulo " << angle << '\n';
  }
  if (camera != c.camera) {
    // The game computes several cameras per frame; only the one taken over flies.
    ++c.otherCameraCalls;
    if (c.otherCameraCalls == 1 || c.otherCameraCalls % 50 == 0)
      eventLine(std::cout, "modo-foto") << "otra camara 0x" << std::hex << camera << std::dec << " ("
                                        << c.otherCameraCalls << ") en (" << m[12] << ", " << m[13] << ", " << m[14]
                                        << ") angulo " << angle << '\n';
    return;
  }
  const double dt = static_cast<double>(now.steadyNanoseconds - c.stepNanoseconds) * 1e-9;
  // Only the camera taken over reaches this line, so calls for other cameras do not use up its
  // time step. On the engaging call the step is 0 and the view starts where the game had it.
  c.stepNanoseconds = now.steadyNanoseconds;
  stepFreeCamera(c.state, input, dt);
  const std::array<float, 16> flown = freeCameraMatrix(c.state);
  std::memcpy(guestRamPointer(rdram, matrixAt), flown.data(), sizeof(float) * 16);
  setFloatArgument(ctx, 12, c.state.fov);
  if (now.seconds - c.lastPositionLine >= 1) {
    c.lastPositionLine = now.seconds;
    const FreeCameraState& s = c.state;
    eventLine(std::cout, "modo-foto") << "libre en (" << s.x << ", " << s.y << ", " << s.z << ") giro " << s.yaw
                                      << " cabeceo " << s.pitch << " alabeo " << s.roll << " angulo " << s.fov
                                      << '\n';
  }
}

void photoModeCamera(uint8_t* rdram, R5900Context* ctx) {
  // Calls at any other pc are ignored; those at the entry report the race camera even when photo
  // mode is off.
  if (ctx->pc != kCameraParameters) return;
  markRaceCameraDrawn();
  noteRaceCameraFrame();
  const int64_t steady =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  runPhotoModeCamera(rdram, ctx, isPhotoModeActive(), readPhotoModeInput(), {steady, secondsSinceStart()});
}

}  // namespace velk::game
