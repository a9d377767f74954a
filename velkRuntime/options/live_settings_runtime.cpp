// The live setters of the units this build has. The GPU renderer's quality
// is left unset until the GPU backend exists: its values then count as
// applied without a call (the software renderer takes them at start-up).

#include "options.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>
#include <input/input.h>
#include <media/media.h>
#include <present/present.h>

namespace velk {

LiveSettingsTarget runtimeLiveSettings(PS2Runtime& runtime) {
  LiveSettingsTarget target;
  target.setDisplaySettings = [&runtime](const DisplaySettings& settings) { runtime.setDisplaySettings(settings); };
  target.displaySettings = [&runtime] { return runtime.getDisplaySettings(); };
  target.requestAspectMode = [&runtime](std::string_view name) { runtime.requestAspectMode(name); };
  target.aspectModeName = [&runtime] { return std::string(runtime.aspectModeName()); };
  target.setVolumePercent = [&runtime](int32_t percent) { setGameVolumePercent(&runtime, percent); };
  target.setAudioLatency = [](std::string_view name) {
    if (const std::optional<media::AudioLatency> preset = media::parseAudioLatency(name)) media::setAudioLatency(*preset);
  };
  target.setAudioMono = [](bool mono) { media::setAudioMono(mono); };
  target.gpuBackendActive = [] { return gpuBackendRunning(); };
  target.setVibrationStrength = [](int32_t strength) { input::setVibrationStrength(strength); };
  target.setColorBlindMode = [](int32_t mode) { setColorBlindMode(mode); };
  target.setPhotoKeyName = [](std::string_view name) { setPhotoKeyName(name); };
  target.setPhotoModeKeyName = [](std::string_view name) { setPhotoModeKeyName(name); };
  return target;
}

}  // namespace velk
