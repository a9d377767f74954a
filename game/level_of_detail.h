#pragma once
// Level of detail, quality and visibility. The game fades circuit objects at
// fixed distances per object type, switches cars to simpler models at fixed
// distances and lowers a second quality value when a frame runs long. On a PC
// the distances look short and the drop is not needed, so the hooks scale the
// circuit's fade distances by `distancia_circuito` (and VEXRA_LOD_CIRCUITO),
// scale or switch off the car model change by `detalle_coches` (and
// VEXRA_LOD_COCHES) and keep the second quality value equal to the first.
// Diagnostics: VEXRA_LOD_DIAG (fades and car scales, at most 40 lines each,
// one per 10 s), VEXRA_CALIDAD_DIAG (per-frame quality and line counts) and
// VEXRA_VISIBILIDAD_DETALLE (six detailed visibility tests from a time on).
//
// Contents:
//   level_of_detail.cpp  the game's addresses, carLodScale, applyQualityV1, formatVec4,
//                        the circuit, object, quality and visibility hooks, their installers
//   lod_statistics.cpp   hookLodStats: the scene's LOD selection grouped by piece thresholds

#include "core/guest_types.h"

#include <cstdint>
#include <string>

class PS2Runtime;

namespace velk::game {

namespace lod {
inline constexpr uint32_t kTrackFade = 0x32'8DB0, kObjectLod = 0x11'E280, kLodStats = 0x11'D538;
inline constexpr uint32_t kFrameTick = 0x14'3BF8, kQualityCalls = 0x31'A740;
inline constexpr uint32_t kVisibilityDetail = 0x2C'9EA0, kVisibilityOut = 0x2C'9EE0;
inline constexpr uint32_t kQualityV0 = 0x41'16C8, kQualityV1 = 0x41'16CC;
inline constexpr uint32_t kFrameStartLine = 0x4B'1CC0, kVblankWord = 0x40'4FF4;
inline constexpr uint32_t kTimer3Count = 0x1000'1800;
inline constexpr uint32_t kFadeTableA = 0x46'F1A0, kFadeTableB = 0x46'F1B8;
inline constexpr uint32_t kObjectDetail = 0xDC, kZoom = 0x2B0, kDistanceScale = 0x2B4;
inline constexpr uint32_t kFadeEnd = 0x12C, kFadeExtra = 0x13C, kFadeStart = 0x14;
}  // namespace lod

// The switches installGameLayer reads for this family.
struct LodSwitches {
  bool diagnostics = false;  // VEXRA_LOD_DIAG, as read before main and handed over then
  bool qualityFix = true;    // VEXRA_CALIDAD_V1 not "0" or "juego"
  double visibilityFrom = -1;  // VEXRA_VISIBILIDAD_DETALLE seconds; -1 none
};
// The diagnostics are written by the program's start-up before main, the
// rest at installation (and by tests).
LodSwitches& lodSwitches();
// Reads VEXRA_CALIDAD_V1 and VEXRA_VISIBILIDAD_DETALLE, prints the quality
// line and installs the quality and visibility hooks (the frame-tick hook
// must already be in place at 0x143BF8).
void installQualityHooks(PS2Runtime* runtime);
void installVisibilityHooks(PS2Runtime* runtime);
// The object and circuit hooks (hookObjectLod, hookLodStats with the
// diagnostics, hookTrackLod), in the installation's order.
void installObjectLodHook(PS2Runtime* runtime);
void installTrackLodHook(PS2Runtime* runtime);

// The scale the car's model choice uses for the game's `scale` at detail
// 0..3 with the car factor: 0 (nearest model always) at 3, scale / (4 x
// factor) at 2, scale / factor otherwise. The scale multiplies squared
// distances, so detail 2 doubles the switch distances.
float carLodScale(float scale, int32_t detail, float carFactor);
// v1 = v0 when the fix is on, the experiment is not 180 and detail > 0.
void applyQualityV1(uint8_t* rdram);
std::string formatVec4(const float* values);  // "(a,b,c,d)"

void hookTrackLod(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookObjectLod(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookQualityV1(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookQualityDiag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookQualityDiag31a740(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVisibilityDetail(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookVisibilityOut(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void resetLevelOfDetail();  // tests: counters, rate limits, the factors read once

// --- lod_statistics.cpp ---
// After an object line of hookObjectLod, one look at the scene's selection
// (a0 = scene record) around the game's function.
void hookLodStats(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
bool& lodStatisticsPending();  // set by an object line, cleared by the look
void installLodStatisticsHook(PS2Runtime* runtime);
void resetLodStatistics();  // tests: the models shown

}  // namespace velk::game
