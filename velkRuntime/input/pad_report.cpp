// The pad report: each of the 24 controls takes the largest value of its
// bindings (keys, gamepad buttons, sticks and triggers, wheel axes, buttons
// and hat directions), and the values become what a DualShock 2 in analogue
// mode with pressures would send. Port 0 is player 1; port 1 is the network
// game's remote player while one is hosted, else player 2.

#include "input/input_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velk::input {
namespace {

detail::ReportState& reports() { return detail::state().report; }

// The DualSense button a pad-button input names.
bool dualSenseButton(const DualSenseInput& pad, PadButton button) {
  switch (button) {
    case PadButton::DpadUp: return pad.dpadUp;
    case PadButton::DpadRight: return pad.dpadRight;
    case PadButton::DpadDown: return pad.dpadDown;
    case PadButton::DpadLeft: return pad.dpadLeft;
    case PadButton::FaceUp: return pad.triangle;
    case PadButton::FaceRight: return pad.circle;
    case PadButton::FaceDown: return pad.cross;
    case PadButton::FaceLeft: return pad.square;
    case PadButton::L1: return pad.l1;
    case PadButton::L2: return pad.l2Button;
    case PadButton::R1: return pad.r1;
    case PadButton::R2: return pad.r2Button;
    case PadButton::Back: return pad.create;
    case PadButton::Guide: return pad.ps;
    case PadButton::Start: return pad.options;
    case PadButton::L3: return pad.l3;
    case PadButton::R3: return pad.r3;
    case PadButton::Count: break;
  }
  return false;
}

// A gamepad axis as the report reads it: sticks -1..1, triggers -1..1.
float padAxis(const PadSources& sources, int32_t code) {
  if (sources.isDualSense) {
    const DualSenseInput& pad = sources.dualSense;
    switch (code) {
      case 0: return pad.leftX;
      case 1: return pad.leftY;
      case 2: return pad.rightX;
      case 3: return pad.rightY;
      // The DualSense gives 0..1, so the pull is stretched to the -1..1 that evalBinding expects
      // from any pad: 0.25 becomes -0.5 and is turned back into 0.25 there.
      case 4: return pad.l2 * 2.0f - 1.0f;
      case 5: return pad.r2 * 2.0f - 1.0f;
      default: return 0.0f;
    }
  }
  if (code < 0 || code >= kPadAxisCount) return 0.0f;
  return sources.pad.axes[static_cast<size_t>(code)];
}

// Hat angles within 45 degrees count, so a diagonal presses both neighbours.
bool hatNear(int32_t pov, int32_t direction) {
  if (pov < 0) return false;
  // The distance is taken the short way round the circle. A hat at 31500 is 31500 from up, but
  // 36000 - 31500 = 4500, so it presses up, and left (27000) as well; right (9000) is 13500 away
  // and stays off.
  const int32_t d = std::abs(pov - direction) % 36000;
  return std::min(d, 36000 - d) <= 4500;
}

// No button held, sticks centred, no pressures. Byte 20 stays 0, which tells padReadPort that no
// pressures were written.
void writeNeutral(uint8_t* report) {
  std::memset(report, 0, 32);
  report[0] = 0x01;
  report[1] = 0x73;
  report[2] = report[3] = 0xFF;
  report[4] = report[5] = report[6] = report[7] = 0x80;
}

}  // namespace

bool playerPhotoOrBlocked() {
  detail::ReportState& report = reports();
  if (report.inputBlocked.load()) return true;
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread changes it.
  bool (*photo)() = report.photoModeActive.load();
  return photo && photo();
}

// Drops the sign and rescales what lies beyond the dead zone, so the value starts from 0 at its
// edge instead of jumping. With 0.15, an input of 0.575 gives 0.425 / 0.85 = 0.5. The floor of
// 0.001 keeps a dead zone of 1 from dividing by zero.
float applyDeadZone(float value, float deadZone) {
  const float a = std::fabs(value);
  if (a <= deadZone) return 0.0f;
  return std::min((a - deadZone) / std::max(1.0f - deadZone, 0.001f), 1.0f);
}

