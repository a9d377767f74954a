#pragma once
// The records the input unit passes around: a pad reading, the ports of the
// pad library, the pad report, the controls of controles.ini, a DualSense
// reading, a wheel reading and the force effects the wheel plays, and the
// wheel as the game's own wheel library sees it.

#include "host/host.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velk::input {

// ---------------------------------------------------------------------------
// The pad as the game reads it
// ---------------------------------------------------------------------------

// Bits of the PS2 button word. The word is active low in every guest record
// (a bit is 0 while its button is held); the host-side masks below
// (HostPadState, MenuPadState, the control mask) are active high.
enum PadButtonBit : uint16_t {
  kPadSelect = 1u << 0,
  kPadL3 = 1u << 1,
  kPadR3 = 1u << 2,
  kPadStart = 1u << 3,
  kPadUp = 1u << 4,
  kPadRight = 1u << 5,
  kPadDown = 1u << 6,
  kPadLeft = 1u << 7,
  kPadL2 = 1u << 8,
  kPadR2 = 1u << 9,
  kPadL1 = 1u << 10,
  kPadR1 = 1u << 11,
  kPadTriangle = 1u << 12,
  kPadCircle = 1u << 13,
  kPadCross = 1u << 14,
  kPadSquare = 1u << 15,
};

// The twelve pressure-sensitive buttons in the order the pad reports their
// pressures (L2 before R1, as the DualShock 2 sends them).
inline constexpr std::array<uint16_t, 12> kPressureOrder = {
    kPadRight, kPadLeft, kPadUp, kPadDown, kPadTriangle, kPadCircle,
    kPadCross, kPadSquare, kPadL1, kPadL2, kPadR1, kPadR2,
};

// One controller reading.
struct PadState {
  uint16_t buttons = 0xFFFF;  // active low
  uint8_t rightX = 0x80, rightY = 0x80, leftX = 0x80, leftY = 0x80;
  bool hasPressures = false;
  std::array<uint8_t, 12> pressures{};  // in kPressureOrder
};

// The pad library's record of one port (slot 0 only).
struct PadPortState {
  bool isOpen = false;
  bool analog = false;        // DualShock mode; false is digital mode
  bool pressureMode = false;
  bool lastFromOverride = false;
  bool lastFromReport = false;
  bool hasRead = false;
  uint16_t buttonInfoMask = 0xFFFF;  // buttons whose pressure is reported
  uint32_t dmaAddress = 0;
  int32_t requestState = 0;  // 0 complete, 1 busy
  int32_t commandState = 0;  // 5: scePadGetState owes one answer of 5
  PadState lastState;
  std::array<uint8_t, 32> lastGuestBlock{};
  int32_t readCount = 0;
  uint32_t readAddress = 0;
};

// The debugger's copy of the pad library's state.
struct PadPortsSnapshot {
  struct Row {
    uint8_t isOpen = 0, analog = 0, pressureMode = 0, lastFromOverride = 0, lastFromReport = 0, hasRead = 0;
    uint16_t buttonInfoMask = 0xFFFF;
    uint16_t buttons = 0xFFFF;
    uint32_t dmaAddress = 0, requestState = 0, readCount = 0, readAddress = 0;
    uint8_t rightX = 0x80, rightY = 0x80, leftX = 0x80, leftY = 0x80;
    std::array<uint8_t, 32> lastGuestBlock{};
  };
  uint8_t override = 0;
  uint16_t overrideButtons = 0xFFFF;
  uint8_t overrideRightX = 0x80, overrideRightY = 0x80, overrideLeftX = 0x80, overrideLeftY = 0x80;
  int32_t readLogCount = 0;  // nothing counts into it
  std::array<Row, 2> ports;
};

// ---------------------------------------------------------------------------
// The pad report: 24 controls evaluated into what a DualShock 2 sends
// ---------------------------------------------------------------------------

