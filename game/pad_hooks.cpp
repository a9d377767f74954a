// The pad call logs, scePadRead's injection, the host rand(), the exit log
// and the per-frame options word. See pad_hooks.h.

#include "game/pad_hooks.h"

#include "game/autopilot.h"
#include "game/game_layer.h"
#include "game/slot_call.h"

#include "core/host_state.h"
#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "input/input.h"
#include "present/overlays.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

namespace velk::game {
namespace {

// Runs host code around guest functions hooked by address: pad library calls, rand(), exit and a
// function called once a frame. The install functions hand each hook to hookGuestFunction with a
// slot variable, and the hook reaches the game's function through that slot. Arguments and return
// address come from the R5900 context, and a hook that answers by itself sets v0 and moves pc to
// the return address. The log counters and last seen option values live in g_state, which the game
// thread uses without a lock.
constexpr uint32_t kPrintedPadCalls = 12;
constexpr uint32_t kPadReadLogEvery = 1000;

PadHookState g_state;  // game thread

struct LoggedPadFunction {
  uint32_t address;
  const char* name;
};
// In the installation's order, scePadRead (not logged) in its place.
constexpr uint32_t kPadRead = 0x2E'91E0;
// The position in this table is also the index into g_padSlots and kPadHooks. scePadRead has to
// stay at index 1, because padHooks and hookScePadRead both name that index directly.
constexpr LoggedPadFunction kPadFunctions[] = {
    {0x2E'8DE8, "scePadPortOpen"},    {kPadRead, "scePadRead"},         {0x2E'9258, "scePadGetState"},
    {0x2E'9510, "scePadInfoMode"},    {0x2E'9648, "scePadSetMainMode"}, {0x2E'93F0, "scePadInfoAct"},
    {0x2E'9390, "scePadGetReqState"}, {0x2E'8990, "scePadInit"},        {0x2E'9A40, "scePadGetModVersion"},
};
constexpr size_t kPadFunctionCount = sizeof kPadFunctions / sizeof kPadFunctions[0];
GuestFunction g_padSlots[kPadFunctionCount] = {};
GuestFunction g_slotRand = nullptr, g_slotGuestExit = nullptr, g_slotLanguage = nullptr;

// One logging hook per pad function: the call, then its first 12 printed.
template <size_t I>
void hookPadCallLog(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Arguments and return address are read before the call, since the guest function may overwrite
  // those registers.
  const uint32_t a0 = argument(ctx, 0), a1 = argument(ctx, 1), a2 = argument(ctx, 2), a3 = argument(ctx, 3);
  const uint32_t ra = returnAddress(ctx);
  g_padSlots[I](rdram, ctx, runtime);
  if (ctx->pc != ra) return;                  // gave the thread back: no answer to print yet
  // Nine functions share eight counters, so the indices after scePadRead move down by one: 0 stays
  // 0, 2 becomes 1 and 8 becomes 7.
  const size_t logIndex = I < 1 ? I : I - 1;  // scePadRead has no log counter
  if (g_state.logged[logIndex] >= kPrintedPadCalls) return;
  ++g_state.logged[logIndex];
  char line[160];
  std::snprintf(line, sizeof line, "[vexra:pad] %s(%x,%x,%x,%x) = %x ra=%x\n", kPadFunctions[I].name, a0, a1, a2, a3,
                ctx->gpr[kRegV0].u32[0], ra);
  std::cout << line;
}

template <size_t... I>
constexpr std::array<GuestFunction, sizeof...(I)> padHooks(std::index_sequence<I...>) {
  // Builds the hook table at compile time, with the injecting hook at index 1 and the logging
  // template elsewhere.
  return {(I == 1 ? &hookScePadRead : &hookPadCallLog<I>)...};
}
constexpr auto kPadHooks = padHooks(std::make_index_sequence<kPadFunctionCount>{});

}  // namespace

PadHookState& padHookState() { return g_state; }
// Clears the counters and takes the scheduled presses away from the game's reads; the slots stay
// filled, so installed hooks keep working.
void resetPadHooks() {
  g_state = PadHookState{};
  velk::debug::scriptedInput().gameAppliesPresses = false;
}

void installPadHooks(PS2Runtime* runtime) {
  velk::debug::loadScheduledPressesFromEnvironment();
  // hookScePadRead applies the scheduled presses to the game's reads itself.
  velk::debug::scriptedInput().gameAppliesPresses = true;
  for (size_t i = 0; i < kPadFunctionCount; ++i) {
    // Builds the hook's name from the function's: "scePadRead" becomes "hook" + "S" + "cePadRead",
    // that is "hookScePadRead".
    const std::string name =
        std::string("hook") + (kPadFunctions[i].name[0] == 's' ? "S" : "") + (kPadFunctions[i].name + 1);
    hookGuestFunction(runtime, kPadFunctions[i].address, kPadHooks[i], g_padSlots[i], name.c_str());
  }
  hookGuestFunction(runtime, 0x14'AF40, hookLanguageAndWidescreen, g_slotLanguage, "hookLanguageAndWidescreen");
}

void hookScePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Port and report address are taken before the read runs, as the registers may hold something
  // else afterwards.
  const uint32_t port = argument(ctx, 0);
  const uint32_t data = argument(ctx, 2);
  // The presses go into what the game's read left, so the read must have
  // finished: a call that gave the thread back is run to its end here.
  if (runSlotToCompletion(g_padSlots[1], rdram, ctx, runtime) != SlotRun::Returned) return;
  const double t = secondsSinceStart();
  // g_state.reads has two counters, so a higher port must leave before it is used as an index.
  if (port > 1) return;
  const GuestSpan report = runtime->memory.guestSpan(data, kPadReportBytes);
  const uint32_t count = ++g_state.reads[port];
  // Logs reads 1, 1001, 2001 and so on of a port, provided its report lies in guest memory.
  if (count % kPadReadLogEvery == 1 && report) {
    char line[160];
    // The button word puts byte 3 above byte 2: 0xBF in byte 3 and 0xFF in byte 2 print as 0xbfff.
    std::snprintf(line, sizeof line, "[vexra:pad] scePadRead puerto=%u lectura=%u t=%g v0=%u modo=0x%x botones=0x%x\n",
                  port, count, t, ctx->gpr[kRegV0].u32[0], report.data[1], report.data[3] * 256u + report.data[2]);
    std::cout << line;
  }
  if (port != 0 || !report) return;
  velk::debug::ScriptedInput& input = velk::debug::scriptedInput();
  // The flag is set before the script steps, so the "pad" event is raised once, at the first
  // usable read of port 0.
  if (!input.firstPadReadSeen && !input.script.empty()) {
    input.firstPadReadSeen = true;
    velk::debug::stepInputScript("pad");
  }
  autopilotStep(rdram, data, t);
  // Every press writes inside the report's 32 bytes only, whatever offsets
  // its row names.
  velk::debug::applyScheduledPresses(report.data, kPadReportBytes, t);
  velk::input::queueFakeWheelInput(rdram, data);
}

void installRandHook(PS2Runtime* runtime) {
  const char* text = std::getenv("VEXRA_AZAR_ANFITRION");
  // Unset, "0" or text that does not start with a number gives the game's sequence; "1" leaves the
  // address unhooked and g_slotRand unfilled.
  const bool gameRand = !text || std::atoi(text) == 0;
  if (gameRand) hookGuestFunction(runtime, 0x2E'00B8, hookRand, g_slotRand, "hookRand");
  std::cout << "[vexra:azar] rand() " << (gameRand ? "del juego" : "de la biblioteca del runtime") << '\n';
}

void hookRand(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The mask keeps the low 25 bits, an offset within 32 MB. A null state pointer falls back to the
  // function in the slot.
  const uint32_t base = rdram ? guestRead32(rdram, kRandStatePointer) & 0x1FF'FFFF : 0;
  if (base == 0) {
    g_slotRand(rdram, ctx, runtime);
    return;
  }
  // Unsigned arithmetic wraps at 32 bits, as the sequence needs. The full word is stored, but the
  // answer drops the top bit: state 1 becomes 1103527590, which is also the value returned.
  const uint32_t state = guestRead32(rdram, base + 88) * 1103515245u + 12345u;
  guestWrite32(rdram, base + 88, state);
  ctx->gpr[kRegV0].u64[0] = state & 0x7FFF'FFFFu;
  ctx->pc = returnAddress(ctx);
}

void installGuestExitHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x10'2038, hookGuestExit, g_slotGuestExit, "hookGuestExit");
}

void hookGuestExit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string text;
  char line[128];
  std::snprintf(line, sizeof line, "[vexra:exit] t=%g codigo=%d ra=0x%x pila:\n", secondsSinceStart(),
                static_cast<int32_t>(argument(ctx, 0)), returnAddress(ctx));
  text = line;
  velk::debug::printGuestBacktrace(text, rdram, returnAddress(ctx), ctx->gpr[kRegSp].u32[0], 16);
  // Flushed before the game's exit runs, so the text is out even if that call does not come back.
  std::cout << text << std::flush;
  g_slotGuestExit(rdram, ctx, runtime);
}

void hookLanguageAndWidescreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  PadHookState& s = g_state;
  const uint32_t n = s.frames;
  const double t = secondsSinceStart();
  const uint32_t options = guestRead32(rdram, kGameOptionsPointer);
  // The options are looked at on one frame in ten. The widescreen value starts at -1 and is read
  // as 0 or 1, so the first valid reading is logged.
  if (n % 10 == 0 && isValidGuestPointer(options)) {
    const int32_t widescreen = guestRead32(rdram, options + 44) != 0 ? 1 : 0;
    if (widescreen != s.widescreen) {
      std::cout << "[vexra] opcion panoramica = " << widescreen << " t=" << t << '\n';
      s.widescreen = widescreen;
    }
    // Handed over at each valid reading, changed or not; just the log line depends on a change.
    setGameWidescreen(widescreen != 0);
    const int32_t language = static_cast<int32_t>(guestRead32(rdram, options + 116));
    if (language != s.language) {
      std::cout << "[vexra:idioma] idioma del juego = " << language << (language == 4 ? " (espanol)" : "") << " t=" << t
                << '\n';
      s.language = language;
    }
    setGameLanguage(static_cast<uint32_t>(language));
  }
  s.frames = n + 1;
  if (n % 50 == 0) {
    // The rate is 50 frames over the time since the last line: 2 seconds give 25. The first line
    // has no earlier time and prints 0.
    std::cout << "[vexra:fotograma] n=" << n << " t=" << t
              << " fps=" << (s.lastFrameLine < 0 ? 0.0 : 50 / (t - s.lastFrameLine)) << '\n';
    s.lastFrameLine = t;
  }
  g_slotLanguage(rdram, ctx, runtime);
}

}  // namespace velk::game
