// The records of the game's wheel library: the 60-byte force effect the game
// downloads, the 24-byte state it reads per handle, the pad seen as a wheel,
// the diagnostic text of an effect, and the fixed fake wheel's text.

#include "input/input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk::input {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Times 1000 this is 4,294,967,000 microseconds, which still fits in 32 unsigned bits.
constexpr int64_t kLongestMilliseconds = 4294967;  // the longest time the wheel drivers take, in ms

// Indexed by effect kind, so the order must follow the cases of convertForceFeedbackEffect.
constexpr const char* kKindNames[] = {"constante", "rampa",    "seno",   "cuadrada",    "triangulo",
                                      "sierra+",   "sierra-", "muelle", "amortiguador"};


// Maps -full..full to the host range -10000..10000. Larger values saturate: 128 of 255 gives 5020,
// and 300 of 255 gives 10000.
int32_t scaled(double value, double full) {
  return static_cast<int32_t>(std::lround(std::clamp(value / full, -1.0, 1.0) * 10000.0));
}

// Milliseconds to microseconds; a negative time counts as the longest.
int64_t microseconds(int32_t ms) {
  const int64_t limited = ms < 0 ? kLongestMilliseconds : std::min<int64_t>(ms, kLongestMilliseconds);
  return limited * 1000;
}

// The four words are attack time, attack level, fade time and fade level. With neither time
// positive there is no envelope. If only one is positive the other becomes 0, so a negative time
// here means none, not the longest as in microseconds. Level 128 becomes 5020.
void envelopeAt(const GuestForceEffect& effect, size_t offset, HostForceEffect::Parameters& out) {
  const int32_t attackTime = effect.word(offset), attackLevel = effect.word(offset + 4);
  const int32_t fadeTime = effect.word(offset + 8), fadeLevel = effect.word(offset + 12);
  if (attackTime <= 0 && fadeTime <= 0) return;
  auto level = [](int32_t v) {
    return static_cast<int32_t>(std::lround(std::clamp(v, 0, 255) / 255.0 * 10000.0));
  };
  out.hasEnvelope = true;
  out.attackTime = std::clamp<int64_t>(attackTime, 0, kLongestMilliseconds) * 1000;
  out.attackLevel = level(attackLevel);
  out.fadeTime = std::clamp<int64_t>(fadeTime, 0, kLongestMilliseconds) * 1000;
  out.fadeLevel = level(fadeLevel);
}

}  // namespace

// The sine of a whole number of degrees, exact at the quarter turns.
double sineDegrees(int32_t degrees) {
  // The remainder of a negative number is negative in C++, hence the second step: -90 becomes 270.
  const int32_t d = ((degrees % 360) + 360) % 360;
  // With a rounded pi, std::sin gives a tiny non-zero value at 180 degrees, and callers use the
  // sign of this result.
  if (d == 0 || d == 180) return 0.0;
  if (d == 90) return 1.0;
  if (d == 270) return -1.0;
  return std::sin(d * kPi / 180.0);
}

// An offset too near the end gives 0 instead of reading past the record.
int32_t GuestForceEffect::word(size_t offset) const {
  int32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);  // little-endian, as the EE
  return value;
}

int32_t povFromDirections(bool up, bool right, bool down, bool left) {
  // Hundredths of a degree, clockwise from up. Diagonals are tested first, or up with right would
  // end as plain up. Of two opposite directions alone, up beats down and right beats left; -1
  // means none.
  return up && right     ? 4500
         : down && right ? 13500
         : down && left  ? 22500
         : up && left    ? 31500
         : up            ? 0
         : right         ? 9000
         : down          ? 18000
         : left          ? 27000
                         : -1;
}

