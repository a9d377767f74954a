// The autopilot and the racing-line diagnostic. See autopilot.h.
#include "game/autopilot.h"

#include "game/car_table.h"
#include "game/game_layer.h"

#include "core/r5900_context.h"
#include "debug/diagnostics.h"
#include "present/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace velk::game {

// Drives one car by writing into the pad report, following the trail another car leaves. Each step
// first checks that the race runs, then updates the car table and the trail from the guide, and
// then steers the driven car towards a point ahead and picks its speed from those the guide had
// there. Trail, indexes and timers live in one Autopilot object across steps, so the order of
// steps and a steadily rising time matter. A separate hook logs the game's racing-line calls and
// can suppress them.
GuestFunction g_slotRacingLineDiag = nullptr;

namespace {

constexpr uint32_t kGameStateWord = 0x3F'E3EC;  // -> game state: +0x24 and +0x568 stop the race
constexpr uint32_t kRaceSettingsWord = 0x3F'E588;
// Stands for "nothing found yet" in the minimum searches; drive also tests for it afterwards.
constexpr float kFar = 1e30f;

float length(float x, float z) { return std::sqrt(x * x + z * z); }
float distance(const TrailPoint& p, float x, float z) { return length(p.x - x, p.z - z); }
float distance(const TrailPoint& a, const TrailPoint& b) { return length(a.x - b.x, a.z - b.z); }

struct CarState {
  float x, z, speed;
};
// Speed is the length of the velocity in the x-z plane; vertical movement is not counted.
CarState carState(const uint8_t* rdram, uint32_t record) {
  const float vx = guestReadFloat(rdram, record + car::kVelocityX),
              vz = guestReadFloat(rdram, record + car::kVelocityZ);
  return {guestReadFloat(rdram, record + car::kX), guestReadFloat(rdram, record + car::kZ), length(vx, vz)};
}

// The autopilot's lines carry the time it was given.
std::ostream& pilotLine(double now) { return std::cout << "[vexra:piloto] t=" << now << ' '; }

// The fallback serves only an unset variable. Text that is not a number gives 0 from atoi, so a
// car index of "abc" selects car 0.
int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

}  // namespace

AutopilotSettings AutopilotSettings::fromEnvironment() {
  AutopilotSettings settings;
  settings.on = envInt("VEXRA_PILOTO", 0) != 0;
  // Indexes outside the table fall back to the defaults: a record past the
  // table would be some other part of RAM.
  const int driven = envInt("VEXRA_PILOTO_COCHE", 21), guide = envInt("VEXRA_PILOTO_GUIA", 20);
  if (driven >= 0 && driven < static_cast<int>(car::kCount)) settings.drivenCar = static_cast<uint32_t>(driven);
  if (guide >= 0 && guide < static_cast<int>(car::kCount)) settings.guide = static_cast<uint32_t>(guide);
  if (const char* pace = std::getenv("VEXRA_PILOTO_RITMO")) settings.pace = static_cast<float>(std::atof(pace));
  return settings;
}

// On a closed trail the last point leads to the first. At the end of an open one the result is
// false and following is left unchanged.
bool Trail::next(size_t index, size_t& following) const {
  if (points.empty()) return false;
  if (index + 1 < points.size()) {
    following = index + 1;
    return true;
  }
  if (!closed) return false;
  following = 0;
  return true;
}

// Only a window around the last known index is searched, so a trail that passes close to itself
// does not pull the match onto another stretch. The window ends at from + ahead - 1. An empty
// trail gives back from with the distance kFar.
NearestPoint nearestTrailPoint(const Trail& trail, size_t from, size_t back, size_t ahead, float x, float z) {
  NearestPoint best{from, kFar};
  const size_t n = trail.points.size();
  if (n == 0) return best;
  auto consider = [&](size_t index) {
    const float d = distance(trail.points[index], x, z);
    if (d < best.distance) best = {index, d};
  };
  if (trail.closed) {
    // Adding n before subtracting avoids unsigned wrap. With n = 100, from = 5 and back = 10,
    // start is 95. A window longer than the trail visits points twice, which does not change the
    // minimum.
    const size_t start = (from % n + n - back % n) % n;
    for (size_t i = 0; i < back + ahead; ++i) consider((start + i) % n);
  } else {
    const size_t begin = from > back ? from - back : 0, end = std::min(n, from + ahead);
    for (size_t index = begin; index < end; ++index) consider(index);
  }
  return best;
}

