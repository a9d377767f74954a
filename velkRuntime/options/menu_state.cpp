// The options menu's State: created by main before the runtime starts,
// registered once, then used by the main thread (window, input, live
// application) and the game thread (the game's PC pages through the bridge),
// both under one lock. Hosting requests cross from either thread to the main
// thread as one atomic integer.

#include "options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace velk {
namespace {

// Holds the options menu's shared state and the steps that create, register, open, save and
// release it, plus the hosting calls the menu makes. A State is created, then attached, which
// makes it visible to activeOptionsMenuState; its model is built from the file on first need, and
// release unregisters it before freeing it. Two locks are used: the menu's for the State, and
// hostingMutex for the installed control and its error. Hosting callbacks are copied out under
// hostingMutex and run after it is released.
struct MenuGlobals {
  std::mutex mutex;                       // optionsMenuMutex
  // Points at the caller's pointer variable, not at the State, so that variable must stay in place
  // while registered.
  OptionsMenuOwner* active = nullptr;     // under `mutex`
  std::atomic<int32_t> hostingRequest{-1};
  std::atomic<int32_t> monitorWidth{0}, monitorHeight{0};
  std::mutex hostingMutex;                // guards `hosting` and `standInError`
  MenuHostingControl hosting;
  std::string standInError;
};

// The instance is built on first call, which C++ makes thread-safe, so either thread may come
// first.
MenuGlobals& globals() {
  static MenuGlobals instance;
  return instance;
}

std::string valueOf(const OptionsModel& model, const char* key) { return lookupOptionValue(model, key); }

}  // namespace

PS2OptionsMenu::State::State() = default;

PS2OptionsMenu::State::~State() { ::explicit_bzero(networkPassword.data(), networkPassword.size()); }

std::mutex& optionsMenuMutex() { return globals().mutex; }
std::atomic<int32_t>& pendingHostingRequest() { return globals().hostingRequest; }
std::atomic<int32_t>& cachedMonitorWidth() { return globals().monitorWidth; }
std::atomic<int32_t>& cachedMonitorHeight() { return globals().monitorHeight; }

// A caller that has already copied a callback may still run the old one after this returns.
void setMenuHostingControl(MenuHostingControl control) {
  std::lock_guard lock(globals().hostingMutex);
  globals().hosting = std::move(control);
}

MenuHostingStatus menuHostingStatus() {
  MenuGlobals& g = globals();
  std::function<MenuHostingStatus()> status;
  {
    // Only the copy happens under the lock. The mutex is not recursive, so a callback that came
    // back into these functions would deadlock if it ran inside.
    std::lock_guard lock(g.hostingMutex);
    status = g.hosting.status;
    if (!status) {
      MenuHostingStatus none;
      // With no control installed, the recorded error makes hostingPageState answer 4 instead of
      // 0.
      none.error = g.standInError;
      if (!none.error.empty()) none.statusText = "Juego en red: no se puede ser anfitrion (" + none.error + ")";
      return none;
    }
  }
  return status();
}

// A pending request hides the real status: request 1 gives 1 even after a failed start. With -1,
// an active host without a guest gives 2.
int32_t hostingPageState(const MenuHostingStatus& status, int32_t request) {
  if (request == 0 || request == 1) return request;
  if (status.active) return status.guestConnected ? 3 : 2;
  return status.error.empty() ? 0 : 4;
}

// The owner is a raw pointer: releaseOptionsMenuState frees it, and attachOptionsMenu dereferences
// it unchecked, so creation comes first.
void createOptionsMenuState(OptionsMenuOwner& owner) { owner = new PS2OptionsMenu::State(); }

void attachOptionsMenu(OptionsMenuOwner& owner, const OptionsFileState& fileState, int32_t layoutMode) {
  std::lock_guard lock(optionsMenuMutex());
  globals().active = &owner;
  PS2OptionsMenu::State& state = *owner;
  state.path = fileState.path;
  state.layoutMode = layoutMode;
  if (const char* script = std::getenv("VELK_MENU_GUION")) state.script = parseMenuScript(script);
  if (const char* request = std::getenv("VELK_MENU_PETICION"); request && *request) state.requestFile = request;
}

void releaseOptionsMenuState(OptionsMenuOwner& owner) {
  {
    std::lock_guard lock(optionsMenuMutex());
    // Taking the lock waits for a thread still using the State; later lookups get null, so the
    // delete below has no registered user. Another owner's registration is left alone.
    if (globals().active == &owner) globals().active = nullptr;
  }
  forgetPublishedOptionNumbers();
  delete owner;
  owner = nullptr;
}

// Takes no lock itself. The caller must hold optionsMenuMutex for as long as it uses the result.
PS2OptionsMenu::State* activeOptionsMenuState() {
  OptionsMenuOwner* owner = globals().active;
  return owner ? *owner : nullptr;
}

void ensureModel(PS2OptionsMenu::State& state) {
  if (state.modelBuilt) return;
  // An unreadable file gives the defaults; saving then refuses to write over it.
  std::string text, detail;
  if (readOptionsFile(state.path, text, detail) != FileReadResult::Read) text.clear();
  state.model = buildOptionsModel(text, state.layoutMode == 0, optionsFileState().overrides, processEnvironment());
  // Starting equal to the current values means only later differences count as changes to apply.
  state.appliedValues = state.model.currentValues;
  state.runningGsBackend = gpuBackendRunning() ? "gpu" : "cpu";
  // The running renderer may differ from the chosen one: with gpu in the file and the software
  // renderer running, this holds cpu.
  state.appliedValues["gs"] = state.runningGsBackend;
  state.modelBuilt = true;
  publishOptionNumbers(state.model);
}

