// Carrying the options model's current values into the running program: each
// setting whose current value differs from the applied one gets its setter
// called once, then counts as applied. The window mode and the aspect can
// also change while playing (F11, F10); those are brought back into the model.

#include "options.h"

#include <present/present.h>

#include <cstdlib>

namespace velk {
namespace {

constexpr const char* kDisplayKeys[] = {"pantalla", "tamano_ventana", "filtro", "vsync", "mostrar_fps"};

std::string valueOf(const OptionValues& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

}  // namespace

void applyLiveSettings(const OptionsModel& model, OptionValues& applied, const LiveSettingsTarget& target) {
  const OptionValues& current = model.currentValues;
  const auto changed = [&](const std::string& key) { return valueOf(current, key) != valueOf(applied, key); };
  const auto number = [&](const char* key) { return static_cast<int32_t>(std::atoi(valueOf(current, key).c_str())); };

  bool displayChanged = false;
  for (const char* key : kDisplayKeys) displayChanged = displayChanged || changed(key);
  // One request covers all five display keys; the run loop applies it on its next pass.
  if (displayChanged && target.setDisplaySettings) target.setDisplaySettings(displaySettingsFromOptions(current));
  if (changed("aspecto") && target.requestAspectMode) target.requestAspectMode(valueOf(current, "aspecto"));
  // The software renderer takes its quality only at start-up: the value still
  // counts as applied and works once saved and restarted.
  if ((changed("supersampling") || changed("alta_resolucion")) && target.gpuBackendActive &&
      target.gpuBackendActive() && target.setGpuQuality) {
    const int32_t samples = number("supersampling");
    target.setGpuQuality(samples, valueOf(current, "alta_resolucion") == "1" && samples >= 4);
  }
  if (changed("volumen") && target.setVolumePercent) target.setVolumePercent(number("volumen"));
  if (changed("latencia_audio") && target.setAudioLatency) target.setAudioLatency(valueOf(current, "latencia_audio"));
  if (changed("audio_mono") && target.setAudioMono) target.setAudioMono(valueOf(current, "audio_mono") == "1");
  if (changed("vibracion") && target.setVibrationStrength) target.setVibrationStrength(number("vibracion"));
  if (changed("daltonismo") && target.setColorBlindMode) {
    int32_t mode = 0;
    if (!parseColorBlindMode(valueOf(current, "daltonismo"), mode)) mode = 0;
    target.setColorBlindMode(mode);
  }
  if (changed("tecla_foto") && target.setPhotoKeyName) target.setPhotoKeyName(valueOf(current, "tecla_foto"));
  if (changed("tecla_modo_foto") && target.setPhotoModeKeyName) {
    target.setPhotoModeKeyName(valueOf(current, "tecla_modo_foto"));
  }
  // `gs` keeps the renderer that is running: a change shows as pending a restart.
  for (const auto& [key, value] : current) {
    if (key != "gs") applied[key] = value;
  }
}

void syncRunningDisplayModes(OptionsModel& model, OptionValues& applied, const LiveSettingsTarget& target) {
  const auto follow = [&](const std::string& key, const std::string& running) {
    applied[key] = running;
    if (!model.overrides.count(key)) model.currentValues[key] = running;
  };
  if (target.displaySettings)
    follow("pantalla", valueOf(displaySettingsToOptions(target.displaySettings()), "pantalla"));
  if (target.aspectModeName) follow("aspecto", target.aspectModeName());
}

}  // namespace velk