// Modes + and - use one half of the axis, and the other half clamps to 0. The pedal modes use the
// full travel: with ~, an axis at 1 gives 0, at 0 gives 0.5 and at -1 gives 1.
float wheelAxisValue(float axis, char mode) {
  float value = axis;
  if (mode == '-') value = -axis;
  if (mode == '~') value = (1.0f - axis) / 2.0f;  // a pedal that rests at +1
  if (mode == '=') value = (axis + 1.0f) / 2.0f;  // a pedal that rests at -1
  return std::clamp(value, 0.0f, 1.0f);
}

// Only an axis binding gives a value; a button, a hat or a code outside the eight axes gives 0.
float wheelPedalValue(const WheelState& state, const WheelBinding& binding, float deadZone) {
  if (binding.kind != WheelBinding::kAxis || binding.code < 0 || binding.code > 7) return 0.0f;
  const float a = wheelAxisValue(state.axes[static_cast<size_t>(binding.code)], binding.mode);
  if (a <= deadZone) return 0.0f;
  return std::min((a - deadZone) / std::max(1.0f - deadZone, 0.001f), 1.0f);
}

// Gives the strength of one input as 0..1. A device that is absent, or a code out of range, gives
// 0, so a binding to a missing pad or wheel never disturbs the control's other bindings.
float evalBinding(const PadBinding& binding, const PlayerControls& player, const PadSources& sources,
                  InputDevices* devices) {
  switch (binding.kind) {
    case kBindKey:
      return devices && devices->keyDown(static_cast<host::Key>(binding.code)) ? 1.0f : 0.0f;
    case kBindPadButton: {
      if (!sources.padAvailable || binding.code < 0 || binding.code >= kPadButtonCount) return 0.0f;
      const auto button = static_cast<PadButton>(binding.code);
      return (sources.isDualSense ? dualSenseButton(sources.dualSense, button) : sources.pad.button(button)) ? 1.0f
                                                                                                            : 0.0f;
    }
    case kBindPadAxis: {
      if (!sources.padAvailable) return 0.0f;
      const float signedValue = (binding.mode == '-' ? -1.0f : 1.0f) * padAxis(sources, binding.code);
      // The wrong direction must be rejected before applyDeadZone, which drops the sign; otherwise
      // pushing the stick left would also press the control bound to its right half.
      return signedValue > 0.0f ? applyDeadZone(signedValue, player.deadZone) : 0.0f;
    }
    case kBindPadTrigger: {
      if (!sources.padAvailable) return 0.0f;
      const float pulled = std::clamp((padAxis(sources, binding.code) + 1.0f) / 2.0f, 0.0f, 1.0f);
      // Triggers use a fixed dead zone of 0.05, not the player's stick dead zone.
      return applyDeadZone(pulled, 0.05f);
    }
    case kBindWheelAxis: {
      if (!sources.wheel.valid || binding.code < 0 || binding.code > 7) return 0.0f;
      const float h = sources.wheel.axes[static_cast<size_t>(binding.code)];
      if (binding.mode == '~' || binding.mode == '=')
        return applyDeadZone(wheelAxisValue(h, binding.mode), player.wheelDeadZone);
      // Sensitivity scales steering-type axes only, not pedals, and it applies before the limit of
      // 1 and the dead zone. An axis at 0.3 with a sensitivity of 2 counts as 0.6.
      const float turned = (binding.mode == '-' ? -h : h) * player.wheelSensitivity;
      return turned > 0.0f ? applyDeadZone(std::min(turned, 1.0f), player.wheelDeadZone) : 0.0f;
    }
    case kBindWheelButton:
      return sources.wheel.valid && binding.code >= 0 && binding.code < 128 &&
                     sources.wheel.buttons[static_cast<size_t>(binding.code)]
                 ? 1.0f
                 : 0.0f;
    case kBindWheelHat:
      return sources.wheel.valid && hatNear(sources.wheel.pov, binding.code) ? 1.0f : 0.0f;
    default:
      return 0.0f;
  }
}

ControlValues evaluateControls(const PlayerControls& player, const PadSources& sources, InputDevices* devices,
                               bool withKeys) {
  ControlValues values{};
  for (int control = 0; control < kControlCount; ++control) {
    float best = 0.0f;
    for (const PadBinding& binding : player.bindings[static_cast<size_t>(control)]) {
      if (!withKeys && binding.kind == kBindKey) continue;
      // The strongest binding wins and the values are not added, so a key and a half-pushed stick
      // on one control give 1.0, not 1.5.
      best = std::max(best, evalBinding(binding, player, sources, devices));
    }
    values[static_cast<size_t>(control)] = best;
  }
  return values;
}