// Controls 0-15 are the buttons (their number is their bit in the button
// word); 16-23 are the stick half-axes.
inline constexpr int kControlCount = 24;
enum Control : int {
  kControlSelect = 0, kControlL3, kControlR3, kControlStart,
  kControlUp, kControlRight, kControlDown, kControlLeft,
  kControlL2, kControlR2, kControlL1, kControlR1,
  kControlTriangle, kControlCircle, kControlCross, kControlSquare,
  kControlLeftStickLeft, kControlLeftStickRight, kControlLeftStickUp, kControlLeftStickDown,
  kControlRightStickLeft, kControlRightStickRight, kControlRightStickUp, kControlRightStickDown,
};
using ControlValues = std::array<float, kControlCount>;

// 01 73, the button word (low byte first, active low), right X, right Y,
// left X, left Y, twelve pressures in kPressureOrder, byte 20 = 1 when the
// pressures were written, zero to the end.
using PadReport = std::array<uint8_t, 32>;

// What the presentation features read of player 1 (sticks -1..1, triggers
// 0..1, buttons active high by control number).
struct HostPadState {
  float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
  float l2 = 0, r2 = 0;
  uint16_t buttons = 0;
};

// What the options menu reads of player 1.
struct MenuPadState {
  uint16_t buttons = 0;  // active high
  float stickX = 0, stickY = 0;
};

// The remote player's pad as network play carries it: buttons active high,
// the four sticks, twelve pressures in kPressureOrder.
struct NetplayPadRecord {
  uint16_t buttons = 0;
  uint8_t rightX = 0x80, rightY = 0x80, leftX = 0x80, leftY = 0x80;
  std::array<uint8_t, 12> pressures{};
};

// ---------------------------------------------------------------------------
// controles.ini
// ---------------------------------------------------------------------------

enum BindingKind : int32_t {
  kBindKey = 0,         // code: host::Key
  kBindPadButton = 1,   // code: PadButton
  kBindPadAxis = 2,     // code: PadAxis 0-3, mode '+' or '-'
  kBindPadTrigger = 3,  // code: PadAxis 4 or 5
  kBindWheelAxis = 4,   // code: 0 X, 1 Y, 2 Z, 3 RX, 4 RY, 5 RZ, 6 S0, 7 S1; mode '+', '-', '~', '='
  kBindWheelButton = 5, // code: 0..127
  kBindWheelHat = 6,    // code: 0, 9000, 18000, 27000 (hundredths of a degree)
};

// One input of a control. The codes are internal ids; the file names them.
struct PadBinding {
  int32_t kind = kBindKey;
  int32_t code = 0;
  char mode = '+';
  std::string text;  // as normalised by the parser: "tecla:X", "mando:LX-", "volante:Y~"
};

// One input of the [volante] section.
struct WheelBinding {
  enum Kind : uint8_t { kAxis = 0, kButton = 1, kHat = 2 };
  uint8_t kind = kAxis;
  int32_t code = 0;
  char mode = '+';
};

// The wheel as the game's own wheel library drives it (player 1).
struct WheelControls {
  WheelBinding steering{WheelBinding::kAxis, 0, '+'};
  WheelBinding throttle{WheelBinding::kAxis, 1, '~'};
  WheelBinding brake{WheelBinding::kAxis, 5, '~'};
  // cruz, cuadrado, circulo, triangulo, start, select, l1, r1, l2, r2, l3, r3
  std::array<std::vector<WheelBinding>, 12> buttons = {{
      {{WheelBinding::kButton, 0, '+'}}, {{WheelBinding::kButton, 1, '+'}},
      {{WheelBinding::kButton, 2, '+'}}, {{WheelBinding::kButton, 3, '+'}},
      {{WheelBinding::kButton, 9, '+'}}, {{WheelBinding::kButton, 8, '+'}},
      {{WheelBinding::kButton, 5, '+'}}, {{WheelBinding::kButton, 4, '+'}},
      {{WheelBinding::kButton, 7, '+'}}, {{WheelBinding::kButton, 6, '+'}},
      {{WheelBinding::kButton, 11, '+'}}, {{WheelBinding::kButton, 10, '+'}},
  }};
  float deadZone = 0.02f;
  float rangeDegrees = 900.0f;
  float lockDegrees = 200.0f;
};

