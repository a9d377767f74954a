// Level of detail, quality and visibility: the circuit fades, the car model
// choice, the quality fix and their diagnostics. See level_of_detail.h.
// Game thread only; the switches are written at installation.
#include "game/level_of_detail.h"

#include "game/bit_reader.h"
#include "game/game_layer.h"
#include "game/slot_call.h"

#include "core/neighbour_services.h"
#include "core/ps2_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>

namespace velk::game {
namespace {

using namespace lod;

// Constant-initialised: the program's start-up sets the diagnostics in it
// before main (app/startup_switches.h).
constinit LodSwitches g_switches;

GuestFunction g_slotTrack = nullptr, g_slotObject = nullptr, g_slotQuality = nullptr;
GuestFunction g_slotQualityCalls = nullptr, g_slotVisibilityDetail = nullptr, g_slotVisibilityOut = nullptr;

// One LOD diagnostic line per 10 s, at most 40, per hook.
struct LineGate {
  double next = 0;
  int printed = 0;
  bool due(double now) {
    if (!g_switches.diagnostics || now < next || printed >= 40) return false;
    next = now + 10;
    ++printed;
    return true;
  }
};

struct LodState {
  LineGate trackLines, objectLines;
  bool statisticsPending = false;  // hookLodStats prints after an object line
  bool factorsRead = false;
  float trackFactor = 1, carFactor = 1;  // VEXRA_LOD_CIRCUITO, VEXRA_LOD_COCHES squared
  // The quality statistics of 50 frames.
  uint32_t frames = 0, v0Drops = 0, v1Drops = 0, longFrames = 0, maximumLines = 0, qualityCalls = 0;
  uint64_t lineSum = 0;
  double previousFrame = 0;
  // The visibility tests.
  int detailed = 0;
  uint32_t outside = 0, inside = 0, clipped = 0;
  double lastVisibilityLine = 0;
};
LodState g_lod;

void readFactors() {
  if (g_lod.factorsRead) return;
  g_lod.factorsRead = true;
  g_lod.trackFactor = readPercentSwitch("VEXRA_LOD_CIRCUITO");
  g_lod.carFactor = readPercentSwitch("VEXRA_LOD_COCHES") * readPercentSwitch("VEXRA_LOD_COCHES");
}

long roundedRoot(float squared) { return std::lround(std::sqrt(std::max(squared, 0.0f))); }

uint32_t timerLines(PS2Runtime* runtime, const uint8_t* rdram) {
  return (runtime->memory.read32(kTimer3Count) - guestRead32(rdram, kFrameStartLine)) & 0xFFFFu;
}

bool visibilityWindow(double now) {
  return g_switches.visibilityFrom >= 0 && g_lod.detailed < 6 && now >= g_switches.visibilityFrom;
}

}  // namespace

LodSwitches& lodSwitches() { return g_switches; }
bool& lodStatisticsPending() { return g_lod.statisticsPending; }

void resetLevelOfDetail() { g_lod = LodState{}; }

float carLodScale(float scale, int32_t detail, float carFactor) {
  if (detail == 3) return 0.0f;
  return detail == 2 ? scale / (4.0f * carFactor) : scale / carFactor;
}

void applyQualityV1(uint8_t* rdram) {
  if (!g_switches.qualityFix || abExperimentMode.load(std::memory_order_relaxed) == 180 || !isCarDetailRaised()) return;
  guestWrite32(rdram, kQualityV1, guestRead32(rdram, kQualityV0));
}

std::string formatVec4(const float* values) {
  std::ostringstream out;
  out << '(' << values[0] << ',' << values[1] << ',' << values[2] << ',' << values[3] << ')';
  return out.str();
}

void hookTrackLod(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  readFactors();
  const float k = readTrackDistanceFactor() * g_lod.trackFactor;
  setFloatArgument(ctx, 13, floatArgument(ctx, 13) * k);
  setFloatArgument(ctx, 12, floatArgument(ctx, 12) * k);
  const uint32_t world = argument(ctx, 0), starts = argument(ctx, 1), mode = argument(ctx, 3);
  const float f12 = floatArgument(ctx, 12);
  g_slotTrack(rdram, ctx, runtime);
  if (!g_lod.trackLines.due(secondsSinceStart())) return;
  std::ostream& out = eventLine(std::cout, "lod");
  out << "circuito mundo=0x" << std::hex << world << std::dec << " modo=" << mode << " f12=" << f12 << " tabla=";
  const uint32_t table = mode != 0 ? kFadeTableA : kFadeTableB;
  for (uint32_t i = 0; i < 4; ++i) out << (i ? "," : "") << guestReadFloat(rdram, table + 4 * i);
  out << " fundido por tipo (m)=";
  for (uint32_t i = 0; i < 4; ++i)
    out << (i ? " " : "") << roundedRoot(guestReadFloat(rdram, starts + kFadeStart + 4 * i)) << '-'
        << roundedRoot(guestReadFloat(rdram, world + kFadeEnd + 4 * i));
  out << " 0x13C,0x140 (m)=" << std::sqrt(std::max(guestReadFloat(rdram, world + kFadeExtra), 0.0f)) << ','
      << std::sqrt(std::max(guestReadFloat(rdram, world + kFadeExtra + 4), 0.0f)) << '\n';
}

void hookObjectLod(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  readFactors();
  const uint32_t object = argument(ctx, 0);
  const float scale = guestReadFloat(rdram, object + kDistanceScale);
  const int32_t detail = readCarDetail();
  const float used = carLodScale(scale, detail, g_lod.carFactor);
  if (g_lod.objectLines.due(secondsSinceStart())) {
    eventLine(std::cout, "lod") << "objeto=0x" << std::hex << object << std::dec
                                << " detalle=" << guestReadFloat(rdram, object + kObjectDetail)
                                << " zoom=" << guestReadFloat(rdram, object + kZoom) << " escala del juego=" << scale
                                << " usada=" << used << " nivel=" << detail
                                << " calidad v0,v1=" << guestReadFloat(rdram, kQualityV0) << ','
                                << guestReadFloat(rdram, kQualityV1) << '\n';
    g_lod.statisticsPending = true;
  }
  // The game's scale goes back once its function is done, also on an unwind.
  guestWriteFloat(rdram, object + kDistanceScale, used);
  ScopeGuard restore([&] { guestWriteFloat(rdram, object + kDistanceScale, scale); });
  runSlotToCompletion(g_slotObject, rdram, ctx, runtime);
}

void hookQualityV1(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  g_slotQuality(rdram, ctx, runtime);
  applyQualityV1(rdram);
}

void hookQualityDiag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t lines = timerLines(runtime, rdram);
  const float v0Before = guestReadFloat(rdram, kQualityV0), v1Before = guestReadFloat(rdram, kQualityV1);
  g_slotQuality(rdram, ctx, runtime);
  const float v1Game = guestReadFloat(rdram, kQualityV1);
  applyQualityV1(rdram);
  const float v0 = guestReadFloat(rdram, kQualityV0), v1 = guestReadFloat(rdram, kQualityV1);
  const uint32_t linesAfter = timerLines(runtime, rdram);

