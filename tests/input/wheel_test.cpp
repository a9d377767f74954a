// The wheel: which device the `volante` setting opens, the form its force
// feedback takes, the pad-vibration sine, and the game's forces mirrored onto
// a recording force device; the effect units the haptic drivers take.

#include "input_fixture.h"

namespace velk::input::testing {
namespace {

// The tests drive the wheel code against the fixture's recording devices. A test opens a device
// with `open` or `initWheel`, hands over forces with `publish` or `setPadRumble`, runs one pass
// with `poll`, and compares what the force device recorded. The record grows until `takeCalls`
// empties it, so a test that needs the fields of a call must read `devices->force.calls` before it
// takes the names.
class WheelTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The pad comes first so that "auto" has something to skip, and two wheels follow so that
    // taking the first one can be told from taking the last.
    devices->joysticks = {"Xbox Wireless Controller", "Thrustmaster T300RS Racing Wheel", "Fanatec CSL DD"};
    // Index of the one entry the fake opens as a wheel. An attempt on another index is still
    // listed in `opened`, but it fails.
    devices->wheelIndex = 1;
  }
  // Returns what opening printed to stderr and drops the result of initWheel; a test that wants
  // the result calls initWheel itself.
  std::string open(std::string_view setting) {
    ::testing::internal::CaptureStderr();
    initWheel(setting);
    return ::testing::internal::GetCapturedStderr();
  }
  // Publishes effects as the game's wheel library does.
  void publish(std::vector<HostForceEffect> effects, int32_t gain = 255, bool centring = true) {
    ForceState& state = forceState();
    // Held to the end of the function, so effects, gain, centring and version change as one for a
    // reader that takes the same mutex.
    std::lock_guard lock(state.mutex);
    state.effects = std::move(effects);
    state.gain = gain;
    state.centring = centring;
    // Moves even when the contents are the same as before, so a test can publish an equal list and
    // still offer it as new.
    ++state.version;
  }
  // `starts` is the running count of starts. Raising it while `playing` stays true is how a test
  // asks for a restart of an effect that already runs.
  static HostForceEffect effect(uint32_t id, uint8_t kind, int32_t magnitude, bool playing, int32_t starts = 0) {
    HostForceEffect e;
    e.id = id;
    e.parameters.kind = kind;
    e.parameters.magnitude = magnitude;
    e.playing = playing;
    e.startCount = starts;
    return e;
  }
  std::vector<std::string> takeCalls() {
    std::vector<std::string> names = devices->force.callNames();
    devices->force.calls.clear();
    return names;
  }
  // Only the forces sent during the pass matter here, so the input state read along with them is
  // thrown away.
  void poll() {
    WheelState state;
    updateWheelForceFeedback(state);
  }
};

using Calls = std::vector<std::string>;

TEST(WheelNames, KeywordsAfterLowerCasing) {
  const std::pair<const char*, bool> names[] = {
      {"Logitech G29 Racing Wheel", true}, {"Thrustmaster TMX", true},  {"FANATEC ClubSport", true},
      {"Moza R5 Volant", true},            {"MOMO Racing", true},       {"Xbox Wireless Controller", false},
      {"PS5 Controller", false},           {"Generic USB Joystick", false},
  };
  for (const auto& [name, wheel] : names) EXPECT_EQ(isWheelName(name), wheel) << name;
}

TEST_F(WheelTest, NoneInAnyCaseOpensNothing) {
  for (const char* setting : {"ninguno", "NINGUNO", "No", ""}) EXPECT_FALSE(initWheel(setting)) << setting;
  EXPECT_TRUE(devices->opened.empty());
}

TEST_F(WheelTest, AutoTakesTheFirstWheelByName) {
  EXPECT_EQ(open("auto"), "[pad] volante: fuerza de respuesta si (vibracion)\n");
  EXPECT_EQ(devices->opened, std::vector<int>{1});
  EXPECT_EQ(wheelName(), "Thrustmaster T300RS Racing Wheel");
  // With a wheel open the setting is no longer looked at: "fanatec" would match index 2, yet the
  // call succeeds and the list of opened devices keeps its single entry.
  EXPECT_TRUE(initWheel("fanatec")) << "already open";
  EXPECT_EQ(devices->opened.size(), 1u);
}

