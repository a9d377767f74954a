// The game's force effects in the wheel drivers' units, as the game layer's
// wheel hooks hand them on (the conversion lives with the wheel library's
// replacement in the input unit): the cases that fix its rules.

#include <velkRuntime/input/input.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace velk::game::testing {
namespace {

using input::GuestForceEffect;
using input::HostForceEffect;

// Each pair writes four raw bytes at a byte offset, in host byte order, so a value must start at
// least four bytes before the end of the array. Fields a case does not name keep what a
// default-constructed effect holds.
GuestForceEffect effect(uint8_t kind, std::initializer_list<std::pair<size_t, int32_t>> words) {
  GuestForceEffect e;
  e.bytes[0] = kind;
  for (const auto& [offset, value] : words) std::memcpy(e.bytes.data() + offset, &value, 4);
  return e;
}

TEST(ForceEffects, DirectionsPhasesPeriodsAndTimes) {
  using input::convertForceFeedbackEffect;
  struct Case {
    const char* what;
    GuestForceEffect effect;
    bool reverse;
    int32_t magnitude;
  };
  // The direction in degrees acts like a sine: 90 gives +1, 270 gives -1, and reversing flips the
  // sign. At 180 the result must be a true integer 0, although a floating-point sine of pi is not
  // quite zero.
  const Case constants[] = {
      {"255 at 90", effect(0, {{12, 255}, {16, 90}}), false, 10000},
      {"255 at 270", effect(0, {{12, 255}, {16, 270}}), false, -10000},
      {"reversed at 90", effect(0, {{12, 255}, {16, 90}}), true, -10000},
      {"reversed at 270", effect(0, {{12, 255}, {16, 270}}), true, 10000},
      {"180 is exactly nothing", effect(0, {{12, 255}, {16, 180}}), false, 0},
      {"levels beyond 255 are clamped", effect(0, {{12, 900}, {16, 90}}), false, 10000},
  };
  for (const Case& c : constants) {
    const HostForceEffect::Parameters p = convertForceFeedbackEffect(c.effect, c.reverse, 1.0);
    EXPECT_EQ(p.kind, HostForceEffect::kConstant) << c.what;
    EXPECT_EQ(p.magnitude, c.magnitude) << c.what;
  }
  // The phase of 30 degrees becomes 3000 hundredths, and the half turn for the negative direction
  // adds 18000. The period of 5 ms would be 5000 microseconds.
  const auto periodic = convertForceFeedbackEffect(effect(2, {{12, 255}, {16, 270}, {20, 5}, {24, 30}}), false, 1.0);
  EXPECT_EQ(periodic.kind, HostForceEffect::kSine);
  EXPECT_EQ(periodic.phase, 21000) << "a negative direction turns the wave half a turn";
  EXPECT_EQ(periodic.magnitude, 10000) << "and keeps its magnitude positive";
  EXPECT_EQ(periodic.period, 16000) << "periods below 16 ms are 16 ms";
  EXPECT_EQ(convertForceFeedbackEffect(effect(0, {{4, -1}}), false, 1.0).duration, -1) << "endless";
  // Only -1 means endless. Another negative count is read as a huge unsigned one and stops at
  // 4294967 ms, the most whole milliseconds whose microseconds still fit in 32 bits.
  EXPECT_EQ(convertForceFeedbackEffect(effect(0, {{4, -7}}), false, 1.0).duration, 4'294'967'000);
  EXPECT_EQ(convertForceFeedbackEffect(effect(0, {{4, 250}}), false, 1.0).duration, 250'000);
  const auto levelsOnly = convertForceFeedbackEffect(effect(0, {{20, 0}, {24, 200}, {28, 0}, {32, 200}}), false, 1.0);
  EXPECT_FALSE(levelsOnly.hasEnvelope) << "both times 0: no envelope";
  EXPECT_EQ(convertForceFeedbackEffect(effect(9, {{4, 10}}), false, 1.0).kind, HostForceEffect::kNone);
  // The last argument is the scale. With 2.0 a full coefficient of 10000 is halved, while offset
  // and saturation would double and are held at 10000.
  const auto spring = convertForceFeedbackEffect(effect(7, {{12, 32767}, {20, 255}, {28, 255}}), false, 2.0);
  EXPECT_EQ(spring.kind, HostForceEffect::kSpring);
  EXPECT_EQ(spring.offset, 10000) << "scaled and clamped";
  EXPECT_EQ(spring.positiveSaturation, 10000);
  EXPECT_EQ(spring.positiveCoefficient, 5000) << "coefficients divided by the scale";
}

}  // namespace
}  // namespace velk::game::testing
