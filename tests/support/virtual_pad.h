#pragma once
// SDL's virtual joysticks for the tests that stand one in for a real pad.
#include <SDL.h>

namespace test_support {

// The description of a virtual game controller with every button and axis
// SDL names, under `name`; the caller adds hats, ids and callbacks, then
// attaches it with SDL_JoystickAttachVirtualEx.
inline SDL_VirtualJoystickDesc virtualPadDescription(const char* name) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = name;
  return desc;
}

}  // namespace test_support
