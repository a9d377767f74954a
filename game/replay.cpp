// The replay control and the replay camera hooks. See replay.h. Game thread
// only; the command word, status and position cross to the window through
// the host's locked operations.
#include "game/replay.h"

#include "game/autopilot.h"
#include "game/cameras.h"
#include "game/car_table.h"
#include "game/game_layer.h"

#include "core/ps2_runtime.h"
#include "present/overlays.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace velk::game {
namespace {

using namespace replay;

GuestFunction g_slotCycle = nullptr, g_slotReset = nullptr, g_slotDirector = nullptr, g_slotCaptions = nullptr;

// A rewind that landed, logged on the next frame (when the game has advanced).
struct RewindReport {
  // Set when a rewind lands and cleared once the line is printed, so each landing is logged once.
  bool valid = false;
  uint32_t manager = 0, steps = 0, from = 0, target = 0;
  double time = 0;
};
// What has to last between frames. inReplay is the previous frame's answer, used to notice
// entering and leaving; a negative lastStatusLine means that no status line has been printed yet.
struct ReplaySession {
  ReplayControl control;
  RewindReport report;
  bool inReplay = false;
  double lastStatusLine = -1;
};
ReplaySession g_session;
// Serves the log alone, so that a line appears when the captions go or return and not on each
// call. Whether they are hidden is asked anew each time.
bool g_captionsHidden = false;

}  // namespace

// Two seconds' worth of steps: 100 at a rate of 50. The lower limit of 1 keeps a very small rate
// from giving a jump that moves nothing.
uint32_t rewindJump(float rate) { return static_cast<uint32_t>(std::max(1L, std::lround(2.0 * rate))); }

void ReplayControl::reset() { *this = ReplayControl{}; }

// Turns one frame's command and cursor into the number of steps to advance, without touching the
// game's memory. The length must be above zero, as length - 1 is used when a rewind lands;
// replayControlStepAt checks that first.
ReplayDecision ReplayControl::step(const ReplayFrame& f) {
  ReplayDecision d;
  // A rate that is zero, negative, infinite or not a number is replaced by 50, so the jump below
  // can be computed.
  d.rate = std::isfinite(f.rate) && f.rate > 0 ? f.rate : 50.0f;
  const double now = f.now;
  // An odd number of pause presses since the last frame flips the pause.
  if (m_toggleSeen && ((f.command.pauseToggles - m_toggles) & 1) != 0) m_paused = !m_paused;
  // The first frame only adopts the counter, so presses made earlier do not count. If it starts at
  // 7, nothing flips; 8 on the next frame flips the pause, and a leap from 8 to 10 leaves it
  // alone.
  m_toggleSeen = true;
  m_toggles = f.command.pauseToggles;

  const uint32_t jump = rewindJump(static_cast<float>(d.rate));
  // Holding rewind moves only a target, at once and then every 0.25 s. From cursor 1000 at rate 50
  // it goes to 900, 800 after 0.25 s and 700 after 0.5 s, stopping at 0. The subtraction is tested
  // first because the numbers are unsigned.
  if (f.command.rewindHeld) {
    if (!m_rewinding) {
      m_rewinding = true;
      m_lastRewindStep = now;
      m_target = f.cursor > jump ? f.cursor - jump : 0;
    } else if (now - m_lastRewindStep >= 0.25) {
      m_target = m_target > jump ? m_target - jump : 0;
      m_lastRewindStep = now;
    }
    // The replay itself stands still while the button is held; only the position shown moves.
    d.steps = 0;
    d.status = kReplayRewinding;
    d.shown = m_target;
  } else if (m_rewinding) {
    // The game cannot step back: from the last step it advances target + 1
    // steps, wrapping round to the target.
    m_rewinding = false;
    m_justRewound = true;
    d.land = true;
    d.target = std::min(f.length - 1, m_target);
    // With length 5000 and target 700 this is 701: the caller puts the cursor on 4999, and 4999 +
    // 701 wraps to 700.
    d.steps = static_cast<int32_t>(d.target + 1);
    d.status = kReplayRewinding;
    d.shown = d.target;
  } else {
    d.steps = f.steps;
    // The frame after a landing is held to one step at most, before any fast-forward factor, and
    // starts a 0.3 s period in which busy stays true. A negative count from the game passes
    // unchanged.
    if (m_justRewound) {
      m_justRewound = false;
      m_holdOffEnd = now + 0.3;
      if (f.steps >= 0) d.steps = std::min(f.steps, 1);
    }
    // Forward wins over the pause while it is held: the steps run, m_paused keeps its value, and
    // the replay stands still again on release.
    if (f.command.forwardHeld) {
      if (m_fastStart < 0) m_fastStart = now;
      d.status = now - m_fastStart >= 1 ? kReplayFaster : kReplayFast;
      // The status doubles as the speed factor, so the values of kReplayFast and kReplayFaster
      // cannot be renumbered freely. The faster one takes over after one second of holding.
      d.steps *= d.status;
    } else {
      m_fastStart = -1;
      d.status = m_paused ? kReplayPaused : kReplayPlaying;
      if (m_paused) d.steps = 0;
    }
    d.shown = f.cursor;
  }
  // Stays true without a gap through a rewind: m_rewinding while held, m_justRewound on the
  // landing frame, then the 0.3 s period.
  d.busy = m_paused || m_rewinding || m_justRewound || now < m_holdOffEnd;
  return d;
}

