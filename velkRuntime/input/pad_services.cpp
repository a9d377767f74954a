// Player 1 for the host side (the presentation features, the options menu,
// the game's wheel library), port 2's presence, the game's vibration
// commands, the options menu's input block and held buttons, the report
// trace, and what the report asks of its neighbours.

#include "input/input_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velk::input {
namespace {

detail::ReportState& reports() { return detail::state().report; }

WheelState cachedWheel() {
  std::lock_guard lock(reports().wheelCacheMutex);
  return reports().lastWheelState;
}

// Player 1's controls as the host side reads them: no keys, the wheel as
// last polled (native-wheel mode does not hide it here), the held buttons.
ControlValues hostControlValues(const PlayerControls& player, HeldButtonsReader reader) {
  std::shared_ptr<InputDevices> devices = inputDevices();
  PadSources sources = playerOneSources(player, devices.get());
  sources.wheel = cachedWheel();
  ControlValues values = evaluateControls(player, sources, devices.get(), false);
  applyHeldScriptButtons(values, reader);
  return values;
}

float difference(const ControlValues& values, int positive, int negative) {
  return std::clamp(values[static_cast<size_t>(positive)] - values[static_cast<size_t>(negative)], -1.0f, 1.0f);
}

bool hatNear(int32_t pov, int32_t direction) {
  if (pov < 0) return false;
  const int32_t d = std::abs(pov - direction) % 36000;
  return std::min(d, 36000 - d) <= 4500;
}

bool wheelBindingActive(const WheelState& state, const WheelBinding& binding) {
  switch (binding.kind) {
    case WheelBinding::kAxis:
      return binding.code >= 0 && binding.code <= 7 &&
             wheelAxisValue(state.axes[static_cast<size_t>(binding.code)], binding.mode) >= 0.5f;
    case WheelBinding::kButton:
      return binding.code >= 0 && binding.code < 128 && state.buttons[static_cast<size_t>(binding.code)];
    case WheelBinding::kHat:
      return hatNear(state.pov, binding.code);
    default:
      return false;
  }
}

}  // namespace

HostPadState readHostPadState() {
  const PlayerControls& player = controlsConfig().players[0];
  const ControlValues c = hostControlValues(player, HeldButtonsReader::Other);
  HostPadState out;
  out.leftX = difference(c, kControlLeftStickRight, kControlLeftStickLeft);
  out.leftY = difference(c, kControlLeftStickDown, kControlLeftStickUp);
  out.rightX = difference(c, kControlRightStickRight, kControlRightStickLeft);
  out.rightY = difference(c, kControlRightStickDown, kControlRightStickUp);
  out.l2 = std::clamp(c[kControlL2], 0.0f, 1.0f);
  out.r2 = std::clamp(c[kControlR2], 0.0f, 1.0f);
  out.buttons = buttonMaskFromControls(c, player);
  return out;
}

MenuPadState readMenuPadState() {
  const PlayerControls& player = controlsConfig().players[0];
  const ControlValues c = hostControlValues(player, HeldButtonsReader::Window);
  MenuPadState out;
  out.buttons = buttonMaskFromControls(c, player);
  out.stickX = difference(c, kControlLeftStickRight, kControlLeftStickLeft);
  out.stickY = difference(c, kControlLeftStickDown, kControlLeftStickUp);
  notePadChordButtons(out.buttons);
  return out;
}

bool readNativeWheelInput(NativeWheelInput& out) {
  const WheelState state = cachedWheel();
  const WheelControls& wheel = wheelControls();
  out = NativeWheelInput{};
  if (!state.valid) return false;
  // With 900 and 200 the wheel reaches full steer at 200 of its 900 degrees.
  if (wheel.steering.kind == WheelBinding::kAxis && wheel.steering.code >= 0 && wheel.steering.code <= 7) {
    const float sign = wheel.steering.mode == '-' ? -1.0f : 1.0f;
    out.steer = std::clamp(wheel.rangeDegrees / wheel.lockDegrees * sign *
                               state.axes[static_cast<size_t>(wheel.steering.code)],
                           -1.0f, 1.0f);
  }
  out.throttle = wheelPedalValue(state, wheel.throttle, wheel.deadZone);
  out.brake = wheelPedalValue(state, wheel.brake, wheel.deadZone);
  out.pov = state.pov;
  for (size_t i = 0; i < wheel.buttons.size(); ++i)
    for (const WheelBinding& binding : wheel.buttons[i])
      if (wheelBindingActive(state, binding)) out.buttons |= 1u << i;
  return true;
}

bool setPort2Connected(int port) {
  if (port == 0) return true;
  if (port != 1) return false;
  detail::ReportState& report = reports();
  if (bool (*hosting)() = report.netplayActive.load(); hosting && hosting()) return true;
  const ControlsConfig& config = controlsConfig();
  if (!config.hasPlayer2Section) return false;
  const PlayerBindingSummary& two = config.player2Summary;
  bool connected = two.keyInputs > 0;
  if (!connected && two.padIndex >= 0 && two.padInputs > 0) {
    GamepadReading pad;
    std::shared_ptr<InputDevices> devices = inputDevices();
    connected = devices && devices->readGamepad(two.padIndex, pad) && pad.available;
  }
  if (report.port2Reported.exchange(connected ? 1 : 0) != (connected ? 1 : 0))
    std::fprintf(stderr, "[pad] puerto 2 (jugador 2): %s\n", connected ? "conectado" : "desconectado");
  return connected;
}

