// The help of photo mode and the replay view: when either starts, a help bar
// lists its controls for a few seconds (10 s in photo mode, 6 s in the
// replay), with keyboard keys or pad buttons after the device the player
// uses; L3 pins it or hides it. In photo mode a caption above the bar names
// the car being viewed (its texts come from the game layer). Main thread,
// except setReplayCarInfo, which the game layer calls on the game thread.

#include "present.h"

#include <core/host_state.h>

#include <cctype>
#include <iostream>
#include <mutex>

namespace velk {
namespace {

// Two steps run on the main thread with the same HelpState. drawInputHelp takes the waiting
// events, checks them against the active mode and draws the bar; when L3 toggles the bar it leaves
// a caption request, which drawPhotoCaption takes on its next run. Caption values arrive on the
// game thread through setReplayCarInfo and wait under the mutex until drawPhotoCaption copies
// them. The bar builders and photoCaptionLabels only turn their arguments into texts and keys, so
// they touch none of this state.
std::mutex captionMutex;
PhotoCaptionValues g_caption;  // under captionMutex
// Guarded by captionMutex as well. It marks a delivery rather than a difference, so sending the
// same values again also counts as a new caption.
bool g_captionNew = false;

// Main thread only.
struct HelpState {
  HelpBarVisibility visibility;
  // Keeps the last event after its mode has ended; drawInputHelp therefore compares it with the
  // mode that is really active.
  HelpEvent mode = HelpEvent::None;
  int32_t captionRequest = 0;  // 1 pin, -1 hide
  // Main-thread copy of g_caption, so the caption can be drawn without holding the mutex.
  PhotoCaptionValues shown;
  int32_t captionState = 0;  // 0 hidden, 1 timed, 2 pinned, 3 dismissed
  // Window seconds at which the timed display began, or the time of the last L3 request; -1
  // outside photo mode.
  double captionStart = -1;
};
HelpState g_help;

// Works byte by byte. The cast matters because toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The word "no" stands for no key, just as an empty name does; only this lower-case spelling is
// matched.
bool usableKey(const std::string& name) { return !name.empty() && name != "no"; }

// The Spanish text comes before the English one in the arguments, and swapping them would compile
// without complaint.
HelpGroup group(bool padMode, std::vector<PadIcon> icons, std::vector<std::string> texts, const char* spanish,
                const char* english, bool inEnglish) {
  return {helpKeysFor(padMode, icons, texts), inEnglish ? english : spanish};
}

}  // namespace

// A pad key is an icon with empty text. A keyboard key carries its text, and its Cross icon is
// only a filler for the field.
std::vector<HelpKey> helpKeysFor(bool padMode, const std::vector<PadIcon>& icons,
                                 const std::vector<std::string>& keyTexts) {
  std::vector<HelpKey> keys;
  if (padMode)
    for (PadIcon icon : icons) keys.push_back({icon, ""});
  else
    for (const std::string& text : keyTexts) keys.push_back({PadIcon::Cross, text});
  return keys;
}

HelpBar photoModeHelpBar(bool english, bool keyboard, const std::string& photoKeyName,
                         const std::string& photoModeKeyName) {
  const bool pad = !keyboard;
  HelpBar bar;
  bar.title = english ? "Photo mode" : "Modo foto";
  using P = PadIcon;
  bar.left = {
      group(pad, {P::LeftStick}, {"WASD"}, "mover", "move", english),
      group(pad, {P::RightStick}, {english ? "ARROWS" : "FLECHAS"}, "mirar", "look", english),
      group(pad, {P::L2, P::R2}, {"F", "R"}, "bajar/subir", "down/up", english),
      group(pad, {P::L1, P::R1}, {"Q", "E"}, "inclinar", "tilt", english),
      group(pad, {P::Up, P::Down}, {"Z", "X"}, "zoom", "zoom", english),
      group(pad, {P::Cross}, {english ? "SHIFT" : "MAYÚS"}, "rápido", "fast", english),
      group(pad, {P::Square}, {"CTRL"}, "lento", "slow", english),
      group(pad, {P::Select}, {english ? "BACKSPACE" : "RETROCESO"}, "restablecer", "reset", english),
      group(pad, {P::Left, P::Right}, {"TAB"}, "coche", "car", english),
      group(pad, {P::Triangle}, {"V"}, "cámara", "camera", english),
  };
  if (pad) bar.right.push_back({{{P::L3, ""}}, english ? "help" : "ayuda"});
  HelpGroup photo{{}, english ? "photo" : "foto"};
  // A key name such as "f12" is shown as "F12". Without a usable name the bar shows the pad's
  // circle, even for a keyboard player.
  if (keyboard && usableKey(photoKeyName))
    photo.keys.push_back({P::Cross, upper(photoKeyName)});
  else
    photo.keys.push_back({P::Circle, ""});
  bar.right.push_back(photo);
  HelpGroup exit{{}, english ? "exit" : "salir"};
  // The exit key is named only when it differs from the photo key. If both are "p", the cap P is
  // already listed for the photo and exit shows Start instead.
  if (keyboard && usableKey(photoModeKeyName) && photoModeKeyName != photoKeyName)
    exit.keys.push_back({P::Cross, upper(photoModeKeyName)});
  else if (keyboard)
    exit.keys.push_back({P::Start, ""});
  else
    exit.keys = {{P::Start, ""}, {P::R3, ""}};
  bar.right.push_back(exit);
  return bar;
}

HelpBar replayHelpBar(bool english, bool keyboard, const std::string& photoKeyName,
                      const std::string& photoModeKeyName) {
  const bool pad = !keyboard;
  HelpBar bar;
  bar.title = english ? "Replay" : "Repetición";
  using P = PadIcon;
  bar.left = {
      group(pad, {P::L2}, {"J"}, "atrás", "rewind", english),
      group(pad, {P::R2}, {"L"}, "adelante (x2, x4)", "fast-forward (x2, x4)", english),
      group(pad, {P::Select}, {"K"}, "pausa", "pause", english),
      group(pad, {P::Triangle}, {"V"}, "cámara", "camera", english),
      group(pad, {P::Left, P::Right}, {"A", "D"}, "coche", "car", english),
      group(pad, {P::Up, P::Down}, {"W", "S"}, "delante/detrás", "ahead/behind", english),
  };
  if (keyboard) {
    // Unlike the photo mode bar there is no pad icon to fall back on: without a usable key of its
    // own, the photo mode entry is left out.
    if (usableKey(photoModeKeyName) && photoModeKeyName != photoKeyName)
      bar.right.push_back({{{P::Cross, upper(photoModeKeyName)}}, english ? "photo mode" : "modo foto"});
  } else {
    bar.right.push_back({{{P::L3, ""}}, english ? "help" : "ayuda"});
    bar.right.push_back({{{P::R3, ""}}, english ? "photo mode" : "modo foto"});
  }
  return bar;
}

// A number below 1 leaves the number label empty, and an empty name becomes the general word for a
// car. The game's Latin-1 texts are converted here, while the built-in words need no conversion.
CaptionLabels photoCaptionLabels(const PhotoCaptionValues& caption, bool english) {
  CaptionLabels labels;
  if (caption.number >= 1) labels.number = std::to_string(caption.number);
  labels.title = caption.name.empty() ? (english ? "Car" : "Coche") : latin1ToUtf8(caption.name);
  labels.subtitle = latin1ToUtf8(caption.second);
  return labels;
}

void drawInputHelp() {
  const double now = overlaySeconds();
  const HelpEvent event = takeHelpEvent();
  if (event != HelpEvent::None) {
    // A new event restarts the bar with its own duration, even if the bar of the other mode was
    // still showing.
    showHelpBar(g_help.visibility, now, event == HelpEvent::PhotoModeEntered ? 10 : 6);
    g_help.mode = event;
  }
  if (takeHelpInputChanged()) restartHelpBar(g_help.visibility, now);
  // Photo mode wins over the replay: while it is active, a remembered replay event does not count
  // and its bar is hidden.
  const bool applies = (g_help.mode == HelpEvent::PhotoModeEntered && isPhotoModeActive()) ||
                       (g_help.mode == HelpEvent::ReplayViewEntered && isReplayActive() && !isPhotoModeActive());
  if (!applies) {
    hideHelpBar(g_help.visibility);
    return;
  }
  // The exchange reads and clears the request in one step, so one press toggles the bar once.
  if (helpToggleRequested.exchange(false)) {
    toggleHelpBar(g_help.visibility, now);
    // Asks for the alpha 0.15 s ahead, because the alpha at the moment of the toggle does not yet
    // tell which way the bar is going. The caption then follows the same direction.
    const bool visible = helpBarAlpha(g_help.visibility, now + 0.15) > 0;
    g_help.captionRequest = visible ? 1 : -1;
    std::cout << "[ayuda] L3: barra " << (visible ? "a la vista" : "oculta") << std::endl;
  }
  const float alpha = helpBarAlpha(g_help.visibility, now);
  if (alpha <= 0) return;
  const bool english = useEnglishTexts(), keyboard = helpShowsKeyboard();
  const HelpBar bar = g_help.mode == HelpEvent::PhotoModeEntered
                          ? photoModeHelpBar(english, keyboard, photoKeyFromEnv(), photoModeKeyFromEnv())
                          : replayHelpBar(english, keyboard, photoKeyFromEnv(), photoModeKeyFromEnv());
  drawHostHelpBar(bar, alpha);
}

// The caption moves from hidden to timed when new values arrive, and from any state to pinned or
// dismissed on L3. Leaving photo mode puts it back to hidden.
void drawPhotoCaption() {
  const double now = overlaySeconds();
  // Taken before the photo mode test, so a request made in the replay view is dropped here and
  // cannot pin a later caption.
  const int32_t request = std::exchange(g_help.captionRequest, 0);
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(captionMutex);
    if (g_captionNew) {
      g_help.shown = g_caption;
      g_captionNew = false;
      changed = true;
    }
  }
  // New values have already been copied by now, so they are kept for a later pin although nothing
  // is drawn.
  if (!isPhotoModeActive()) {
    g_help.captionState = 0;
    g_help.captionStart = -1;
    return;
  }
  if (request != 0) {
    g_help.captionState = request == 1 ? 2 : 3;
    g_help.captionStart = now;
  }
  float opacity = 0;
  if (changed && g_help.captionState == 0) {
    g_help.captionStart = now;
    g_help.captionState = 1;
    // The fade is 0 at its very start, so this frame draws nothing and the caption appears from
    // the next one.
    opacity = noticeFadeAlpha(0, 4);
  } else if (changed && g_help.captionState == 1) {
    // If the old caption is still up, its replacement starts past the fade-in and does not blink.
    // If its 4 s have run out, the new one fades in from zero.
    g_help.captionStart = noticeStartTime(now, g_help.captionStart, 4);
    opacity = noticeFadeAlpha(now - g_help.captionStart, 4);
  } else if (g_help.captionState == 1) {
    opacity = noticeFadeAlpha(now - g_help.captionStart, 4);
  } else if (g_help.captionState == 2) {
    const double e = now - g_help.captionStart;
    // A pinned caption fades in and then stays: 0.075 s gives 0.5. The tiny addition keeps
    // rounding from leaving it just short of full opacity at 0.15 s. The dismissed state has no
    // branch, so its opacity stays 0 even when new values arrive.
    opacity = e + 1e-9 >= 0.15 ? 1.0f : float(std::max(0.0, e / 0.15));
  }
  if (opacity <= 0) return;
  const CaptionLabels labels = photoCaptionLabels(g_help.shown, useEnglishTexts());
  drawCaptionPanel(labels.number, labels.title, labels.subtitle, opacity);
}

void resetInputHelpForTests() {
  {
    std::lock_guard<std::mutex> lock(captionMutex);
    g_caption = {};
    g_captionNew = false;
  }
  g_help = HelpState{};
}

}  // namespace velk

void setReplayCarInfo(const PhotoCaptionInfo& info) {
  // Holds the lock for both writes, so the main thread cannot see the flag without its values.
  // Several calls between two frames leave only the last caption.
  std::lock_guard<std::mutex> lock(velk::captionMutex);
  velk::g_caption = {info.first, info.second, info.number};
  velk::g_captionNew = true;
}