// Also drops a rewind report still waiting to be printed. The hook slots are left alone, so
// installed hooks keep working.
void resetReplayControl() {
  g_session = ReplaySession{};
  g_captionsHidden = false;
}

// The time is a parameter of the function below, so its intervals do not depend on reading the
// clock there.
void replayControlStep(uint8_t* rdram, R5900Context* ctx) { replayControlStepAt(rdram, ctx, secondsSinceStart()); }

void replayControlStepAt(uint8_t* rdram, R5900Context* ctx, double now) {
  ReplaySession& s = g_session;
  setReplayActive(false);
  if (s.report.valid) {
    const RewindReport& r = s.report;
    eventLine(std::cout, "repeticion") << "atras de " << r.from << " a " << r.target << ": " << r.steps
                                       << " pasos en " << (now - r.time) * 1000.0 << " ms, cursor "
                                       << guestRead32(rdram, r.manager + kCursor) << " de "
                                       << guestRead32(rdram, r.manager + kLength) << '\n';
    // Only now may the report be cleared, since r refers to this same object.
    s.report = RewindReport{};
  }

  const uint32_t game = guestRead32(rdram, kGameState);
  bool inReplay = false;
  uint32_t manager = 0, length = 0, cursor = 0;
  // Each pointer is checked before anything is read through it. The game must have a race loaded,
  // be in its replay state, run the replay's step function and have a manager that is playing.
  if (isValidGuestPointer(game) && guestRead32(rdram, game + kRaceLoaded) != 0 &&
      guestRead32(rdram, game + kState) == kStateReplay) {
    const uint32_t stepObject = guestRead32(rdram, game + kStepObject);
    manager = guestRead32(rdram, game + kManager);
    if (isValidGuestPointer(stepObject) && guestRead32(rdram, stepObject + kStepFunction) == kReplayStepFunction &&
        isValidGuestPointer(manager) && guestRead32(rdram, manager + kManagerState) == kManagerPlaying) {
      length = guestRead32(rdram, manager + kLength);
      cursor = guestRead32(rdram, manager + kCursor);
      // The signed tests turn away values with the top bit set, and cursor < length rules out an
      // empty recording, which the landing arithmetic relies on.
      inReplay = static_cast<int32_t>(length) > 0 && static_cast<int32_t>(cursor) >= 0 && cursor < length;
    }
  }
  if (!inReplay) {
    // Runs on the first frame outside the replay only. Resetting the control keeps a pause or a
    // half-done rewind from carrying over into the next replay.
    if (s.inReplay) {
      eventLine(std::cout, "repeticion") << "sale de la repeticion\n";
      s.control.reset();
      setReplayStatus(kReplayPlaying, false);
    }
    s.inReplay = false;
    return;
  }
  if (!s.inReplay) {
    s.inReplay = true;
    eventLine(std::cout, "repeticion") << "entra: juego 0x" << std::hex << game << " gestor 0x" << manager << std::dec
                                       << " longitud " << length << " pasos, cursor " << cursor << ", ranuras "
                                       << guestRead32(rdram, manager + kSlots) << ", caben "
                                       << guestRead32(rdram, manager + kCapacity) << ", grabados "
                                       << guestRead32(rdram, manager + kRecorded) << ", instantanea cada "
                                       << guestRead32(rdram, manager + kSnapshotInterval) << '\n';
  }
  if (guestRead32(rdram, game + kPauseWord) != 0) return;  // the game's pause menu is in charge

  ReplayFrame frame;
  frame.cursor = cursor;
  frame.length = length;
  frame.steps = static_cast<int32_t>(argument(ctx, 0));
  frame.rate = guestReadFloat(rdram, kStepsPerSecond);
  frame.command = readReplayCommand();
  frame.now = now;
  const ReplayDecision d = s.control.step(frame);
  if (d.land) {
    // Puts the cursor on the last step, the starting point from which target + 1 steps wrap round
    // to the target.
    guestWrite32(rdram, manager + kCursor, length - 1);
    s.report = {true, manager, static_cast<uint32_t>(d.steps), cursor, d.target, now};
    setReplayActive(true);
  }
  // Two 32-bit numbers in one word, the shown step low and the length high, so a reader gets a
  // matching pair.
  setReplayPosition(uint64_t(d.shown) | (uint64_t(length) << 32), d.rate);
  // Replaces the step count the game passed in a0. Writing the signed 64-bit half extends the
  // sign, as the processor keeps 32-bit values.
  ctx->gpr[kRegA0].s64[0] = d.steps;
  setReplayStatus(d.status, d.busy);
  if (s.lastStatusLine < 0 || now - s.lastStatusLine >= 1) {
    s.lastStatusLine = now;
    eventLine(std::cout, "repeticion") << "cursor " << cursor << " de " << length << " velocidad " << d.status
                                       << " pasos " << d.steps << " (n " << frame.steps << ")\n";
  }
  // Printed on every hundredth step; requiring d.steps to be non-zero avoids repeating the line
  // while the replay is stopped on such a step.
  if (const uint32_t table = autopilotCarTable(); cursor % 100 == 0 && d.steps != 0 && table != 0) {
    const uint32_t player = car::recordAddress(table, car::kPlayer);
    eventLine(std::cout, "repeticion") << "cursor " << cursor << ": jugador en ("
                                       << guestReadFloat(rdram, player + car::kX) << ", "
                                       << guestReadFloat(rdram, player + car::kZ) << ")\n";
  }
}