NativeWheelInput padReportToWheelState(const uint8_t* pad) {
  NativeWheelInput out;
  // The report has a 0 bit for a held button, so the word is inverted; 0xFFFF becomes 0, nothing
  // held.
  const uint16_t held = static_cast<uint16_t>(~(pad[2] | (pad[3] << 8)));
  // Wheel buttons 0-11: cross, square, circle, triangle, start, select, L1,
  // R1, L2, R2, L3, R3.
  static constexpr uint16_t kButtons[12] = {kPadCross, kPadSquare, kPadCircle, kPadTriangle, kPadStart, kPadSelect,
                                            kPadL1,    kPadR1,     kPadL2,     kPadR2,       kPadL3,    kPadR3};
  for (int i = 0; i < 12; ++i)
    if (held & kButtons[i]) out.buttons |= 1u << i;
  out.pov = povFromDirections(held & kPadUp, held & kPadRight, held & kPadDown, held & kPadLeft);
  const uint8_t x = pad[6];
  // The middle, 127.5, is not a byte value, so both neighbours count as centred. Without this a
  // stick at rest would steer by about 0.004. The ends 0 and 255 give exactly -1 and 1.
  out.steer = x == 127 || x == 128 ? 0.0f : std::clamp((static_cast<float>(x) - 127.5f) / 127.5f, -1.0f, 1.0f);
  // Pressure counts only while the button bit is set: cross with pressure 128 gives a throttle of
  // about 0.50, and 0 as soon as it is released.
  out.throttle = (out.buttons & 1u) ? static_cast<float>(pad[14]) / 255.0f : 0.0f;
  out.brake = (out.buttons & 2u) ? static_cast<float>(pad[15]) / 255.0f : 0.0f;
  return out;
}

HostForceEffect::Parameters convertForceFeedbackEffect(const GuestForceEffect& effect, bool invert,
                                                       double steeringScale) {
  HostForceEffect::Parameters out;
  const int32_t duration = effect.word(4);
  // Only -1 means endless. Any other negative duration becomes the longest finite time.
  out.duration = duration == -1 ? -1 : microseconds(duration);
  const double sign = invert ? -1.0 : 1.0;
  switch (effect.kind()) {
    case 0:  // constant
      out.kind = HostForceEffect::kConstant;
      // The wheel has one axis, so just the sideways part of the force is kept. Magnitude 200 at
      // 30 degrees is 100 of 255, or 3922; at 270 degrees it would be -7843, and at 0 or 180
      // degrees nothing is left.
      out.magnitude = scaled(std::clamp(effect.word(12), -255, 255) * sign * sineDegrees(effect.word(16)), 255);
      envelopeAt(effect, 20, out);
      break;
    case 1: {  // ramp
      const double k = sineDegrees(effect.word(20)) * sign;
      out.kind = HostForceEffect::kRamp;
      out.rampStart = scaled(std::clamp(effect.word(12), -255, 255) * k, 255);
      out.rampEnd = scaled(std::clamp(effect.word(16), -255, 255) * k, 255);
      break;
    }
    case 2: case 3: case 4: case 5: case 6: {  // the periodic kinds
      const double k = sineDegrees(effect.word(16)) * sign;
      // Relies on the host's five periodic kinds being numbered in the same order as the game's,
      // starting at kSine.
      out.kind = static_cast<uint8_t>(HostForceEffect::kSine + (effect.kind() - 2));
      out.magnitude = scaled(std::fabs(k) * std::clamp(effect.word(12), 0, 255), 255);
      out.offset = scaled(std::clamp(effect.word(28), -127, 127) * k, 255);
      // Periods under 16 ms, zero and negative ones included, become 16 ms, so the host never gets
      // a zero period.
      out.period = microseconds(std::max(effect.word(20), 16));
      const int32_t phase = ((effect.word(24) % 360) + 360) % 360 * 100;
      // The magnitude above is never negative, so a leftward or inverted force is turned into half
      // a turn of phase. Magnitude 255, direction 270 and phase 90 give 10000 and 9000 + 18000 =
      // 27000. The offset keeps its own sign.
      out.phase = (phase + (k < 0 ? 18000 : 0)) % 36000;
      envelopeAt(effect, 32, out);
      break;
    }
    case 7: case 8: {  // spring and damper, in steering units: never inverted
      out.kind = effect.kind() == 7 ? HostForceEffect::kSpring : HostForceEffect::kDamper;
      // Positions shrink with steeringScale and the coefficients below grow by the same factor, so
      // the force for a given steering error in the game stays the same until a limit is reached.
      // At scale 0.4, centre 10000 becomes 4000 of 32767, or 1221, and coefficient 51 becomes
      // 127.5 of 255, or 5000. The scale must not be zero.
      out.offset = scaled(effect.word(12) * steeringScale, 32767);
      out.deadBand = scaled(std::clamp(effect.word(16), 0, 65536) / 2.0 * steeringScale, 32767);
      out.positiveSaturation = scaled(std::clamp(effect.word(20), 0, 255), 255);
      out.negativeSaturation = scaled(std::clamp(effect.word(24), 0, 255), 255);
      out.positiveCoefficient = scaled(effect.word(28) / steeringScale, 255);
      out.negativeCoefficient = scaled(effect.word(32) / steeringScale, 255);
      break;
    }
    default:
      break;
  }
  return out;
}

