#pragma once
// The autopilot of unattended test runs (VEXRA_PILOTO): it records the path a
// guide car (an opponent) drives as a trail of points with the guide's
// speeds, and on each pad read of port 0 drives the player's car along that
// trail by writing into the pad report the game is about to use: the left
// stick steers towards a point ahead, cross accelerates, square brakes, and
// a car stuck for 3 s backs out. VEXRA_TRAZADA_DIAG logs (and from 2 on
// skips) one of the game's racing-line functions.
//
// Contents (autopilot.cpp): AutopilotSettings, the trail and its walks
// (nearestTrailPoint, lookAheadDistance, brakingDistance), Autopilot with its
// step, autopilotStep for the pad-read hook, hookRacingLineDiag.

#include "core/guest_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PS2Runtime;
struct R5900Context;

namespace velk::game {

namespace pad {
// The scePadRead report: buttons active low.
inline constexpr uint32_t kButtons = 3, kLeftStickX = 6, kCrossPressure = 14, kSquarePressure = 15;
inline constexpr uint8_t kCross = 0x40, kSquare = 0x80;
}  // namespace pad

struct AutopilotSettings {
  bool on = false;          // VEXRA_PILOTO non-zero
  uint32_t drivenCar = 21;  // VEXRA_PILOTO_COCHE: the player's record
  uint32_t guide = 20;      // VEXRA_PILOTO_GUIA
  float pace = 0.92f;       // VEXRA_PILOTO_RITMO: factor on the guide's speeds
  static AutopilotSettings fromEnvironment();
};

struct TrailPoint {
  float x, z, speed;
};
struct Trail {
  std::vector<TrailPoint> points;
  bool closed = false;
  // The point after `index` (wrapping on a closed trail); false at the end
  // of an open one.
  bool next(size_t index, size_t& following) const;
};
struct NearestPoint {
  size_t index;
  float distance;
};
// The point nearest (x, z) among from - back .. from + ahead - 1 (wrapped on
// a closed trail, clamped to the trail on an open one), the first on ties;
// `from` and 1e30 when nothing is scanned.
NearestPoint nearestTrailPoint(const Trail& trail, size_t from, size_t back, size_t ahead, float x, float z);
inline float lookAheadDistance(float speed) {
  const float d = 0.6f * speed + 10.0f;
  return d < 12.0f ? 12.0f : d > 45.0f ? 45.0f : d;
}
inline float brakingDistance(float speed) { return 2.8f * speed + 20.0f; }

// What one step decided (also for the status line and the tests).
struct AutopilotOutput {
  bool driven = false;  // the pad report was written
  bool accelerate = false, brake = false, reverse = false;
  float targetSpeed = 0, angle = 0, steering = 0;
};

class Autopilot {
 public:
  explicit Autopilot(AutopilotSettings settings) : m_settings(settings), m_guide(settings.guide) {}
  // One pad read of port 0, the pad report at guest `padData`; `raceOn`: the
  // front end has reported the race and photo mode is off.
  AutopilotOutput step(uint8_t* rdram, uint32_t padData, double now, bool raceOn);
  const Trail& trail() const { return m_trail; }
  uint32_t guide() const { return m_guide; }
  uint32_t carTable() const { return m_table; }

 private:
  bool followGuide(const uint8_t* rdram, double now);
  AutopilotOutput drive(uint8_t* rdram, uint32_t padData, double now);

  AutopilotSettings m_settings;
  uint32_t m_table = 0;
  double m_lastSearch = -1e9;
  Trail m_trail;
  uint32_t m_guide;
  bool m_started = false;
  size_t m_guideIndex = 0, m_carIndex = 0;
  double m_guideStopped = -1, m_carStopped = -1, m_reverseUntil = -1, m_lastStatus = -1e9;
};

// The pad-read hook's call for port 0, after the game's read was answered:
// the run's autopilot, gated on VEXRA_PILOTO, the scripted input's "game"
// outcome and photo mode.
void autopilotStep(uint8_t* rdram, uint32_t padData, double now);
// The car table the run's autopilot found (0 while it has none).
uint32_t autopilotCarTable();

// a0 = racing-line object, a1 = player record.
void hookRacingLineDiag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotRacingLineDiag;
void resetRacingLineDiag();  // tests: the calls counted from 0 again

}  // namespace velk::game
