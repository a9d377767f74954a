// Display settings between the window side (which owns the live settings)
// and its callers, and the aspect request of the options menu.

#include "ps2_runtime.h"

using velk::DisplaySettings;

DisplaySettings PS2Runtime::getDisplaySettings() {
  std::lock_guard<std::mutex> lock(displayMutex);
  return displaySettings;
}

void PS2Runtime::setDisplaySettings(const DisplaySettings& settings) {
  std::lock_guard<std::mutex> lock(displayMutex);
  displaySettings = settings;
  displaySettingsChanged = true;
}

// Copies the record out even when it returns false. Copy and flag reset share one lock, so a
// request stored by another thread meanwhile is reported by the next call.
bool PS2Runtime::takeDisplaySettingsRequest(DisplaySettings& settings) {
  std::lock_guard<std::mutex> lock(displayMutex);
  settings = displaySettings;
  bool changed = displaySettingsChanged;
  displaySettingsChanged = false;
  return changed;
}

void PS2Runtime::publishAppliedDisplaySettings(const DisplaySettings& applied) {
  std::lock_guard<std::mutex> lock(displayMutex);
  // Overwriting here would leave the flag set, and the next take would hand back the applied
  // values as the request.
  if (!displaySettingsChanged) displaySettings = applied;  // a newer request wins
}

// Leaves the changed flag alone, so this alone does not make takeDisplaySettingsRequest return
// true.
void PS2Runtime::setDisplayWindowMode(int32_t windowMode) {
  std::lock_guard<std::mutex> lock(displayMutex);
  displaySettings.windowMode = windowMode;
}

namespace {
// The index is the mode number, so "16:9" is requested as 2.
constexpr const char* kAspectNames[] = {"auto", "4:3", "16:9", "pixel"};
}

// An unknown name leaves any earlier request in place.
void PS2Runtime::requestAspectMode(std::string_view name) {
  for (int32_t i = 0; i < 4; ++i) {
    if (name == kAspectNames[i]) {
      pendingAspectRequest.exchange(i);
      return;
    }
  }
}

const char* PS2Runtime::aspectModeName() const {
  int32_t pending = pendingAspectRequest.load();
  // A negative value means no request is pending.
  int32_t mode = pending >= 0 ? pending : aspectMode.load();
  return mode >= 0 && mode < 4 ? kAspectNames[mode] : kAspectNames[0];
}
