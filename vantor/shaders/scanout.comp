#version 450
#extension GL_GOOGLE_include_directive : require
// Scan-out: reads the displayed frame buffers out of GS memory (the GS's own
// swizzled layout) into the picture buffer, either one circuit as stored (its
// alpha kept, 16-bit channels as c << 3) or both merged as the console's
// output circuit does.
// Where a pixel lies in GS memory comes from its circuit's layout
// (context.h: DisplayLayout), made on the host once per display set-up: in
// every format a display reads, a pixel's place is its row's offset plus its
// column's. The layouts are a uniform buffer: llvmpipe gathers its words
// with plain loads, where it takes a storage buffer's lane by lane.
// At scale 2 (the high-resolution picture) each GS pixel becomes 2 x 2: a
// circuit whose buffer has a super-sampled shadow (shadow_store.h) shows, for
// each quarter, the average of the samples in that quarter, wherever the
// samples still resolve to the pixel in GS memory; everywhere else the
// pixel is repeated.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Vram { uint vram[]; };
// Each circuit's layout: its rows' offsets, then its columns' (kRows1,
// kColumns1, kRows2, kColumns2), in units of its format from its buffer's
// first page; four to an element.
layout(std140, set = 0, binding = 1) uniform Layout { uvec4 offsets[644]; };
// The picture: out_width x out_height pixels from word out_offset.
layout(std430, set = 0, binding = 2) writeonly buffer Picture { uint picture[]; };
// The shadows, four samples to an element: every grid of the
// high-resolution picture has 4, 8 or 16 samples a pixel, and llvmpipe takes
// a storage buffer lane by lane, so a pixel's samples come four at a time.
layout(std430, set = 0, binding = 3) readonly buffer Shadows { uvec4 shadows[]; };

layout(push_constant) uniform Scan {
  uint out_width, out_height, out_offset;
  uint mask;   // bit 0 circuit 1, bit 1 circuit 2
  uint merge;  // 1: merged and opaque; 0: the one circuit as stored
  uint pmode, bgcolor;
  uint bp1, bw1, psm1, dbx1, dby1, w1, h1;
  uint bp2, bw2, psm2, dbx2, dby2, w2, h2;
  // Field mode: 1 shows each line of one field twice, 2 the field alone.
  uint field_mode, field_bit;
  // 1, or 2 for the high-resolution picture (out_width and out_height
  // count its pixels); the shadows' sample grid (shadow_store.h:
  // SampleGrid); each circuit's shadow (word offset and rows held), used
  // where shadow_mask has its bit.
  uint scale, cells_x, cells_y, per_cell;
  uint shadow1, rows1, shadow2, rows2, shadow_mask;
};

#include "merge.glsl"

// What one pipeline of the program handles, fixed when it is built
// (readback.cpp builds the ones the displays ask for): two circuits merged
// (blended over each other), 16-bit buffers, shadows, field mode. Each is a branch on push
// constants that every invocation takes the same way; llvmpipe (the CPU's own
// Vulkan driver) runs both sides of such branches all the same, so a pipeline
// without the parts a scan-out does not need costs it a fraction.
layout(constant_id = 0) const bool kBlend = true;
layout(constant_id = 1) const bool kSixteen = true;
layout(constant_id = 2) const bool kShadows = true;
layout(constant_id = 3) const bool kField = true;

// Where each circuit's layout starts in the layout buffer (readback.cpp:
// layoutRows, layoutColumns).
const uint kRows1 = 0u, kColumns1 = 576u, kRows2 = 1288u, kColumns2 = 1864u;

uint layoutWord(uint i) { return offsets[i >> 2][i & 3u]; }

// The layout's entry for the rows and columns before a display window's
// start (readback.cpp: kOutsideWindow).
const uint kOutside = 0xFFFFFFFFu;

