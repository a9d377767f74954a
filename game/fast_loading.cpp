// Intro skip and fast loading. See fast_loading.h.
#include "game/fast_loading.h"

#include "game/game_layer.h"

#include "core/ps2_memory.h"
#include "core/ps2_runtime.h"
#include "core/r5900_context.h"
#include "kernel/ee_kernel.h"
#include "media/media.h"

#include <cstring>
#include <iostream>

namespace velk::game {

GuestFunction g_slotIntroStart = nullptr, g_slotIntroSkip = nullptr, g_slotLoadState = nullptr, g_slotLoadEnd = nullptr,
              g_slotRealClock = nullptr;

namespace {

constexpr double kIntroCut = 2.0;                // seconds a start-up video plays
constexpr uint32_t kLoadingState = 0xA4;         // in the loading-screen record
constexpr uint32_t kLoadingFields = 0x80;        // 16 words printed by the diagnostic
constexpr uint32_t kTimerOverflows = 0x4A'4928;  // the game's count of T0 overflows
constexpr uint32_t kT0Count = 0x1000'0000, kT0Mode = 0x1000'0010;
constexpr uint32_t kDiagnosticPeriod = 300;

uint32_t readRegisterThroughMemory(PS2Runtime* runtime, uint32_t address) {
  return runtime ? runtime->memory.read32(address) : 0;
}

// Game thread only, like the hooks; the services are written before it runs.
LoadingServices g_services = defaultLoadingServices();
LoadingFastForward g_fastForward;
IntroVideos g_intro;
struct LoadDiagnostics {
  uint32_t calls = 0;
  int64_t lastState = -1;
  bool originTaken = false;
  double origin = 0;  // the services' clock at the first line
} g_loadDiag;

}  // namespace

LoadingServices defaultLoadingServices() {
  return {secondsSinceStart,        readFastLoading,  readSkipIntro,
          media::spu2SilentSamples, eeSetFastForward, readRegisterThroughMemory};
}
void setLoadingServices(const LoadingServices& services) { g_services = services; }
const LoadingServices& loadingServices() { return g_services; }
LoadingFastForward& loadingFastForward() { return g_fastForward; }
IntroVideos& introVideos() { return g_intro; }

void resetFastLoading() {
  g_fastForward = {};
  g_intro = {};
  g_loadDiag = {};
}

bool LoadingFastForward::shouldFastForward(uint32_t state) {
  if (state < kFastLoadingState) {
    m_cancelled = false;  // a new wait begins
    return false;
  }
  return state == kFastLoadingState && !m_cancelled && g_services.fastLoading() &&
         g_services.silentSamples() >= kQuietSamples;
}

void LoadingFastForward::set(bool on, uint32_t state) {
  if (on == m_on) return;
  m_on = on;
  g_services.setKernelFastForward(on);
  std::cout << "[vexra:carga] t=" << g_services.now() << " avance rapido " << (on ? "si" : "no") << " (estado " << state
            << ")\n";
}

void LoadingFastForward::endWait() {
  m_cancelled = true;
  set(false, 5);
}

void hookIntroStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  g_intro.starts[argument(ctx, 0)] = g_services.now();
  g_intro.skipped.erase(argument(ctx, 0));
  g_slotIntroStart(rdram, ctx, runtime);
}

// The game's query whether a video has finished (v0 = 0 while it plays).
void hookIntroSkip(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = argument(ctx, 0);
  g_slotIntroSkip(rdram, ctx, runtime);
  if (ctx->gpr[kRegV0].u64[0] != 0) return;  // it ended by itself
  const auto start = g_intro.starts.find(handle);
  if (start == g_intro.starts.end()) return;
  const double now = g_services.now();
  if (now - start->second < kIntroCut || !g_services.skipIntro()) return;
  if (!g_intro.skipped[handle]) {
    g_intro.skipped[handle] = true;
    std::cout << "[vexra:intro] t=" << now << " video saltado a los " << now - start->second
              << " s (saltar_intro = 1)\n";
  }
  ctx->gpr[kRegV0].u64[0] = 1;
}

void hookLoadState148ce0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t screen = argument(ctx, 0);
  g_slotLoadState(rdram, ctx, runtime);
  const uint32_t state = guestRead32(rdram, screen + kLoadingState);
  g_fastForward.set(g_fastForward.shouldFastForward(state), state);
}

void hookLoadEnd146d78(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  g_fastForward.endWait();
  g_slotLoadEnd(rdram, ctx, runtime);
}

// The loading screen's per-frame function (a0 = screen, f12 = percentage).
// Its diagnostic puts the real time the wait has taken, on the services'
// clock from the first line on, beside the game's own time (its count of T0
// overflows, 65536 ticks each at 576000 ticks per second): while a wait is
// fast-forwarded the game's time runs ahead of the real one.
void hookRealClock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t screen = argument(ctx, 0);
  const uint32_t state = guestRead32(rdram, screen + kLoadingState);
  g_fastForward.set(g_fastForward.shouldFastForward(state), state);
  if (state != g_loadDiag.lastState || g_loadDiag.calls % kDiagnosticPeriod == 0) {
    const double now = g_services.now();
    if (!g_loadDiag.originTaken) g_loadDiag.originTaken = true, g_loadDiag.origin = now;
    const uint32_t overflows = guestRead32(rdram, kTimerOverflows);
    float percentage;
    std::memcpy(&percentage, &ctx->fpr[12], 4);
    std::cout << "[vexra] reloj real=" << now - g_loadDiag.origin
              << "s desbordesT0=" << overflows << " juego~" << static_cast<double>(overflows) * 65536.0 / 576000.0
              << "s T0_COUNT=0x" << std::hex << g_services.readRegister(runtime, kT0Count) << " T0_MODE=0x"
              << g_services.readRegister(runtime, kT0Mode) << std::dec << '\n';
    std::cout << "[vexra] carga vuelta=" << g_loadDiag.calls << " objeto=0x" << std::hex << screen << " estado=0x"
              << state << std::dec << " porcentaje=" << percentage << " campos=" << std::hex;
    for (uint32_t i = 0; i < 16; ++i)
      std::cout << (i ? "," : "") << guestRead32(rdram, screen + kLoadingFields + 4 * i);
    std::cout << std::dec << '\n';
    g_loadDiag.lastState = state;
  }
  ++g_loadDiag.calls;
  g_slotRealClock(rdram, ctx, runtime);
}

void installIntroSkipHooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x2E'A2E0, hookIntroStart, g_slotIntroStart, "hookIntroStart");
  hookGuestFunction(runtime, 0x2E'AF18, hookIntroSkip, g_slotIntroSkip, "hookIntroSkip");
  std::cout << "[vexra:intro] saltar_intro = " << (readSkipIntro() ? 1 : 0) << '\n';
}

void installFastLoadingHooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x14'7080, hookRealClock, g_slotRealClock, "hookRealClock");
  hookGuestFunction(runtime, 0x14'8CE0, hookLoadState148ce0, g_slotLoadState, "hookLoadState148ce0");
  hookGuestFunction(runtime, 0x14'6D78, hookLoadEnd146d78, g_slotLoadEnd, "hookLoadEnd146d78");
}

}  // namespace velk::game
