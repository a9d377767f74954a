#version 450
#extension GL_GOOGLE_include_directive : require
// Scan-out: reads the displayed frame buffers out of GS memory (the GS's own
// swizzled layout, through the software GS's swizzle tables) into a 32-bit
// image, either one circuit as stored (its alpha kept, 16-bit channels as
// c << 3) or both merged as the console's output circuit does.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Vram { uint vram[]; };
// CT32 entries at 0, CT16 at 65536, CT16S at 196608, one table entry a word.
layout(std430, set = 0, binding = 1) readonly buffer Tables { uint tables[]; };
layout(set = 0, binding = 2, r32ui) uniform writeonly uimage2D picture;

layout(push_constant) uniform Scan {
  uint out_width, out_height;
  uint mask;   // bit 0 circuit 1, bit 1 circuit 2
  uint merge;  // 1: merged and opaque; 0: the one circuit as stored
  uint pmode, bgcolor;
  uint bp1, bw1, psm1, dbx1, dby1, w1, h1;
  uint bp2, bw2, psm2, dbx2, dby2, w2, h2;
  // Field mode: 1 shows each line of one field twice, 2 the field alone.
  uint field_mode, field_bit;
};

#include "merge.glsl"

const uint kTable32 = 0u, kTable16 = 65536u, kTable16S = 196608u;

uint readPixel(uint bp, uint bw, uint psm, uint x, uint y) {
  if (psm <= 1u) {
    uint page = (bp >> 5) + (y >> 5) * bw + (x >> 6);
    uint unit = page * 2048u + tables[kTable32 + (bp & 31u) * 2048u + (y & 31u) * 64u + (x & 63u)];
    uint v = vram[((unit * 4u) & 0x3FFFFCu) >> 2];
    return psm == 0u ? v : (v & 0xFFFFFFu) | 0x80000000u;
  }
  uint table = psm == 2u ? kTable16 : kTable16S;
  uint page = (bp >> 5) + (y >> 6) * bw + (x >> 6);
  uint unit = page * 4096u + tables[table + (bp & 31u) * 4096u + (y & 63u) * 64u + (x & 63u)];
  uint address = (unit * 2u) & 0x3FFFFEu;
  uint word = vram[address >> 2];
  uint h = (address & 2u) != 0u ? word >> 16 : word & 0xFFFFu;
  return ((h & 31u) << 3) | (((h >> 5) & 31u) << 11) | (((h >> 10) & 31u) << 19) |
         ((h & 0x8000u) != 0u ? 0x80000000u : 0u);
}

void main() {
  uvec2 at = gl_GlobalInvocationID.xy;
  if (at.x >= out_width || at.y >= out_height) return;
  uint y = at.y;
  if (field_mode == 1u) y = min(field_bit + (y & ~1u), out_height - 1u);
  else if (field_mode == 2u) y = field_bit + 2u * y;
  bool have1 = (mask & 1u) != 0u, have2 = (mask & 2u) != 0u;
  bool in1 = have1 && at.x < w1 && y < h1, in2 = have2 && at.x < w2 && y < h2;
  uint p1 = in1 ? readPixel(bp1, bw1, psm1, dbx1 + at.x, dby1 + y) : 0u;
  uint p2 = in2 ? readPixel(bp2, bw2, psm2, dbx2 + at.x, dby2 + y) : 0u;
  uint result;
  if (merge == 0u) {
    result = have1 ? p1 : p2;
  } else {
    if (psm1 == 2u || psm1 == 10u) p1 = widen16(p1);
    if (psm2 == 2u || psm2 == 10u) p2 = widen16(p2);
    result = mergeCircuits(have1, have2, p1, p2, in1, in2, ((pmode >> 5) & 1u) != 0u,
                           ((pmode >> 7) & 1u) != 0u, (pmode >> 8) & 255u, bgcolor);
  }
  imageStore(picture, ivec2(at), uvec4(result, 0u, 0u, 0u));
}
