#pragma once
// GsPrimitiveSetup: the flat per-primitive record that the renderers, the
// samplers and the pixel pipelines read, and the builders that derive it from
// the GS drawing state.
//
// The record is built once per primitive on the submitting thread and only
// read afterwards, so every value that would otherwise be worked out per pixel
// (function pointers, masks, booleans) is resolved here.

#include <cstddef>
#include <cstdint>

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_tex_source.h"

struct GsDrawState;
struct GsPrimitive;
struct GsVertex;
struct PsmPixelTables;
struct GsPrimitiveSetup;

using GsPixelWriterFn = void (*)(const GsPrimitiveSetup* setup, int32_t x, int32_t y,
                                 uint32_t z, uint32_t rgba, uint32_t fog);
using GsRendererFn = void (*)(const GsPrimitiveSetup* setup, uint32_t bandShift,
                              uint32_t bandCount, uint32_t bandIndex);
using GsReadFn = uint32_t (*)(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
using GsWriteFn = void (*)(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Eight 16-bit lanes; lanes 0-3 stand for R, G, B, A, lanes 4-7 are zero.
struct alignas(16) GsLaneMask {
  uint16_t lane[8] = {};
};

struct GsTfxMasks {
  GsLaneMask modulate, texel, vertexAlpha, highlight;
};

struct alignas(64) GsPrimitiveSetup {
  // Frame part (buildFramebufferSetup).
  uint8_t* vram = nullptr;
  int32_t scissorX0 = 0, scissorX1 = 0, scissorY0 = 0, scissorY1 = 0;
  uint8_t fogEnable = 0;
  uint8_t fogColorR = 0, fogColorG = 0, fogColorB = 0;
  uint32_t frameBlock = 0;  // FRAME.FBP x 32
  uint32_t frameWidth = 1;  // FRAME.FBW, 0 stored as 1
  uint32_t framePsm = 0;
  uint32_t zBlock = 0;  // ZBUF.ZBP x 32
  uint32_t zPsm = 0;
  uint64_t test = 0;
  uint32_t zTest = 0;
  uint8_t alphaBlend = 0, pabe = 0;
  uint8_t alphaA = 0, alphaB = 0, alphaC = 0, alphaD = 0, alphaFix = 0;
  uint8_t fba = 0;  // forced 0 for PSMCT24 frames
  uint32_t frameMask = 0;
  uint8_t frameIs16Bit = 0, frameIsCT24 = 0, frameIsCT32 = 0;
  uint8_t destAlphaTest = 0;  // DATE with a PSMCT32/16/16S frame
  uint8_t zMask = 0;
  GsReadFn readFrame = nullptr, readZ = nullptr;
  GsWriteFn writeFrame = nullptr, writeZ = nullptr;
  GsPixelWriterFn pixelWriter = nullptr;

  // Texture part (only for textured primitives).
  GsTexSource texSource;
  GsTfxMasks tfx;

  // Band-job block: on one cache line of its own after the drawing state,
  // so that a queued triangle whose setup the band worker makes (bandTriangle)
  // fills few lines: this one and its vertices.
  alignas(64) int32_t boundsX0 = 0;
  int32_t boundsX1 = -1, boundsY0 = 0, boundsY1 = -1;
  uint32_t bandShift = 3;
  uint8_t syncAllBands = 0, isSprite = 0, singleWorker = 0, workerIndex = 0, allWorkers = 0;
  uint8_t fastPathAllowed = 0, bandTriangle = 0;
  uint64_t waitSequence = 0, waitWorkerSequence = 0;
  uint8_t waitWorkerIndex = 0;
  GsBandSplit split;  // how the rows left over after the turns of bands are shared
  uint16_t drawingLanes = 0;  // queued draws: the band renderer's lanes with pixels of it (bit l: lane l)

  // Triangle geometry (setupTriangle).
  float triX0 = 0, triY0 = 0, triX1 = 0, triY1 = 0, triX2 = 0, triY2 = 0;
  int32_t triMinX = 0, triMaxX = 0, triMinY = 0, triMaxY = 0;
  float triOrientation = 0, triInvAbsArea = 0, triInvArea = 0;
  float triDw0dx = 0, triDw1dx = 0, triDw2dx = 0;
  float triDy12 = 0, triDy20 = 0;
  float triR[3] = {}, triG[3] = {}, triB[3] = {}, triA[3] = {}, triFog[3] = {};
  float triU[3] = {}, triV[3] = {};
  float triTexelOffset = 0;
  float triEdgeBias[3] = {};
  float triS[3] = {}, triT[3] = {}, triQ[3] = {};
  double triZ[3] = {};
  uint32_t triFlatColor = 0;
  uint8_t triGouraud = 0, triTextured = 0, triFst = 0;

  // Sprite geometry (setupSprite).
  int32_t spriteX = 0, spriteY = 0;
  int32_t spriteClipX0 = 0, spriteClipX1 = 0, spriteClipY0 = 0, spriteClipY1 = 0;
  float spriteU0 = 0, spriteV0 = 0, spriteU1 = 0, spriteV1 = 0;
  float spriteWidth = 1, spriteHeight = 1;
  float spriteTexWidth = 1, spriteTexHeight = 1;
  uint32_t spriteZ = 0;
  uint32_t spriteColor = 0;
  uint8_t spriteFog = 0, spriteTextured = 0, spriteFst = 0;
};

// The bytes of the drawing state (frame and texture parts), before the band-job line.
inline constexpr size_t kGsSetupStateBytes = 256;
static_assert(offsetof(GsPrimitiveSetup, boundsX0) == kGsSetupStateBytes);
static_assert(offsetof(GsPrimitiveSetup, drawingLanes) + sizeof(uint16_t) <= kGsSetupStateBytes + 64,
              "the band-job block is one line");

// Fills the frame part from the drawing state and the backend's pixel tables.
void buildFramebufferSetup(GsPrimitiveSetup& setup, const GsDrawState& state, uint8_t* vram,
                           const PsmPixelTables& tables);
// Fills the texture source; clut is the finished palette for palettised formats.
void buildTexSource(const GsDrawState& state, const uint8_t* vram, const uint32_t* clut,
                    GsTexSource& out);
GsTfxMasks buildTfxMasks(uint32_t tcc, uint32_t tfx);
// Frame part, then the texture source and masks when PRIM.TME is set.
void buildPrimitiveSetup(GsPrimitiveSetup& setup, const GsDrawState& state, uint8_t* vram,
                         const PsmPixelTables& tables, const uint32_t* clut);

// The pixel writer and the sampler chosen for a format pair / texture format.
GsPixelWriterFn choosePixelWriter(uint32_t framePsm, uint32_t zPsm);
GsSamplerFn chooseSampler(uint32_t texturePsm, const uint16_t** table);

// Sprite corners (vertices 0 and 1; vertex 1 carries colour, depth and fog):
// false when nothing can be drawn.
bool setupSprite(const GsPrimitive& primitive, GsPrimitiveSetup& out);
// Triangle geometry: false for a triangle that covers nothing (doubled area
// below 0.001 in magnitude, or not a number).
bool setupTriangle(const GsPrimitive& primitive, GsPrimitiveSetup& out);
// What the triangle geometry takes from the drawing state, and from the
// experiment number, read with it (once per state, never per pixel).
struct GsTriangleFrame {
  float ofx = 0, ofy = 0;  // XYOFFSET in whole pixels
  uint16_t scax0 = 0, scax1 = 0, scay0 = 0, scay1 = 0;
  uint8_t iip = 0, tme = 0, fst = 0;
  float pixelCentre = 0.5f;    // added to the positions; 0 under experiment 109
  float texelCentre = 0.5f;    // added to interpolated UV; 0 under experiment 110
  uint8_t inclusiveEdges = 0;  // every edge bias -0.0001: experiment 111
};
GsTriangleFrame triangleFrameOf(const GsDrawState& state);
bool setupTriangleGeometry(const GsVertex* vertices, const GsTriangleFrame& frame, GsPrimitiveSetup& out);
// The bounding box (x0, x1, y0, y1) setupTriangleGeometry gives, without the rest.
bool triangleBounds(const GsVertex* vertices, const GsTriangleFrame& frame, int32_t (&box)[4]);