void hookReplayCameraCycle(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The pc, return address and s2 are taken before the game's function runs, as it may change
  // them. The camera is trusted to be in s2 only for the one caller tested below, and must also be
  // the player's.
  const bool entered = ctx->pc == kCameraCycle;
  const uint32_t ra = returnAddress(ctx), camera = ctx->gpr[kRegS2].u32[0];
  g_slotCycle(rdram, ctx, runtime);
  if (!entered || ra != kCameraCycleCaller || isPhotoModeActive() || !isReplayActive() ||
      !isValidGuestPointer(camera) || camera != findPlayerCamera(rdram) ||
      guestRead32(rdram, camera + camera::kRearm) == 0)
    return;
  // v0 is read after the call, so it is the function's result; the pad word lies 4 bytes into what
  // it points at.
  const uint32_t padWord = ctx->gpr[kRegV0].u32[0] + 4;
  const uint32_t pad = guestRead32(rdram, padWord);
  if ((pad & kTriangle) == 0) return;
  guestWrite32(rdram, padWord, pad & ~kTriangle);  // the game does not see the press

  const CameraSet set = resolveCameraSet(rdram, camera);
  const int current = currentCameraIndex(rdram, camera, set);
  const int next = wrapCameraIndex(rdram, set, current, +1);
  const int total = combinedCameraCount(set);
  // Catches a set with nothing to choose from. The press has been taken away from the game by
  // then, so nothing else reacts to it.
  if (next < 0 || next >= total) {
    eventLine(std::cout, "camaras") << "repeticion: no hay camaras que elegir\n";
    return;
  }
  const CameraChoice choice = cameraChoiceFor(set, next);
  const uint32_t mode = applyCameraChoice(rdram, camera, set, choice);
  // Stays "no" in the log when there is no valid director or the camera's type is 1, in which case
  // the director's words are not written.
  const char* director = "no";
  if (const uint32_t d = guestRead32(rdram, camera + camera::kDirector);
      isValidGuestPointer(d) && guestRead32(rdram, camera + camera::kType) != 1) {
    const bool tv = choice.kind == 2;
    // Cleared for either choice, while the word at +0x514 becomes 0 for a choice of kind 2 and 1
    // for the others.
    guestWrite32(rdram, d + 0x510, 0);
    guestWrite32(rdram, d + 0x514, tv ? 0 : 1);
    director = tv ? "corta" : "quieto";
  }
  const CameraCounts counts = cameraCounts(set);
  showNotice(cameraCaptionName(counts, next, useEnglishTexts()));
  eventLine(std::cout, "camaras") << "repeticion: triangulo, camara " << current << " -> " << next << " de " << total
                                  << " (+90 " << mode << ", " << counts.drivingCount << " de conduccion, "
                                  << counts.replayCount << " de repeticion, pista " << (counts.hasTv ? "si" : "no")
                                  << ", director " << director << ")\n";
}

