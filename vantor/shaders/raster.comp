#version 450
#extension GL_GOOGLE_include_directive : require
// Built twice: with RASTER_FULL for batches with textures, points or lines,
// without for the others (a CPU Vulkan driver runs every branch under a
// mask, so code a batch does not need still costs it).
// Drawing: sprites and triangles, flat, shaded or textured (texture.glsl),
// and points and lines (their pixels placed and shaded by the host, one
// entry per step of the major axis) into a PSMCT32 frame buffer with an optional PSMZ32 / PSMZ24 depth buffer,
// straight into GS memory in the
// software GS's layout. One work group is one 16 x 16 tile of a batch; each
// invocation owns one pixel, keeps its frame and depth words in registers and
// runs the tile's primitives over it in submission order, with the software
// GS's arithmetic step for step (single-precision weights, double-precision
// depth), so the bytes come out the same. The host only puts primitives into
// a batch when no two pixels of it share a word of GS memory and none reads
// its texture from a page the batch writes.
//
// Super-sampling (the specialisation constants: a grid of samples inside each
// pixel): the batch draws into the high-resolution shadows of its buffers
// (shadow_store.h), each sample with its own depth and coverage of triangle
// and sprite edges (points and lines cover whole pixels), shaded once per
// pixel at its centre (or, where a triangle misses the centre, at its first
// covered sample) unless textures are super-sampled too; GS memory receives
// the samples' average (depth: sample 0), and a frame mask's protected bits
// as they were. A pixel whose samples do not resolve to what GS memory holds
// was written by something else meanwhile: its samples start again from
// that word.
//
// Every float value below is `precise`: the compiler may neither fuse a
// multiply into an add nor reorder, as the software GS does neither.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) buffer Vram { uint vram[]; };
// The CT32, CT16, CT16S and Z32 swizzle tables (one entry a word): the
// textures' layouts.
layout(std430, set = 0, binding = 1) readonly buffer Tables { uint tables[]; };
// Tile headers (tile x | tile y << 16, first list entry, count), then the
// lists of primitive numbers.
layout(std430, set = 0, binding = 3) readonly buffer Lists { uint lists[]; };
// The primitives' data: a triangle's row spans from its first row (first |
// last pixel << 16); a textured sprite's texel columns, then rows; palettes.
layout(std430, set = 0, binding = 4) readonly buffer Spans { uint spans[]; };
// The PSMT8 then PSMT4 swizzle tables, two 16-bit entries a word.
layout(std430, set = 0, binding = 5) readonly buffer TextureTables { uint textureTables[]; };

// Where a pixel of a frame or depth buffer lies in its page, in the
// software GS's layouts: its row's offset plus its column's (rows, then
// columns, 64 of each: PSMCT32 from kLayoutCT32, PSMCT16, PSMCT16S, PSMZ32),
// four to an element. The buffers start on a page. Worked out on the host
// from the swizzle tables (gpu_raster.cpp: drawingLayouts); a uniform
// buffer, which llvmpipe gathers with plain loads.
layout(std140, set = 0, binding = 7) uniform Layouts { uvec4 layoutWords[128]; };

// The shadows of the batch's buffers (super-sampling only), four samples to
// an element: llvmpipe takes a storage buffer lane by lane, each load or
// store behind its own branch, so a pixel's samples come and go four at a
// time. Every shadow starts on an element.
layout(std430, set = 0, binding = 6) buffer Shadows { uvec4 shadows[]; };

layout(push_constant) uniform Batch {
  uint frame_block, frame_width, z_block;
  uint z_format;  // 0 PSMZ32, 1 PSMZ24, 2 depth not touched
  uint header_offset;
  uint frame_shadow, z_shadow;  // word offsets in shadows
  uint shadow_mask;             // bit 0: the frame has a shadow; bit 1: the depth buffer
  uint frame_layout;            // 0 PSMCT32 / PSMCT24 (kCt24 per primitive), 2 PSMCT16, 10 PSMCT16S
};

