// The options menu's work in every pass of the host loop, before anything is
// drawn: the monitor size for the game's size list, the timed script and the
// request file, the HUD key while playing, the window's own key (F2) and
// pad chord (SELECT with START), the debugger key, the pad turned
// into the window's keyboard navigation (Esc, circle or triangle close it;
// L1 and R1 change section), the exit key, the game's pad held while the
// window is open, the live application of changed settings, the hosting
// request of either thread and the hosting banner.

#include "options.h"
#include "option_text.h"

#include <present/overlays.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace velk {
namespace {

using PS2OptionsMenu::NavKey;
using PS2OptionsMenu::State;

// The pad's buttons that count as presses for the menu (L2 to square).
constexpr uint16_t kUpperButtons = 0xFF00;
constexpr uint16_t kPadUp = 0x0010, kPadRight = 0x0020, kPadDown = 0x0040, kPadLeft = 0x0080;
constexpr uint16_t kPadL1 = 0x0400, kPadR1 = 0x0800, kPadTriangle = 0x1000, kPadCircle = 0x2000, kPadCross = 0x4000;

bool pressed(const MenuFrame& frame, host::Key key) { return frame.keyPressed && frame.keyPressed(key); }

int32_t hudMode(std::string_view value) {
  const std::string mode = option_text::trimmedLowered(value);
  return mode == "minimo" ? 1 : mode == "oculto" ? 2 : 0;
}

void runScript(State& state, const MenuFrame& frame, const LiveSettingsTarget& target, const MenuServices& services) {
  if (state.script.empty()) return;
  if (state.scriptStart < 0) state.scriptStart = frame.now;
  // A step not due yet holds back every step after it.
  while (state.nextScriptStep < state.script.size() &&
         state.script[state.nextScriptStep].seconds <= frame.now - state.scriptStart) {
    const std::string command = state.script[state.nextScriptStep++].command;
    runMenuScriptCommand(state, command, frame, target, services);
  }
}

std::string_view stripRequestPiece(std::string_view piece) {
  const auto leading = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || byte == 0xEF || byte == 0xBB || byte == 0xBF;
  };
  const auto trailing = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!piece.empty() && leading(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && trailing(piece.back())) piece.remove_suffix(1);
  return piece;
}

void pollRequestFile(State& state, const MenuFrame& frame, const LiveSettingsTarget& target,
                     const MenuServices& services) {
  if (state.requestFile.empty()) return;
  if (++state.requestPollCounter < 10) return;
  state.requestPollCounter = 0;
  std::error_code error;
  if (!std::filesystem::exists(state.requestFile, error) || error) return;
  std::ostringstream text;
  {
    std::ifstream in(state.requestFile, std::ios::binary);
    if (in) text << in.rdbuf();
  }
  std::filesystem::remove(state.requestFile, error);
  const std::string commands = text.str();
  size_t start = 0;
  while (start <= commands.size()) {
    const size_t comma = commands.find(',', start);
    const size_t end = comma == std::string::npos ? commands.size() : comma;
    const std::string_view piece = stripRequestPiece(std::string_view(commands).substr(start, end - start));
    if (!piece.empty()) runMenuScriptCommand(state, piece, frame, target, services);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void runHudKey(State& state, const MenuFrame& frame, const LiveSettingsTarget& target, const MenuServices& services) {
  if (state.open || (services.photoModeActive && services.photoModeActive())) return;
  ensureModel(state);
  const host::Key key = hudKeyCode(lookupOptionValue(state.model, "tecla_hud"));
  if (key == host::Key::Unknown || !pressed(frame, key)) return;
  static constexpr const char* kNext[] = {"minimo", "oculto", "completo"};
  const bool accepted = setOptionText(state.model, "hud", kNext[hudMode(lookupOptionValue(state.model, "hud"))]);
  applyMenuSettings(state, target);
  std::cout << "[menu] tecla del HUD: hud = " << lookupOptionValue(state.model, "hud")
            << (accepted ? "" : " (forzada)") << std::endl;
}

// F2 opens the window over the game and closes it again, in every layout:
// Esc is the exit key of the development layout and F1 its debugger, F5 to
// F12 and H belong to photos, photo mode, the HUD and the window's mode and
// shape, and the keyboard's pad (arrows, Z X C V, Q E, 1 3, Enter, Shift,
// Ctrl) to the game. On the pad, SELECT with START held for a second does
// the same, for a player without a keyboard; the game sees both buttons as
// it always does. Not in photo
// mode, which has the keyboard and the pad then.
void runWindowKey(State& state, const MenuFrame& frame, const LiveSettingsTarget& target,
                  const MenuServices& services) {
  const bool chord = services.takePadChord && services.takePadChord();
  if (!pressed(frame, kOptionsWindowKey) && !chord) return;
  if (state.open)
    closeMenu(state);
  else if (!(services.photoModeActive && services.photoModeActive()))
    setMenuOpen(state, target, frame, services);
}

void runPad(State& state, const MenuFrame& frame, const MenuServices& services) {
  const input::MenuPadState pad = services.readPad ? services.readPad() : input::MenuPadState{};
  const uint16_t fresh = pad.buttons & ~state.previousPadButtons & kUpperButtons;
  state.previousPadButtons = pad.buttons;
  if (state.open && (pressed(frame, host::Key::Escape) || (fresh & (kPadTriangle | kPadCircle)))) closeMenu(state);
  if (!state.open) {
    // Opening clears the window's keys, so they are forgotten without telling it.
    state.navKeyStates.fill(false);
    return;
  }
  const std::array<bool, PS2OptionsMenu::kNavKeyCount> wanted = {
      (pad.buttons & kPadUp) || pad.stickY < -0.5f,    (pad.buttons & kPadDown) || pad.stickY > 0.5f,
      (pad.buttons & kPadLeft) || pad.stickX < -0.5f,  (pad.buttons & kPadRight) || pad.stickX > 0.5f,
      (pad.buttons & kPadCross) != 0,
  };
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] == state.navKeyStates[i]) continue;
    state.navKeyStates[i] = wanted[i];
    if (frame.sendKey) frame.sendKey(static_cast<NavKey>(i), wanted[i]);
  }
  const int32_t n = PS2OptionsMenu::kSectionCount;
  if (fresh & kPadL1) state.section = (state.section + n - 1) % n;
  if (fresh & kPadR1) state.section = (state.section + 1) % n;
}

