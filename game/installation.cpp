// The game's descriptor and installGameLayer: the switches read once at ELF
// load and every hook put at its guest address, in the order below. Chains
// keep that order: at 0x143BF8 the frame tick goes in first, then the quality
// diagnostics or the quality fix on top of it.

#include "game/bit_reader.h"
#include "game/cameras.h"
#include "game/frame_pacing.h"
#include "game/game_layer.h"
#include "game/hud_mode.h"
#include "game/level_of_detail.h"
#include "game/opponents.h"
#include "game/pad_hooks.h"
#include "game/photo_mode.h"
#include "game/replay.h"
#include "game/vif1_hooks.h"
#include "game/asset_capture.h"
#include "game/autopilot.h"
#include "game/damage.h"
#include "game/fast_loading.h"
#include "game/gearbox.h"

#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "gs/cpu_backend.h"
#include "gs/gs_rewrite.h"
#include "kernel/ee_kernel.h"
#include "media/mpeg_library.h"
#include "present/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

namespace velk::game {
namespace {

// The fade map's scissor (x 20..99, y 299..423) in the SCISSOR register's layout.
constexpr uint64_t kFadeMapScissor = 0x01A7'012B'0063'0014ull;

const char* env(const char* name) { return std::getenv(name); }
bool isSet(const char* name) { return env(name) != nullptr; }
int envInt(const char* name) { return isSet(name) ? std::atoi(env(name)) : 0; }

ScriptHeapSwitches g_heapSwitches;

GuestFunction g_slotPhotoModeSkip = nullptr;

// The fade map's mode for the GS scissor override: 0..40, 12 by default.
uint32_t fadeMapValue() {
  const char* text = env("VEXRA_MAPA_FUNDIDO");
  if (!text) return 12;
  return static_cast<uint32_t>(std::clamp<long>(std::strtol(text, nullptr, 10), 0, 40));
}

// The game's photo-mode entry check: while photo mode is on the function is
// skipped, v0 untouched.
void hookPhotoModeSkip(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (ctx->pc == 0x22'EE60 && isPhotoModeActive()) {
    ctx->pc = returnAddress(ctx);
    return;
  }
  g_slotPhotoModeSkip(rdram, ctx, runtime);
}

// Ends the game's function at 0x1C080C: its epilogue, done on the host.
void restoreFrameAndReturn(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t sp = ctx->gpr[kRegSp].u32[0];
  uint64_t s0, ra;
  std::memcpy(&s0, guestRamPointer(rdram, sp), 8);
  std::memcpy(&ra, guestRamPointer(rdram, sp + 8), 8);
  ctx->gpr[kRegS0].u64[0] = s0;
  ctx->gpr[kRegRa].u64[0] = ra;
  ctx->gpr[kRegSp].s64[0] = static_cast<int32_t>(sp + 16);
  ctx->pc = static_cast<uint32_t>(ra);
}

// The script heap switches, with their report lines.
void readScriptHeapSwitches() {
  ScriptHeapSwitches& s = g_heapSwitches;
  s.heapReport = isSet("VEXRA_MALLOC_LIBRE");
  const int menus = envInt("VEXRA_LUA_MENU_MB");
  s.menusHeapSize = menus >= 1 && menus <= 8 ? static_cast<uint32_t>(menus) << 20 : 0x40'0000;
  std::cout << "[vexra] monton Lua de los menus: " << s.menusHeapSize / 1024 << " KB\n";
  if (const char* high = env("VEXRA_LUA_RAM_ALTA")) {
    const std::string value = high;
    if (value == "0") {
      s.highRam = false;
    } else if (value != "1") {
      std::cout << "[vexra] VEXRA_LUA_RAM_ALTA=" << value << " no vale (solo 0 o 1): queda la RAM alta activa\n";
    }
  }
  const int race = envInt("VEXRA_LUA_CARRERA_MB");
  s.raceHeapSize = race >= 1 && race <= 16 ? static_cast<uint32_t>(race) << 20 : 0x40'0000;
  std::cout << "[vexra] RAM alta (0x2000000-0x3FFFFFF) para los montones de Lua: " << (s.highRam ? "si" : "no")
            << "; monton Lua de la carrera: " << (s.highRam ? s.raceHeapSize / 1024 : 1536) << " KB"
            << (!s.highRam && isSet("VEXRA_LUA_CARRERA_MB") ? " (VEXRA_LUA_CARRERA_MB no cuenta sin la RAM alta)" : "")
            << '\n';
}

}  // namespace

ScriptHeapSwitches& scriptHeapSwitches() { return g_heapSwitches; }

void installGameLayer(PS2Runtime* runtime) {
  g_heapSwitches = ScriptHeapSwitches{};

  setScanOutCompareFlag(0);
  setGameScissorOverride(kFadeMapScissor, fadeMapValue());
  if (const char* alpha = env("VEXRA_ALFA_FONDO"); !alpha || std::string_view(alpha) != "0") {
    static constexpr int32_t kPages[] = {0, 128};
    setAlphaFixFramePages(kPages, 2);
  }
  if (envInt("VEXRA_MEMORIA_ANTIGUA") != 0) {
    setRuntimeHeapReserve(0x8'0000);
  } else {
    setRuntimeHeapRange(0x8'0000, 0x8'8000);
    reserveGuestRange(0x8'8000, 0x10'0000);
    reserveGuestRange(0x2'0000, 0x7'0000);
  }
  g_heapSwitches.heapReport = isSet("VEXRA_MALLOC_LIBRE");
  // The game's own MPEG library variables, which the movie handlers keep as the game's code would.
  velk::media::setMpegGameVariables({0x17'17BC, 0x17'1800, 0x17'1904});

  hookGuestFunction(runtime, 0x25'9B50, hookHighRamLuaBuffer, g_slotMalloc, "hookHighRamLuaBuffer");
  hookGuestFunction(runtime, 0x15'C658, hookRaceAids, g_slotRaceAids, "hookRaceAids");
  installAssetCaptureHooks(runtime);
  installVif1Hooks(runtime);
  installFastLoadingHooks(runtime);
  std::cout << "[vexra:carga] cargas_rapidas = " << (readFastLoading() ? 1 : 0) << '\n';
  installTimerHooks(runtime);
  installPadHooks(runtime);
  installFrameTickHook(runtime);

  if (envInt("VEXRA_TRAZADA_DIAG") != 0)
    hookGuestFunction(runtime, 0x30'4DB8, hookRacingLineDiag, g_slotRacingLineDiag, "hookRacingLineDiag");
  if (const int matrixWatch = envInt("VEXRA_VIGIA_MATRIZ"); matrixWatch != 0) {
    debug::watchState().runtime.store(runtime);
    debug::watchState().matrixMode.store(matrixWatch);
    debug::startMatrixWatchThread();
  }
  installWaitCallCounter(runtime);
  installQualityHooks(runtime);
  installFramePacingHooks(runtime);
  installBitReaderHook(runtime);

  installElasticVblankHook(runtime);

  installVisibilityHooks(runtime);
  installLuaGraphTrace(runtime);
  if (runtime->replaceGuestFunction(0x1C'080C, restoreFrameAndReturn))
    noteInstalledHook(0x1C'080C, "restoreFrameAndReturn");
  hookGuestFunction(runtime, 0x26'1620, hookFileRead, g_slotFileRead, "hookFileRead");
  installGuestExitHook(runtime);
  hookGuestFunction(runtime, 0x29'F878, hookLuaError, g_slotLuaError, "hookLuaError");

  readScriptHeapSwitches();
  if (g_heapSwitches.highRam) hookGuestFunction(runtime, 0x25'9DE8, hookHighRamFree, g_slotFree, "hookHighRamFree");
  hookGuestFunction(runtime, 0x29'B740, hookLuaHeapInit, g_slotLuaHeapInit, "hookLuaHeapInit");
  if (isSet("VEXRA_LUA_MEMORIA")) {
    hookGuestFunction(runtime, 0x2A'2D38, hookLuaMemory, g_slotLuaMemory, "hookLuaMemory");
    hookGuestFunction(runtime, 0x29'B5B0, hookLuaRealloc, g_slotLuaRealloc, "hookLuaRealloc");
  }
  installLuaHooks(runtime);
  installIntroSkipHooks(runtime);
  installHudHooks(runtime);

  installCameraParametersHook(runtime);
  installObjectLodHook(runtime);
  installTrackLodHook(runtime);
  installRaceFreezeHook(runtime);
  installSpeedEffectsHook(runtime);
  hookGuestFunction(runtime, 0x22'EE60, hookPhotoModeSkip, g_slotPhotoModeSkip, "hookPhotoModeSkip");

  installRandHook(runtime);
  // The wheel library (15 entries from 0x2F6950) is replaced by the input
  // unit's own registrar for this boot file.

  installGearboxHooks(runtime);
  hookGuestFunction(runtime, 0x18'23C0, hookOpponentDriverLevel, g_slotOpponentDriverLevel, "hookOpponentDriverLevel");
  hookGuestFunction(runtime, 0x37'2E10, hookOpponentCarLevel, g_slotOpponentCarLevel, "hookOpponentCarLevel");
  hookGuestFunction(runtime, 0x1E'6AC8, hookDamageScale, g_slotDamageScale, "hookDamageScale");
  std::cout << "[vexra:ia] dificultad_ia = " << readAiDifficulty() << '\n';
  std::cout << "[vexra:fov] fov = " << readFovPercent() << '\n';
  installPhotoModeEntryHook(runtime);
  installReplayHooks(runtime);
  installCameraDiagnostics(runtime);
  installQueueTraceHooks(runtime);
  debug::startQueueDumpThread(*runtime);
}

}  // namespace velk::game
