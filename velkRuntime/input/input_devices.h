#pragma once
// The devices the input unit reads and drives, as it sees them: the keyboard,
// gamepads by index, the DualSense, joysticks (wheels) and their force
// feedback. The program's devices come through velk::host (SDL) in
// host_devices.cpp; tests put their own behind the same interface.
//
// Threads: the game thread (pad reads, vibration, the wheel) and the main
// thread (the presentation features and the options menu read player 1)
// call in; an implementation serialises what needs it.

#include "host/host.h"
#include "input/input_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velk::input {

// Gamepad buttons by what they are. These are the ids the `mando:` inputs of
// controles.ini are stored as (the file itself uses names).
enum class PadButton : uint8_t {
  DpadUp, DpadRight, DpadDown, DpadLeft,
  FaceUp,     // Y, triangle
  FaceRight,  // B, circle
  FaceDown,   // A, cross
  FaceLeft,   // X, square
  L1, L2, R1, R2,  // L2 and R2: the trigger pulled past a tenth
  Back, Guide, Start, L3, R3,
  Count
};
inline constexpr int kPadButtonCount = static_cast<int>(PadButton::Count);

// Gamepad axes. Sticks run -1..1 (right and down positive); the triggers run
// -1 at rest to 1 fully pulled.
enum class PadAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };
inline constexpr int kPadAxisCount = static_cast<int>(PadAxis::Count);

struct GamepadReading {
  bool available = false;
  uint32_t buttons = 0;  // bit per PadButton
  std::array<float, kPadAxisCount> axes{0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f};
  bool isDualSense = false;

  bool button(PadButton b) const { return (buttons >> static_cast<int>(b)) & 1u; }
  float axis(PadAxis a) const { return axes[static_cast<size_t>(a)]; }
};

// Sony's USB ids of the DualSense and the DualSense Edge.
inline constexpr uint16_t kDualSenseVendor = 0x054C;
inline constexpr uint16_t kDualSenseProduct = 0x0CE6;
inline constexpr uint16_t kDualSenseEdgeProduct = 0x0DF2;

// A wheel's force feedback, in the host layer's units (host::ForceEffect).
class ForceDevice {
 public:
  virtual ~ForceDevice() = default;
  virtual bool supports(host::ForceKind kind) const = 0;
  virtual bool supportsGain() const = 0;
  virtual bool supportsAutocentre() const = 0;
  virtual bool setGain(int percent) = 0;        // 0..100
  virtual bool setAutocentre(int percent) = 0;  // 0 turns the device's own centring off
  virtual int upload(const host::ForceEffect& effect) = 0;  // id >= 0, -1 on failure
  virtual bool update(int id, const host::ForceEffect& effect) = 0;
  virtual bool run(int id, uint32_t iterations) = 0;
  virtual bool stop(int id) = 0;
  virtual void destroy(int id) = 0;
  virtual bool stopAll() = 0;
  virtual std::string lastError() const = 0;
};

// An opened joystick (the wheel).
class WheelDevice {
 public:
  virtual ~WheelDevice() = default;
  virtual std::string name() const = 0;
  // Axes, buttons and the first hat; false when the device is gone.
  virtual bool read(WheelState& state) = 0;
  // Null when the device has no force feedback (or it cannot be opened).
  virtual ForceDevice* forceFeedback() = 0;
};

class InputDevices {
 public:
  virtual ~InputDevices() = default;

  // Brings every device's state up to date (once per pad report).
  virtual void refresh() = 0;
  // A window with a keyboard exists (the fallback reads nothing without one).
  virtual bool windowReady() = 0;
  virtual bool keyDown(host::Key key) = 0;

  // Gamepads are numbered 0, 1, ... in the order the system lists them.
  virtual bool readGamepad(int index, GamepadReading& reading) = 0;
  // Motor strengths 0..1 for `milliseconds`; false without such a pad.
  virtual bool rumbleGamepad(int index, float low, float high, uint32_t milliseconds) = 0;
  // The index of the first DualSense, or -1.
  virtual int findDualSense(uint16_t& vendor, uint16_t& product) = 0;
  // A DualSense effects block (the output report without its report id).
  virtual bool sendGamepadEffect(int index, const uint8_t* data, int size) = 0;

  // Every joystick and game controller attached, by product name.
  virtual std::vector<std::string> joystickNames() = 0;
  virtual std::unique_ptr<WheelDevice> openJoystick(int listIndex) = 0;
};

// --- host_devices.cpp ---------------------------------------------------------------
// The program's devices through velk::host: SDL's game controllers, its
// DualSense driver, joysticks with SDL_Haptic, and the keyboard the window's
// event pump publishes (publishHostKeyboard). Null when SDL's controller
// subsystems cannot start; the unit then sees no pads.
std::unique_ptr<InputDevices> makeHostInputDevices();

}  // namespace velk::input
