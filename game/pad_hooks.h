#pragma once
// The game's pad library calls, its rand(), its exit and its per-frame
// options word, each hooked by address:
//   - eight pad functions print their first 12 calls ("[vexra:pad] ...");
//   - scePadRead (0x2E91E0): after the game's read of port 0, the input
//     script's "pad" event, the autopilot, the scheduled presses of
//     VEXRA_PULSAR and the script (bounded to the 32 bytes of the pad's
//     report) and the fake wheel reach the report the game reads;
//   - rand (0x2E00B8): the game's own sequence on its own state word, on
//     the host (VEXRA_AZAR_ANFITRION=1 keeps the runtime library's);
//   - exit (0x102038): the exit code and a guest backtrace;
//   - 0x14AF40, once per frame: the game's widescreen option and language
//     for the host side, and a frame-rate line every 50 frames.
//
// Contents (pad_hooks.cpp): installPadHooks, installRandHook,
// installGuestExitHook and the hooks.

#include "core/guest_types.h"
#include "core/r5900_context.h"

#include <cstdint>

class PS2Runtime;

namespace velk::game {

inline constexpr uint32_t kPadReportBytes = 32;
inline constexpr uint32_t kRandStatePointer = 0x3F'8D64;    // + 88: the state word
inline constexpr uint32_t kGameOptionsPointer = 0x49'ED94;  // +44 widescreen, +116 language

struct PadHookState {
  uint32_t logged[8] = {};  // printed calls per logged pad function
  uint32_t reads[2] = {};   // scePadRead per port
  uint32_t frames = 0;      // calls of the per-frame function
  int32_t widescreen = -1, language = -1;
  double lastFrameLine = -1;  // -1: no frame line yet
};
PadHookState& padHookState();  // game thread
void resetPadHooks();          // tests

// The pad functions, scePadRead and the per-frame function, in the
// installation's order; the scheduled presses are loaded here.
void installPadHooks(PS2Runtime* runtime);
// Unless VEXRA_AZAR_ANFITRION is a non-zero number; prints which rand() runs.
void installRandHook(PS2Runtime* runtime);
void installGuestExitHook(PS2Runtime* runtime);

void hookScePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookRand(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookGuestExit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookLanguageAndWidescreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace velk::game
