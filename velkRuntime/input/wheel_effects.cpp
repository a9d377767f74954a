// The game's own forces on the wheel. The game's wheel library publishes its
// effect list as a ForceState; at each pad report the list is mirrored onto
// the wheel's effects when its version or the effective gain changed:
// effects gone or of another kind are released, new ones created, changed
// ones updated, and each is started or stopped as the game wants. The
// wheel's own centring spring follows the game's property.

#include "input/input_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk::input {
namespace {

// Turns the published effect list into device effects through three steps: copy, convert,
// reconcile. applyWheelEffects copies the list under the publisher's mutex, works out the gain
// with wheelEffectGain, converts each effect with toHostEffect and compares it with state.created,
// the record of what is on the device. effectsLock guards that record and the device calls against
// the exit handler. Gains run from 0 to 10000 throughout, and the small helpers convert units and
// clamp them to the ranges of the host effect.
detail::WheelDeviceState& wheel() { return detail::state().wheel; }

// -10000..10000 to the haptic drivers' -32767..32767.
int16_t level(int32_t value, int32_t gain) {
  // The gain has to lie in 0..10000 for the result to fit 16 bits. Value 5000 at gain 5000 gives
  // 2500, then 8191.75, rounded to 8192.
  const double scaled = static_cast<double>(std::clamp(value, -10000, 10000)) * gain / 10000.0 * 32767.0 / 10000.0;
  return static_cast<int16_t>(std::lround(scaled));
}
// 0..10000 to 0..65535.
uint16_t span(int32_t value) {
  return static_cast<uint16_t>(std::lround(static_cast<double>(std::clamp(value, 0, 10000)) * 65535.0 / 10000.0));
}
// Microseconds to milliseconds, at least `floor`, at most `ceiling`.
uint32_t milliseconds(int64_t microseconds, uint32_t floor, uint32_t ceiling) {
  // Fractions are dropped, so 1999 microseconds become 1 ms, and a negative time counts as 0
  // before the floor applies.
  const int64_t ms = std::max<int64_t>(microseconds, 0) / 1000;
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, floor, ceiling));
}

host::ForceKind hostKind(uint8_t kind) {
  switch (kind) {
    case HostForceEffect::kConstant: return host::ForceKind::Constant;
    case HostForceEffect::kRamp: return host::ForceKind::Ramp;
    case HostForceEffect::kTriangle: return host::ForceKind::Triangle;
    case HostForceEffect::kSawtoothUp: return host::ForceKind::SawtoothUp;
    case HostForceEffect::kSawtoothDown: return host::ForceKind::SawtoothDown;
    case HostForceEffect::kSpring: return host::ForceKind::Spring;
    case HostForceEffect::kDamper: return host::ForceKind::Damper;
    default: return host::ForceKind::Sine;  // sine, and the square SDL does not have
  }
}

void releaseEffect(ForceDevice& force, const detail::WheelDeviceState::Created& created) {
  force.stop(created.deviceId);
  force.destroy(created.deviceId);
}

void setAutocentre(detail::WheelDeviceState& state, ForceDevice& force) {
  // The change is asked for once per flip of the property, whatever the device answers.
  if (state.lastCentring == (state.privateCentring ? 1 : 0)) return;
  state.lastCentring = state.privateCentring ? 1 : 0;
  const bool done = force.setAutocentre(state.privateCentring ? 100 : 0);
  if (state.diagnostics)
    std::fprintf(stderr, "[volante] centrado propio del volante: %s%s\n", state.privateCentring ? "si" : "no",
                 done ? "" : " (no se pudo cambiar)");
}

}  // namespace

// Combines the game's 0..255 gain with the player's 0..100 strength. A gain of 128 at strength 50
// gives 0.502 * 0.5 * 10000, rounded to 2510. With the rumble disabled the result is 0, which
// silences the effects without removing them.
int32_t wheelEffectGain(int32_t gameGain) {
  if (!padRumbleEnabled()) return 0;
  // The unsigned cast makes a negative gain very large, so it counts as the full 255.
  const double gain = std::min<uint32_t>(static_cast<uint32_t>(gameGain), 255u) / 255.0;
  const double strength = std::clamp(vibrationStrength(), 0, 100) / 100.0;
  return static_cast<int32_t>(std::lround(gain * strength * 10000.0));
}