// Where the samples lie (shadow_store.h: SampleGrid): cells across and down,
// one sample at a cell's centre or two on its diagonal; texture (and colour)
// per sample.
layout(constant_id = 0) const uint kCellsX = 1u;
layout(constant_id = 1) const uint kCellsY = 1u;
layout(constant_id = 2) const uint kPerCell = 1u;
layout(constant_id = 3) const uint kTextureSamples = 0u;
// The elements of one window of the records (gpu_raster.cpp:
// recordWindowBytes).
layout(constant_id = 4) const uint kRecordWindow = 4096u;

// The batch's primitive records, kRecordWords words each (gpu_raster.h:
// GpuPrimitive), numbered from the batch's first, four words to an element,
// through kRecordWindows windows of a uniform buffer one after the other
// (each holds whole records). A uniform buffer: llvmpipe loads a word that
// every invocation of a group reads at once as one value, where it takes a
// storage buffer's words lane by lane (each behind its own branch). The host
// keeps a batch to the records the windows hold.
const uint kRecordWindows = 8u;
layout(std140, set = 0, binding = 2) uniform Prims { uvec4 words[kRecordWindow]; } records[kRecordWindows];
uint record(uint word) {
  const uint element = word >> 2;
  return records[element / kRecordWindow].words[element % kRecordWindow][word & 3u];
}

const uint kSamples = kCellsX * kCellsY * kPerCell;

const uint kTableCT32 = 0u, kTableCT16 = 65536u, kTableCT16S = 196608u, kTableZ32 = 327680u;
const uint kRecordWords = 64u;

// Record words.
const uint kFlags = 0u, kMinX = 1u, kMaxX = 2u, kMinY = 3u, kMaxY = 4u;
const uint kScissor = 5u, kTest = 9u, kAlpha = 10u, kFrameMask = 11u, kColour = 12u, kSpriteZ = 13u;
const uint kFog = 14u, kGeometry = 15u, kSpan = 26u, kVertexColour = 30u, kVertexFog = 33u, kVertexZ = 34u;
const uint kTriangle = 1u, kGouraud = 2u, kFogOn = 4u, kBlend = 8u, kPabe = 16u, kFba = 32u, kDate = 64u,
           kZMask = 128u, kTextured = 256u, kPixels = 512u, kCt24 = 1024u;
// A point's or a line's words: major axis (0 x, 1 y), its first and last coordinate.
const uint kMajorAxis = 15u, kMajorFirst = 16u, kMajorLast = 17u;
// A sprite's words: its edges in sixteenths (x0, x1, y0, y1; the ends
// exclusive), and the whole pixels it covers (x0, x1, y0, y1, inclusive).
const uint kSpriteEdges = 15u, kSpriteBox = 19u;

uint word32(uint table, uint bp, uint bw, uint x, uint y) {
  uint page = (bp >> 5) + (y >> 5) * bw + (x >> 6);
  uint unit = page * 2048u + tables[table + (bp & 31u) * 2048u + (y & 31u) * 64u + (x & 63u)];
  return ((unit * 4u) & 0x3FFFFCu) >> 2;
}

const uint kLayoutCT32 = 0u, kLayoutCT16 = 128u, kLayoutCT16S = 256u, kLayoutZ32 = 384u;
uint layoutWord(uint i) { return layoutWords[i >> 2][i & 3u]; }

// A frame or depth pixel's place (buffers start on a page): a 32-bit one's
// word in GS memory, a 16-bit one's halfword.
uint bufferWord32(uint format, uint bp, uint bw, uint x, uint y) {
  const uint page = (bp >> 5) + (y >> 5) * bw + (x >> 6);
  return (page * 2048u + layoutWord(format + (y & 31u)) + layoutWord(format + 64u + (x & 63u))) & 0xFFFFFu;
}
uint bufferHalf16(uint format, uint bp, uint bw, uint x, uint y) {
  const uint page = (bp >> 5) + (y >> 6) * bw + (x >> 6);
  return (page * 4096u + layoutWord(format + (y & 63u)) + layoutWord(format + 64u + (x & 63u))) & 0x1FFFFFu;
}