TEST_F(WheelTest, APartOfTheNameTakesTheFirstThatHoldsItAndOnlyThatOne) {
  devices->wheelIndex = 1;
  // The name matches index 2 while the fake's wheel is index 1, so the open fails. Falling back to
  // the Thrustmaster would show as a second entry in `opened`.
  EXPECT_FALSE(initWheel("FANATEC"));
  EXPECT_EQ(devices->opened, std::vector<int>{2}) << "no other device is tried";
  devices->wheelIndex = 2;
  // The failed attempt left nothing open, so this call searches again. Lower case "csl" finds
  // "CSL", and index 2 now opens as a wheel.
  EXPECT_TRUE(initWheel("csl"));
  EXPECT_EQ(wheelName(), "Fanatec CSL DD");
}

TEST_F(WheelTest, TheFormOfForceFeedback) {
  setNativeWheelMode(true);
  EXPECT_EQ(open("auto"), "[pad] volante: fuerza de respuesta si (la del juego)\n");
  EXPECT_TRUE(devices->force.calls.empty()) << "no sine in the game's form";

  // The reset comes before each new form because an open wheel makes initWheel return early. It
  // also ends the game's form set above, which is why the last case gets as far as creating the
  // sine.
  resetInputState();
  setInputDevices(devices);
  devices->wheelHasForce = false;
  EXPECT_EQ(open("auto"), "[pad] volante: fuerza de respuesta no (no la tiene)\n");

  resetInputState();
  setInputDevices(devices);
  devices->wheelHasForce = true;
  // Opening creates the sine, so a refused upload shows up at once in the message, not at the
  // first poll.
  devices->force.refuseUploads = true;
  EXPECT_EQ(open("auto"), "[pad] volante: fuerza de respuesta no (no se pudo crear el efecto)\n");
  WheelState state;
  devices->wheelState.axes[0] = -1.0f;
  devices->wheelState.pov = 9000;
  ASSERT_TRUE(updateWheelForceFeedback(state)) << "the wheel still works as an input";
  EXPECT_TRUE(state.valid);
  EXPECT_FLOAT_EQ(state.axes[0], -1.0f);
  EXPECT_EQ(state.pov, 9000);
}

TEST_F(WheelTest, ThePadVibrationSine) {
  writeControls("mando = -1\n");
  open("auto");
  ASSERT_EQ(devices->force.calls.size(), 1u);
  // A copy, because takeCalls below clears the list that holds the original.
  const host::ForceEffect sine = devices->force.calls[0].effect;
  EXPECT_EQ(sine.kind, host::ForceKind::Sine);
  EXPECT_EQ(sine.directionKind, host::ForceDirection::SteeringAxis);
  EXPECT_EQ(sine.period, 40);
  EXPECT_EQ(sine.length, host::kForceInfinite);
  takeCalls();
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"update 0"})) << "the first poll sets magnitude 0";

  // weak 0.2, strong 0.5: 5000; the sine starts.
  setPadRumble(0.2f, 0.5f);
  // The weak motor counts half: 0.2 gives 0.1, the strong 0.5 is larger, and 0.5 of 10000 is 5000.
  EXPECT_EQ(wheelVibration(), 5000);
  poll();
  ASSERT_EQ(devices->force.calls.size(), 2u);
  // 5000 x 32767 / 10000 is 16383.5, cut to 16383 here. The game's effects round instead, and the
  // same strength gives 16384 there.
  EXPECT_EQ(devices->force.calls[0].effect.magnitude, 16383);
  EXPECT_EQ(takeCalls(), (Calls{"update 0", "run 0"}));
  poll();
  EXPECT_TRUE(takeCalls().empty()) << "unchanged";
  // weak 0.8, strong 0.3: 4000 (0.4 beats 0.3); only the strength changes.
  setPadRumble(0.8f, 0.3f);
  EXPECT_EQ(wheelVibration(), 4000);
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"update 0"}));
  // Rumble switched off: magnitude 0, the effect keeps running.
  enablePadRumble(false, true);
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"update 0"}));
  EXPECT_EQ(devices->force.calls.size(), 0u);
  setPadRumble(1.0f, 1.0f);
  // The stored strength outlives the switch: the poll above already sent magnitude 0 while this
  // value stayed at 4000.
  EXPECT_EQ(wheelVibration(), 4000) << "setPadRumble does nothing while rumble is off";
  enablePadRumble(true, false);
  setNativeWheelMode(true);
  setPadRumble(1.0f, 1.0f);
  // In the game's form the pad's rumble gives the wheel nothing, even with both motors at full
  // strength.
  EXPECT_EQ(wheelVibration(), 0);
}

