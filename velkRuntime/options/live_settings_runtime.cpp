// The live setters of the units this build has. The sound unit's latency and
// mono switches and the GPU renderer's quality are left unset until those
// units exist; their values then count as applied without a call.

#include "options.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>
#include <input/input.h>
#include <present/present.h>

namespace velk {

LiveSettingsTarget runtimeLiveSettings(PS2Runtime& runtime) {
  LiveSettingsTarget target;
  target.setDisplaySettings = [&runtime](const DisplaySettings& settings) { runtime.setDisplaySettings(settings); };
  target.displaySettings = [&runtime] { return runtime.getDisplaySettings(); };
  target.requestAspectMode = [&runtime](std::string_view name) { runtime.requestAspectMode(name); };
  target.aspectModeName = [&runtime] { return std::string(runtime.aspectModeName()); };
  target.setVolumePercent = [&runtime](int32_t percent) { setGameVolumePercent(&runtime, percent); };
  target.setVibrationStrength = [](int32_t strength) { input::setVibrationStrength(strength); };
  target.setColorBlindMode = [](int32_t mode) { setColorBlindMode(mode); };
  target.setPhotoKeyName = [](std::string_view name) { setPhotoKeyName(name); };
  target.setPhotoModeKeyName = [](std::string_view name) { setPhotoModeKeyName(name); };
  return target;
}

}  // namespace velk