// Steps 1 to 6 of a pad read: the car table, the guide's trail, the start and
// a guide that stopped. False when the step ends here.
bool Autopilot::followGuide(const uint8_t* rdram, double now) {
  if (m_table == 0) {
    // While no table is known, memory is searched at most once a second.
    if (now - m_lastSearch < 1.0) return false;
    m_lastSearch = now;
    m_table = findCarTable(rdram);
    if (m_table == 0) return false;
    // After the start the guide is kept, so one chosen in place of a stopped car survives a new
    // search.
    if (!m_started) m_guide = m_settings.guide;
    pilotLine(now) << "tabla de coches en ";
    hexWord(std::cout, m_table) << " (jugador ";
    hexWord(std::cout, car::recordAddress(m_table, m_settings.drivenCar)) << ")\n";
    return false;
  }
  if (!isPlausibleCarRecord(rdram, car::recordAddress(m_table, m_guide)) ||
      !isPlausibleCarRecord(rdram, car::recordAddress(m_table, m_settings.drivenCar))) {
    m_table = 0;  // a new race: searched again
    return false;
  }
  const CarState guide = carState(rdram, car::recordAddress(m_table, m_guide));
  std::vector<TrailPoint>& points = m_trail.points;
  if (m_trail.closed) {
    const NearestPoint near = nearestTrailPoint(m_trail, m_guideIndex, 10, 80, guide.x, guide.z);
    // Later laps only refresh speeds. A guide more than 4 m from the nearest point leaves the
    // recorded speed alone.
    if (near.distance <= 4.0f) points[near.index].speed = guide.speed;
    m_guideIndex = near.index;
  } else {
    // The 2 m spacing keeps a standing guide from piling up points.
    if (points.empty() || distance(points.back(), guide.x, guide.z) >= 2.0f)
      points.push_back({guide.x, guide.z, guide.speed});
    // More than 500 points at 2 m or more apart means at least 1000 m recorded, so a guide still
    // near the start is not taken for one that has finished a lap.
    if (points.size() > 500 && distance(points.front(), guide.x, guide.z) < 12.0f) {
      m_trail.closed = true;
      pilotLine(now) << "estela cerrada: " << points.size() << " puntos\n";
    }
  }
  if (!m_started) {
    // Until the guide moves off, the step ends here and the pad report stays untouched.
    if (guide.speed < 2.0f) return false;
    m_started = true;
    pilotLine(now) << "salida\n";
  }
  // A closed trail no longer needs a moving guide. For m_guideStopped, -1 means not stopped;
  // otherwise it holds the time the stop began.
  if (!m_trail.closed) {
    if (guide.speed >= 1.0f) {
      m_guideStopped = -1;
    } else if (m_guideStopped < 0) {
      m_guideStopped = now;
    } else if (now - m_guideStopped > 5.0) {
      uint32_t chosen = m_guide;
      float nearest = kFar;
      // The new guide is the moving car nearest to the end of the trail, which keeps the gap in it
      // short. If none reaches speed 5 the guide stays and the wait begins again. An open trail
      // has at least one point by now, so points.back() is valid.
      for (uint32_t k = 0; k < car::kCount; ++k) {
        if (k == m_guide || k == m_settings.drivenCar) continue;
        const CarState other = carState(rdram, car::recordAddress(m_table, k));
        const float d = distance(points.back(), other.x, other.z);
        if (other.speed >= 5.0f && d < nearest) chosen = k, nearest = d;
      }
      pilotLine(now) << "el guia " << m_guide << " esta parado: ahora guia el " << chosen << " (a " << nearest
                     << " m del final de la estela)\n";
      m_guide = chosen;
      m_guideStopped = -1;
    }
  }
  return true;
}