struct PlayerControls {
  std::array<std::vector<PadBinding>, kControlCount> bindings;
  std::string wheelChoice = "auto";
  int32_t padIndex = 0;  // -1 none
  bool noPhysicalPads = false;
  float deadZone = 0.15f;
  float wheelDeadZone = 0.02f;
  float wheelSensitivity = 1.0f;
  float buttonThreshold = 0.1f;
  bool vibration = true;
  WheelControls wheel;
};

struct PlayerBindingSummary {
  bool present = false;
  int32_t padIndex = 0;
  bool vibration = false;
  int32_t keyInputs = 0;
  int32_t padInputs = 0;
};

struct ControlsConfig {
  std::array<PlayerControls, 2> players;
  bool hasPlayer2Section = false;
  PlayerBindingSummary player2Summary;
};

// ---------------------------------------------------------------------------
// Host controllers
// ---------------------------------------------------------------------------

// A DualSense reading: sticks -1..1 (Y positive downwards), triggers 0..1.
struct DualSenseInput {
  float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
  float l2 = 0, r2 = 0;
  bool cross = false, circle = false, square = false, triangle = false;
  bool l1 = false, r1 = false, l2Button = false, r2Button = false, l3 = false, r3 = false;
  bool create = false, options = false, ps = false;
  bool dpadUp = false, dpadDown = false, dpadLeft = false, dpadRight = false;
};

// ---------------------------------------------------------------------------
// Wheels and force feedback
// ---------------------------------------------------------------------------

// One poll of the wheel: axes X Y Z RX RY RZ S0 S1 in -1..1, 128 buttons, the
// first hat in hundredths of a degree clockwise from up (-1 centred).
struct WheelState {
  bool valid = false;
  std::array<float, 8> axes{};
  std::array<bool, 128> buttons{};
  int32_t pov = -1;
};

// A force effect as the game wants it, in the units of the PC wheel drivers
// the game's forces were tuned on: levels -10000..10000, times in
// microseconds (-1 endless), phases in hundredths of a degree.
struct HostForceEffect {
  enum Kind : uint8_t {
    kNone = 0, kConstant = 1, kRamp = 2, kSine = 3, kSquare = 4, kTriangle = 5,
    kSawtoothUp = 6, kSawtoothDown = 7, kSpring = 8, kDamper = 9,
  };
  uint32_t id = 0;
  // The parameters (kind to fadeTime), compared whole to see a change.
  struct Parameters {
    uint8_t kind = kNone;
    int64_t duration = -1;
    int32_t magnitude = 0;
    int32_t rampStart = 0, rampEnd = 0;
    int32_t offset = 0;
    int64_t period = 0;
    int32_t phase = 0;
    int32_t positiveCoefficient = 0, negativeCoefficient = 0;
    int32_t positiveSaturation = 0, negativeSaturation = 0;
    int32_t deadBand = 0;
    bool hasEnvelope = false;
    int32_t attackLevel = 0;
    int64_t attackTime = 0;
    int32_t fadeLevel = 0;
    int64_t fadeTime = 0;
    bool operator==(const Parameters&) const = default;
  } parameters;
  bool playing = false;
  int32_t startCount = 0;
};

// What the game's wheel library publishes for the wheel to play. The version
// counts publications, so the wheel copies only what changed.
struct ForceState {
  std::mutex mutex;  // guards the rest
  std::vector<HostForceEffect> effects;
  int32_t gain = 255;
  bool centring = true;
  int32_t version = 0;
};

// The wheel as the game's own wheel library reports it.
struct NativeWheelInput {
  float steer = 0;     // -1..1
  float throttle = 0;  // 0..1
  float brake = 0;     // 0..1
  int32_t pov = -1;    // hundredths of a degree, -1 centred
  uint32_t buttons = 0;  // bit i = wheel button i (cruz, cuadrado, ... as WheelControls::buttons)
};

}  // namespace velk::input
