// The game's vibration on the player's pads. A pad rumbles for a time it is
// given, so a running rumble is sent again before that time lapses; a new
// strength goes out at once, an unchanged one only as that refresh.

#include "input/input_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace velk::input {
namespace {

constexpr uint32_t kRumbleHoldMilliseconds = 1000;
constexpr double kRumbleRefreshSeconds = 0.5;

detail::RumbleState& rumble() { return detail::state().rumble; }

// VELK_VIBRACION: a whole base-10 number, clamped to 0..100; anything else 100.
int32_t strengthFromEnvironment() {
  const char* text = std::getenv("VELK_VIBRACION");
  if (!text || !*text) return 100;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return 100;
  return static_cast<int32_t>(std::clamp(value, 0L, 100L));
}

// Sends one gamepad's motors (low: the big, low-frequency motor).
void sendGamepadRumble(uint32_t index, float low, float high, bool refresh) {
  std::shared_ptr<InputDevices> devices = inputDevices();
  if (!devices || index > 3) return;
  detail::RumbleState& state = rumble();
  std::lock_guard lock(state.channelsMutex);
  detail::RumbleState::Channel& channel = state.channels[index];
  const double now = inputNow();
  const bool running = low > 0.0f || high > 0.0f;
  if (!refresh && channel.low == low && channel.high == high && channel.sentAt >= 0 &&
      now - channel.sentAt < kRumbleRefreshSeconds)
    return;
  // The DualSense rumbles through its own reports (dualsense.cpp).
  GamepadReading pad;
  if (!devices->readGamepad(static_cast<int>(index), pad) || !pad.available || pad.isDualSense) return;
  devices->rumbleGamepad(static_cast<int>(index), low, high, running ? kRumbleHoldMilliseconds : 0);
  channel.low = low;
  channel.high = high;
  channel.sentAt = now;
}

}  // namespace

int32_t vibrationStrength() {
  std::atomic<int32_t>& strength = rumble().strength;
  int32_t current = strength.load();
  if (current >= 0) return current;
  const int32_t parsed = strengthFromEnvironment();
  // A strength the options menu set meanwhile wins.
  strength.compare_exchange_strong(current, parsed);
  return strength.load();
}

void setVibrationStrength(int32_t value) { rumble().strength.store(std::clamp(value, 0, 100)); }

void enablePadRumble(bool on, bool noPhysicalPads) {
  rumble().enabled.store(on);
  if (!on && !noPhysicalPads) {
    sendGamepadRumble(0, 0.0f, 0.0f, false);
    setDualSenseRumble(0, 0);
  }
}

void setPadRumble(float weak, float strong) {
  detail::RumbleState& state = rumble();
  if (!state.enabled.load()) return;
  weak = std::clamp(weak, 0.0f, 1.0f);
  strong = std::clamp(strong, 0.0f, 1.0f);
  const int32_t padIndex = controlsConfig().players[0].padIndex;
  if (padIndex >= 0) sendGamepadRumble(static_cast<uint32_t>(padIndex), strong, weak, false);
  state.wheelVibration.store(state.nativeWheelMode.load()
                                 ? 0
                                 : static_cast<int32_t>(std::clamp(std::max(weak * 0.5f, strong), 0.0f, 1.0f) * 10000.0f));
  setDualSenseRumble(static_cast<int>(weak * 255.0f), static_cast<int>(strong * 255.0f));
}

void setPadRumbleForPort(uint32_t index, float weak, float strong) {
  if (index > 3) return;
  sendGamepadRumble(index, std::clamp(strong, 0.0f, 1.0f), std::clamp(weak, 0.0f, 1.0f), false);
}

void keepPadRumbleAlive() {
  detail::RumbleState& state = rumble();
  std::array<bool, 4> due{};
  std::array<detail::RumbleState::Channel, 4> channels;
  {
    std::lock_guard lock(state.channelsMutex);
    const double now = inputNow();
    for (size_t i = 0; i < 4; ++i) {
      channels[i] = state.channels[i];
      due[i] = (channels[i].low > 0.0f || channels[i].high > 0.0f) && now - channels[i].sentAt >= kRumbleRefreshSeconds;
    }
  }
  for (uint32_t i = 0; i < 4; ++i)
    if (due[i]) sendGamepadRumble(i, channels[i].low, channels[i].high, true);
}

bool padRumbleEnabled() { return rumble().enabled.load(); }
int32_t wheelVibration() { return rumble().wheelVibration.load(); }
bool nativeWheelMode() { return rumble().nativeWheelMode.load(); }
void setNativeWheelMode(bool on) { rumble().nativeWheelMode.store(on); }

}  // namespace velk::input
