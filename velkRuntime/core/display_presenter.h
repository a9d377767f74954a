#pragma once
// The display settings record and the window presenter interface the runtime
// hands pictures to. The real presenter (filters, overlays, frame pacing) is
// the presentation unit's; default_presenter.cpp holds the least one, which
// applies window mode, size and vsync and nothing else.

#include <cstdint>
#include <memory>

namespace velk::host {
class Window;
}

enum DisplayFilter : int32_t {
  kFilterNearest = 0,   // "cercano"
  kFilterBilinear = 1,  // "bilineal"
  kFilterSharp = 2,     // "nitido"
  kFilterFsr = 3,       // "fsr"
  kFilterCrt = 4,       // "crt"
};

enum DisplayWindowMode : int32_t {
  kWindowModeWindow = 0,
  kWindowModeBorderless = 1,
  kWindowModeFullScreen = 2,
};

struct DisplaySettings {
  int32_t filter = kFilterBilinear;
  bool vsync = false;
  bool frameCounter = false;
  int32_t windowMode = kWindowModeWindow;
  int32_t width = 960;
  int32_t height = 720;
};

// Looks up one environment variable: its value, or null when unset.
using EnvironmentLookup = const char* (*)(const char* name);
// The start-up settings from the VELK_* display variables.
DisplaySettings displaySettingsFromEnv(EnvironmentLookup lookup);

class DisplayPresenter {
 public:
  virtual ~DisplayPresenter() = default;
  // Reads the monitor, forces window mode in the background, applies settings.
  virtual void start(const DisplaySettings& settings, bool background) = 0;
  virtual void applySettings(const DisplaySettings& settings) = 0;
  virtual DisplaySettings toggleWindowMode() = 0;
  // Unloads GL resources; called while the window's context still exists.
  virtual void releaseResources() = 0;
  virtual DisplaySettings currentSettings() const = 0;
};

// An idle presenter over the runtime's window.
std::unique_ptr<DisplayPresenter> makeDisplayPresenter(velk::host::Window& window);
