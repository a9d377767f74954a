// The one wheel the player chose: picked by the `volante` setting, opened
// once and never closed, polled once per pad report. Its force feedback
// takes one of two forms, fixed when it opens: the game's own forces when
// the game's wheel library is replaced (wheel_effects.cpp), else one endless
// sine whose strength follows the pad rumble.

#include "input/input_state.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velk::input {
namespace {

// Opens a joystick through InputDevices and then, on each update, drives its forces and reads its
// axes and buttons. initWheel has to succeed before updateWheelForceFeedback does anything. Both
// work on one shared WheelDeviceState, whose gameForces and sineEffect, set on opening, choose the
// force path: applyWheelEffects, or a sine that copies wheelVibration(). The exit handler uses the
// same state and raises shuttingDown, which both paths check before sending more.
constexpr int32_t kSinePeriodMilliseconds = 40;

detail::WheelDeviceState& wheel() { return detail::state().wheel; }

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

host::ForceEffect sineEffect(int32_t magnitude) {
  host::ForceEffect effect;
  effect.kind = host::ForceKind::Sine;
  effect.directionKind = host::ForceDirection::SteeringAxis;
  effect.length = host::kForceInfinite;
  effect.period = kSinePeriodMilliseconds;
  // The product is taken before the division to keep precision, and fits 32 bits: 5000 gives 5000
  // * 32767 / 10000 = 16383.
  effect.magnitude = static_cast<int16_t>(std::clamp(magnitude, 0, 10000) * 32767 / 10000);
  return effect;
}

void registerExitHandler(detail::WheelDeviceState& state) {
  if (state.exitHandlerRegistered) return;
  state.exitHandlerRegistered = true;
  std::atexit(stopWheelForcesAtExit);
}

}  // namespace

ForceState& forceState() { return wheel().forces; }

// Matches a keyword anywhere in the name, ignoring case. The name is lowered first, so the
// keywords themselves have to be in lower case.
bool isWheelName(std::string_view productName) {
  static constexpr std::string_view kKeywords[] = {"wheel", "racing", "volant", "driving", "g29",  "g920",
                                                   "g923",  "g27",    "g25",    "t300",    "t150", "tmx",
                                                   "t248",  "fanatec", "momo",  "dfgt"};
  const std::string name = lowerCase(productName);
  for (std::string_view keyword : kKeywords)
    if (name.find(keyword) != std::string::npos) return true;
  return false;
}

std::vector<std::string> enumerateWheels() {
  std::shared_ptr<InputDevices> devices = inputDevices();
  return devices ? devices->joystickNames() : std::vector<std::string>{};
}

bool initWheel(std::string_view setting) {
  detail::WheelDeviceState& state = wheel();
  // An open wheel is kept whatever the setting now says.
  if (state.device) return true;
  const std::string choice = lowerCase(setting);
  if (choice.empty() || choice == "ninguno" || choice == "no") return false;
  std::shared_ptr<InputDevices> devices = inputDevices();
  if (!devices) return false;
  const std::vector<std::string> names = devices->joystickNames();
  // Only the first match is tried.
  int match = -1;
  for (size_t i = 0; i < names.size() && match < 0; ++i) {
    // A setting other than "auto" is a piece of the device name, in any case: "G29" fits every
    // name containing "g29".
    const bool fits = choice == "auto" ? isWheelName(names[i]) : lowerCase(names[i]).find(choice) != std::string::npos;
    if (fits) match = static_cast<int>(i);
  }
  if (match < 0) return false;
  std::unique_ptr<WheelDevice> device = devices->openJoystick(match);
  if (!device) return false;

  state.diagnostics = detail::environmentInteger("VEXRA_VOLANTE_DIAG") != 0;
  ForceDevice* force = device->forceFeedback();
  if (force && nativeWheelMode()) {
    state.gameForces = true;
  } else if (force) {
    // Uploaded with no strength, so nothing is felt until the first update. A negative id means
    // the device refused it, and the wheel then works without forces.
    state.sineEffect = force->upload(sineEffect(0));
  }
  const char* form = state.gameForces       ? "si (la del juego)"
                     : state.sineEffect >= 0 ? "si (vibracion)"
                     : force                 ? "no (no se pudo crear el efecto)"
                                             : "no (no la tiene)";
  std::fprintf(stderr, "[pad] volante: fuerza de respuesta %s\n", form);
  state.name = device->name();
  // The device is stored last, so a failure further up leaves state.device empty and a later call
  // can try again.
  state.device = std::move(device);
  if (state.gameForces || state.sineEffect >= 0) registerExitHandler(state);
  return true;
}

std::string wheelName() { return wheel().name; }

// Clears the output first, so a false return leaves a default WheelState with no old input in it.
bool updateWheelForceFeedback(WheelState& out) {
  out = WheelState{};
  detail::WheelDeviceState& state = wheel();
  if (!state.device) return false;
  if (state.gameForces) applyWheelEffects();
  ForceDevice* force = state.device->forceFeedback();
  if (force && state.sineEffect >= 0 && !state.shuttingDown.load()) {
    const int32_t magnitude = padRumbleEnabled() ? wheelVibration() : 0;
    if (magnitude != state.lastSineMagnitude) {
      // The sine starts when the rumble first becomes positive; at 0 it keeps
      // running with no strength.
      bool done = force->update(state.sineEffect, sineEffect(magnitude));
      // Going from 0 to 3000 updates and runs the sine; going on to 5000 only updates it.
      if (done && state.lastSineMagnitude <= 0 && magnitude > 0) done = force->run(state.sineEffect, 1);
      // Remembered only on success, so a refused change is tried again at the next update.
      if (done) state.lastSineMagnitude = magnitude;
    }
  }
  WheelState polled;
  if (!state.device->read(polled)) return false;
  polled.valid = true;
  out = polled;
  return true;
}

void stopWheelForcesAtExit() {
  detail::WheelDeviceState& state = wheel();
  // Waits for an applyWheelEffects in progress, but for a limited time, so a stuck driver call
  // cannot hang the exit.
  const bool locked = state.effectsLock.try_lock_for(std::chrono::milliseconds(200));
  // Set even without the lock, because the stop below has to be the last word: later updates see
  // the flag and send nothing.
  state.shuttingDown.store(true);
  if (state.device)
    if (ForceDevice* force = state.device->forceFeedback()) force->stopAll();
  if (locked) state.effectsLock.unlock();
}

}  // namespace velk::input
