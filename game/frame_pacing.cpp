// The game's 50/60 Hz mode, the elastic vblank wait and the rate
// diagnostics. See frame_pacing.h.

#include "game/frame_pacing.h"

#include "game/game_layer.h"

#include "debug/diagnostics.h"
#include "kernel/ee_kernel.h"

#include <cstdlib>
#include <iostream>

namespace velk::game {

// Steers the game's video mode from 50 to 60 Hz, shortens its vblank wait and measures its picture
// rate. The installers read the environment and decide which hooks go in; sixtyFps, set there, is
// what the mode and table hooks later test. The hooks share one state object, but the elastic wait
// and the rate window use separate fields of it. Each hook ends in the game's own function through
// its slot, except when the elastic wait returns early.
GuestFunction g_slotFrameRateMode = nullptr, g_slotFrameRateTables = nullptr, g_slotElasticVblank = nullptr,
              g_slotFrameRateStats = nullptr;

namespace {

constexpr uint32_t kElasticVblank = 0x10'78A0;
constexpr uint32_t kGameMode50 = 2, kGameMode60 = 3;

// An unset variable and one that is not a number both read as 0, which leaves the option off.
int envInt(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : 0;
}

}  // namespace

FramePacingState& framePacing() {
  static FramePacingState state;
  return state;
}

void resetFramePacing() {
  FramePacingState& s = framePacing();
  s.sixtyFps = false;
  s.lastVblankSeen = 0;
  s.firstPicture = true;
  s.windowStarted = false;
  s.pictures = 0;
  s.windowStart = 0;
  s.windowVblanks = 0;
}

void installFramePacingHooks(PS2Runtime* runtime) {
  FramePacingState& s = framePacing();
  const bool rateDiagnostics = envInt("VEXRA_RITMO_DIAG") != 0;
  if (rateDiagnostics) {
    hookGuestFunction(runtime, 0x2D'3CD0, hookFrameRateStats, g_slotFrameRateStats, "hookFrameRateStats");
    velk::debug::startRaceClockRateThread(*runtime);
  }
  s.sixtyFps = envInt("VEXRA_FOTOGRAMAS") == 60;
  // Diagnostics alone still install the mode and table hooks below; with sixtyFps false they
  // change nothing and only log.
  if (!s.sixtyFps && !rateDiagnostics) return;
  std::cout << "[vexra:ritmo] fotogramas por segundo: " << (s.sixtyFps ? 60 : 50) << '\n';
  hookGuestFunction(runtime, 0x25'5DB8, hookFrameRateMode, g_slotFrameRateMode, "hookFrameRateMode");
  hookGuestFunction(runtime, 0x1E'87B8, hookFrameRateTables, g_slotFrameRateTables, "hookFrameRateTables");
}

void installElasticVblankHook(PS2Runtime* runtime) {
  const char* text = std::getenv("VEXRA_VBLANK_ELASTICO");
  // Unlike the other switches this one is on when unset; "0" or text that is not a number turns it
  // off.
  const bool on = !text || std::atol(text) > 0;
  if (on) hookGuestFunction(runtime, kElasticVblank, hookElasticVblank, g_slotElasticVblank, "hookElasticVblank");
  std::cout << "[vexra] VBLANK elastico: " << (on ? "si" : "no") << '\n';
}

void hookFrameRateMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  FramePacingState& s = framePacing();
  const uint32_t received = argument(ctx, 0);
  if (s.sixtyFps && received == kGameMode50) {
    // The argument is replaced before the slot runs, so the game's function sets up mode 3 itself.
    // received keeps the old value for the log line.
    ctx->gpr[kRegA0].u32[0] = kGameMode60;
    eeSetVideoTiming(false);
    guestWrite32(rdram, kFrameStep, 0x3C87'FCB9);         // 0.0166
    guestWrite32(rdram, kNominalFrameStep, 0x3C88'8889);  // 1/60
    guestWriteFloat(rdram, kFramesPerSecond, 60.0f);
    guestWriteFloat(rdram, kNominalFramesPerSecond, 60.0f);
  }
  eventLine(std::cout, "ritmo") << "modo " << received << " -> " << argument(ctx, 0) << '\n';
  g_slotFrameRateMode(rdram, ctx, runtime);
}

void hookFrameRateTables(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (framePacing().sixtyFps && argument(ctx, 0) == kGameMode50) ctx->gpr[kRegA0].u32[0] = kGameMode60;
  const uint32_t mode = argument(ctx, 0);
  // Called before the log line, so the printed steps and rates are the ones in memory after the
  // game's set-up.
  g_slotFrameRateTables(rdram, ctx, runtime);
  eventLine(std::cout, "ritmo") << "tablas del modo " << mode << ": paso " << guestReadFloat(rdram, kFrameStep)
                                << " s (nominal " << guestReadFloat(rdram, kNominalFrameStep) << "), "
                                << guestReadFloat(rdram, kFramesPerSecond) << " fotogramas/s (nominal "
                                << guestReadFloat(rdram, kNominalFramesPerSecond) << ")\n";
}

void hookElasticVblank(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t frame = argument(ctx, 0);
  // Any other call, such as one with frame 0 or a pc past the entry, goes straight to the game's
  // function and leaves lastVblankSeen alone.
  if (ctx->pc == kElasticVblank && frame != 0 && frame == guestRead32(rdram, kGameFrameWord)) {
    FramePacingState& s = framePacing();
    const uint32_t vblanks = guestRead32(rdram, kGameVblankCounter);
    // With 100 recorded and the counter still at 100, the frame is early: 101 is recorded and the
    // game waits. If the next call finds 102, a vblank went by during the work, so 102 is recorded
    // and the call returns at once.
    if (vblanks != s.lastVblankSeen) {
      // A vblank passed since the last wait: this frame already missed it.
      s.lastVblankSeen = vblanks;
      guestReturn(ctx, static_cast<int32_t>(frame));
      return;
    }
    s.lastVblankSeen = vblanks + 1;  // the vblank the coming wait ends on
  }
  g_slotElasticVblank(rdram, ctx, runtime);
}

void hookFrameRateStats(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  FramePacingState& s = framePacing();
  const double now = secondsSinceStart();
  if (!s.windowStarted) {
    s.windowStarted = true;
    s.windowStart = now;
    // The counter's value at the first picture is the baseline, so earlier vblanks do not enter
    // the rate.
    s.windowVblanks = guestRead32(rdram, kGameVblankCounter);
  }
  ++s.pictures;
  if (s.firstPicture) {
    s.firstPicture = false;
    eventLine(std::cout, "ritmo") << "primera imagen ipf\n";
  }
  const double elapsed = now - s.windowStart;
  // The window closes on the first picture at or after 10 s, and dividing by the real elapsed time
  // keeps the rate right when it runs over: 525 pictures in 10.5 s give 50.
  if (elapsed >= 10) {
    const uint32_t vblanks = guestRead32(rdram, kGameVblankCounter);
    eventLine(std::cout, "ritmo") << "imagenes ipf/s=" << static_cast<double>(s.pictures) / elapsed
                                  << " vblanksJuego/s=" << static_cast<double>(vblanks - s.windowVblanks) / elapsed
                                  << '\n';
    s.windowStart = now;
    s.pictures = 0;
    s.windowVblanks = vblanks;
  }
  g_slotFrameRateStats(rdram, ctx, runtime);
}

}  // namespace velk::game