host::ForceEffect toHostEffect(const HostForceEffect::Parameters& effect, int32_t gain) {
  host::ForceEffect out;
  out.kind = hostKind(effect.kind);
  out.directionKind = host::ForceDirection::SteeringAxis;
  // A negative duration means endless. The cap on finite ones stays one below the largest 32-bit
  // value.
  out.length = effect.duration < 0 ? host::kForceInfinite : milliseconds(effect.duration, 0, 0xFFFF'FFFEu);
  switch (effect.kind) {
    case HostForceEffect::kConstant:
      out.level = level(effect.magnitude, gain);
      break;
    case HostForceEffect::kRamp:
      out.rampStart = level(effect.rampStart, gain);
      out.rampEnd = level(effect.rampEnd, gain);
      break;
    case HostForceEffect::kSpring:
    case HostForceEffect::kDamper:
      // The centre is a position and not a force, so it is converted at full gain; scaling it
      // would move the spring's middle whenever the strength changed.
      out.centre = level(effect.offset, 10000);
      out.rightCoefficient = level(effect.positiveCoefficient, gain);
      out.leftCoefficient = level(effect.negativeCoefficient, gain);
      out.rightSaturation = span(effect.positiveSaturation);
      out.leftSaturation = span(effect.negativeSaturation);
      out.deadband = span(effect.deadBand);
      break;
    default:
      out.magnitude = level(std::max(effect.magnitude, 0), gain);
      out.offset = level(effect.offset, gain);
      out.phase = static_cast<uint16_t>(std::clamp(effect.phase, 0, 35999));
      // At least 1 ms, so that a period under 1000 microseconds does not become 0.
      out.period = static_cast<uint16_t>(milliseconds(effect.period, 1, 0xFFFF));
      break;
  }
  // Springs and dampers answer to the wheel's movement and take no envelope.
  if (effect.hasEnvelope && effect.kind != HostForceEffect::kSpring && effect.kind != HostForceEffect::kDamper) {
    out.envelope.attackLength = static_cast<uint16_t>(milliseconds(effect.attackTime, 0, 0xFFFF));
    // Envelope levels are unsigned, so a negative one becomes 0 before the cast instead of
    // wrapping to a large value.
    out.envelope.attackLevel = static_cast<uint16_t>(std::max<int16_t>(level(effect.attackLevel, gain), 0));
    out.envelope.fadeLength = static_cast<uint16_t>(milliseconds(effect.fadeTime, 0, 0xFFFF));
    out.envelope.fadeLevel = static_cast<uint16_t>(std::max<int16_t>(level(effect.fadeLevel, gain), 0));
  }
  return out;
}

void applyWheelEffects() {
  detail::WheelDeviceState& state = wheel();
  // Does not wait: if the exit handler has the lock, this call leaves the wheel alone.
  std::unique_lock lock(state.effectsLock, std::try_to_lock);
  if (!lock.owns_lock() || state.shuttingDown.load() || !state.device) return;
  ForceDevice* force = state.device->forceFeedback();
  if (!force) return;

  bool changed = false;
  {
    ForceState& published = state.forces;
    // Held only for the copy, so slow device calls below never keep the publisher waiting.
    std::lock_guard forcesLock(published.mutex);
    if (published.version != state.lastVersion) {
      state.privateEffects = published.effects;
      state.privateGain = published.gain;
      state.privateCentring = published.centring;
      state.lastVersion = published.version;
      changed = true;
    }
  }
  // Worked out on every call, since the player's strength or the rumble switch can change without
  // a new version of the list.
  const int32_t gain = wheelEffectGain(state.privateGain);
  const bool gainChanged = gain != state.lastGain;
  if (!changed && !gainChanged) return;
  state.lastGain = gain;
  // With a gain of its own the device scales every effect; otherwise the
  // gain goes into the effects' levels.
  const bool deviceGain = force->supportsGain();
  // The device takes a percentage: a gain of 2510 is sent as 25.
  if (deviceGain && gainChanged) force->setGain(static_cast<int>(std::lround(gain / 100.0)));
  // Full level when the device scales by itself, or the gain would be applied twice.
  const int32_t effectGain = deviceGain ? 10000 : gain;

  auto privateEffect = [&](uint32_t id) -> const HostForceEffect* {
    for (const HostForceEffect& effect : state.privateEffects)
      if (effect.id == id) return &effect;
    return nullptr;
  };
  // Runs before the creation loop, which frees device slots for new effects. A change of kind
  // needs a new device effect, so the old one is released here and created again below.
  std::erase_if(state.created, [&](const detail::WheelDeviceState::Created& created) {
    const HostForceEffect* effect = privateEffect(created.id);
    if (effect && effect->parameters.kind == created.parameters.kind) return false;
    releaseEffect(*force, created);
    return true;
  });

  for (const HostForceEffect& effect : state.privateEffects) {
    if (effect.parameters.kind == HostForceEffect::kNone) continue;
    auto created = std::find_if(state.created.begin(), state.created.end(),
                                [&](const detail::WheelDeviceState::Created& c) { return c.id == effect.id; });
    const host::ForceEffect hostEffect = toHostEffect(effect.parameters, effectGain);
    if (created == state.created.end()) {
      const int deviceId = force->upload(hostEffect);
      if (deviceId < 0) {
        std::fprintf(stderr, "[volante] no se pudo crear el efecto 0x%x en el volante (%s)\n", effect.id,
                     force->lastError().c_str());
        // A refused effect is not recorded, so the next change of version or gain tries it again,
        // and the others still go ahead.
        continue;
      }
      // Recorded as not running, so the start check below also starts a new effect that is already
      // playing.
      state.created.push_back({effect.id, deviceId, effect.parameters, false, 0});
      created = state.created.end() - 1;
    } else if (!(created->parameters == effect.parameters) || gainChanged) {
      force->update(created->deviceId, hostEffect);
      created->parameters = effect.parameters;
    }
    // A new startCount restarts an effect that is still running: going from 3 to 4 while it plays
    // runs it again, though the playing flag never changed.
    if (effect.playing && (!created->running || created->startCount != effect.startCount)) {
      force->run(created->deviceId, 1);
    } else if (!effect.playing && created->running) {
      force->stop(created->deviceId);
    }
    created->running = effect.playing;
    created->startCount = effect.startCount;
  }
  setAutocentre(state, *force);
}

}  // namespace velk::input
