// The VIF1, timer and frame hooks: counted, traced, the first few printed,
// the game's function always called. See vif1_hooks.h.

#include "game/vif1_hooks.h"

#include "game/game_layer.h"

#include "core/host_state.h"
#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "vu/vu.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace velk::game {
namespace {

constexpr uint32_t kVif1Words[] = {0x40'4F68, 0x40'4F6C};
constexpr uint32_t kGameVblankWord = 0x40'4FF4, kVif1LastWord = 0x40'5000;
// Limits for the counts in g_counts. A count rises only when its line is printed, so it stops at
// its limit and is not a total of calls.
constexpr uint32_t kPrintedEvents = 20, kPrintedTimerInterrupts = 5, kPrintedTimeouts = 3;

// The hardware registers the timeout dump shows, in its order.
constexpr uint32_t kVif1Stat = 0x1000'3C00, kVif1Mark = 0x1000'3C30, kVif1Code = 0x1000'3C80;
constexpr uint32_t kD1Chcr = 0x1000'9000, kD1Madr = 0x1000'9010, kD1Qwc = 0x1000'9020, kD1Tadr = 0x1000'9030;
constexpr uint32_t kD2Chcr = 0x1000'A000, kD2Tadr = 0x1000'A030, kDStat = 0x1000'E010;

// The functions behind the hooks, handed to hookGuestFunction at installation. They start null and
// the hooks call them without a test, so a hook may run only once its slot is filled.
GuestFunction g_slotLaunch = nullptr, g_slotIrq = nullptr, g_slotWait = nullptr, g_slotTimeout = nullptr,
              g_slotTrace2cafd0 = nullptr, g_slotTrace10b198 = nullptr, g_slotTrace10b1b8 = nullptr,
              g_slotTimerStart = nullptr, g_slotTimerIrq = nullptr, g_slotFrameTick = nullptr,
              g_slotWaitCounter = nullptr;

// Plain integers without a lock: touching them from another thread would be a data race.
Vif1HookCounts g_counts;  // game thread

// Lets a counter that has gone below zero print as such: 0xFFFFFFFF shows as -1.
int32_t asSigned(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

FrameTickRecord& frameTickRecord() {
  static FrameTickRecord record;
  return record;
}

Vif1HookCounts& vif1HookCounts() { return g_counts; }

// Clears counts only. The slots keep their functions, so installed hooks go on working and print
// their first lines again.
void resetVif1Hooks() {
  g_counts = Vif1HookCounts{};
  frameTickRecord().frames.store(0);
  frameTickRecord().waitCalls.store(0);
}

void installVif1Hooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x2D'55E8, hookVif1DmaLaunch, g_slotLaunch, "hookVif1DmaLaunch");
  hookGuestFunction(runtime, 0x2C'B0B8, hookVif1Irq, g_slotIrq, "hookVif1Irq");
  hookGuestFunction(runtime, 0x2D'52F8, hookVif1Wait, g_slotWait, "hookVif1Wait");
  hookGuestFunction(runtime, 0x2D'56D0, hookVif1Timeout, g_slotTimeout, "hookVif1Timeout");
  hookGuestFunction(runtime, 0x2C'AFD0, hookVif1Trace2cafd0, g_slotTrace2cafd0, "hookVif1Trace2cafd0");
  hookGuestFunction(runtime, 0x10'B198, hookVif1Trace10b198, g_slotTrace10b198, "hookVif1Trace10b198");
  hookGuestFunction(runtime, 0x10'B1B8, hookVif1Trace10b1b8, g_slotTrace10b1b8, "hookVif1Trace10b1b8");
}

void installTimerHooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x25'F478, hookTimerStart, g_slotTimerStart, "hookTimerStart");
  hookGuestFunction(runtime, 0x25'F300, hookTimerIrq, g_slotTimerIrq, "hookTimerIrq");
}

void installFrameTickHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x14'3BF8, hookFrameTick, g_slotFrameTick, "hookFrameTick");
}

void installWaitCallCounter(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x2D'5538, hookCallCounter2d5538, g_slotWaitCounter, "hookCallCounter2d5538");
}

// The counter is read before the game's function runs, so both the printed line and the trace show
// the state the launch found.
void hookVif1DmaLaunch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t counter = guestRead32(rdram, kVif1Counter);
  if (g_counts.launches < kPrintedEvents) {
    ++g_counts.launches;
    char line[96];
    std::snprintf(line, sizeof line, "[vexra] lanzar DMA VIF1 tag=0x%x contador=%d\n", argument(ctx, 1),
                  asSigned(counter));
    std::cout << line;
  }
  // A trace record has seven values whose meaning depends on its letter; unused places are 0. The
  // counter is third in 'L' and 'I' records but first in 'W' ones.
  velk::debug::pushVif1Trace('L', {argument(ctx, 0), argument(ctx, 1), counter, 0, 0, 0, 0});
  runAbAndStatistics(rdram, ctx, runtime);
  g_slotLaunch(rdram, ctx, runtime);
}

void hookVif1Irq(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t counter = guestRead32(rdram, kVif1Counter);
  if (g_counts.interrupts < kPrintedEvents) {
    ++g_counts.interrupts;
    std::cout << "[vexra] IRQ VIF1 causa=" << argument(ctx, 0) << " contador=" << asSigned(counter) << '\n';
  }
  PS2Memory& m = runtime->memory;
  // Taken before the game's handler can change anything. Hardware registers go through
  // runtime->memory, the game's own words through guestRead32. The order is cause, MARK, counter,
  // the two bookkeeping words, then channel 2's CHCR and TADR.
  velk::debug::pushVif1Trace('I', {argument(ctx, 0), m.read32(kVif1Mark), counter, guestRead32(rdram, kVif1Words[0]),
                                   guestRead32(rdram, kVif1Words[1]), m.read32(kD2Chcr), m.read32(kD2Tadr)});
  g_slotIrq(rdram, ctx, runtime);
}

void hookVif1Wait(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t counter = guestRead32(rdram, kVif1Counter);
  if (g_counts.waits < kPrintedEvents) {
    ++g_counts.waits;
    std::cout << "[vexra] espera VIF1 contador=" << asSigned(counter) << '\n';
  }
  // The return address tells which caller is waiting; it has to be read before the slot, which may
  // overwrite ra.
  velk::debug::pushVif1Trace('W', {counter, guestRead32(rdram, kGameVblankWord), returnAddress(ctx), 0, 0, 0, 0});
  g_slotWait(rdram, ctx, runtime);
}

void hookVif1Timeout(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Only the first three timeouts are dumped, since each dump is long; later ones go straight to
  // the game's function.
  if (g_counts.timeouts < kPrintedTimeouts) {
    ++g_counts.timeouts;
    PS2Memory& m = runtime->memory;
    // The whole dump is gathered here and written with one call, which keeps its lines together
    // when other threads also print.
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line,
                  "[vexra:vif1] PLAZO AGOTADO t=%g ra=0x%x contador=0x%x [404F68]=%x [404F6C]=%x [404FF4]=%x "
                  "[405000]=%x\n",
                  secondsSinceStart(), returnAddress(ctx), guestRead32(rdram, kVif1Counter),
                  guestRead32(rdram, kVif1Words[0]), guestRead32(rdram, kVif1Words[1]),
                  guestRead32(rdram, kGameVblankWord), guestRead32(rdram, kVif1LastWord));
    text += line;
    // Reuses the same buffer, so the previous line must already have been appended to text.
    // snprintf cuts whatever would not fit in 256 bytes.
    std::snprintf(line, sizeof line,
                  "[vexra:vif1]   VIF1 STAT=%x MARK=%x CODE=%x D1 CHCR=%x MADR=%x QWC=%x TADR=%x D2 CHCR=%x TADR=%x "
                  "D_STAT=%x\n",
                  m.read32(kVif1Stat), m.read32(kVif1Mark), m.read32(kVif1Code), m.read32(kD1Chcr), m.read32(kD1Madr),
                  m.read32(kD1Qwc), m.read32(kD1Tadr), m.read32(kD2Chcr), m.read32(kD2Tadr), m.read32(kDStat));
    text += line;
    // Walks a copy of the trace. The seven values print in stored order without labels, so the
    // letter is needed to read them.
    for (const velk::debug::Vif1TraceRecord& record : velk::debug::copyVif1Traces()) {
      const auto& v = record.values;
      std::snprintf(line, sizeof line, "[vexra:vif1]   t=%g %c %x %x %x %x %x %x %x\n", record.time, record.kind, v[0],
                    v[1], v[2], v[3], v[4], v[5], v[6]);
      text += line;
    }
    std::fputs(text.c_str(), stderr);
    // Pushes the dump out at once, before the interrupt history is printed and the game's function
    // goes on.
    std::fflush(stderr);
    printVif1IrqHistory();
  }
  g_slotTimeout(rdram, ctx, runtime);
}

void hookVif1Trace2cafd0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  PS2Memory& m = runtime->memory;
  // Like the 'I' record this holds the bookkeeping words and channel 2, but with D_STAT added and
  // without the counter or MARK.
  velk::debug::pushVif1Trace(
      'G', {argument(ctx, 0), guestRead32(rdram, kVif1Words[0]), guestRead32(rdram, kVif1Words[1]), m.read32(kD2Chcr),
            m.read32(kD2Tadr), m.read32(kDStat), 0});
  g_slotTrace2cafd0(rdram, ctx, runtime);
}

// Shares its layout, first argument and caller, with the 'D' record of hookVif1Trace10b1b8, so the
// two can be compared directly in the dump.
void hookVif1Trace10b198(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  velk::debug::pushVif1Trace('E', {argument(ctx, 0), returnAddress(ctx), 0, 0, 0, 0, 0});
  g_slotTrace10b198(rdram, ctx, runtime);
}

void hookVif1Trace10b1b8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  velk::debug::pushVif1Trace('D', {argument(ctx, 0), returnAddress(ctx), 0, 0, 0, 0, 0});
  g_slotTrace10b1b8(rdram, ctx, runtime);
}

// Prints on every call, without a limit. The arguments are printed before the slot runs because
// the game's function is free to overwrite their registers.
void hookTimerStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  char line[96];
  std::snprintf(line, sizeof line, "[vexra] iniciar reloj a0=%u a1=0x%x\n", argument(ctx, 0), argument(ctx, 1));
  std::cout << line;
  g_slotTimerStart(rdram, ctx, runtime);
  // v0 carries a function's result in the MIPS calling convention, so it means something only
  // after the slot has come back. If the slot unwinds, this line is not printed.
  std::snprintf(line, sizeof line, "[vexra] reloj iniciado v0=0x%x\n", ctx->gpr[kRegV0].u32[0]);
  std::cout << line;
}

void hookTimerIrq(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (g_counts.timerInterrupts < kPrintedTimerInterrupts) {
    ++g_counts.timerInterrupts;
    std::cout << "[vexra] IRQ reloj T0 causa=" << argument(ctx, 0) << '\n';
  }
  g_slotTimerIrq(rdram, ctx, runtime);
}

void hookFrameTick(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Cleared at the start of every frame, before the game's function, so the flag stays set only if
  // something sets it again later in the frame.
  setReplayActive(false);
  // With a write watch armed, the watch needs the game thread and its RAM.
  velk::debug::WatchState& watch = velk::debug::watchState();
  // True only while a runtime is set and no RAM base is known. Storing the base below makes it
  // false, so the thread is captured once and not at each frame.
  if (watch.ramBase.load(std::memory_order_relaxed) == nullptr &&
      watch.runtime.load(std::memory_order_relaxed) != nullptr) {
    velk::debug::captureGameThread();
    // Stored after the capture and with the default sequentially consistent order, so a thread
    // that sees the base through an acquiring load also sees the capture done.
    watch.ramBase.store(rdram);
  }
  // Relaxed is enough for a bare count that publishes no other data. It rises before the slot, so
  // during the first frame it already reads 1.
  frameTickRecord().frames.fetch_add(1, std::memory_order_relaxed);
  g_slotFrameTick(rdram, ctx, runtime);
}

void hookCallCounter2d5538(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Counted on entry, so a call that unwinds instead of returning is included.
  frameTickRecord().waitCalls.fetch_add(1, std::memory_order_relaxed);
  g_slotWaitCounter(rdram, ctx, runtime);
}

}  // namespace velk::game