// Steps 7 to 14: the driven car along the trail, into the pad report.
AutopilotOutput Autopilot::drive(uint8_t* rdram, uint32_t padData, double now) {
  AutopilotOutput out;
  const uint32_t record = car::recordAddress(m_table, m_settings.drivenCar);
  const CarState self = carState(rdram, record);
  float fx = guestReadFloat(rdram, static_cast<uint32_t>(static_cast<int32_t>(record) + car::kForwardX));
  float fz = guestReadFloat(rdram, static_cast<uint32_t>(static_cast<int32_t>(record) + car::kForwardZ));
  const float forward = length(fx, fz);
  // Written as a negated test so that a NaN length is refused too. The pad is left as the player
  // has it.
  if (!(forward >= 0.1f) || m_trail.points.empty()) return out;
  fx /= forward, fz /= forward;
  const std::vector<TrailPoint>& points = m_trail.points;

  const NearestPoint near = nearestTrailPoint(m_trail, m_carIndex, 20, 400, self.x, self.z);
  m_carIndex = near.index;
  const size_t c = near.index;

  // Walks along the trail, not in a straight line, until the look-ahead distance is covered. On an
  // open trail it stops at the last point.
  size_t target = c;
  float walked = 0;
  for (size_t i = 0, at = c, following = 0; i < 200 && walked < lookAheadDistance(self.speed); ++i, at = following) {
    if (!m_trail.next(at, following)) break;
    walked += distance(points[at], points[following]);
    target = following;
  }
  // Takes the slowest recorded speed within braking distance, so the car slows before it reaches a
  // bend.
  float lowest = kFar;
  walked = 0;
  for (size_t i = 0, at = c, following = 0; i < 1000 && walked < brakingDistance(self.speed); ++i, at = following) {
    if (!m_trail.next(at, following)) break;
    walked += distance(points[at], points[following]);
    lowest = std::min(lowest, points[following].speed);
  }
  // With no point ahead the target drops to the floor of 8. Otherwise a lowest speed of 30 at a
  // pace of 0.9 gives 27.
  if (lowest == kFar) lowest = 0;
  out.targetSpeed = std::max(lowest * m_settings.pace, 8.0f);

  const float dx = points[target].x - self.x, dz = points[target].z - self.z, n = length(dx, dz);
  // Signed angle from the car's heading to the target, from their cross and dot products. Heading
  // (0, 1) with the target towards (1, 0) gives atan2(-1, 0), about -1.57, and so steering of 1.
  // Full lock is reached at 0.4 radians. Within 0.5 m the direction means little, so the car goes
  // straight.
  out.angle = n > 0.5f ? std::atan2((dz / n) * fx - (dx / n) * fz, (dz / n) * fz + (dx / n) * fx) : 0.0f;
  out.steering = std::clamp(-2.5f * out.angle, -1.0f, 1.0f);

  // More than 3 s below speed 2 starts 2.5 s of reversing. The stop timer is not run meanwhile,
  // and it is cleared at the start, so another reverse needs a fresh wait.
  if (now < m_reverseUntil) {
    out.reverse = true;
  } else if (self.speed >= 2.0f) {
    m_carStopped = -1;
  } else if (m_carStopped < 0) {
    m_carStopped = now;
  } else if (now - m_carStopped > 3.0) {
    m_carStopped = -1;
    m_reverseUntil = now + 2.5;
    pilotLine(now) << "parado en (" << self.x << ", " << self.z << "), a " << near.distance
                   << " m de la estela: marcha atras\n";
    out.reverse = true;
  }

  uint8_t* report = guestRamPointer(rdram, padData);
  float steering = out.steering;
  if (out.reverse) {
    // A cleared bit means pressed in the pad's button bytes. The pressure byte is set along with
    // it.
    report[pad::kButtons] &= static_cast<uint8_t>(~pad::kSquare);
    report[pad::kSquarePressure] = 255;
    // Going backwards, the same lock swings the nose the other way.
    steering = -steering;
  } else {
    // Between the target and 3 above it the car coasts, which avoids flicking between pedals. For
    // a target of 20, a speed of 25 brakes with pressure 5 * 24 + 64 = 184, and from 28 upwards it
    // is held at 255.
    out.brake = self.speed > out.targetSpeed + 3.0f && self.speed > 4.0f;
    if (out.targetSpeed > self.speed) {
      out.accelerate = true;
      report[pad::kButtons] &= static_cast<uint8_t>(~pad::kCross);
      report[pad::kCrossPressure] = 255;
    }
    if (out.brake) {
      report[pad::kButtons] &= static_cast<uint8_t>(~pad::kSquare);
      report[pad::kSquarePressure] =
          static_cast<uint8_t>(std::lround(std::clamp((self.speed - out.targetSpeed) * 24.0f + 64.0f, 64.0f, 255.0f)));
    }
  }
  // Maps -1..1 onto 0..255; a steering of 0 rounds to 128.
  report[pad::kLeftStickX] = static_cast<uint8_t>(std::lround(steering * 127.5f + 127.5f));
  out.driven = true;

  if (now - m_lastStatus >= 2.0) {
    m_lastStatus = now;
    pilotLine(now) << "pos=(" << self.x << ", " << self.z << ") v=" << self.speed << " meta=" << out.targetSpeed
                   << " angulo=" << out.angle << " giro=" << out.steering << (out.accelerate ? " acelera" : "")
                   << (out.reverse ? " atras"
                       : out.brake ? " frena"
                                   : "")
                   << " estela=" << points.size() << (m_trail.closed ? " (cerrada)" : "") << " cercano=" << c << " a "
                   << near.distance << " m guia=" << m_guide << '\n';
  }
  return out;
}

