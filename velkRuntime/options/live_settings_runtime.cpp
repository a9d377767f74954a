// The live setters of the units this build has. The GPU renderer's quality
// goes through the setter the GPU backend installs; without one its values
// count as applied without a call (the software renderer takes them at
// start-up).

#include "options.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>
#include <input/input.h>
#include <media/media.h>
#include <present/present.h>

namespace velk {
namespace {

// Installed once by the GPU backend, read from any thread.
std::atomic<bool (*)()> gpuQuery{nullptr};
std::atomic<void (*)(int32_t, bool)> gpuQualitySetter{nullptr};

}  // namespace

void setGpuBackendQuery(bool (*active)()) { gpuQuery.store(active); }
void setGpuQualitySetter(void (*set)(int32_t supersampling, bool highResolution)) { gpuQualitySetter.store(set); }

bool gpuBackendRunning() {
  bool (*query)() = gpuQuery.load();
  return query && query();
}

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
  if (void (*set)(int32_t, bool) = gpuQualitySetter.load()) target.setGpuQuality = set;
  target.setVibrationStrength = [](int32_t strength) { input::setVibrationStrength(strength); };
  target.setColorBlindMode = [](int32_t mode) { setColorBlindMode(mode); };
  target.setPhotoKeyName = [](std::string_view name) { setPhotoKeyName(name); };
  target.setPhotoModeKeyName = [](std::string_view name) { setPhotoModeKeyName(name); };
  return target;
}

}  // namespace velk
