#pragma once
// Internal to velk_host (and its tests): our force effect as SDL_Haptic takes it.

#include "host/host.h"

#include <SDL.h>

namespace velk::host {

SDL_HapticEffect toSdlHapticEffect(const ForceEffect& effect);

}  // namespace velk::host
