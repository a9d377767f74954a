// The 32-byte block the game's pad reads receive, and the fallback reading
// used when no report is built (the first gamepad and a fixed set of keys).

#include "input/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velk::input {
namespace {

// Pairs a host gamepad button with its bit in the PS2 button word. The tables built on these
// records are walked whole, so the order of their rows has no effect.
struct FallbackButton {
  PadButton pad;
  uint16_t bit;
};
// The face buttons map by position, not by letter: FaceDown is cross and FaceRight is circle,
// whatever the host pad prints on them.
constexpr FallbackButton kFallbackButtons[] = {
    {PadButton::DpadUp, kPadUp},       {PadButton::DpadRight, kPadRight}, {PadButton::DpadDown, kPadDown},
    {PadButton::DpadLeft, kPadLeft},   {PadButton::FaceUp, kPadTriangle}, {PadButton::FaceRight, kPadCircle},
    {PadButton::FaceDown, kPadCross},  {PadButton::FaceLeft, kPadSquare}, {PadButton::L1, kPadL1},
    {PadButton::L2, kPadL2},           {PadButton::R1, kPadR1},           {PadButton::R2, kPadR2},
    {PadButton::Back, kPadSelect},     {PadButton::Start, kPadStart},     {PadButton::L3, kPadL3},
    {PadButton::R3, kPadR3},
};

struct FallbackKey {
  host::Key key;
  uint16_t bit;
};
constexpr FallbackKey kFallbackKeys[] = {
    {host::Key::Up, kPadUp},          {host::Key::Down, kPadDown},        {host::Key::Left, kPadLeft},
    {host::Key::Right, kPadRight},    {host::Key::Z, kPadSquare},         {host::Key::X, kPadCross},
    {host::Key::C, kPadCircle},       {host::Key::V, kPadTriangle},       {host::Key::Q, kPadL1},
    {host::Key::E, kPadR1},           {host::Key::Digit1, kPadL2},        {host::Key::Digit3, kPadR2},
    {host::Key::Enter, kPadStart},    {host::Key::RightShift, kPadSelect}, {host::Key::LeftCtrl, kPadL3},
    {host::Key::RightCtrl, kPadR3},
};

}  // namespace

// Maps -1..1 to 0..255. Halves round away from zero, so a centred stick gives 127.5 and becomes
// 128 (0x80), the neutral value of PadState; -1 gives 0, 1 gives 255 and 0.5 gives 191.
uint8_t stickByte(float value) {
  return static_cast<uint8_t>(std::lroundf((std::clamp(value, -1.0f, 1.0f) + 1.0f) * 127.5f));
}

// Block byte 0 stays zero. With only cross held the word is 0xBFFF, so byte 2 is 0xFF and byte 3
// is 0xBF.
void writeGuestPadBlock(uint8_t* block, const PadState& state, const PadPortState& port) {
  std::memset(block, 0, 32);
  block[1] = port.analog ? 0x73 : 0x41;  // pressure mode does not change the id
  block[2] = static_cast<uint8_t>(state.buttons & 0xFF);
  block[3] = static_cast<uint8_t>(state.buttons >> 8);
  block[4] = state.rightX;
  block[5] = state.rightY;
  block[6] = state.leftX;
  block[7] = state.leftY;
  for (size_t i = 0; i < kPressureOrder.size(); ++i) {
    const uint16_t bit = kPressureOrder[i];
    const bool held = (state.buttons & bit) == 0;
    // A pressure is written only in pressure mode, for a button in the port's mask that is held;
    // the other pressure bytes keep the zero from the memset.
    if (!port.pressureMode || (port.buttonInfoMask & bit) == 0 || !held) continue;
    // A held button must not report zero pressure, so a source without pressures, or with a zero
    // one, counts as fully pressed. Cross is entry 6 and lands in byte 14.
    block[8 + i] = state.hasPressures && state.pressures[i] != 0 ? state.pressures[i] : 255;
  }
}

// Takes the first available of four gamepads and leaves the state alone when there is none. It
// only clears button bits, so the caller must start from a word of 0xFFFF.
void readFallbackPad(InputDevices& devices, PadState& state) {
  if (!devices.windowReady()) return;
  GamepadReading pad;
  int index = 0;
  for (; index < 4; ++index)
    if (devices.readGamepad(index, pad) && pad.available) break;
  if (index == 4) return;
  state.leftX = stickByte(pad.axis(PadAxis::LeftX));
  state.leftY = stickByte(pad.axis(PadAxis::LeftY));
  state.rightX = stickByte(pad.axis(PadAxis::RightX));
  state.rightY = stickByte(pad.axis(PadAxis::RightY));
  for (const FallbackButton& button : kFallbackButtons)
    if (pad.button(button.pad)) state.buttons &= static_cast<uint16_t>(~button.bit);
}

// Runs after readFallbackPad and adds to its buttons. In digital mode the keys press buttons but
// never move the stick.
void readFallbackKeys(InputDevices& devices, PadState& state, bool analog) {
  if (!devices.windowReady()) return;
  for (const FallbackKey& key : kFallbackKeys)
    if (devices.keyDown(key.key)) state.buttons &= static_cast<uint16_t>(~key.bit);
  if (!analog) return;
  // W A S D replace the gamepad's left stick while held.
  const float x = (devices.keyDown(host::Key::D) ? 1.0f : 0.0f) - (devices.keyDown(host::Key::A) ? 1.0f : 0.0f);
  const float y = (devices.keyDown(host::Key::S) ? 1.0f : 0.0f) - (devices.keyDown(host::Key::W) ? 1.0f : 0.0f);
  // One direction held replaces both axes: D alone gives X 255 and Y 128. Opposite keys cancel,
  // and with both axes at zero the gamepad's stick stands.
  if (x != 0.0f || y != 0.0f) {
    state.leftX = stickByte(x);
    state.leftY = stickByte(y);
  }
}

}  // namespace velk::input