std::array<uint8_t, 24> guestWheelStateRecord(const NativeWheelInput* input) {
  std::array<uint8_t, 24> record{};
  // Writes the low byte first whatever the host's byte order.
  auto put16 = [&](size_t offset, uint16_t value) {
    record[offset] = static_cast<uint8_t>(value);
    record[offset + 1] = static_cast<uint8_t>(value >> 8);
  };
  if (!input) {
    // A null input gives 0xFF in the first byte and zero in all the others.
    put16(0, 0x00FF);
    return record;
  }
  const long steer = std::lroundf(std::clamp(input->steer, -1.0f, 1.0f) * 32767.0f);
  const auto throttle = static_cast<uint16_t>(std::lroundf(std::clamp(input->throttle, 0.0f, 1.0f) * 65535.0f));
  const auto brake = static_cast<uint16_t>(std::lroundf(std::clamp(input->brake, 0.0f, 1.0f) * 65535.0f));
  // Both pedals on one axis: full brake gives 32767. Full throttle gives -65535 >> 1 = -32768,
  // which the limit raises to -32767 to keep the ends symmetric.
  const int32_t pedals = std::max((static_cast<int32_t>(brake) - static_cast<int32_t>(throttle)) >> 1, -32767);
  put16(2, static_cast<uint16_t>(static_cast<int16_t>(steer)));
  put16(4, static_cast<uint16_t>(static_cast<int16_t>(pedals)));
  put16(14, throttle);
  put16(16, brake);
  // Rounds to the nearest of eight directions: 9000 gives 2 and 31500 gives 7. The remainder
  // brings angles just under a full turn back to 0, as 35900 would give 8. No direction is 0xFF.
  record[18] = input->pov < 0 ? 0xFF : static_cast<uint8_t>(((input->pov + 2250) / 4500) % 8);
  record[19] = 0xFF;
  // Keeps twelve buttons and moves them to bits 16 to 27, so they land in bytes 22 and 23; button
  // 0 sets byte 22 to 1.
  const uint32_t buttons = (input->buttons & 0xFFFu) << 16;
  for (int i = 0; i < 4; ++i) record[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(buttons >> (8 * i));
  return record;
}

// Prints the game's raw words, before inversion and steering scale, so the log shows what the game
// asked for and not what the wheel receives.
std::string formatForceEffect(const GuestForceEffect& effect) {
  char text[256];
  const uint8_t kind = effect.kind();
  const long w12 = effect.word(12), w16 = effect.word(16), w20 = effect.word(20), w24 = effect.word(24);
  const long w28 = effect.word(28), w32 = effect.word(32);
  if (kind == 0) {
    std::snprintf(text, sizeof text, "constante magnitud=%ld direccion=%ld", w12, w16);
  } else if (kind == 1) {
    std::snprintf(text, sizeof text, "rampa inicio=%ld fin=%ld direccion=%ld", w12, w16, w20);
  } else if (kind <= 6) {
    std::snprintf(text, sizeof text, "%s magnitud=%ld direccion=%ld periodo=%ld fase=%ld desplazamiento=%ld",
                  kKindNames[kind], w12, w16, w20, w24, w28);
  } else if (kind <= 8) {
    std::snprintf(text, sizeof text, "%s centro=%ld zona=%ld saturacion=%ld/%ld coeficiente=%ld/%ld",
                  kKindNames[kind], w12, w16, w20, w24, w28, w32);
  } else {
    std::snprintf(text, sizeof text, "tipo %u desconocido", static_cast<unsigned>(kind));
  }
  const int32_t duration = effect.word(4);
  return std::string(text) + (duration == -1 ? " duracion=inf" : " duracion=" + std::to_string(duration));
}

bool parseFakeWheel(std::string_view text, NativeWheelInput& input) {
  // strtof needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  const char* at = copy.c_str();
  float values[3];
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    values[i] = std::strtof(at, &end);  // skips leading blanks
    if (end == at) return false;
    at = end;
    while (*at == ' ') ++at;
    if (i < 2) {
      if (*at != ',') return false;
      ++at;
    }
  }
  // Anything after the third number makes the text invalid. The input is written only past this
  // point, so "0.5,1" or "0.5,1,0 z" leaves it untouched, while "0.5, 1, 0" is accepted.
  if (*at != '\0') return false;
  input = NativeWheelInput{};
  input.steer = values[0];
  input.throttle = values[1];
  input.brake = values[2];
  return true;
}

}  // namespace velk::input