void hookReplayDirector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t object = argument(ctx, 0);
  // The director's first word is its camera. A call arriving with another pc gets 0 here.
  const uint32_t camera = ctx->pc == kDirectorUpdate && isValidGuestPointer(object) ? guestRead32(rdram, object) : 0;
  if (!isValidGuestPointer(camera) || camera != findPlayerCamera(rdram) || !isReplayActive() ||
      guestRead32(rdram, camera + camera::kMode) != camera::kModeDriving)
    return g_slotDirector(rdram, ctx, runtime);
  // With a driving camera chosen, the director must not move it to another car.
  const uint32_t car = guestRead32(rdram, camera + camera::kFollowedCar);
  // The game's director still runs in full; only the followed car is put back afterwards, so its
  // other work is kept.
  g_slotDirector(rdram, ctx, runtime);
  if (guestRead32(rdram, camera + camera::kFollowedCar) == car) return;
  guestWrite32(rdram, camera + camera::kFollowedCar, car);
  eventLine(std::cout, "camaras") << "repeticion: el director se apaga con la de conduccion; sigue el coche 0x"
                                  << std::hex << car << std::dec << '\n';
}

void hookReplayCameraReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t camera = argument(ctx, 0);
  if (ctx->pc != kCameraReset || !isValidGuestPointer(camera) ||
      guestRead32(rdram, camera + camera::kMode) != camera::kModeDriving || !isReplayActive() ||
      camera != findPlayerCamera(rdram))
    return g_slotReset(rdram, ctx, runtime);
  // Done in place of the game's reset, which is not called on this path. The non-zero word is also
  // what hookReplayCameraCycle requires before it acts on a press.
  guestWrite32(rdram, camera + camera::kRearm, 1);
  guestWrite32(rdram, camera + camera::kMode, camera::kModeDriving);
  eventLine(std::cout, "camaras") << "repeticion: el juego pone otra vez la camara; sigue la de conduccion\n";
  // The skipped function would have returned by itself; here the pc must be set to the return
  // address or the game would not go on after the call.
  ctx->pc = returnAddress(ctx);
}

void hookReplayCaptions(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Only a call that starts at the function's entry can be hidden; one with another pc is passed
  // on, even in photo mode.
  const bool entered = ctx->pc == kCaptions;
  const bool hide = entered && isPhotoModeActive();
  if (entered && hide != g_captionsHidden) {
    g_captionsHidden = hide;
    eventLine(std::cout, "modo-foto") << "letreros de la repeticion " << (hide ? "fuera" : "otra vez") << " (hud 0x"
                                      << std::hex << argument(ctx, 0) << std::dec << ")\n";
  }
  if (hide) {
    ctx->pc = returnAddress(ctx);
    return;
  }
  g_slotCaptions(rdram, ctx, runtime);
}

// Each slot belongs to the hook on its line. The hooks hand on the calls they do not replace
// through these slots, so they must be filled before the first call.
void installReplayHooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kCameraCycle, hookReplayCameraCycle, g_slotCycle, "hookReplayCameraCycle");
  hookGuestFunction(runtime, kCameraReset, hookReplayCameraReset, g_slotReset, "hookReplayCameraReset");
  hookGuestFunction(runtime, kDirectorUpdate, hookReplayDirector, g_slotDirector, "hookReplayDirector");
  hookGuestFunction(runtime, kCaptions, hookReplayCaptions, g_slotCaptions, "hookReplayCaptions");
}

}  // namespace velk::game