void setMenuOpen(PS2OptionsMenu::State& state, const LiveSettingsTarget& target, const MenuFrame& frame,
                 const MenuServices& services) {
  if (state.open) return;
  state.open = true;
  ensureModel(state);
  syncRunningDisplayModes(state.model, state.appliedValues, target);
  // Needed again although ensureModel publishes: that happens only on the first build, and the
  // sync may have changed values since.
  publishOptionNumbers(state.model);
  state.focusRequest = true;
  state.status.clear();
  state.statusIsError = false;
  // Keys and buttons held while opening do not act in the window.
  if (frame.clearKeys) frame.clearKeys();
  state.previousPadButtons = services.readPad ? services.readPad().buttons : 0;
  std::cout << "[menu] abierto" << std::endl;
}

void closeMenu(PS2OptionsMenu::State& state) {
  if (!state.open) return;
  state.open = false;
  std::cout << "[menu] cerrado" << std::endl;
}

void saveOptionsFile(OptionsModel& model, PS2OptionsMenu::State& state, std::string& status, bool& statusIsError) {
  std::string error;
  const bool saved = saveOptionsModel(model, state.path, error);
  statusIsError = !saved;
  if (saved) {
    status = "Guardado en opciones.ini.";
    std::cout << "[menu] opciones guardadas en " << state.path.string() << std::endl;
  } else {
    status = "No se pudo guardar: " + error;
    std::cerr << "[menu] no se pudo guardar: " << error << std::endl;
  }
}

bool isNetplayHosting() {
  const int32_t request = pendingHostingRequest().load();
  // A request not yet carried out counts as done, so a pending 0 answers false while the host is
  // still active.
  if (request == 0 || request == 1) return request == 1;
  return menuHostingStatus().active;
}

bool isLockedNow(std::string_view key) {
  // Only the network keys can be locked: ask the hosting state only for them.
  return isLockedWhileHosting(key, true) && isNetplayHosting();
}

void loadNetworkPasswordFromEnv(PS2OptionsMenu::State& state) {
  if (state.passwordLoadedFromEnv) return;
  // Set before the lookup, so a missing variable is not tried again and later calls cannot
  // overwrite a typed password.
  state.passwordLoadedFromEnv = true;
  const char* password = std::getenv("VELK_RED_CLAVE");
  if (password) setNetworkPassword(state, password);
}

void setNetworkPassword(PS2OptionsMenu::State& state, std::string_view text) {
  ::explicit_bzero(state.networkPassword.data(), state.networkPassword.size());
  // At most 256 of the 257 bytes are written, so the last stays zero and ends the text. The buffer
  // is wiped first, so `text` must not be a view into it.
  text.copy(state.networkPassword.data(), state.networkPassword.size() - 1);
}

std::string newHostingPassword() {
  std::function<std::string()> draw;
  {
    std::lock_guard lock(globals().hostingMutex);
    draw = globals().hosting.newPassword;
  }
  return draw ? draw() : std::string();
}

void startHostingFromMenu(PS2OptionsMenu::State& state) {
  loadNetworkPasswordFromEnv(state);
  MenuHostingRequest request;
  const long port = std::atol(valueOf(state.model, "red_puerto").c_str());
  // Text that is no number reads as 0 and becomes 1024; 70000 becomes 65535.
  request.port = static_cast<int32_t>(std::clamp(port, 1024L, 65535L));
  request.quality = valueOf(state.model, "red_calidad");
  request.publicAddresses = valueOf(state.model, "red_publicas") == "1";
  request.password = state.networkPassword.data();
  MenuGlobals& g = globals();
  std::function<bool(const MenuHostingRequest&, std::string&)> start;
  {
    std::lock_guard lock(g.hostingMutex);
    start = g.hosting.start;
    if (!start) {
      g.standInError = "la red no esta disponible en esta version";
      std::cerr << "[red] no se puede ser anfitrion: " << g.standInError << std::endl;
      return;
    }
  }
  std::string error;
  if (!start(request, error)) {
    std::cerr << "[red] no se puede ser anfitrion: " << error << std::endl;
    return;
  }
  // A password drawn by the host shows in the field from now on.
  setNetworkPassword(state, menuHostingStatus().password);
}

void stopMenuHosting() {
  std::function<void()> stop;
  {
    std::lock_guard lock(globals().hostingMutex);
    // Copied in its own block because menuHostingStatus takes the same mutex.
    stop = globals().hosting.stop;
  }
  if (!menuHostingStatus().active) return;
  if (stop) stop();
  std::cout << "[red] anfitrion parado desde el juego" << std::endl;
}

bool isOptionsMenuOpen(const OptionsMenuOwner& owner) { return owner && owner->open; }

bool takeOptionsMenuRequest(const OptionsMenuOwner& owner) {
  if (!owner) return false;
  // Reading clears the flag, so one request is reported once.
  const bool request = owner->debuggerToggleRequest;
  owner->debuggerToggleRequest = false;
  return request;
}

}  // namespace velk