  LodState& s = g_lod;
  ++s.frames;
  s.v0Drops += v0Before > v0;
  s.v1Drops += v1Before > v1Game;
  s.lineSum += lines;
  s.longFrames += lines >= 301;
  s.maximumLines = std::max(s.maximumLines, lines);
  const double now = secondsSinceStart();
  if (lines >= 1000)
    std::printf("[vexra:calidad-largo] t=%.3f lineas=%u ms=%.1f\n", now, lines, (now - s.previousFrame) * 1000.0);
  s.previousFrame = now;
  if (s.frames % 50 != 0) return;
  // The native bit reader's work over the same 50 frames, when it ran.
  BitReaderStatistics& reader = bitReaderStatistics();
  if (reader.calls != 0)
    std::printf("[vexra:lector-bits] t=%.1f llamadas=%llu bits=%llu ciclos=%llu relevos=%llu\n", now,
                static_cast<unsigned long long>(reader.calls), static_cast<unsigned long long>(reader.bits),
                static_cast<unsigned long long>(reader.cycles), static_cast<unsigned long long>(reader.handOvers));
  reader = BitReaderStatistics{};
  std::printf(
      "[vexra:calidad] t=%.1f v0=%.3f v1=%.3f lineas media=%llu max=%u >=301:%u bajas v0=%u v1=%u efecto=%u "
      "ultimo=%u/%u vblank=%u v1juego=%.3f\n",
      now, v0, v1, static_cast<unsigned long long>(s.lineSum / 50), s.maximumLines, s.longFrames, s.v0Drops,
      s.v1Drops, s.qualityCalls, lines, linesAfter, guestRead32(rdram, kVblankWord), v1Game);
  std::fflush(stdout);
  s.maximumLines = s.longFrames = s.v0Drops = s.v1Drops = s.qualityCalls = 0;
  s.lineSum = 0;
}

void hookQualityDiag31a740(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ++g_lod.qualityCalls;
  g_slotQualityCalls(rdram, ctx, runtime);
}

