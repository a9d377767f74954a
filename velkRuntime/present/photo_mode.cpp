// Photo mode: the race stops and the player steers a free camera, takes
// photos, steps to another car and changes the camera. The host keeps the
// state and turns keys and pad into the camera input record; the game layer
// freezes the race, reads the record each frame and applies the steps.
//
// Photo mode starts only while the race camera draws (a race or a replay):
// entry needs a race-camera frame within the last 0.5 s, and photo mode ends
// by itself once the race camera has not drawn for 2 s. It is entered and
// left with the photo-mode key, a click of R3, the options-menu script and
// the game's pause menu, and left with START too.
//
// photoModeMutex guards the state below; notices, log lines and help events
// go out after it is released. The active flag has a mirror byte that the
// pad report, the sound output and the overlays read without the mutex.

#include "present.h"

#include <core/host_state.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace velk {
namespace {

struct PhotoModeState {
  bool active = false;
  std::string keyName;
  bool keyNameLoaded = false;
  double pauseRequestTime = -1;  // host seconds; -1 none
  double lastRaceCameraTime = -1;
  PhotoModeInput input;
  int32_t carStep = 0, cameraStep = 0;
};

std::mutex photoModeMutex;
PhotoModeState g_photo;  // under photoModeMutex
std::atomic<uint8_t> g_activeMirror{0};

// A click of one stick button: pressed and released with the other stick
// button untouched, and not within 0.25 s of its own previous release.
struct StickClick {
  bool held = false, spoiled = false;
  double lastRelease = -1;
  bool step(bool down, bool otherDown, double now) {
    if (down) {
      if (!held) {
        held = true;
        spoiled = (lastRelease >= 0 && now - lastRelease < 0.25) || otherDown;
      } else if (otherDown) {
        spoiled = true;
      }
      return false;
    }
    const bool click = held && !spoiled;
    if (held) lastRelease = now;
    held = false;
    return click;
  }
};

// Main thread only.
struct PhotoModePass {
  bool conflictWarned = false;
  uint16_t previousButtons = 0xFFFF;  // none: the first pass sees no new press
  StickClick r3, l3;
};
PhotoModePass g_pass;

bool raceCameraGate(double now) {
  return g_photo.lastRaceCameraTime >= 0 && now - g_photo.lastRaceCameraTime <= 0.5;
}

void clearInput() {
  g_photo.input = PhotoModeInput{};
  g_photo.carStep = g_photo.cameraStep = 0;
}

void setActive(bool active) {
  g_photo.active = active;
  g_activeMirror.store(active ? 1 : 0);
}

}  // namespace

float clampUnitAxis(float x) { return std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f; }

bool isPhotoModeActive() { return g_activeMirror.load() != 0; }

void markRaceCameraDrawn() {
  const double now = hostSeconds();
  std::lock_guard<std::mutex> lock(photoModeMutex);
  g_photo.lastRaceCameraTime = now;
}

bool raceCameraActive() {
  const double now = hostSeconds();
  std::lock_guard<std::mutex> lock(photoModeMutex);
  return g_photo.active || raceCameraGate(now);
}

bool togglePhotoMode() {
  const double now = hostSeconds();
  bool was, is;
  {
    std::lock_guard<std::mutex> lock(photoModeMutex);
    was = g_photo.active;
    setActive(was ? false : raceCameraGate(now));
    is = g_photo.active;
    clearInput();
  }
  const bool english = useEnglishTexts();
  if (is && !was) {
    std::cout << "[modo-foto] entra" << std::endl;
    postHelpEvent(HelpEvent::PhotoModeEntered);
  } else if (was && !is) {
    std::cout << "[modo-foto] sale" << std::endl;
    setNotice(english ? "Photo mode: off." : "Modo foto: fuera.");
  } else {
    std::cout << "[modo-foto] solo en carrera (no hay camara de carrera dibujando)" << std::endl;
    setNotice(english ? "Photo mode: only in a race or a replay." : "Modo foto: solo en carrera o en la repetición.");
  }
  return is;
}

void requestPhotoModeFromPause() {
  const double now = hostSeconds();
  {
    std::lock_guard<std::mutex> lock(photoModeMutex);
    g_photo.pauseRequestTime = now;
  }
  std::cout << "[modo-foto] pedido desde la pausa del juego" << std::endl;
}