// A 16-bit frame pixel as RGBA8 (low three bits zero, alpha 0x80 for bit
// 15), and back.
uint unpackFrame16(uint v) {
  return ((v & 31u) << 3) | (((v >> 5) & 31u) << 11) | (((v >> 10) & 31u) << 19) |
         ((v & 0x8000u) != 0u ? 0x80000000u : 0u);
}
uint packFrame16(uint c) {
  return ((c >> 3) & 31u) | ((c >> 11) & 31u) << 5 | ((c >> 19) & 31u) << 10 | ((c >> 31) & 1u) << 15;
}

// The software GS's conversions: NaN gives 0, the ends saturate, the rest
// truncates toward zero.
uint toChannel(float v) { return v >= 255.0 ? 255u : v > 0.0 ? uint(v) : 0u; }
uint toDepth(double v) {
  if (!(v > 0.0lf)) return 0u;
  if (v >= 4294967295.0lf) return 0xFFFFFFFFu;
  return uint(v);
}
float geometry(uint base, uint i) { return uintBitsToFloat(record(base + kGeometry + i)); }
float weighted(float a0, float a1, float a2, float w0, float w1, float w2) {
  precise float v = (a1 * w1 + a0 * w0) + a2 * w2;
  return v;
}
float channel(uint colour, uint shift) { return float((colour >> shift) & 255u); }

#ifdef RASTER_FULL
#include "texture.glsl"
#endif

// The weights of a triangle at (x + ox, y + oy) and whether they cover it
// (against the edge biases).
bool triangleCovers(uint base, int x, int y, float ox, float oy, out vec3 weights) {
  const float x0 = geometry(base, 0u), x1 = geometry(base, 1u), x2 = geometry(base, 2u), y2 = geometry(base, 3u);
  const float dy12 = geometry(base, 4u), dy20 = geometry(base, 5u);
  const float orientation = geometry(base, 6u), invAbsArea = geometry(base, 7u);

  precise float dy = (float(y) + oy) - y2;
  precise float rowTerm0 = (x2 - x1) * dy;
  precise float rowTerm1 = (x0 - x2) * dy;
  precise float dx = (float(x) + ox) - x2;
  precise float w0 = ((dy12 * dx + rowTerm0) * orientation) * invAbsArea;
  precise float w1 = ((dy20 * dx + rowTerm1) * orientation) * invAbsArea;
  precise float w2 = (1.0 - w0) - w1;
  weights = vec3(w0, w1, w2);
  return !(w0 < geometry(base, 8u) || w1 < geometry(base, 9u) || w2 < geometry(base, 10u));
}

uint triangleDepth(uint base, vec3 w) {
  const double z0 = packDouble2x32(uvec2(record(base + kVertexZ), record(base + kVertexZ + 1u)));
  const double z1 = packDouble2x32(uvec2(record(base + kVertexZ + 2u), record(base + kVertexZ + 3u)));
  const double z2 = packDouble2x32(uvec2(record(base + kVertexZ + 4u), record(base + kVertexZ + 5u)));
  precise double zf = (z1 * double(w.y) + z0 * double(w.x)) + z2 * double(w.z);
  precise double rounded = zf + 0.5lf;
  return toDepth(rounded);
}

// Colour (Gouraud or flat) and fog of a triangle at the weights.
void shadeTriangle(uint base, uint flags, vec3 w, out uint colour, out uint fog) {
  colour = record(base + kColour);
  if ((flags & kGouraud) != 0u) {
    const uint c0 = record(base + kVertexColour), c1 = record(base + kVertexColour + 1u),
               c2 = record(base + kVertexColour + 2u);
    colour = toChannel(weighted(channel(c0, 0u), channel(c1, 0u), channel(c2, 0u), w.x, w.y, w.z)) |
             toChannel(weighted(channel(c0, 8u), channel(c1, 8u), channel(c2, 8u), w.x, w.y, w.z)) << 8 |
             toChannel(weighted(channel(c0, 16u), channel(c1, 16u), channel(c2, 16u), w.x, w.y, w.z)) << 16 |
             toChannel(weighted(channel(c0, 24u), channel(c1, 24u), channel(c2, 24u), w.x, w.y, w.z)) << 24;
  }
  const uint fogs = record(base + kVertexFog);
  fog = toChannel(weighted(float(fogs & 255u), float((fogs >> 8) & 255u), float((fogs >> 16) & 255u), w.x, w.y, w.z));
}