TEST_F(WheelTest, TheGamesForcesAreMirroredOnlyWhenTheyChange) {
  setNativeWheelMode(true);
  open("auto");
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"gain", "autocentre"})) << "the first pass turns the wheel's own spring on";
  poll();
  EXPECT_TRUE(takeCalls().empty());

  publish({effect(0x10'0001, HostForceEffect::kConstant, 5000, true)});
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"upload 0", "run 0"}));
  publish({effect(0x10'0001, HostForceEffect::kConstant, -2500, true)});
  poll();
  ASSERT_EQ(devices->force.calls.size(), 1u);
  // -2500 x 32767 / 10000 is -8191.75, rounded to -8192.
  EXPECT_EQ(devices->force.calls[0].effect.level, -8192);
  EXPECT_EQ(takeCalls(), (Calls{"update 0"})) << "a changed magnitude updates the same effect";
  // Only the start count differs from the last publication, 0 to 1, so the effect is run again
  // without an update.
  publish({effect(0x10'0001, HostForceEffect::kConstant, -2500, true, 1)});
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"run 0"})) << "started again while running";
  // The id stays and the kind changes, so the old effect is stopped and destroyed before its
  // successor is uploaded as 1. The spring is uploaded too, but gets no run because it is not
  // playing.
  publish({effect(0x10'0001, HostForceEffect::kSine, 3000, true, 1),
           effect(0x10'0002, HostForceEffect::kSpring, 0, false)});
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"stop 0", "destroy 0", "upload 1", "run 1", "upload 2"}))
      << "a new kind is a new effect";
  // The spring is missing from the list, so it is stopped and destroyed, though it never ran. The
  // sine is still listed but no longer playing, so it is stopped and kept for a later start.
  // Removals come before changes to the effects that remain.
  publish({effect(0x10'0001, HostForceEffect::kSine, 3000, false, 1)}, 255, false);
  poll();
  EXPECT_EQ(takeCalls(), (Calls{"stop 2", "destroy 2", "stop 1", "autocentre"}));
}

TEST_F(WheelTest, TheGainFollowsTheGameTheStrengthAndTheRumbleSwitch) {
  ::setenv("VELK_VIBRACION", "50", 1);
  setNativeWheelMode(true);
  open("auto");
  publish({effect(1, HostForceEffect::kConstant, 10000, true)}, 255);
  poll();
  ASSERT_FALSE(devices->force.calls.empty());
  EXPECT_EQ(devices->force.calls[0].what, "gain");
  // Full game gain, 255/255, times the 50 % setting.
  EXPECT_EQ(devices->force.calls[0].value, 50);
  takeCalls();
  publish({effect(1, HostForceEffect::kConstant, 10000, true)}, 51);
  poll();
  ASSERT_FALSE(devices->force.calls.empty());
  EXPECT_EQ(devices->force.calls[0].value, 10) << "51/255 x 50 %";
  takeCalls();
  // Nothing is published before the next poll, so the switch alone has to make the gain go out
  // again.
  enablePadRumble(false, true);
  poll();
  ASSERT_FALSE(devices->force.calls.empty());
  EXPECT_EQ(devices->force.calls[0].value, 0) << "rumble off: gain 0";
  // The switch wins over the game's gain, whatever that is. With rumble back on, the same -1
  // counts as full and leaves the 50 % setting, 5000 of 10000.
  EXPECT_EQ(wheelEffectGain(-1), 0);
  enablePadRumble(true, false);
  EXPECT_EQ(wheelEffectGain(-1), 5000) << "a negative gain counts as above 255";
}

TEST_F(WheelTest, WithoutADeviceGainTheLevelsCarryIt) {
  devices->force.hasGain = false;
  ::setenv("VELK_VIBRACION", "50", 1);
  setNativeWheelMode(true);
  open("auto");
  publish({effect(1, HostForceEffect::kConstant, 10000, true)});
  poll();
  ASSERT_FALSE(devices->force.calls.empty());
  EXPECT_EQ(devices->force.calls[0].what, "upload");
  // With no gain call to carry the 50 %, the level is scaled instead: 10000 becomes 5000, and 5000
  // x 32767 / 10000 = 16383.5 rounds to 16384.
  EXPECT_EQ(devices->force.calls[0].effect.level, 16384);
}

TEST_F(WheelTest, AtExitEveryForceStops) {
  setNativeWheelMode(true);
  open("auto");
  poll();
  // Drops the gain and autocentre calls of the first pass, so that only what the exit handler
  // sends is compared.
  takeCalls();
  stopWheelForcesAtExit();
  EXPECT_EQ(takeCalls(), (Calls{"stopAll"}));
  publish({effect(1, HostForceEffect::kConstant, 10000, true)});
  poll();
  EXPECT_TRUE(takeCalls().empty()) << "nothing after the exit handler";
}

TEST(WheelEffects, TheHapticDriversUnits) {
  HostForceEffect::Parameters constant;
  constant.kind = HostForceEffect::kConstant;
  constant.magnitude = -10000;
  constant.duration = 2'500'000;
  constant.hasEnvelope = true;
  constant.attackTime = 100'000;
  constant.attackLevel = 10000;
  constant.fadeTime = 70'000'000;
  constant.fadeLevel = 5000;
  // The second argument is the gain out of 10000, here full. Levels go from 10000 to 32767, and
  // times from microseconds to milliseconds: 2,500,000 becomes 2500. The fade of 70,000 ms does
  // not fit in 16 bits and stops at 65535.
  host::ForceEffect out = toHostEffect(constant, 10000);
  EXPECT_EQ(out.kind, host::ForceKind::Constant);
  EXPECT_EQ(out.directionKind, host::ForceDirection::SteeringAxis);
  EXPECT_EQ(out.level, -32767);
  EXPECT_EQ(out.length, 2500u);
  EXPECT_EQ(out.envelope.attackLength, 100);
  EXPECT_EQ(out.envelope.attackLevel, 32767);
  EXPECT_EQ(out.envelope.fadeLength, 65535) << "clamped to what SDL takes";
  EXPECT_EQ(out.envelope.fadeLevel, 16384);

  // The duration is left at its default, which comes out as an endless effect. Halves round away
  // from zero: -5000 gives -16383.5 and then -16384.
  HostForceEffect::Parameters ramp;
  ramp.kind = HostForceEffect::kRamp;
  ramp.rampStart = 10000;
  ramp.rampEnd = -5000;
  out = toHostEffect(ramp, 10000);
  EXPECT_EQ(out.kind, host::ForceKind::Ramp);
  EXPECT_EQ(out.length, host::kForceInfinite);
  EXPECT_EQ(out.rampStart, 32767);
  EXPECT_EQ(out.rampEnd, -16384);

  // Square has no kind of its own on the host side and is played as a sine.
  const std::pair<uint8_t, host::ForceKind> periodic[] = {
      {HostForceEffect::kSine, host::ForceKind::Sine},
      {HostForceEffect::kSquare, host::ForceKind::Sine},
      {HostForceEffect::kTriangle, host::ForceKind::Triangle},
      {HostForceEffect::kSawtoothUp, host::ForceKind::SawtoothUp},
      {HostForceEffect::kSawtoothDown, host::ForceKind::SawtoothDown},
  };
  for (const auto& [kind, hostKind] : periodic) {
    HostForceEffect::Parameters wave;
    wave.kind = kind;
    wave.magnitude = 10000;
    wave.offset = -10000;
    wave.period = 16'000;
    wave.phase = 27000;
    // A gain of 5000 halves magnitude and offset alike, 10000 to 5000 and then 16384. Period and
    // phase are not strengths and keep their size; the period only changes unit.
    out = toHostEffect(wave, 5000);
    EXPECT_EQ(out.kind, hostKind) << int(kind);
    EXPECT_EQ(out.magnitude, 16384);
    EXPECT_EQ(out.offset, -16384);
    EXPECT_EQ(out.period, 16);
    EXPECT_EQ(out.phase, 27000);
  }

  HostForceEffect::Parameters spring;
  spring.kind = HostForceEffect::kSpring;
  spring.offset = -10000;
  spring.positiveCoefficient = 10000;
  spring.negativeCoefficient = -5000;
  spring.positiveSaturation = 10000;
  spring.negativeSaturation = 5000;
  spring.deadBand = 10000;
  // For a condition the offset becomes the centre, positive maps to right and negative to left.
  // Coefficients scale to 32767, but saturations and the dead band scale to 65535, so a saturation
  // of 5000 gives 32767.5 and then 32768.
  out = toHostEffect(spring, 10000);
  EXPECT_EQ(out.kind, host::ForceKind::Spring);
  EXPECT_EQ(out.centre, -32767);
  EXPECT_EQ(out.rightCoefficient, 32767);
  EXPECT_EQ(out.leftCoefficient, -16384);
  EXPECT_EQ(out.rightSaturation, 65535);
  EXPECT_EQ(out.leftSaturation, 32768);
  EXPECT_EQ(out.deadband, 65535);
  spring.kind = HostForceEffect::kDamper;
  EXPECT_EQ(toHostEffect(spring, 10000).kind, host::ForceKind::Damper);
}

}  // namespace
}  // namespace velk::input::testing