void hookVisibilityDetail(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (visibilityWindow(secondsSinceStart())) {
    float matrix[16];
    std::memcpy(matrix, guestRamPointer(rdram, argument(ctx, 0)), sizeof(matrix));
    std::cout << "[vexra:visdet] entrada m0=" << formatVec4(matrix) << " m1=" << formatVec4(matrix + 4)
              << " m2=" << formatVec4(matrix + 8) << " m3=" << formatVec4(matrix + 12)
              << " centro=" << formatVec4(ctx->gpr[kRegA1].f32) << " ext=" << formatVec4(ctx->gpr[kRegA2].f32)
              << '\n';
  }
  g_slotVisibilityDetail(rdram, ctx, runtime);
}

void hookVisibilityOut(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  g_slotVisibilityOut(rdram, ctx, runtime);
  const double now = secondsSinceStart();
  const int32_t result = ctx->gpr[kRegV0].s32[0];
  const uint8_t* planes = runtime->memory.vu0Data;
  if (visibilityWindow(now)) {
    ++g_lod.detailed;
    std::cout << "[vexra:visdet] salida=" << result << " vf5=" << formatVec4(ctx->vf[5].f32)
              << " vf6=" << formatVec4(ctx->vf[6].f32) << " y31..20=";
    for (int r = 31; r >= 20; --r) std::cout << (r < 31 ? "," : "") << ctx->vf[r].f32[1];
    if (planes) {
      std::cout << " planos=";
      for (int q = 0; q < 10; ++q) {
        float plane[4];
        std::memcpy(plane, planes + 16 * q, sizeof(plane));
        std::cout << formatVec4(plane);
      }
    }
    std::cout << '\n';
  }
  if (result < 0) {
    ++g_lod.outside;
  } else if (result == 0) {
    ++g_lod.inside;
  } else {
    ++g_lod.clipped;
  }
  if (now - g_lod.lastVisibilityLine < 10) return;
  float plane[4] = {0, 0, 0, 0};
  if (planes) std::memcpy(plane, planes, sizeof(plane));
  eventLine(std::cout, "visibilidad") << "fuera=" << g_lod.outside << " dentro=" << g_lod.inside
                                      << " recortar=" << g_lod.clipped << " cmsar0=0x" << std::hex << ctx->vuCmsar0
                                      << std::dec << " plano0=" << plane[0] << ',' << plane[1] << ',' << plane[2]
                                      << ',' << plane[3] << '\n';
  g_lod.outside = g_lod.inside = g_lod.clipped = 0;
  g_lod.lastVisibilityLine = now;
}

void installQualityHooks(PS2Runtime* runtime) {
  const char* quality = std::getenv("VEXRA_CALIDAD_V1");
  g_switches.qualityFix = !quality || (std::string_view(quality) != "0" && std::string_view(quality) != "juego");
  std::cout << "[vexra] calidad v1 = v0: "
            << (!g_switches.qualityFix ? "no (VEXRA_CALIDAD_V1)"
                : isCarDetailRaised()  ? "si"
                                       : "no")
            << " (detalle_coches = " << readCarDetail()
            << ", distancia_circuito = " << std::lround(readTrackDistanceFactor() * 100.0f) << ")\n";
  if (std::getenv("VEXRA_CALIDAD_DIAG")) {
    hookGuestFunction(runtime, kFrameTick, hookQualityDiag, g_slotQuality, "hookQualityDiag");
    hookGuestFunction(runtime, kQualityCalls, hookQualityDiag31a740, g_slotQualityCalls, "hookQualityDiag31a740");
  } else if (g_switches.qualityFix) {
    hookGuestFunction(runtime, kFrameTick, hookQualityV1, g_slotQuality, "hookQualityV1");
  }
}

void installVisibilityHooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kVisibilityOut, hookVisibilityOut, g_slotVisibilityOut, "hookVisibilityOut");
  const char* from = std::getenv("VEXRA_VISIBILIDAD_DETALLE");
  g_switches.visibilityFrom = from ? std::atof(from) : -1;
  if (from)
    hookGuestFunction(runtime, kVisibilityDetail, hookVisibilityDetail, g_slotVisibilityDetail,
                      "hookVisibilityDetail");
}

void installObjectLodHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kObjectLod, hookObjectLod, g_slotObject, "hookObjectLod");
  if (g_switches.diagnostics) installLodStatisticsHook(runtime);
}

void installTrackLodHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kTrackFade, hookTrackLod, g_slotTrack, "hookTrackLod");
}

}  // namespace velk::game