// Pixel (x, y) of the picture lies in circuit n's window: within its end
// (w, h) and not before its start.
bool inWindow(uint n, uint w, uint h, uint x, uint y) {
  if (x >= w || y >= h) return false;
  return n == 1u ? layoutWord(kRows1 + y) != kOutside && layoutWord(kColumns1 + x) != kOutside
                 : layoutWord(kRows2 + y) != kOutside && layoutWord(kColumns2 + x) != kOutside;
}

// Pixel (x, y) of circuit n's picture area (x and y from its window's start):
// its unit (word, or halfword at 16 bits) is the buffer's first page's plus
// its row's and its column's offsets, modulo 4 MiB.
uint readPixel(uint n, uint bp, uint psm, uint x, uint y) {
  const uint offset = n == 1u ? layoutWord(kRows1 + y) + layoutWord(kColumns1 + x)
                              : layoutWord(kRows2 + y) + layoutWord(kColumns2 + x);
  if (!kSixteen || psm <= 1u) {
    uint v = vram[(bp * 64u + offset) & 0xFFFFFu];
    return psm == 0u ? v : (v & 0xFFFFFFu) | 0x80000000u;
  }
  const uint unit = (bp * 128u + offset) & 0x1FFFFFu;
  const uint word = vram[unit >> 1];
  const uint h = (unit & 1u) != 0u ? word >> 16 : word & 0xFFFFu;
  return ((h & 31u) << 3) | (((h >> 5) & 31u) << 11) | (((h >> 10) & 31u) << 19) |
         ((h & 0x8000u) != 0u ? 0x80000000u : 0u);
}

// The grids' counts are powers of two (4, 8 or 16 samples; cells 2 or 4
// across and down, 1 or 2 to a cell), so the averages and a sample's quarter
// take shifts: llvmpipe divides lane by lane.
uint averageOf(uvec4 sum, uint countShift) {
  const uvec4 c = (sum + ((1u << countShift) >> 1)) >> countShift;
  return c.x | c.y << 8 | c.z << 16 | c.w << 24;
}
uvec4 channels(uint p) { return (uvec4(p) >> uvec4(0u, 8u, 16u, 24u)) & 255u; }

// A pixel of a 32-bit buffer of width bw x 64 as its shadow holds it: the
// sums of its samples' channels over the whole pixel and over each quarter
// (0 top left, 1 top right, 2 bottom left, 3 bottom right), each sample read
// once. held: the shadow holds the pixel and its samples stand for p, the
// pixel as readPixel gives it (a PSMCT24 pixel compares its colour).
struct ShadowPixel {
  bool held;
  uvec4 parts[4];
};

ShadowPixel notHeld() {
  ShadowPixel pixel;
  pixel.held = false;
  for (uint q = 0u; q < 4u; ++q) pixel.parts[q] = uvec4(0u);
  return pixel;
}

ShadowPixel shadowPixel(uint shadow, uint rows, uint bw, uint psm, uint x, uint y, uint p) {
  ShadowPixel pixel = notHeld();
  if (x >= bw * 64u || y >= rows) return pixel;
  const uint perCellShift = uint(findMSB(per_cell)), cellsXShift = uint(findMSB(cells_x));
  const uint cellsYShift = uint(findMSB(cells_y));
  const uint samplesShift = perCellShift + cellsXShift + cellsYShift, samples = 1u << samplesShift;
  const uint first = shadow + ((y * bw * 64u + x) << samplesShift);
  uvec4 all = uvec4(0u);
  for (uint e = 0u; e < samples / 4u; ++e) {
    const uvec4 four = shadows[(first >> 2) + e];
    for (uint i = 0u; i < 4u; ++i) {
      const uint s = e * 4u + i;
      const uvec4 c = channels(four[i]);
      all += c;
      const uint cell = s >> perCellShift;
      const uint q = (((cell & (cells_x - 1u)) * 2u) >> cellsXShift) + 2u * (((cell >> cellsXShift) * 2u) >> cellsYShift);
      pixel.parts[q] += c;
    }
  }
  const uint average = averageOf(all, samplesShift);
  pixel.held = psm == 1u ? (average & 0xFFFFFFu) == (p & 0xFFFFFFu) : average == p;
  return pixel;
}

