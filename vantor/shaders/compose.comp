#version 450
#extension GL_GOOGLE_include_directive : require
// Composition: merges the separately read circuits into one picture of the
// host's size by the console's output-merge rules (PMODE and BGCOLOR). The
// picture is not resampled: output (x, y) takes circuit pixel (x, y).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Circuits { uint circuits[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Frame { uint frame[]; };

layout(push_constant) uniform Registers {
  uint out_width, out_height;
  uint flags;  // 0 circuit 1, 1 circuit 2, 2/3 circuit 1/2 is 16-bit, 4 MMOD, 5 SLBG
  uint alp, bgcolor;
  uint offset1, offset2;
  uint image_width1, image_height1, image_width2, image_height2;
  uint width1, height1, width2, height2;
};

#include "merge.glsl"

// What one pipeline handles, fixed when it is built (readback.cpp): both
// circuits blended, 16-bit circuits. llvmpipe runs both sides of a branch on
// push constants all the same; without the parts it does not need, a
// pipeline costs it a fraction.
layout(constant_id = 0) const bool kBoth = true;
layout(constant_id = 1) const bool kSixteen = true;

uint circuitPixel(uint offset, uint w, uint h, bool wide, uvec2 at) {
  if (at.x >= w || at.y >= h) return 0u;
  uint p = circuits[offset + at.y * w + at.x];
  return kSixteen && wide ? widen16(p) : p;
}

void main() {
  uvec2 at = gl_GlobalInvocationID.xy;
  if (at.x >= out_width || at.y >= out_height) return;
  bool have1 = (flags & 1u) != 0u, have2 = (flags & 2u) != 0u;
  uint p1 = have1 ? circuitPixel(offset1, image_width1, image_height1, (flags & 4u) != 0u, at) : 0u;
  uint p2 = have2 ? circuitPixel(offset2, image_width2, image_height2, (flags & 8u) != 0u, at) : 0u;
  bool in1 = at.x < width1 && at.y < height1, in2 = at.x < width2 && at.y < height2;
  if (!kBoth) {
    // One circuit: its colour, opaque (mergeCircuits with one circuit).
    frame[at.y * out_width + at.x] = ((have1 ? p1 : p2) & 0xFFFFFFu) | 0xFF000000u;
    return;
  }
  frame[at.y * out_width + at.x] = mergeCircuits(have1, have2, p1, p2, in1, in2, (flags & 16u) != 0u,
                                                 (flags & 32u) != 0u, alp, bgcolor);
}