void enterPhotoModeFromPause(bool paused) {
  const double now = hostSeconds();
  bool expired = false, entered = false;
  {
    std::lock_guard<std::mutex> lock(photoModeMutex);
    if (g_photo.pauseRequestTime < 0) return;
    if (now - g_photo.pauseRequestTime > 5.0) {
      g_photo.pauseRequestTime = -1;
      expired = true;
    } else if (!paused) {
      if (g_photo.active) {
        g_photo.pauseRequestTime = -1;
      } else if (raceCameraGate(now)) {
        g_photo.pauseRequestTime = -1;
        setActive(true);
        clearInput();
        entered = true;
      }
    }
  }
  if (expired) std::cout << "[modo-foto] el pedido de la pausa caduca (no hay camara de carrera dibujando)" << std::endl;
  if (entered) {
    std::cout << "[modo-foto] entra (desde la pausa del juego)" << std::endl;
    postHelpEvent(HelpEvent::PhotoModeEntered);
  }
}

PhotoModeInput readPhotoModeInput() {
  std::lock_guard<std::mutex> lock(photoModeMutex);
  return g_photo.input;
}





host::Key photoModeKeyCode(std::string_view name) {
  if (name == "f8") return host::Key::F8;
  if (name == "f5") return host::Key::F5;
  if (name == "p") return host::Key::P;
  return host::Key::Unknown;
}

void handlePhotoR3(bool blocked) {
  const double now = hostSeconds();
  const uint16_t buttons = readOverlayPad().buttons;
  const bool r3Down = buttons & kPadR3, l3Down = buttons & kPadL3;
  bool r3Click = g_pass.r3.step(r3Down, l3Down, now);
  bool l3Click = g_pass.l3.step(l3Down, r3Down, now);
  if (blocked) {
    g_pass.r3.spoiled = g_pass.l3.spoiled = true;
    return;
  }
  if (r3Click) {
    bool allowed;
    {
      std::lock_guard<std::mutex> lock(photoModeMutex);
      allowed = g_photo.active || raceCameraGate(now);
    }
    if (allowed) {
      noteLastInputDevice(false, true);
      std::cout << "[modo-foto] R3" << std::endl;
      togglePhotoMode();
    }
  }
  if (l3Click && (isPhotoModeActive() || isReplayActive())) {
    noteLastInputDevice(false, true);
    helpToggleRequested.store(true);
  }
}