// The triangle's coverage of pixel (x, y): inside its row's candidate span
// (the software GS's estimate, worked out by the host), then the weights
// at the pixel's centre against the edge biases. True when covered; z,
// colour, fog and (for the texture) the weights out.
bool coverTriangle(uint base, int x, int y, uint flags, out uint z, out uint colour, out uint fog, out vec3 weights) {
  z = 0u;
  colour = record(base + kColour);
  fog = 0u;
  weights = vec3(0.0);
  const uint span = spans[record(base + kSpan) + uint(y - int(record(base + kMinY)))];
  if (x < int(span & 0xFFFFu) || x > int(span >> 16)) return false;
  vec3 w;
  if (!triangleCovers(base, x, y, 0.5, 0.5, w)) return false;
  weights = w;
  z = triangleDepth(base, w);
  shadeTriangle(base, flags, w, colour, fog);
  return true;
}

// Where sample s lies inside its pixel.
vec2 sampleOffset(uint s) {
  const uint cell = s / kPerCell;
  const float inCell = kPerCell == 1u ? 0.5 : (s % kPerCell) == 0u ? 0.25 : 0.75;
  return vec2((float(cell % kCellsX) + inCell) / float(kCellsX), (float(cell / kCellsX) + inCell) / float(kCellsY));
}

// Where a triangle is sampled for sample s: its place in the pixel, which
// spreads half a pixel around the point the GS tests (0.5 in the setup's
// coordinates), except that at the scissor's edges no sample lies further
// out than that point. Nothing is drawn past it, so a triangle whose edge
// lies on the frame's (or the scissor's) first row or column covers those
// pixels whole, as it does at factor 1, and leaves nothing of what they held.
vec2 triangleSampleAt(uint base, int x, int y, uint s) {
  vec2 at = sampleOffset(s);
  if (x == int(record(base + kScissor))) at.x = max(at.x, 0.5);
  if (x == int(record(base + kScissor + 1u))) at.x = min(at.x, 0.5);
  if (y == int(record(base + kScissor + 2u))) at.y = max(at.y, 0.5);
  if (y == int(record(base + kScissor + 3u))) at.y = min(at.y, 0.5);
  return at;
}

// The weights of the triangle at each sample coverTriangleSamples found
// covered, for that sample's depth (and its colour and texture when
// textures are super-sampled).
vec3 sampleWeights[kSamples];

// The samples of pixel (x, y) a triangle covers (the row span estimate is
// for the pixel's centre, so every pixel of its box is tested), and the
// weights it is shaded with: the centre's, or the first covered sample's.
uint coverTriangleSamples(uint base, int x, int y, out vec3 shading) {
  uint covered = 0u;
  shading = vec3(0.0);
  for (uint s = 0u; s < kSamples; ++s) {
    const vec2 at = triangleSampleAt(base, x, y, s);
    vec3 w;
    if (!triangleCovers(base, x, y, at.x, at.y, w)) continue;
    sampleWeights[s] = w;
    if (covered == 0u) shading = w;
    covered |= 1u << s;
  }
  vec3 centre;
  if (covered != 0u && triangleCovers(base, x, y, 0.5, 0.5, centre)) shading = centre;
  return covered;
}

// Sample s's place inside its pixel in sixteenths (every sample of the grids
// lies on one).
ivec2 sampleSixteenths(uint s) { return ivec2(sampleOffset(s) * 16.0); }

// The samples of pixel (x, y) a sprite covers: a sprite's pixel is the square
// from (x, y) to (x + 1, y + 1) of its coordinates (the GS itself draws the
// pixels whose truncated coordinates lie inside), so a sprite on whole
// pixels covers all of their samples and none of their neighbours'.
uint coverSpriteSamples(uint base, int x, int y) {
  const int x0 = int(record(base + kSpriteEdges)), x1 = int(record(base + kSpriteEdges + 1u));
  const int y0 = int(record(base + kSpriteEdges + 2u)), y1 = int(record(base + kSpriteEdges + 3u));
  uint covered = 0u;
  for (uint s = 0u; s < kSamples; ++s) {
    const ivec2 at = ivec2(x * 16, y * 16) + sampleSixteenths(s);
    if (at.x >= x0 && at.x < x1 && at.y >= y0 && at.y < y1) covered |= 1u << s;
  }
  return covered;
}