// Quarter q of the pixel p: the average of the shadow's samples in it where
// they stand for p, else p itself. A PSMCT24 quarter shows its colour, alpha
// 0x80 as ever.
uint quarterOf(ShadowPixel pixel, uint q, uint psm, uint p) {
  if (!pixel.held) return p;
  const uint average = averageOf(pixel.parts[q], uint(findMSB(cells_x * cells_y * per_cell)) - 2u);
  return psm == 1u ? (average & 0xFFFFFFu) | 0x80000000u : average;
}

// The picture's pixel from the circuits' pixels (both read as stored).
uint combine(uint p1, uint p2, bool have1, bool have2, bool in1, bool in2) {
  if (merge == 0u) return have1 ? p1 : p2;
  if (kSixteen) {
    if (psm1 == 2u || psm1 == 10u) p1 = widen16(p1);
    if (psm2 == 2u || psm2 == 10u) p2 = widen16(p2);
  }
  if (kBlend)
    return mergeCircuits(have1, have2, p1, p2, in1, in2, ((pmode >> 5) & 1u) != 0u, ((pmode >> 7) & 1u) != 0u,
                         (pmode >> 8) & 255u, bgcolor);
  // One circuit: its colour, opaque (mergeCircuits with one circuit).
  return ((have1 ? p1 : p2) & 0xFFFFFFu) | 0xFF000000u;
}

// One invocation is one GS pixel of the display area; at scale 2 it writes
// the four picture pixels over it, reading GS memory and the shadows once.
void main() {
  // scale is 1 or 2: shifts, not divisions (which llvmpipe does lane by lane).
  const uint scaleShift = scale - 1u;
  const uvec2 at = gl_GlobalInvocationID.xy;
  const uint displayHeight = out_height >> scaleShift;
  if (at.x >= (out_width >> scaleShift) || at.y >= displayHeight) return;
  uint y = at.y;
  if (kField) {
    if (field_mode == 1u) y = min(field_bit + (y & ~1u), displayHeight - 1u);
    else if (field_mode == 2u) y = field_bit + 2u * y;
  }
  bool have1 = (mask & 1u) != 0u, have2 = (mask & 2u) != 0u;
  bool in1 = have1 && inWindow(1u, w1, h1, at.x, y), in2 = have2 && inWindow(2u, w2, h2, at.x, y);
  uint p1 = in1 ? readPixel(1u, bp1, psm1, at.x, y) : 0u;
  uint p2 = in2 ? readPixel(2u, bp2, psm2, at.x, y) : 0u;
  const uint first = out_offset + (at.y << scaleShift) * out_width + (at.x << scaleShift);
  if (!kShadows || scaleShift == 0u) {
    const uint result = combine(p1, p2, have1, have2, in1, in2);
    for (uint q = 0u; q < (1u << (2u * scaleShift)); ++q) picture[first + (q >> 1) * out_width + (q & 1u)] = result;
    return;
  }
  ShadowPixel sampled1 = notHeld(), sampled2 = notHeld();
  if (in1 && (shadow_mask & 1u) != 0u) sampled1 = shadowPixel(shadow1, rows1, bw1, psm1, dbx1 + at.x, dby1 + y, p1);
  if (in2 && (shadow_mask & 2u) != 0u) sampled2 = shadowPixel(shadow2, rows2, bw2, psm2, dbx2 + at.x, dby2 + y, p2);
  for (uint q = 0u; q < 4u; ++q)
    picture[first + (q >> 1) * out_width + (q & 1u)] =
        combine(quarterOf(sampled1, q, psm1, p1), quarterOf(sampled2, q, psm2, p2), have1, have2, in1, in2);
}
