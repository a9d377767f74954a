// The menu commands that timed scripts (VELK_MENU_GUION) and request files
// (VELK_MENU_PETICION) run: the only way to open the options window, and a
// way to drive it and the settings from outside. Commands are exact and
// case-sensitive; the table is tried in order, so the prefixed commands
// never reach the last row, key=value.

#include "options.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>
#include <input/input.h>
#include <present/overlays.h>
#include <present/present.h>

#include <iostream>

namespace velk {
namespace {

using PS2OptionsMenu::NavKey;

// substr clamps the length, so a command shorter than the prefix compares unequal instead of
// reading past its end: "tecla" is not taken for "tecla=".
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// key is written only when a name matches; on false the caller's value stays as it was.
bool navKeyForName(std::string_view name, NavKey& key) {
  static constexpr std::pair<std::string_view, NavKey> names[] = {
      {"arriba", NavKey::Up}, {"abajo", NavKey::Down},      {"izquierda", NavKey::Left},
      {"derecha", NavKey::Right}, {"aceptar", NavKey::Accept},
  };
  for (const auto& [text, value] : names)
    if (name == text) {
      key = value;
      return true;
    }
  return false;
}

// The result only decides whether the log line ends in "(no se pudo)". An empty service still
// counts as done, except captureWindow, without which the capture is refused. Commands that change
// the model leave the live setters to runMenuScriptCommand, which applies them afterwards.
bool runCommand(PS2OptionsMenu::State& state, std::string_view command, const MenuFrame& frame,
                const LiveSettingsTarget& target, const MenuServices& services) {
  if (command == "abrir") {
    setMenuOpen(state, target, frame, services);
    return true;
  }
  if (command == "cerrar") {
    closeMenu(state);
    return true;
  }
  if (command == "guardar") {
    saveOptionsFile(state.model, state, state.status, state.statusIsError);
    return true;  // a failed save has still been done: its status says so
  }
  if (command == "descartar") {
    discardOptionChanges(state.model);
    return true;
  }
  if (command == "defecto") {
    resetAllOptionsToDefaults(state.model);
    return true;
  }
  if (command == "foto") {
    if (services.requestPhoto) services.requestPhoto();
    return true;
  }
  if (command == "modo_foto") {
    if (services.togglePhotoMode) services.togglePhotoMode();
    return true;
  }
  if (startsWith(command, "mando=")) {
    uint16_t mask = 0;
    double seconds = 0;
    // For "mando=l1+r1:1" the text after the six-character prefix is "l1+r1:1", giving bits 10 and
    // 11, mask 0x0C00, for 1 second. Without a colon the hold is 0.2 seconds; one unknown button
    // name refuses the whole chord.
    if (!parsePadChord(command.substr(6), mask, seconds)) return false;
    if (services.holdPadButtons) services.holdPadButtons(mask, seconds);
    return true;
  }
  if (startsWith(command, "captura=")) {
    // The frame this pass draws, with whatever the steps before it changed.
    if (command.size() == 8 || !services.captureWindow) return false;
    services.captureWindow(std::string(command.substr(8)));
    return true;
  }
  if (startsWith(command, "seccion=")) {
    // An unknown name selects section 0 and still reports success.
    state.section = sectionForName(command.substr(8));
    return true;
  }
  if (startsWith(command, "tecla=")) {
    NavKey key = NavKey::Up;
    // Navigation keys are refused while the window is closed, so a script has to run "abrir"
    // first.
    if (!state.open || !navKeyForName(command.substr(6), key)) return false;
    if (frame.tapKey) frame.tapKey(key);
    return true;
  }
  if (command == "red_anfitrion=0" || command == "red_anfitrion=1") {
    // This only leaves the request behind: carryOutHostingRequest takes it near the end of
    // updateOptionsMenu, after the scripts. Two requests before that leave just the later one, and
    // success here does not mean that hosting has started.
    pendingHostingRequest().exchange(command.back() == '1' ? 1 : 0);
    return true;
  }
  // The first equals sign splits the text, so "aspecto=16:9" becomes key "aspecto" and value
  // "16:9". Spaces around the sign are not removed here.
  const size_t equals = command.find('=');
  if (equals == std::string_view::npos) return false;
  return setOptionText(state.model, command.substr(0, equals), command.substr(equals + 1));
}

}  // namespace

// The model must exist before the command runs, since most commands read or change it. Settings
// are applied even after a failed command, and before the next one runs, so each step of a script
// sees the effects of the steps before it. updateOptionsMenu and runOptionsMenuRequests both get
// here holding the menu's mutex.
void runMenuScriptCommand(PS2OptionsMenu::State& state, std::string_view command, const MenuFrame& frame,
                          const LiveSettingsTarget& target, const MenuServices& services) {
  ensureModel(state);
  const bool ok = runCommand(state, command, frame, target, services);
  applyMenuSettings(state, target);
  std::cout << "[menu] guion " << command << (ok ? "" : " (no se pudo)") << std::endl;
}

// Setters are called only for values that differ from appliedValues, which is what lets
// updateOptionsMenu call this in every pass; the numbers are published each time.
void applyMenuSettings(PS2OptionsMenu::State& state, const LiveSettingsTarget& target) {
  applyLiveSettings(state.model, state.appliedValues, target);
  publishOptionNumbers(state.model);
}

// None of these lambdas captures anything, so the result depends on no object's lifetime. The menu
// code tests a service before calling it, so a caller may leave some empty.
MenuServices runtimeMenuServices() {
  MenuServices services;
  services.readPad = [] { return input::readMenuPadState(); };
  services.setPadInputBlocked = [](bool blocked) { input::setPadInputBlocked(blocked); };
  services.holdPadButtons = [](uint16_t mask, double seconds) { input::holdScriptedPadButtons(mask, seconds); };
  services.requestPhoto = [] { requestPhoto(); };
  services.togglePhotoMode = [] { return togglePhotoMode(); };
  services.photoModeActive = [] { return isPhotoModeActive(); };
  services.requestClose = [] { ::requestRunLoopClose(); };
  services.takePadChord = [] { return input::takePadChordPress(); };
  services.captureWindow = [](const std::string& name) { requestWindowCapture(name); };
  services.drawNetworkBanner = [](const std::string& text, std::array<uint8_t, 4> colour, float opacity) {
    drawHostNotice(text, HostOverlayPlace::TopLeft, opacity, {colour[0], colour[1], colour[2], colour[3]},
                   size_t(-1));
  };
  return services;
}

}  // namespace velk
