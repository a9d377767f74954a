// Our key enum is the USB HID keyboard usage table, which SDL_Scancode follows;
// the checks below keep the two in step.
#include "host/host.h"

#include <SDL.h>

namespace velk::host {

// The checks are samples, chiefly at the ends of runs of neighbouring keys: if A and Z both match,
// a letter added or lost between them shows up as a build error when the enum counts upwards.
static_assert(static_cast<int>(Key::A) == SDL_SCANCODE_A);
static_assert(static_cast<int>(Key::Z) == SDL_SCANCODE_Z);
static_assert(static_cast<int>(Key::Digit1) == SDL_SCANCODE_1);
// The digit row runs 1 to 9 and then 0, so Digit0 is the last of the run, not the first.
static_assert(static_cast<int>(Key::Digit0) == SDL_SCANCODE_0);
static_assert(static_cast<int>(Key::Enter) == SDL_SCANCODE_RETURN);
static_assert(static_cast<int>(Key::Backslash) == SDL_SCANCODE_BACKSLASH);
static_assert(static_cast<int>(Key::Semicolon) == SDL_SCANCODE_SEMICOLON);
static_assert(static_cast<int>(Key::CapsLock) == SDL_SCANCODE_CAPSLOCK);
static_assert(static_cast<int>(Key::F1) == SDL_SCANCODE_F1);
static_assert(static_cast<int>(Key::F10) == SDL_SCANCODE_F10);
static_assert(static_cast<int>(Key::F11) == SDL_SCANCODE_F11);
static_assert(static_cast<int>(Key::F12) == SDL_SCANCODE_F12);
static_assert(static_cast<int>(Key::PrintScreen) == SDL_SCANCODE_PRINTSCREEN);
static_assert(static_cast<int>(Key::PageDown) == SDL_SCANCODE_PAGEDOWN);
static_assert(static_cast<int>(Key::Right) == SDL_SCANCODE_RIGHT);
static_assert(static_cast<int>(Key::Up) == SDL_SCANCODE_UP);
static_assert(static_cast<int>(Key::NumLock) == SDL_SCANCODE_NUMLOCKCLEAR);
static_assert(static_cast<int>(Key::KeypadEnter) == SDL_SCANCODE_KP_ENTER);
static_assert(static_cast<int>(Key::Keypad1) == SDL_SCANCODE_KP_1);
static_assert(static_cast<int>(Key::Keypad0) == SDL_SCANCODE_KP_0);
static_assert(static_cast<int>(Key::KeypadPeriod) == SDL_SCANCODE_KP_PERIOD);
static_assert(static_cast<int>(Key::LeftCtrl) == SDL_SCANCODE_LCTRL);
static_assert(static_cast<int>(Key::RightGui) == SDL_SCANCODE_RGUI);
static_assert(kKeyLimit == SDL_NUM_SCANCODES);

// The enum value is used directly as the scancode, which is valid only while the assertions above
// hold. Code 0 means no key and gives an empty string, as does anything from kKeyLimit up. For a
// code without a name SDL returns an empty string, not null.
std::string keyName(Key key) {
  const auto code = static_cast<std::size_t>(key);
  if (code == 0 || code >= kKeyLimit) return {};
  return SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
}

}  // namespace velk::host