void handlePhotoModeKeys(const host::KeyboardState* keys, bool blocked) {
  using host::Key;
  const host::Key key = photoModeKeyCode(photoModeKeyFromEnv());
  const bool conflict = key != Key::Unknown && key == photoKeyCode(photoKeyFromEnv());
  if (conflict && !g_pass.conflictWarned)
    std::cerr << "[modo-foto] tecla_modo_foto es la tecla de foto: el modo foto no tiene tecla" << std::endl;
  g_pass.conflictWarned = conflict;
  if (!blocked && keys && key != Key::Unknown && !conflict && keys->wasPressed(key)) {
    noteLastInputDevice(true, false);
    togglePhotoMode();
  }

  const double now = hostSeconds();
  bool endedByWatchdog = false;
  bool active;
  {
    std::lock_guard<std::mutex> lock(photoModeMutex);
    if (g_photo.active && (g_photo.lastRaceCameraTime < 0 || now - g_photo.lastRaceCameraTime > 2.0)) {
      setActive(false);
      endedByWatchdog = true;
    }
    active = g_photo.active;
  }
  if (endedByWatchdog) std::cout << "[modo-foto] sale (la camara de carrera ya no dibuja)" << std::endl;
  if (!active) {
    g_pass.previousButtons = 0xFFFF;
    return;
  }

  auto down = [&](Key k) { return !blocked && keys && keys->isDown(k); };
  auto pressed = [&](Key k) { return !blocked && keys && keys->wasPressed(k); };
  HostPadState pad;
  if (!blocked) {
    pad = readOverlayPad();
  } else {
    g_pass.previousButtons = 0xFFFF;
  }
  const float held[] = {float(down(Key::W)), float(down(Key::S)), float(down(Key::A)), float(down(Key::D))};
  const bool shift = down(Key::LeftShift) || down(Key::RightShift);
  const bool control = down(Key::LeftCtrl) || down(Key::RightCtrl);
  const bool tab = pressed(Key::Tab), v = pressed(Key::V);

  if (!blocked) {
    const Key activityKeys[] = {Key::W,    Key::S,     Key::A,         Key::D,          Key::R,        Key::F,
                                Key::Left, Key::Right, Key::Up,        Key::Down,       Key::Q,        Key::E,
                                Key::Z,    Key::X,     Key::LeftShift, Key::RightShift, Key::LeftCtrl, Key::RightCtrl,
                                Key::Backspace};
    bool keyboard = tab || v;
    for (Key k : activityKeys) keyboard = keyboard || down(k);
    const bool padActive = (pad.buttons != 0 && g_pass.previousButtons != 0xFFFF) || std::fabs(pad.leftX) > 0.35f ||
                           std::fabs(pad.leftY) > 0.35f || std::fabs(pad.rightX) > 0.35f ||
                           std::fabs(pad.rightY) > 0.35f || pad.l2 > 0.35f || pad.r2 > 0.35f;
    if (keyboard || padActive) noteLastInputDevice(!padActive, padActive);

    const uint16_t newPresses = g_pass.previousButtons == 0xFFFF ? 0 : uint16_t(pad.buttons & ~g_pass.previousButtons);
    g_pass.previousButtons = pad.buttons;
    if (newPresses & kPadCircle) requestPhoto();
    const int32_t carDelta = (tab ? (shift ? -1 : 1) : 0) + ((newPresses & kPadRight) ? 1 : 0) -
                             ((newPresses & kPadLeft) ? 1 : 0);
    const int32_t cameraDelta = (v ? 1 : 0) + ((newPresses & kPadTriangle) ? 1 : 0);
    if (carDelta != 0 || cameraDelta != 0) addPhotoModeSteps(carDelta, cameraDelta);
    if (newPresses & kPadStart) {
      togglePhotoMode();
      g_pass.previousButtons = 0xFFFF;
      return;
    }
  }

  const auto button = [&](uint16_t bit) { return (pad.buttons & bit) ? 1.0f : 0.0f; };
  PhotoModeInput input;
  input.forwardAxis = clampUnitAxis(held[0] - held[1] - pad.leftY);
  input.strafeAxis = clampUnitAxis(held[3] - held[2] + pad.leftX);
  input.verticalAxis = clampUnitAxis(float(down(Key::R)) - float(down(Key::F)) + pad.r2 - pad.l2);
  input.yawAxis = clampUnitAxis(float(down(Key::Right)) - float(down(Key::Left)) + pad.rightX);
  input.pitchAxis = clampUnitAxis(float(down(Key::Up)) - float(down(Key::Down)) - pad.rightY);
  input.rollAxis = clampUnitAxis(float(down(Key::E) || button(kPadR1)) - float(down(Key::Q) || button(kPadL1)));
  input.zoomAxis = clampUnitAxis(float(down(Key::Z) || button(kPadUp)) - float(down(Key::X) || button(kPadDown)));
  const bool fast = shift || button(kPadCross), slow = control || button(kPadSquare);
  input.speedFactor = fast && !slow ? 4.0f : slow && !fast ? 0.25f : 1.0f;
  input.resetHeld = down(Key::Backspace) || button(kPadSelect) ? 1 : 0;
  std::lock_guard<std::mutex> lock(photoModeMutex);
  g_photo.input = input;
}

void resetPhotoModeForTests() {
  {
    std::lock_guard<std::mutex> lock(photoModeMutex);
    g_photo = PhotoModeState{};
    g_activeMirror.store(0);
  }
  g_pass = PhotoModePass{};
}

}  // namespace velk

// The runtime's setters of core/host_state.h, over the state above.
using namespace velk;

void addPhotoModeSteps(int32_t carDelta, int32_t cameraDelta) {
  std::lock_guard<std::mutex> lock(photoModeMutex);
  g_photo.carStep += carDelta;
  g_photo.cameraStep += cameraDelta;
}

uint64_t takePhotoModeLookDelta() {
  std::lock_guard<std::mutex> lock(photoModeMutex);
  const uint64_t packed = uint32_t(g_photo.carStep) | (uint64_t(uint32_t(g_photo.cameraStep)) << 32);
  g_photo.carStep = g_photo.cameraStep = 0;
  return packed;
}

std::string photoModeKeyFromEnv() {
  std::lock_guard<std::mutex> lock(photoModeMutex);
  if (!g_photo.keyNameLoaded) {
    const char* value = std::getenv("VELK_TECLA_MODO_FOTO");
    g_photo.keyName = value ? value : "f8";
    g_photo.keyNameLoaded = true;
  }
  return g_photo.keyName;
}

void setPhotoModeKeyName(std::string_view name) {
  std::lock_guard<std::mutex> lock(photoModeMutex);
  g_photo.keyName = name;
  g_photo.keyNameLoaded = true;
}
