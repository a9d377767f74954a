/*
 * Builds one complete primitive, drawing state and vertices, from a seeded number stream. The
 * generator comes in by reference and each pick advances it, so repeated calls give new
 * primitives. Adding, dropping or moving a pick changes the fields picked after it for a given
 * seed.
 */
#pragma once
// Seeded random primitives for the differential tests: every format, test,
// blend, wrap mode and CLUT layout, optionally with hostile floats (NaN,
// infinities, huge values) in S, T and Q. Frame (pages 0-70), depth (100-170)
// and texture (200 on) never overlap, as the band renderer guarantees for the
// jobs it gives the fast paths.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "gs/gs_raster_backend.h"
#include "gs_test_util.h"

// Byte elements let sizeof serve as the entry count when a format is picked. Repeats are weights:
// format 0 fills three of twelve slots, a quarter of the frames.
inline const uint8_t kFramePsms[] = {0, 0, 0, 1, 2, 10, 19, 20, 27, 48, 50, 5};
inline const uint8_t kZPsms[] = {48, 49, 49, 50, 58, 51};
inline const uint8_t kTexPsms[] = {0, 1, 2, 10, 19, 20, 27, 36, 44, 48, 49, 50, 58, 7};

inline float hostileFloat(GsTestRandom& r) {
  const float values[] = {std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          1e30f,
                          -1e30f,
                          0.0f,
                          -0.0f,
                          1e-9f,
                          3e9f};
  return values[r.below(9)];
}

inline GsPrimitive randomPrimitive(GsTestRandom& r, bool sprite, bool hostile) {
  GsPrimitive p;
  GsDrawState& st = p.state;
  GSContext& c = st.context;
  st.prim = sprite ? 6 : 3 + r.below(3);
  p.vertexCount = sprite ? 2 : 3;
  // Frame (pages 0-70), depth (100-170) and texture (200 on) never overlap, as
  // the band scheduler guarantees for the jobs it splits.
  c.frame.fbp = r.below(4) * 8;
  c.frame.fbw = r.below(4);
  c.frame.psm = kFramePsms[r.below(sizeof kFramePsms)];
  c.frame.fbmsk = r.below(4) == 0 ? r.next() : 0;
  c.zbuf.zbp = 100 + r.below(4) * 8;
  c.zbuf.zpsm = kZPsms[r.below(sizeof kZPsms)];
  c.zbuf.zmsk = r.below(4) == 0;
  c.scissor.scax0 = uint16_t(r.below(40));
  // Added to the left edge, so the rectangle is never inverted; the largest value is 39 + 119 =
  // 158.
  c.scissor.scax1 = uint16_t(c.scissor.scax0 + r.below(120));
  c.scissor.scay0 = uint16_t(r.below(40));
  c.scissor.scay1 = uint16_t(c.scissor.scay0 + r.below(120));
  c.xyoffset.ofx = uint16_t(r.below(64) * 8);
  c.xyoffset.ofy = uint16_t(r.below(64) * 8);
  c.test = uint64_t(r.next()) & 0x7FFFF;
  // Two times in three the depth test (bits 17-18) becomes 1 to 3, never 0, which is NEVER and
  // draws nothing. The rest keep random bits, so about one primitive in twelve has it.
  if (r.below(3)) c.test = (c.test & ~(3ull << 17)) | (uint64_t(1 + r.below(3)) << 17);
  c.alpha = (r.next() & 0xFF) | uint64_t(r.next() & 0xFF) << 32;
  c.fba = r.below(4) == 0;
  st.abe = r.below(2);
  st.pabe = r.below(4) == 0;
  st.fge = r.below(3) == 0;
  st.fogcolR = uint8_t(r.next());
  st.fogcolG = uint8_t(r.next());
  st.fogcolB = uint8_t(r.next());
  st.iip = r.below(2);
  st.tme = r.below(3) != 0;
  st.fst = r.below(2);
  st.ta0 = uint8_t(r.next());
  st.ta1 = uint8_t(r.next());
  st.aem = r.below(2);
  st.bilinear = r.below(2);
  GsTex0& t = c.tex0;
  t.psm = kTexPsms[r.below(sizeof kTexPsms)];
  // In blocks, 32 to a page: 6400 is page 200, and the last term moves the base off the page
  // boundary.
  t.tbp0 = 6400 + r.below(64) * 32 + r.below(32);
  t.tbw = uint8_t(r.below(8));
  t.tw = uint8_t(r.below(12));
  t.th = uint8_t(r.below(12));
  t.tcc = r.below(2);
  t.tfx = r.below(4);
  t.cbp = 8000 + r.below(64);
  t.cpsm = r.below(2) ? 0 : (r.below(2) ? 2 : 10);
  t.csm = r.below(2);
  t.csa = uint8_t(r.below(32));
  t.cld = 1;
  // Capped at 1024 texels: a tw of 11 gives 1 << 10 here, while tex0 keeps 11.
  st.textureWidth = uint16_t(1u << std::min<uint8_t>(t.tw, 10));
  st.textureHeight = uint16_t(1u << std::min<uint8_t>(t.th, 10));
  c.clamp = uint64_t(r.next()) | uint64_t(r.next() & 0xFFF) << 32;
  st.cbw = uint8_t(1 + r.below(4));
  for (int i = 0; i < p.vertexCount; ++i) {
    GsVertex& v = p.vertices[i];
    v.x = float(r.below(160 * 16)) / 16.0f;
    v.y = float(r.below(160 * 16)) / 16.0f;
    // A quarter of the depths are 4294967293 to 4294967295, which a double holds exactly and a
    // float would round.
    v.z = r.below(4) == 0 ? 4294967295.0 - r.below(3) : double(r.next());
    v.r = uint8_t(r.next());
    v.g = uint8_t(r.next());
    v.b = uint8_t(r.next());
    v.a = uint8_t(r.next());
    v.fog = uint8_t(r.next());
    v.u = uint16_t(r.next() & 0x3FFF);
    v.v = uint16_t(r.next() & 0x3FFF);
    v.s = r.unit() * 2 - 0.5f;
    v.t = r.unit() * 2 - 0.5f;
    // At least 0.25, so S / Q and T / Q stay finite without hostile values.
    v.q = 0.25f + r.unit();
    // Overwrites ordinary values already drawn; the extra picks make the hostile stream diverge
    // after the first vertex's ordinary values.
    if (hostile) {
      if (r.below(2)) v.s = hostileFloat(r);
      if (r.below(2)) v.t = hostileFloat(r);
      if (r.below(2)) v.q = hostileFloat(r);
    }
  }
  return p;
}