// A DualSense reading takes the place of the gamepad at padIndex, and an index of -1 turns both
// off. The wheel is left invalid here for the caller to fill in.
PadSources playerOneSources(const PlayerControls& player, InputDevices* devices) {
  PadSources sources;
  sources.padIndex = player.padIndex;
  if (player.padIndex >= 0 && dualSenseState(sources.dualSense)) {
    sources.isDualSense = true;
    sources.padAvailable = true;
  } else if (player.padIndex >= 0 && devices) {
    sources.padAvailable = devices->readGamepad(player.padIndex, sources.pad) && sources.pad.available;
  }
  return sources;
}

uint16_t buttonMaskFromControls(const ControlValues& values, const PlayerControls& player) {
  uint16_t mask = 0;
  // Covers controls 0 to 15, whose numbers are their bits; the stick half-axes have no bit in the
  // word. A value equal to the threshold counts as pressed.
  for (int bit = 0; bit < 16; ++bit)
    if (values[static_cast<size_t>(bit)] >= player.buttonThreshold) mask |= static_cast<uint16_t>(1u << bit);
  return mask;
}

// Fills bytes 2 to 20 and leaves the others alone, so the report must already hold the neutral
// header.
void writePadReport(PadReport& report, uint16_t mask, const ControlValues& values, const PlayerControls& player) {
  const uint16_t word = static_cast<uint16_t>(~mask);
  report[2] = static_cast<uint8_t>(word & 0xFF);
  report[3] = static_cast<uint8_t>(word >> 8);
  auto stick = [&](int positive, int negative) {
    // Opposite halves cancel: both fully held give 0 and byte 128. Right at 0.5 alone gives 63.75
    // + 127.5 = 191.25, byte 191.
    const float d = values[static_cast<size_t>(positive)] - values[static_cast<size_t>(negative)];
    const long byte = std::lroundf(std::clamp(d, -1.0f, 1.0f) * 127.5f + 127.5f);
    return static_cast<uint8_t>(std::clamp(byte, 0L, 255L));
  };
  report[4] = stick(kControlRightStickRight, kControlRightStickLeft);
  report[5] = stick(kControlRightStickDown, kControlRightStickUp);
  report[6] = stick(kControlLeftStickRight, kControlLeftStickLeft);
  report[7] = stick(kControlLeftStickDown, kControlLeftStickUp);
  // The control numbers of kPressureOrder; a pressed button never reports 0.
  static constexpr int kPressureControls[12] = {5, 7, 4, 6, 12, 13, 14, 15, 10, 8, 11, 9};
  for (size_t i = 0; i < 12; ++i) {
    const float v = values[static_cast<size_t>(kPressureControls[i])];
    // The pressure comes from the value, not from the mask. Whoever takes L2 or R2 out of the mask
    // must zero its value too, or the report shows a released button with pressure. A value of 0.5
    // gives byte 128.
    report[8 + i] = v >= player.buttonThreshold
                        ? static_cast<uint8_t>(std::clamp(std::lroundf(v * 255.0f), 1L, 255L))
                        : uint8_t{0};
  }
  report[20] = 1;
}