bool alphaPasses(uint method, uint as, uint aref) {
  switch (method) {
    case 0u: return false;
    case 1u: return true;
    case 2u: return as < aref;
    case 3u: return as <= aref;
    case 4u: return as == aref;
    case 5u: return as >= aref;
    case 6u: return as > aref;
    default: return as != aref;
  }
}

int blendSelect(uint selector, int source, int destination) {
  return selector == 0u ? source : selector == 1u ? destination : 0;
}

// One channel: D + ((A - B) x C >> 7), arithmetic shift, clamped to 0..255.
uint blend(uint selA, uint selB, uint selD, int c, uint source, uint destination) {
  const int cs = int(source), cd = int(destination);
  const int a = blendSelect(selA, cs, cd), b = blendSelect(selB, cs, cd), d = blendSelect(selD, cs, cd);
  return uint(clamp(d + (((a - b) * c) >> 7), 0, 255));
}

// One sample of a covered pixel (the pixel itself without super-sampling):
// fog, the alpha test with its fail action, the destination alpha test, the
// depth test, blending and the masks, on the sample's frame and depth words.
void drawSample(uint base, uint flags, uint rgba, uint fog, uint z, inout uint frame, inout uint depth,
                inout bool frameDirty, inout bool depthDirty) {
  // The frame pixel as the pipeline reads it: a PSMCT24 one has alpha 0x80,
  // a 16-bit one its channels widened.
  const bool wide = frame_layout == 0u, ct24 = (flags & kCt24) != 0u;
  const uint destination = !wide ? unpackFrame16(frame) : ct24 ? (frame & 0xFFFFFFu) | 0x80000000u : frame;
  uint r = rgba & 255u, g = (rgba >> 8) & 255u, b = (rgba >> 16) & 255u, as = rgba >> 24;

  // Fog: each product shifted on its own.
  if ((flags & kFogOn) != 0u) {
    const uint fogColour = record(base + kFog);
    const uint f = fog & 255u;
    r = (((fogColour & 255u) * (255u - f)) >> 8) + ((r * f) >> 8);
    g = ((((fogColour >> 8) & 255u) * (255u - f)) >> 8) + ((g * f) >> 8);
    b = ((((fogColour >> 16) & 255u) * (255u - f)) >> 8) + ((b * f) >> 8);
  }

  // Alpha test with its fail action.
  bool frameWrite = true, alphaWrite = true, zWrite = true;
  const uint test = record(base + kTest);
  if ((test & 1u) != 0u && !alphaPasses((test >> 1) & 7u, as, (test >> 4) & 255u)) {
    const uint afail = (test >> 12) & 3u;
    if (afail == 0u) return;
    if (afail == 1u) {
      zWrite = false;
    } else if (afail == 2u) {
      frameWrite = false;
      alphaWrite = false;
    } else {
      zWrite = false;
      alphaWrite = !(wide && !ct24);  // only a PSMCT32 frame keeps its alpha
    }
  }
  const bool keepDestAlpha = frameWrite && !alphaWrite;

  // Destination alpha test.
  if ((flags & kDate) != 0u && (wide ? frame >> 31 : (frame >> 15) & 1u) != ((test >> 15) & 1u)) return;

  // Depth test on the saturated depth.
  if (z_format == 1u) z = min(z, 0xFFFFFFu);
  const uint ztst = (test >> 17) & 3u;
  const uint stored = z_format == 1u ? depth & 0xFFFFFFu : depth;
  if (ztst == 0u || (ztst == 2u && !(z >= stored)) || (ztst == 3u && !(z > stored))) return;

  // Blend.
  const uint alpha = record(base + kAlpha);
  if (frameWrite && (flags & kBlend) != 0u && ((flags & kPabe) == 0u || (as & 0x80u) != 0u)) {
    const uint selC = (alpha >> 4) & 3u;
    const int c = selC == 0u ? int(as) : selC == 1u ? int(destination >> 24) : int((alpha >> 8) & 255u);
    const uint selA = alpha & 3u, selB = (alpha >> 2) & 3u, selD = (alpha >> 6) & 3u;
    r = blend(selA, selB, selD, c, r, destination & 255u);
    g = blend(selA, selB, selD, c, g, (destination >> 8) & 255u);
    b = blend(selA, selB, selD, c, b, (destination >> 16) & 255u);
  }

  if (alphaWrite && (flags & kFba) != 0u) as |= 0x80u;

  uint outWord = as << 24 | b << 16 | g << 8 | r;
  const uint mask = record(base + kFrameMask);
  outWord = (destination & mask) | (outWord & ~mask);
  if (keepDestAlpha) outWord = (outWord & 0xFFFFFFu) | (destination & 0xFF000000u);

  if (frameWrite) {
    // PSMCT24 keeps the top byte of its word.
    frame = !wide ? packFrame16(outWord) : ct24 ? (frame & 0xFF000000u) | (outWord & 0xFFFFFFu) : outWord;
    frameDirty = true;
  }
  if (zWrite && (flags & kZMask) == 0u) {
    depth = z_format == 1u ? (depth & 0xFF000000u) | z : z;
    depthDirty = true;
  }
}

