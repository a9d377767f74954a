#pragma once
// Frame pacing: the game's PAL release at 60 frames per second, the elastic
// vblank wait, and the rate diagnostics.
//
// The game runs at 50 frames per second, locked to the vblank. With
// VEXRA_FOTOGRAMAS=60 its video-mode and timing-table set-up are steered from
// mode 2 (50 Hz) to mode 3 (60 Hz), its timing floats get the 60 Hz values
// and the kernel's vblank period follows. The elastic wait lets a frame whose
// work already spanned a vblank since the previous wait go on at once,
// instead of waiting for one vblank more; a frame that finished early waits
// as the game intends. VEXRA_RITMO_DIAG counts the game's pictures and
// vblanks per 10 s and starts the race-clock report.
//
// Contents (frame_pacing.cpp): installFramePacingHooks, installElasticVblankHook
// and the four hooks.

#include "core/guest_types.h"
#include "core/r5900_context.h"

#include <cstdint>

class PS2Runtime;

namespace velk::game {

inline constexpr uint32_t kGameVblankCounter = 0x40'4FF4;  // the game's own vblank count
inline constexpr uint32_t kGameFrameWord = 0x4B'11EC;      // the frame the game is on
inline constexpr uint32_t kFrameStep = 0x3F'E58C, kNominalFrameStep = 0x3F'E590;
inline constexpr uint32_t kFramesPerSecond = 0x3F'E594, kNominalFramesPerSecond = 0x3F'E598;

struct FramePacingState {
  bool sixtyFps = false;        // written at installation
  uint32_t lastVblankSeen = 0;  // the elastic wait's
  // The rate window of hookFrameRateStats.
  bool firstPicture = true, windowStarted = false;
  uint64_t pictures = 0;
  double windowStart = 0;
  uint32_t windowVblanks = 0;
};
// Game thread. (The race-clock thread reads guest RAM through the runtime the
// diagnostics watch, which the frame-pacing installation hands it.)
FramePacingState& framePacing();
void resetFramePacing();          // tests

// VEXRA_RITMO_DIAG and VEXRA_FOTOGRAMAS: the rate hooks, the mode and table hooks.
void installFramePacingHooks(PS2Runtime* runtime);
// VEXRA_VBLANK_ELASTICO (unset or > 0 installs) and its "[vexra] VBLANK elastico" line.
void installElasticVblankHook(PS2Runtime* runtime);

void hookFrameRateMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);    // 0x255DB8
void hookFrameRateTables(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // 0x1E87B8
void hookElasticVblank(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);    // 0x1078A0
void hookFrameRateStats(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);   // 0x2D3CD0
extern GuestFunction g_slotFrameRateMode, g_slotFrameRateTables, g_slotElasticVblank, g_slotFrameRateStats;

}  // namespace velk::game