void setPadVibration(int port, float small, float big) {
  const float strength = static_cast<float>(vibrationStrength());
  const float smallScaled = strength * std::clamp(small, 0.0f, 1.0f) / 100.0f;
  const float bigScaled = strength * std::clamp(big, 0.0f, 1.0f) / 100.0f;
  if (port == 0) {
    setPadRumble(smallScaled, bigScaled);
  } else if (port == 1) {
    const ControlsConfig& config = controlsConfig();
    const PlayerControls& two = config.players[1];
    if (config.hasPlayer2Section && two.vibration && two.padIndex >= 0)
      setPadRumbleForPort(static_cast<uint32_t>(two.padIndex), smallScaled, bigScaled);
  }
}

void setPadInputBlocked(bool blocked) { reports().inputBlocked.store(blocked); }
bool isPadInputBlocked() { return reports().inputBlocked.load(); }

void holdScriptedPadButtons(int32_t mask, double seconds) {
  detail::ReportState& report = reports();
  {
    std::lock_guard lock(report.heldMutex);
    report.heldMask = mask;
    report.heldDeadline = inputNow() + std::max(seconds, 0.0);
    report.heldReads = 0;
  }
  // A press made after a window let go of the input is a new one: the game
  // gets it even when it has not read the pad since (a button still down
  // when a window closes is kept from the game until it is released).
  std::lock_guard lock(report.releaseMutex);
  report.waitForRelease = false;
}

// The hold lasts its time and two reads of whoever has the pad: on a busy
// machine a second may pass between two of the game's frames, or two of the
// host's passes, and a press nobody read would be lost.
void applyHeldScriptButtons(ControlValues& values, HeldButtonsReader reader) {
  constexpr int32_t kHeldReads = 2;
  detail::ReportState& report = reports();
  std::lock_guard lock(report.heldMutex);
  if (report.heldMask == 0) return;
  if (inputNow() >= report.heldDeadline && report.heldReads >= kHeldReads) {
    report.heldMask = 0;
    std::fprintf(stderr, "[pad] guion: botones soltados\n");
    return;
  }
  for (int control = 0; control < 16; ++control)
    if (report.heldMask & (1 << control)) values[static_cast<size_t>(control)] = 1.0f;
  if (reader == HeldButtonsReader::Other) return;
  if ((reader == HeldButtonsReader::Window) == playerPhotoOrBlocked()) ++report.heldReads;
}

void logPadState(int port, const PadReport& report, const PadTraceSources& sources) {
  detail::ReportState& state = reports();
  std::call_once(state.traceOnce, [&] {
    const char* value = std::getenv("VELK_PAD_DEPURAR");
    state.traceOn = value && value[0] != '0';  // an empty value counts as set
  });
  if (!state.traceOn || port < 0 || port > 1) return;
  const size_t p = static_cast<size_t>(port);
  if (state.hasTraced[p] && std::memcmp(state.lastTraced[p].data(), report.data(), 21) == 0) return;
  if (state.traceLines[p] >= 2000) return;
  std::memcpy(state.lastTraced[p].data(), report.data(), 21);
  state.hasTraced[p] = true;
  ++state.traceLines[p];
  char pressures[64] = {};
  size_t used = 0;
  for (int i = 0; i < 12; ++i)
    used += static_cast<size_t>(std::snprintf(pressures + used, sizeof pressures - used, "%s%u", i ? "," : "",
                                              static_cast<unsigned>(report[8 + static_cast<size_t>(i)])));
  std::fprintf(stderr, "[pad] %sbotones=%04x stick_izq=(%u,%u) stick_der=(%u,%u) presiones=%s mando=%d%s volante=%d\n",
               port == 1 ? "jugador2 " : "", static_cast<unsigned>(report[2] | (report[3] << 8)),
               static_cast<unsigned>(report[6]), static_cast<unsigned>(report[7]), static_cast<unsigned>(report[4]),
               static_cast<unsigned>(report[5]), pressures, sources.padAvailable ? 1 : 0,
               sources.dualSense ? " (DualSense HID)" : "", sources.wheelValid ? 1 : 0);
}

void padRecordToReport(const NetplayPadRecord& record, PadReport& report) {
  const uint16_t word = static_cast<uint16_t>(~record.buttons);
  report[2] = static_cast<uint8_t>(word & 0xFF);
  report[3] = static_cast<uint8_t>(word >> 8);
  report[4] = record.rightX;
  report[5] = record.rightY;
  report[6] = record.leftX;
  report[7] = record.leftY;
  for (size_t i = 0; i < 12; ++i) report[8 + i] = (record.buttons & kPressureOrder[i]) ? record.pressures[i] : 0;
  report[20] = 1;
}

void setPadNeighbours(const PadNeighbours& neighbours) {
  detail::ReportState& report = reports();
  report.photoModeActive.store(neighbours.photoModeActive);
  report.raceCameraActive.store(neighbours.raceCameraActive);
  report.replayActive.store(neighbours.replayActive ? neighbours.replayActive : &::isReplayActive);
  report.netplayActive.store(neighbours.netplayActive);
  report.netplayRemotePad.store(neighbours.netplayRemotePad);
}

}  // namespace velk::input
