#pragma once
// The game's GIF packet rewrite: two picture adjustments for this title made by
// rewriting single-tag PACKED packets before the GS parses them.
//
// - Scissor feathering: primitives clipped by the scissor rectangle the game
//   layer names are drawn again in one-pixel rings along the inside of the
//   rectangle, alpha ramping up from the edge (smoothstep), so the clipped area
//   gets a soft border.
// - Alpha fix: textured, alpha-blended primitives into listed frame pages get
//   an alpha test that keeps texels of alpha 0 from writing colour.
//
// The settings are process-wide (the game layer sets them from its own thread);
// each is stored and loaded atomically.

#include "gs_raster_backend.h"

#include <cstdint>
#include <vector>

// rect in SCISSOR layout (each 16-bit lane masked to 11 bits); width 0 is off.
void setGameScissorOverride(uint64_t rect, uint32_t width);
// Page numbers are taken modulo 512; count 0 turns the fix off.
void setAlphaFixFramePages(const int32_t* pages, uint32_t count);

// The GS state the rewrite reads.
struct GsRewriteState {
  const GSContext* contexts = nullptr;  // two contexts, context 1 first
  uint8_t ac = 1;                       // PRMODECONT.AC
  // PRMODE attributes, used when ac is 0.
  uint8_t prmodeTme = 0, prmodeAbe = 0, prmodeCtxt = 0;
  uint8_t pabe = 0;
};

// True when out holds the replacement packet; false leaves the packet as it is.
// Never rewrites while the calling thread is processing a rewritten packet.
bool rewriteGameGifPacket(const uint8_t* packet, uint32_t bytes, const GsRewriteState& state,
                          std::vector<uint8_t>& out);

// The per-thread mark of a rewritten packet being processed.
bool insideGameGifRewrite();
void setInsideGameGifRewrite(bool inside);