AutopilotOutput Autopilot::step(uint8_t* rdram, uint32_t padData, double now, bool raceOn) {
  if (!m_settings.on || !raceOn) return {};
  const uint32_t game = guestRead32(rdram, kGameStateWord);
  if (isValidGuestPointer(game) && (guestRead32(rdram, game + 0x568) != 0 || guestRead32(rdram, game + 0x24) != 0))
    return {};
  if (!followGuide(rdram, now)) return {};
  return drive(rdram, padData, now);
}

namespace {
Autopilot& runAutopilot() {
  // The environment is read once, at the first call; later changes to it have no effect.
  static Autopilot autopilot(AutopilotSettings::fromEnvironment());  // game thread only
  return autopilot;
}
}  // namespace

uint32_t autopilotCarTable() { return runAutopilot().carTable(); }

void autopilotStep(uint8_t* rdram, uint32_t padData, double now) {
  Autopilot& autopilot = runAutopilot();
  // The front end's "game" outcome is counted by the scripted input, and
  // only while a script is loaded: unattended runs drive through the menus
  // with one.
  const debug::ScriptedInput& input = debug::scriptedInput();
  const auto games = input.eventCounts.find("game");
  const bool raceOn = !input.script.empty() && games != input.eventCounts.end() && games->second > 0;
  autopilot.step(rdram, padData, now, raceOn && !isPhotoModeActive());
}

namespace {
uint32_t g_racingLineCalls = 0;  // game thread only
}  // namespace

void hookRacingLineDiag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  uint32_t& count = g_racingLineCalls;
  static const int level = envInt("VEXRA_TRAZADA_DIAG", 0);
  const uint32_t line = argument(ctx, 0), player = argument(ctx, 1);
  // Logs calls 0 to 11, then 2000, 4000 and so on.
  if (count < 12 || count % 2000 == 0) {
    const uint32_t index = guestRead32(rdram, player + 0x14);
    const uint32_t settings = guestRead32(rdram, kRaceSettingsWord);
    // Each player's block is 120 bytes, so index 1 is read at settings + 0xF4.
    const uint32_t aidsAt = settings + 0x7C + index * 120;
    const uint32_t aids = static_cast<uint32_t>(guestRead8(rdram, aidsAt) | guestRead8(rdram, aidsAt + 1) << 8);
    eventLine(std::cout, "trazada") << "n=" << count << std::hex << " obj=0x" << line << " jugador=" << index
                                    << " obj+20=" << guestRead32(rdram, line + 0x20)
                                    << " +48=" << guestRead32(rdram, player + 0x48) << " ayudas=0x" << aids << std::dec
                                    << '\n';
  }
  ++count;
  if (level >= 2) {
    // At level 2 or more the game's function is skipped; pc is set to the return address so that
    // the caller carries on as after a normal return.
    ctx->pc = returnAddress(ctx);
    return;
  }
  g_slotRacingLineDiag(rdram, ctx, runtime);
}

// Starting again from 0 lets the first twelve calls be logged once more.
void resetRacingLineDiag() { g_racingLineCalls = 0; }

}  // namespace velk::game
