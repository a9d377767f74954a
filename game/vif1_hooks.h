#pragma once
// The game's VIF1 path, its timers and its frame, watched without changing
// them: the DMA launch, the VIF1 interrupt, the wait and its timeout, three
// further functions on that path, the timer start and timer 0's interrupt,
// the per-frame function and one wait function. Each hook counts its calls,
// prints the first few, puts a compact record into the debugger's VIF1
// trace ring and always calls the game's function. A timeout dumps the
// game's VIF1 bookkeeping, the hardware registers and the last 128 trace
// records on standard error. The launch hook also runs the A/B experiment
// and its per-period statistics (launch_statistics.cpp).
//
// Game words: 0x404FE8 the VIF1 completion counter, 0x404FF4 the game's
// vblank counter, 0x404F68, 0x404F6C and 0x405000 further VIF1 bookkeeping.
//
// Contents: vif1_hooks.cpp (the hooks, the frame-tick record),
// launch_statistics.cpp (runAbAndStatistics and its clock probe).

#include "core/guest_types.h"
#include "core/r5900_context.h"

#include <atomic>
#include <cstdint>

class PS2Runtime;

namespace velk::game {

inline constexpr uint32_t kVif1Counter = 0x40'4FE8;

// Counted by the frame tick and the wait function, read by the statistics
// and the diagnostic threads (hence atomic).
struct FrameTickRecord {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> waitCalls{0};
};
FrameTickRecord& frameTickRecord();

// Printed-line counters of the hooks (game thread).
struct Vif1HookCounts {
  uint32_t launches = 0, interrupts = 0, waits = 0, timerInterrupts = 0, timeouts = 0;
};
Vif1HookCounts& vif1HookCounts();
void resetVif1Hooks();  // tests: counters, records

// Installs the VIF1 launch, interrupt, wait, timeout and trace hooks.
void installVif1Hooks(PS2Runtime* runtime);
// Installs the timer start and timer 0 interrupt hooks.
void installTimerHooks(PS2Runtime* runtime);
// Installs hookFrameTick at 0x143BF8 (the first of that address's chain).
void installFrameTickHook(PS2Runtime* runtime);
// Installs the wait-call counter at 0x2D5538.
void installWaitCallCounter(PS2Runtime* runtime);

void hookVif1DmaLaunch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVif1Irq(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVif1Wait(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVif1Timeout(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVif1Trace2cafd0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVif1Trace10b198(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVif1Trace10b1b8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookTimerStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookTimerIrq(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookFrameTick(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookCallCounter2d5538(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- launch_statistics.cpp ---------------------------------------------------------
// The A/B switch, the game thread's placement and the "[vexra:vif1fps]" line
// once per period; called by the launch hook before the game's function.
// The VEXRA_AB* and placement switches are read at the first call.
void runAbAndStatistics(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// A fixed chain of 2000 dependent multiply-adds, timed in time-stamp ticks.
uint64_t clockProbeTicks();
void resetAbAndStatistics();  // tests: the switches are read again at the next launch

}  // namespace velk::game