// The output is made neutral first, so each early return that answers true leaves a complete
// report with nothing held. False means only a null or too small buffer.
bool buildPadReport(int port, int /*slot*/, uint8_t* out, uint64_t size) {
  if (!out || size < 32) return false;
  writeNeutral(out);
  PadReport report;
  std::memcpy(report.data(), out, 32);
  detail::ReportState& state = reports();

  if (port == 1) {
    NetplayPadRecord remote;
    bool (*remotePad)(NetplayPadRecord&) = state.netplayRemotePad.load();
    // Without a remote pad the port falls to player 2. With one, a blocked game receives the
    // neutral report instead of the remote player's input.
    if (!remotePad || !remotePad(remote)) {
      buildPlayer2Report(report);
    } else if (!playerPhotoOrBlocked()) {
      padRecordToReport(remote, report);
      logPadState(1, report, {});
    }
    std::memcpy(out, report.data(), 32);
    return true;
  }

  const ControlsConfig& config = controlsConfig();
  const PlayerControls& player = config.players[0];
  // The wheel is set up once, by the first report built for player 1.
  std::call_once(detail::state().controls.wheelOnce, [&] { setupWheel(config); });
  std::shared_ptr<InputDevices> devices = inputDevices();
  if (devices) devices->refresh();
  keepPadRumbleAlive();

  PadSources sources = playerOneSources(player, devices.get());
  WheelState polled;
  // Runs on each player 1 report, before the blocked test, so force feedback goes on while the
  // game's input is held back. The reading is also kept for others in lastWheelState, in
  // native-wheel mode too.
  updateWheelForceFeedback(polled);
  {
    std::lock_guard lock(state.wheelCacheMutex);
    state.lastWheelState = polled;
  }
  // In native-wheel mode the game reads the wheel through its own wheel
  // library; the controls' wheel inputs then give nothing.
  if (!nativeWheelMode()) sources.wheel = polled;

  ControlValues values = evaluateControls(player, sources, devices.get(), true);
  applyHeldScriptButtons(values, HeldButtonsReader::Game);
  uint16_t mask = buttonMaskFromControls(values, player);
  // SELECT with START held on the pad opens the options window: the pad's
  // own buttons (no keys) feed the chord, and the game sees them all the same.
  ControlValues padValues = evaluateControls(player, sources, devices.get(), false);
  applyHeldScriptButtons(padValues, HeldButtonsReader::Other);
  // Fed before the early returns below, so the chord is still followed while the game's input is
  // blocked or waiting for a release.
  notePadChordButtons(buttonMaskFromControls(padValues, player));
  if (!(mask & kPadSelect)) values[kControlSelect] = 0.0f;
  if (!(mask & kPadStart)) values[kControlStart] = 0.0f;
  {
    std::lock_guard lock(state.releaseMutex);
    // Blocking sets a latch that outlasts it. Once the block ends, the report stays neutral,
    // sticks included, until a read finds no button pressed; a button still held from leaving
    // photo mode therefore never reaches the game.
    if (playerPhotoOrBlocked()) {
      state.waitForRelease = true;
      return true;
    }
    if (state.waitForRelease && mask != 0) return true;
    state.waitForRelease = false;
  }

  // Buttons the host keeps for itself: L3 (and select, L2, R2) during a
  // replay, R3 while the race camera is on.
  bool (*replay)() = state.replayActive.load();
  bool (*raceCamera)() = state.raceCameraActive.load();
  const bool replayOn = replay && replay();
  if (replayOn) mask &= static_cast<uint16_t>(~kPadL3);
  if (raceCamera && raceCamera()) mask &= static_cast<uint16_t>(~kPadR3);
  if (!(mask & kPadL3)) values[kControlL3] = 0.0f;
  if (!(mask & kPadR3)) values[kControlR3] = 0.0f;
  if (replayOn) {
    // Mask and values are cleared together, because writePadReport takes the L2 and R2 pressures
    // from the values.
    mask &= static_cast<uint16_t>(~(kPadSelect | kPadL2 | kPadR2));
    values[kControlSelect] = values[kControlL2] = values[kControlR2] = 0.0f;
  }

  writePadReport(report, mask, values, player);
  logPadState(0, report, {sources.padAvailable, sources.isDualSense, sources.wheel.valid});
  std::memcpy(out, report.data(), 32);
  return true;
}

// Leaves the caller's neutral report untouched when there is no player 2 section or input is
// blocked. Player 2 reads keys and a gamepad only: the wheel stays invalid here, so wheel bindings
// give 0.
void buildPlayer2Report(PadReport& report) {
  const ControlsConfig& config = controlsConfig();
  if (!config.hasPlayer2Section) return;
  const PlayerControls& player = config.players[1];
  std::shared_ptr<InputDevices> devices = inputDevices();
  PadSources sources;
  sources.padIndex = player.padIndex;
  if (player.padIndex >= 0 && devices)
    sources.padAvailable = devices->readGamepad(player.padIndex, sources.pad) && sources.pad.available;
  const ControlValues values = evaluateControls(player, sources, devices.get(), true);
  // Unlike player 1 there is no wait for release: a button still held when the block ends is
  // reported on the next read.
  if (playerPhotoOrBlocked()) return;
  writePadReport(report, buttonMaskFromControls(values, player), values, player);
  logPadState(1, report, {sources.padAvailable, false, false});
}

}  // namespace velk::input