void carryOutHostingRequest(State& state) {
  const int32_t request = pendingHostingRequest().exchange(-1);
  if (request != 0 && request != 1) return;
  ensureModel(state);
  if (request == 1)
    startHostingFromMenu(state);
  else
    stopMenuHosting();
}

}  // namespace

host::Key hudKeyCode(std::string_view value) {
  if (value == "h") return host::Key::H;
  if (value == "f7") return host::Key::F7;
  if (value == "f6") return host::Key::F6;
  return host::Key::Unknown;
}

void updateOptionsMenu(OptionsMenuOwner& owner, const MenuFrame& frame, const LiveSettingsTarget& target,
                       const MenuServices& services) {
  std::lock_guard lock(optionsMenuMutex());
  if (!owner || !owner->uiReady) return;
  State& state = *owner;
  // The exit key as it was set at the end of the last pass: the Esc that
  // closes the window does not also end the program.
  if (pressed(frame, host::Key::Escape) && !state.exitKeyDisabled && state.layoutMode == 0 && services.requestClose)
    services.requestClose();

  if (frame.monitorSize && (state.lastMonitorPoll < 0 || frame.now - state.lastMonitorPoll >= 1.0)) {
    const auto [width, height] = frame.monitorSize();
    cachedMonitorWidth().store(width);
    cachedMonitorHeight().store(height);
    state.lastMonitorPoll = frame.now;
  }
  runScript(state, frame, target, services);
  pollRequestFile(state, frame, target, services);
  runHudKey(state, frame, target, services);
  runWindowKey(state, frame, target, services);
  if (state.layoutMode == 0 && pressed(frame, host::Key::F1)) state.debuggerToggleRequest = true;
  runPad(state, frame, services);
  state.exitKeyDisabled = state.open || state.layoutMode != 0;
  if (services.setPadInputBlocked) services.setPadInputBlocked(state.open);
  if (state.modelBuilt) applyMenuSettings(state, target);
  carryOutHostingRequest(state);
  drawNetworkStatusLine(state, frame.now, services);
}

void runOptionsMenuRequests(OptionsMenuOwner& owner, const MenuFrame& frame, const LiveSettingsTarget& target,
                            const MenuServices& services) {
  std::lock_guard lock(optionsMenuMutex());
  if (!owner || !owner->uiReady) return;
  runScript(*owner, frame, target, services);
  pollRequestFile(*owner, frame, target, services);
}

void drawNetworkStatusLine(State& state, double now, const MenuServices& services) {
  const MenuHostingStatus status = menuHostingStatus();
  const std::string text = status.active || !status.error.empty() ? status.statusText : std::string();
  if (text != state.lastNetworkStatusText) {
    const bool wasOn = !state.lastNetworkStatusText.empty();
    state.lastNetworkStatusText = text;
    const double start = noticeStartTime(now, state.networkBannerStart, state.networkBannerSeconds);
    state.networkBannerText = text;
    state.networkBannerSeconds = 8.0;
    if (text.empty() && wasOn) {
      state.networkBannerText = "Juego en red apagado: el puerto 2 vuelve a controles.ini";
      state.networkBannerSeconds = 4.0;
    }
    state.networkBannerStart = state.networkBannerText.empty() ? -1.0 : start;
  }
  // The window shows the same in its network section.
  if (state.open || state.networkBannerText.empty() || state.networkBannerStart < 0) return;
  const float opacity = noticeFadeAlpha(now - state.networkBannerStart, state.networkBannerSeconds);
  if (opacity <= 0 || !services.drawNetworkBanner) return;
  const std::array<uint8_t, 4> colour = status.active && status.guestConnected ? std::array<uint8_t, 4>{60, 200, 60, 255}
                                        : status.active                       ? std::array<uint8_t, 4>{252, 1, 1, 255}
                                                                              : std::array<uint8_t, 4>{255, 150, 0, 255};
  // Over the game the banner says where the guest connects, not the
  // password: anyone in the room sees the screen (the menu's panel shows it).
  // The status text comes without it, so no copy of it stays in this state.
  services.drawNetworkBanner(state.networkBannerText, colour, opacity);
}

}  // namespace velk