// A pixel from its samples: the sum of their channels, and the average of
// each channel, rounded.
uvec4 channels(uint p) { return (uvec4(p) >> uvec4(0u, 8u, 16u, 24u)) & 255u; }
uint averageOf(uvec4 sum) {
  const uvec4 c = (sum + kSamples / 2u) / kSamples;
  return c.x | c.y << 8 | c.z << 16 | c.w << 24;
}
uint resolved(uint samples[kSamples]) {
  uvec4 sum = uvec4(0u);
  for (uint s = 0u; s < kSamples; ++s) sum += channels(samples[s]);
  return averageOf(sum);
}

// A pixel's samples from the shadows (`first` their first word), and back.
void loadSamples(uint first, out uint samples[kSamples]) {
  if (kSamples >= 4u) {
    for (uint q = 0u; q < kSamples / 4u; ++q) {
      const uvec4 v = shadows[(first >> 2) + q];
      samples[q * 4u] = v.x;
      samples[q * 4u + 1u] = v.y;
      samples[q * 4u + 2u] = v.z;
      samples[q * 4u + 3u] = v.w;
    }
  } else {
    // Two samples: half an element, read whole.
    const uvec4 v = shadows[first >> 2];
    for (uint s = 0u; s < kSamples; ++s) samples[s] = v[(first + s) & 3u];
  }
}
void storeSamples(uint first, uint samples[kSamples]) {
  if (kSamples >= 4u) {
    for (uint q = 0u; q < kSamples / 4u; ++q)
      shadows[(first >> 2) + q] =
          uvec4(samples[q * 4u], samples[q * 4u + 1u], samples[q * 4u + 2u], samples[q * 4u + 3u]);
  } else {
    // The element's other half is another pixel's: word by word.
    for (uint s = 0u; s < kSamples; ++s) shadows[(first + s) >> 2][(first + s) & 3u] = samples[s];
  }
}

// Moves the samples so that they average to `pixel`: each channel's
// difference shared out over the samples, then what the ends of the range
// held back given to those with room.
void averageTo(inout uint samples[kSamples], uint pixel) {
  for (uint shift = 0u; shift < 32u; shift += 8u) {
    int sum = 0;
    for (uint s = 0u; s < kSamples; ++s) sum += int((samples[s] >> shift) & 255u);
    int left = int((pixel >> shift) & 255u) * int(kSamples) - sum;
    for (uint round = 0u; round < 2u; ++round)
      for (uint s = 0u; s < kSamples; ++s) {
        const int v = int((samples[s] >> shift) & 255u);
        const int share = round == 0u ? left / int(kSamples - s) : left;
        const int moved = clamp(v + share, 0, 255);
        left -= moved - v;
        samples[s] = (samples[s] & ~(255u << shift)) | uint(moved) << shift;
      }
  }
}

// A frame mask that protects part of a byte.
bool splitsAByte(uint mask) {
  for (uint shift = 0u; shift < 32u; shift += 8u) {
    const uint b = (mask >> shift) & 255u;
    if (b != 0u && b != 255u) return true;
  }
  return false;
}

