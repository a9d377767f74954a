// The replay controls: while the game shows a race replay the player winds
// it back (J or L2), runs it fast (L or R2: twice, then four times as fast)
// and pauses it (K or SELECT). The game layer runs the replay; it reports
// whether one is showing, its position, length and state, and reads the
// player's command word once per frame. Each change of state, and each
// change of position while winding back, is announced with a notice.
//
// replayMutex guards the status, position, frame rate, report time and the
// command word; the two flags are single bytes written by the game thread
// and read without it. Notices and log lines go out after it is released.

#include "present.h"

#include <core/host_state.h>

#include <cstdio>
#include <iostream>
#include <mutex>

namespace velk {
namespace {

struct ReplayState {
  int32_t status = 1;  // -1 winding back, 0 paused, 1 normal, 2 fast x2, 4 fast x4
  uint64_t positionAndLength = 0;
  double framesPerSecond = 50;
  double lastReport = -1;  // host seconds
  ReplayCommand command;
};

std::mutex replayMutex;
ReplayState g_replay;  // under replayMutex
std::atomic<bool> g_replayActive{false};
std::atomic<bool> g_replayHeld{false};

// Main thread only.
struct ReplayPass {
  bool inView = false;
  bool previousSelect = false;
  int32_t lastStatus = 1;
  int32_t lastPosition = -1;
};
ReplayPass g_pass;

}  // namespace




void setReplayPosition(uint64_t positionAndLength, double framesPerSecond) {
  const double now = hostSeconds();
  std::lock_guard<std::mutex> lock(replayMutex);
  g_replay.positionAndLength = positionAndLength;
  g_replay.framesPerSecond = framesPerSecond;
  g_replay.lastReport = now;
}

bool isReplayOrPausedShown() { return g_replayHeld.load() || g_replayActive.load(); }




std::string replayStatusText(bool english, int32_t status, double positionSeconds, double lengthSeconds) {
  const char* word = status == 0    ? (english ? "paused" : "pausa")
                     : status == -1 ? (english ? "rewinding to" : "atrás, hasta")
                     : status == 2  ? (english ? "fast-forward x2" : "adelante x2")
                     : status == 4  ? (english ? "fast-forward x4" : "adelante x4")
                                    : "normal";
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.1f / %.1f s", positionSeconds, lengthSeconds);
  std::string text = std::string(english ? "Replay: " : "Repetición: ") + word + "  " + seconds;
  if (!english)
    for (char& c : text)
      if (c == '.') c = ',';
  return text;
}

void handleReplayKeys(const host::KeyboardState* keys, bool blocked) {
  using host::Key;
  if (!(isReplayActive() && !isPhotoModeActive())) {
    if (g_pass.inView) {
      std::lock_guard<std::mutex> lock(replayMutex);
      g_replay.command.rewindHeld = g_replay.command.forwardHeld = 0;
    }
    g_pass.inView = false;
    g_pass.lastStatus = 1;
    g_pass.lastPosition = -1;
    g_replayHeld.store(false);
    return;
  }
  if (!g_pass.inView) {
    std::cout << "[repeticion] controles: J atras, L adelante (x2, x4), K pausa; mando L2, R2, SELECT; L3 ayuda, R3 "
                 "modo foto"
              << std::endl;
    postHelpEvent(HelpEvent::ReplayViewEntered);
    g_pass.inView = true;
  }
  bool back = false, forward = false, pause = false;
  if (!blocked) {
    auto down = [&](Key k) { return keys && keys->isDown(k); };
    auto pressed = [&](Key k) { return keys && keys->wasPressed(k); };
    const uint16_t buttons = readOverlayPad().buttons;
    const bool select = buttons & kPadSelect;
    back = down(Key::J) || (buttons & kPadL2);
    forward = !back && (down(Key::L) || (buttons & kPadR2));
    pause = pressed(Key::K) || (select && !g_pass.previousSelect);
    g_pass.previousSelect = select;
    bool keyboard = down(Key::J) || down(Key::L);
    for (Key k : {Key::K, Key::V, Key::W, Key::A, Key::S, Key::D, Key::Left, Key::Right, Key::Up, Key::Down})
      keyboard = keyboard || pressed(k);
    const bool padUsed = (buttons & 0x13F1) != 0;
    if (keyboard || padUsed) noteLastInputDevice(!padUsed, padUsed);
  }
  setReplayControlState(back, forward, pause);

  int32_t status, position, length;
  double fps;
  {
    std::lock_guard<std::mutex> lock(replayMutex);
    status = g_replay.status;
    position = int32_t(uint32_t(g_replay.positionAndLength));
    length = int32_t(uint32_t(g_replay.positionAndLength >> 32));
    fps = g_replay.framesPerSecond > 0 ? g_replay.framesPerSecond : 50;
  }
  if (status == g_pass.lastStatus && (status != -1 || position == g_pass.lastPosition)) return;
  g_pass.lastStatus = status;
  g_pass.lastPosition = position;
  const std::string text = replayStatusText(useEnglishTexts(), status, position / fps, length / fps);
  std::cout << "[repeticion] " << text << std::endl;
  setNotice(text);
}

void resetReplayForTests() {
  {
    std::lock_guard<std::mutex> lock(replayMutex);
    g_replay = ReplayState{};
  }
  g_replayActive.store(false);
  g_replayHeld.store(false);
  g_pass = ReplayPass{};
}

}  // namespace velk

// The runtime's setters of core/host_state.h, over the state above.
using namespace velk;

void setReplayActive(bool active) {
  if (!active && g_replayActive.load()) {
    const double now = hostSeconds();
    std::lock_guard<std::mutex> lock(replayMutex);
    g_replay.lastReport = now;
  }
  g_replayActive.store(active);
}

bool isReplayActive() {
  if (g_replayActive.load()) return true;
  const double now = hostSeconds();
  std::lock_guard<std::mutex> lock(replayMutex);
  return g_replay.lastReport >= 0 && now - g_replay.lastReport <= 1.0;
}

void setReplayStatus(int32_t status, bool held) {
  {
    std::lock_guard<std::mutex> lock(replayMutex);
    g_replay.status = status;
  }
  g_replayHeld.store(held);
}

void setReplayControlState(bool back, bool forward, bool pausePressed) {
  std::lock_guard<std::mutex> lock(replayMutex);
  g_replay.command.rewindHeld = back ? 1 : 0;
  g_replay.command.forwardHeld = forward ? 1 : 0;
  if (pausePressed) ++g_replay.command.pauseToggles;
}

ReplayCommand readReplayCommand() {
  std::lock_guard<std::mutex> lock(replayMutex);
  return g_replay.command;
}

uint64_t replayCommandWord(const ReplayCommand& command) {
  return uint64_t(command.rewindHeld) | (uint64_t(command.forwardHeld) << 8) |
         (uint64_t(uint32_t(command.pauseToggles)) << 32);
}
