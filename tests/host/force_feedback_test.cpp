// Our force effects as SDL_Haptic takes them: each kind's type and block,
// the steering axis, endless lengths and the envelope.
#include "host/haptic_effect.h"

#include <gtest/gtest.h>

namespace velk::host {
namespace {

TEST(HapticEffect, EachKindFillsItsOwnBlock) {
  // Pairs each force kind with the SDL type it must become. Several kinds share one SDL block (the
  // periodic waves, the conditions), so the type is what tells them apart.
  const std::pair<ForceKind, Uint16> kinds[] = {
      {ForceKind::Constant, SDL_HAPTIC_CONSTANT},       {ForceKind::Ramp, SDL_HAPTIC_RAMP},
      {ForceKind::Sine, SDL_HAPTIC_SINE},               {ForceKind::Triangle, SDL_HAPTIC_TRIANGLE},
      {ForceKind::SawtoothUp, SDL_HAPTIC_SAWTOOTHUP},   {ForceKind::SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN},
      {ForceKind::Spring, SDL_HAPTIC_SPRING},           {ForceKind::Damper, SDL_HAPTIC_DAMPER},
      {ForceKind::Friction, SDL_HAPTIC_FRICTION},
  };
  for (const auto& [kind, type] : kinds) {
    ForceEffect effect;
    effect.kind = kind;
    // The type sits at the start of every member of the SDL_HapticEffect union, so it can be read
    // before knowing which block was filled.
    EXPECT_EQ(toSdlHapticEffect(effect).type, type) << static_cast<int>(kind);
  }
}

TEST(HapticEffect, ARampOnTheSteeringAxis) {
  ForceEffect effect;
  effect.kind = ForceKind::Ramp;
  effect.directionKind = ForceDirection::SteeringAxis;
  effect.length = 1500;
  effect.rampStart = -32767;
  effect.rampEnd = 16384;
  // Attack length, attack level, fade length, fade level. The four values differ, so two swapped
  // fields would show up below.
  effect.envelope = {10, 20000, 30, 40};
  const SDL_HapticEffect out = toSdlHapticEffect(effect);
  EXPECT_EQ(out.ramp.direction.type, SDL_HAPTIC_STEERING_AXIS);
  EXPECT_EQ(out.ramp.length, 1500u);
  EXPECT_EQ(out.ramp.start, -32767);
  EXPECT_EQ(out.ramp.end, 16384);
  EXPECT_EQ(out.ramp.attack_length, 10);
  EXPECT_EQ(out.ramp.attack_level, 20000);
  EXPECT_EQ(out.ramp.fade_length, 30);
  EXPECT_EQ(out.ramp.fade_level, 40);
}

TEST(HapticEffect, EndlessPeriodicAndACondition) {
  ForceEffect sine;
  // A sawtooth goes into the same periodic block as a sine. Its length is left unset, and the
  // default has to come out as SDL_HAPTIC_INFINITY.
  sine.kind = ForceKind::SawtoothDown;
  sine.direction = 9000;
  sine.magnitude = 1234;
  sine.period = 40;
  sine.phase = 18000;
  SDL_HapticEffect out = toSdlHapticEffect(sine);
  EXPECT_EQ(out.periodic.direction.type, SDL_HAPTIC_POLAR);
  // SDL gives polar directions in hundredths of a degree, so 9000 is 90 degrees and must pass
  // through unscaled.
  EXPECT_EQ(out.periodic.direction.dir[0], 9000);
  EXPECT_EQ(out.periodic.length, SDL_HAPTIC_INFINITY);
  EXPECT_EQ(out.periodic.magnitude, 1234);
  EXPECT_EQ(out.periodic.period, 40);
  EXPECT_EQ(out.periodic.phase, 18000);

  ForceEffect spring;
  spring.kind = ForceKind::Spring;
  spring.directionKind = ForceDirection::SteeringAxis;
  spring.rightCoefficient = 100;
  spring.leftCoefficient = -200;
  // The top of the unsigned 16-bit range: held in a signed 16-bit value on the way it would turn
  // into -1. The coefficients and the centre are signed, hence the negative samples.
  spring.rightSaturation = 65535;
  spring.leftSaturation = 300;
  spring.deadband = 400;
  spring.centre = -500;
  out = toSdlHapticEffect(spring);
  EXPECT_EQ(out.condition.direction.type, SDL_HAPTIC_STEERING_AXIS);
  // SDL keeps three values per condition field, one for each axis; a steering effect uses the
  // first.
  EXPECT_EQ(out.condition.right_coeff[0], 100);
  EXPECT_EQ(out.condition.left_coeff[0], -200);
  EXPECT_EQ(out.condition.right_sat[0], 65535);
  EXPECT_EQ(out.condition.left_sat[0], 300);
  EXPECT_EQ(out.condition.deadband[0], 400);
  EXPECT_EQ(out.condition.center[0], -500);
}

}  // namespace
}  // namespace velk::host