void main() {
  const uint header = header_offset + gl_WorkGroupID.x * 3u;
  const uint tile = lists[header], first = lists[header + 1u], count = lists[header + 2u];
  const uint ux = (tile & 0xFFFFu) * 16u + gl_LocalInvocationID.x;
  const uint uy = (tile >> 16) * 16u + gl_LocalInvocationID.y;
  const int x = int(ux), y = int(uy);
  const bool wide = frame_layout == 0u;
  const uint frameWord =
      wide ? bufferWord32(kLayoutCT32, frame_block, frame_width, ux, uy)
           : bufferHalf16(frame_layout == 2u ? kLayoutCT16 : kLayoutCT16S, frame_block, frame_width, ux, uy);
  const uint depthWord = bufferWord32(kLayoutZ32, z_block, frame_width, ux, uy);
  const uint memoryFrame = wide ? vram[frameWord] : (vram[frameWord >> 1] >> ((frameWord & 1u) * 16u)) & 0xFFFFu;
  const uint memoryDepth = z_format == 2u ? 0u : vram[depthWord];
  uint frames[kSamples], depths[kSamples];
  const uint pixelSamples = (uy * frame_width * 64u + ux) * kSamples;
  for (uint s = 0u; s < kSamples; ++s) {
    frames[s] = memoryFrame;
    depths[s] = memoryDepth;
  }
  if (kSamples > 1u) {
    // The shadow's samples, where they still stand for GS memory.
    uint held[kSamples];
    if ((shadow_mask & 1u) != 0u) {
      loadSamples(frame_shadow + pixelSamples, held);
      if (resolved(held) == memoryFrame)
        for (uint s = 0u; s < kSamples; ++s) frames[s] = held[s];
    }
    if ((shadow_mask & 2u) != 0u && z_format != 2u) {
      loadSamples(z_shadow + pixelSamples, held);
      if (held[0] == memoryDepth)
        for (uint s = 0u; s < kSamples; ++s) depths[s] = held[s];
    }
  }
  bool frameDirty = false, depthDirty = false;

  for (uint n = 0u; n < count; ++n) {
    const uint base = lists[first + n] * kRecordWords;
    const uint flags = record(base + kFlags);
    uint z, rgba, fog;
    uint covered = (1u << kSamples) - 1u;
    vec3 weights = vec3(0.0);
    if ((flags & kTriangle) != 0u) {
      if (y < int(record(base + kMinY)) || y > int(record(base + kMaxY)) || x < int(record(base + kMinX)) ||
          x > int(record(base + kMaxX)))
        continue;
      if (kSamples == 1u) {
        if (!coverTriangle(base, x, y, flags, z, rgba, fog, weights)) continue;
      } else {
        covered = coverTriangleSamples(base, x, y, weights);
        if (covered == 0u) continue;
        z = 0u;
        shadeTriangle(base, flags, weights, rgba, fog);
      }
#ifdef RASTER_FULL
    } else if ((flags & kPixels) != 0u) {
      // The entry of this pixel's major coordinate, if its minor one matches.
      const bool vertical = record(base + kMajorAxis) != 0u;
      const int major = vertical ? y : x, minor = vertical ? x : y;
      const int firstMajor = int(record(base + kMajorFirst));
      if (major < firstMajor || major > int(record(base + kMajorLast))) continue;
      const uint entry = record(base + kSpan) + 4u * uint(major - firstMajor);
      if (int(spans[entry]) != minor) continue;
      z = spans[entry + 1u];
      rgba = spans[entry + 2u];
      fog = spans[entry + 3u];
#endif
    } else {
      if (x < int(record(base + kMinX)) || x > int(record(base + kMaxX)) || y < int(record(base + kMinY)) ||
          y > int(record(base + kMaxY)))
        continue;
      if (kSamples == 1u) {
        if (x < int(record(base + kSpriteBox)) || x > int(record(base + kSpriteBox + 1u)) ||
            y < int(record(base + kSpriteBox + 2u)) || y > int(record(base + kSpriteBox + 3u)))
          continue;
      } else {
        covered = coverSpriteSamples(base, x, y);
        if (covered == 0u) continue;
      }
      z = record(base + kSpriteZ);
      rgba = record(base + kColour);
      fog = record(base + kFog) >> 24;
    }

    // Scissor, inclusive on all four edges.
    if (x < int(record(base + kScissor)) || x > int(record(base + kScissor + 1u)) ||
        y < int(record(base + kScissor + 2u)) || y > int(record(base + kScissor + 3u)))
      continue;
    const bool triangleSamples = kSamples > 1u && (flags & kTriangle) != 0u;
#ifdef RASTER_FULL
    const bool textured = (flags & kTextured) != 0u;
    if (textured && !(kSamples > 1u && kTextureSamples != 0u)) {
      const uint texelColour = (flags & kTriangle) != 0u ? triangleTexel(base, weights.x, weights.y, weights.z)
                                                         : spriteTexel(base, x, y);
      rgba = textureFunction(texelColour, rgba, record(base + kTexMode));
    }
#endif
    // A frame mask that splits a byte: averaging mixes the protected bits
    // of differing samples, and carries from the other bits reach them. The
    // samples are drawn with their protected bits set to the pixel's (as GS
    // memory holds it); the pixel becomes those bits with the drawn samples'
    // average in the others, and where that is not the average already the
    // samples are moved together, channel by channel, to average to it.
    uint frameMask = record(base + kFrameMask);
    if ((flags & kCt24) != 0u) frameMask &= 0xFFFFFFu;  // the top byte is never written
    const bool splitMask = kSamples > 1u && splitsAByte(frameMask);
    const uint pixel = splitMask ? resolved(frames) : 0u;
    uint keptFrames[kSamples];
    if (splitMask)
      for (uint s = 0u; s < kSamples; ++s) {
        keptFrames[s] = frames[s];
        frames[s] = (frames[s] & ~frameMask) | (pixel & frameMask);
      }
    bool wrote = false;
    for (uint s = 0u; s < kSamples; ++s) {
      if ((covered & (1u << s)) == 0u) continue;
      uint sampleZ = z, sampleColour = rgba, sampleFog = fog;
#ifdef RASTER_FULL
      if (!triangleSamples && kSamples > 1u && kTextureSamples != 0u && textured)
        sampleColour = textureFunction(spriteTexelAt(base, x, y, sampleOffset(s)), rgba, record(base + kTexMode));
#endif
      if (triangleSamples) {
        const vec3 w = sampleWeights[s];
        sampleZ = triangleDepth(base, w);
        if (kTextureSamples != 0u) {
          shadeTriangle(base, flags, w, sampleColour, sampleFog);
#ifdef RASTER_FULL
          if (textured)
            sampleColour = textureFunction(triangleTexel(base, w.x, w.y, w.z), sampleColour, record(base + kTexMode));
#endif
        }
      }
      drawSample(base, flags, sampleColour, sampleFog, sampleZ, frames[s], depths[s], wrote, depthDirty);
    }
    if (splitMask && !wrote) {
      for (uint s = 0u; s < kSamples; ++s) frames[s] = keptFrames[s];
    } else if (splitMask) {
      const uint average = resolved(frames);
      const uint drawn = (pixel & frameMask) | (average & ~frameMask);
      if (drawn != average) averageTo(frames, drawn);
    }
    frameDirty = frameDirty || wrote;
  }
  if (kSamples == 1u) {
    if (frameDirty && wide) {
      vram[frameWord] = frames[0];
    } else if (frameDirty) {
      // The other half of the word may be another pixel of this batch.
      const uint shift = (frameWord & 1u) * 16u;
      atomicAnd(vram[frameWord >> 1], ~(0xFFFFu << shift));
      atomicOr(vram[frameWord >> 1], frames[0] << shift);
    }
    if (depthDirty) vram[depthWord] = depths[0];
    return;
  }
  // Super-sampled batches draw 32-bit frames only (the host sees to it).
  if (frameDirty) {
    if ((shadow_mask & 1u) != 0u)
      storeSamples(frame_shadow + pixelSamples, frames);
    vram[frameWord] = resolved(frames);
  }
  if (depthDirty) {
    if ((shadow_mask & 2u) != 0u)
      storeSamples(z_shadow + pixelSamples, depths);
    vram[depthWord] = depths[0];
  }
}
