// The live setters of the units this build has. The GPU renderer's quality
// goes to the GPU backend in use; with the software renderer its values
// count as applied without a call (it takes them at start-up).

#include "options.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>
#include <gs/gpu_backend.h>
#include <gs/gs.h>
#include <input/input.h>
#include <media/media.h>
#include <present/present.h>

namespace velk {
namespace {

// A test's stand-in for the question "is the GPU backend running", read from any thread.
std::atomic<bool (*)()> gpuQuery{nullptr};

}  // namespace

void setGpuBackendQuery(bool (*active)()) { gpuQuery.store(active); }

bool gpuBackendRunning() {
  if (bool (*query)() = gpuQuery.load()) return query();
  return gpuBackendInUse();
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
  // Main thread, under the menu's lock: through the runtime's GS, under its
  // lock, since a lost device's hand-over may delete the GPU backend on the
  // guest's or the GS's thread at any moment. The backend's worker runs the
  // change and the GS waits for it; its other settings (texture
  // super-sampling) stay.
  target.setGpuQuality = [&runtime](int32_t supersampling, bool highResolution) {
    if (runtime.gs) runtime.gs->setGpuQuality(static_cast<uint32_t>(supersampling), highResolution);
  };
  target.setVibrationStrength = [](int32_t strength) { input::setVibrationStrength(strength); };
  target.setColorBlindMode = [](int32_t mode) { setColorBlindMode(mode); };
  target.setPhotoKeyName = [](std::string_view name) { setPhotoKeyName(name); };
  target.setPhotoModeKeyName = [](std::string_view name) { setPhotoModeKeyName(name); };
  return target;
}

}  // namespace velk
