// The textured triangle renderers' span form against the generic triangle
// renderer for every pairing of texture format, filter and the two wrap
// modes: seeded random triangles into a PSMCT32 frame with PSMZ24 depth,
// STQ addressing, a depth test that reads or passes, hostile S, T and Q in a
// third of the cases, drawn band by band with random band arguments. Each
// case runs in the four-lane form (experiment 0), lane by lane (80) and
// without a span context (61), each in the span forms' AVX2 build and in
// their build for any processor. The mixed random cases of the specialised
// renderers' test reach the span form a few dozen times in all, spread over
// formats, filters, wrap modes and forms, so that some pairings never come up.
// Last, a table of every form of the triangle renderers, each checked to be
// the one that drew.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_triangle_span.h"
#include "gs/raster/gs_triangle_walk.h"
#include "gs_random_primitive.h"

namespace {

GsTestVram& image(int which) {
  static GsTestVram images[2];
  return images[which];
}

// Random VRAM, the same at the start of every case.
const std::vector<uint8_t>& startVram() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(kGsVramBytes);
    GsTestRandom r(9191);
    for (uint8_t& b : v) b = uint8_t(r.next());
    return v;
  }();
  return bytes;
}

// Draws p band by band by the generic renderer into image 0 and by the
// renderer the choice makes under experiment mode into image 1, both from the
// start VRAM, with fastPathAllowed set; narrow runs the span forms' build for
// any processor. False when the set-up rejects the triangle.
// Both images from the start VRAM, and p's setup for each (its colour table
// in the backend of the image). False when the set-up rejects the triangle.
bool prepareBoth(const GsPrimitive& p, bool fastPathAllowed, GSCpuBackend (&backends)[2],
                 GsPrimitiveSetup (&setups)[2]) {
  bool drawable = true;
  for (int i = 0; i < 2; ++i) {
    std::memcpy(image(i).data(), startVram().data(), kGsVramBytes);
    backends[i].Initialize(image(i).data(), kGsVramBytes);
    GsTexClut clut;
    clut.cbw = p.state.cbw;
    backends[i].LoadClut(p.state.context.tex0, clut);
    drawable = backends[i].prepareSetup(p, setups[i]) && drawable;
    setups[i].fastPathAllowed = fastPathAllowed;
  }
  return drawable;
}

bool drawBothWays(const GsPrimitive& p, int32_t mode, bool narrow, uint32_t shift, uint32_t count,
                  GsRendererFn& chosen) {
  GSCpuBackend backends[2];
  GsPrimitiveSetup setups[2];
  if (!prepareBoth(p, true, backends, setups)) return false;
  for (uint32_t band = 0; band < count; ++band) renderTriangleGeneric(&setups[0], shift, count, band);
  abExperimentMode.store(mode);
  gsUseNarrowTriangleSpansForTest(narrow);
  chosen = chooseTriangleRenderer(setups[1]);
  for (uint32_t band = count; band-- > 0;) chosen(&setups[1], shift, count, band);
  gsUseNarrowTriangleSpansForTest(false);
  abExperimentMode.store(0);
  return true;
}

TEST(GsTriangleSpanForms, EveryFormatFilterAndWrapPairMatchesTheGenericRenderer) {
  struct Format {
    uint8_t psm;
    GsRendererFn renderer;
  };
  const Format formats[] = {{0, renderTriangleCT32}, {2, renderTriangleCT16}, {19, renderTriangleT8},
                            {20, renderTriangleT4}};
  int compared = 0;
  uint64_t seed = 70000;
  for (const Format& format : formats)
    for (uint32_t bilinear = 0; bilinear < 2; ++bilinear)
      for (uint64_t wms = 0; wms < 4; ++wms)
        for (uint64_t wmt = 0; wmt < 4; ++wmt) {
          GsTestRandom r(++seed);
          const bool hostile = seed % 3 == 0;
          GsPrimitive p = randomPrimitive(r, false, hostile);
          GsDrawState& st = p.state;
          GSContext& c = st.context;
          c.frame.psm = 0;
          c.zbuf.zpsm = 49;
          c.tex0.psm = format.psm;
          c.tex0.tw = uint8_t(3 + r.below(5));
          c.tex0.th = uint8_t(3 + r.below(5));
          st.textureWidth = uint16_t(1u << c.tex0.tw);
          st.textureHeight = uint16_t(1u << c.tex0.th);
          st.tme = 1;
          st.fst = 0;
          st.bilinear = uint8_t(bilinear);
          const uint64_t minU = r.below(1024), maxU = r.below(1024), minV = r.below(1024), maxV = r.below(1024);
          c.clamp = wms | wmt << 2 | minU << 4 | maxU << 14 | minV << 24 | maxV << 34;
          c.test = (c.test & ~(3ull << 17)) | uint64_t(1 + r.below(3)) << 17;  // ALWAYS, GEQUAL or GREATER
          // Keep the frame inside its width: rows then never share memory.
          GsScissor& sc = c.scissor;
          const uint16_t width = uint16_t((c.frame.fbw ? c.frame.fbw : 1) * 64);
          if (sc.scax1 >= width) sc.scax1 = uint16_t(width - 1);
          if (sc.scax0 > sc.scax1) sc.scax0 = sc.scax1;
          const uint32_t shift = r.below(5), count = 1 + r.below(6);
          for (const int32_t mode : {0, 80, 61})
            for (const bool narrow : {false, true}) {
              SCOPED_TRACE(testing::Message() << "seed " << seed << " tpsm " << int(format.psm) << " bilinear "
                                              << bilinear << " wrap " << wms << "/" << wmt << " mode " << mode
                                              << (narrow ? " narrow" : "") << " bands " << count << "<<" << shift);
              GsRendererFn chosen = nullptr;
              if (!drawBothWays(p, mode, narrow, shift, count, chosen)) continue;
              ASSERT_EQ(chosen, format.renderer);
              ASSERT_TRUE(image(0).bytes == image(1).bytes);
              ++compared;
            }
        }
  // Nearly every case draws something (a triangle below the area threshold or
  // outside the scissor does not).
  EXPECT_GT(compared, 2 * 3 * 128 * 2 / 3);
}

// The AVX2 build samples a group's four lanes at once: texel coordinates
// converted in vector lanes, PSMCT32 texel addresses too. Here what the
// mixed cases above leave out: textures up to 1024 texels wide or high,
// buffer widths up to 63, start blocks whose rows run past the end of GS
// memory (the address wraps), and S, T or Q at the limits of the conversions
// (|Q| at 1e-8, coordinates at 2^31 and -2^31, NaN, infinities, denormals):
// the three vertices of a triangle carry the one value, so that the pixels'
// values lie on it or a few ulps to either side. REPEAT and CLAMP keep every
// texel read inside the texture, which lies apart from frame and depth.
TEST(GsTriangleSpanForms, LargeTexturesAndCoordinateLimitsMatchTheGenericRenderer) {
  struct Layout {
    uint8_t tw, th, tbw;
    uint32_t tbp0;  // in blocks
  };
  const Layout layouts[] = {{10, 6, 16, 300 * 32 + 5}, {8, 10, 4, 380 * 32 + 31},
                            {9, 6, 63, 480 * 32 + 17},  // its second page row wraps to page 31
                            {10, 10, 1, 200 * 32}};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float denormal = std::numeric_limits<float>::denorm_min();
  const float nearQ[] = {1e-8f, -1e-8f, std::nextafter(1e-8f, 1.0f), std::nextafter(1e-8f, 0.0f),
                         -std::nextafter(1e-8f, 1.0f), denormal, -0.0f, nan, inf, -inf};
  // S or T in texels' units of the texture's size (times 1 / Q = 1).
  const float nearLimit[] = {2147483648.0f, -2147483648.0f, std::nextafter(2147483648.0f, 0.0f),
                             2147483904.0f, -2147483904.0f, 0.5f, -0.5f, 1.0f};
  const float nearZero[] = {denormal, -denormal, 0.0f, -0.0f, nan, inf, -inf};
  const uint8_t otherFormats[] = {2, 19, 20};
  int compared = 0, drawn = 0;
  uint64_t seed = 71000;
  for (const Layout& layout : layouts)
    for (uint32_t bilinear = 0; bilinear < 2; ++bilinear)
      for (uint64_t wrap = 0; wrap < 2; ++wrap)
        for (uint32_t attribute = 0; attribute < 3; ++attribute) {  // S, T, Q
          const uint32_t limits = attribute == 2 ? std::size(nearQ) : std::size(nearLimit) + std::size(nearZero);
          for (uint32_t k = 0; k < limits * 2; ++k) {  // PSMCT32, then one of the others
            GsTestRandom r(++seed);
            GsPrimitive p = randomPrimitive(r, false, false);
            GsDrawState& st = p.state;
            GSContext& c = st.context;
            st.prim = 3;
            c.frame.psm = 0;
            c.frame.fbp = 0;
            c.frame.fbw = 2;
            c.zbuf.zpsm = 49;
            c.tex0.psm = k % 2 ? otherFormats[seed % std::size(otherFormats)] : 0;
            c.tex0.tw = layout.tw;
            c.tex0.th = layout.th;
            c.tex0.tbw = layout.tbw;
            c.tex0.tbp0 = layout.tbp0 & 0x3FFF;
            st.textureWidth = uint16_t(1u << layout.tw);
            st.textureHeight = uint16_t(1u << layout.th);
            st.tme = 1;
            st.fst = 0;
            st.bilinear = uint8_t(bilinear);
            c.clamp = wrap | wrap << 2;
            // No alpha or destination alpha test; depth ALWAYS, GEQUAL or GREATER
            // against the largest depth: nearly every covered pixel is drawn.
            c.test = 1ull << 16 | uint64_t(1 + r.below(3)) << 17;
            c.xyoffset.ofx = c.xyoffset.ofy = 0;
            c.scissor = {0, 127, 0, 127};
            const float size = float(attribute == 0 ? st.textureWidth : st.textureHeight);
            const uint32_t limit = k / 2;
            const float value = attribute == 2                      ? nearQ[limit]
                                : limit < std::size(nearLimit) ? nearLimit[limit] / size
                                                                    : nearZero[limit - std::size(nearLimit)];
            for (int i = 0; i < 3; ++i) {
              GsVertex& v = p.vertices[i];
              v.x = float(r.below(128 * 16)) / 16.0f;
              v.y = float(r.below(128 * 16)) / 16.0f;
              v.q = 1.0f;
              v.z = 4294967295.0;
              (attribute == 0 ? v.s : attribute == 1 ? v.t : v.q) = value;
            }
            const uint32_t shift = r.below(5), count = 1 + r.below(3);
            for (const bool narrow : {false, true}) {
              SCOPED_TRACE(testing::Message() << "seed " << seed << " tpsm " << int(c.tex0.psm) << " tw " << int(layout.tw)
                                              << " th " << int(layout.th) << " bilinear " << bilinear << " wrap " << wrap
                                              << " attribute " << attribute << " value " << value
                                              << (narrow ? " narrow" : ""));
              GsRendererFn chosen = nullptr;
              if (!drawBothWays(p, 0, narrow, shift, count, chosen)) continue;
              ASSERT_TRUE(image(0).bytes == image(1).bytes);
              ++compared;
              drawn += std::memcmp(image(0).data(), startVram().data(), 128 * 1024) != 0;
            }
          }
        }
  // Most triangles are drawn (some are too thin, or fail GREATER).
  EXPECT_GT(compared, 4 * 2 * 2 * (15 + 15 + 10) * 2 * 2 * 3 / 4);
  EXPECT_GT(drawn, compared / 2);
}

// The span estimates four rows at a time against the one-row estimate that
// the generic renderer walks by, on triangles from the set-up and on
// geometry no set-up makes: edges whose weight does not change along a row,
// slopes near the 1e-12 limit, NaN and infinite terms, huge coordinates.
TEST(GsTriangleSpanForms, FourRowSpanEstimatesMatchTheOneRowEstimate) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float odd[] = {0.0f, -0.0f, 1e-13f, -1e-13f, 1e-12f, 2e-12f, -2e-12f, nan, inf, -inf, 3e9f, -3e9f, 1e30f};
  int drawnRows = 0, skippedRows = 0;
  for (uint64_t n = 0; n < 3000; ++n) {
    GsTestRandom r(90000 + n);
    GsPrimitiveSetup s;
    if (n % 2 == 0) {
      GsPrimitive p = randomPrimitive(r, false, false);
      GSCpuBackend backend;
      backend.Initialize(image(0).data(), kGsVramBytes);
      if (!backend.prepareSetup(p, s)) continue;
    } else {
      float* fields[] = {&s.triX0, &s.triY0, &s.triX1, &s.triY1, &s.triX2, &s.triY2};
      for (float* f : fields) *f = float(r.below(4096)) / 4.0f - 256.0f;
      s.triDy12 = s.triY1 - s.triY2;
      s.triDy20 = s.triY2 - s.triY0;
      const float area = (s.triX2 - s.triX1) * (s.triY0 - s.triY2) + (s.triX0 - s.triX2) * (s.triY1 - s.triY2);
      s.triInvArea = 1.0f / area;
      s.triDw0dx = s.triDy12 * s.triInvArea;
      s.triDw1dx = s.triDy20 * s.triInvArea;
      s.triDw2dx = -(s.triDw0dx + s.triDw1dx);
      float* hostile[] = {&s.triDw0dx, &s.triDw1dx, &s.triDw2dx, &s.triInvArea, &s.triX2, &s.triDy12, &s.triDy20};
      for (uint32_t k = 0, count = r.below(3); k < count; ++k) *hostile[r.below(7)] = odd[r.below(13)];
      s.triMinX = int32_t(r.below(600)) - 300;  // no set-up makes a negative box: the floor steps too
      s.triMaxX = s.triMinX + int32_t(r.below(100)) - 2;
      s.triMinY = int32_t(r.below(600));
      s.triMaxY = s.triMinY + int32_t(r.below(100));
    }
    const GsTriangleRowEstimate estimate(&s);
    for (int32_t y = s.triMinY; y <= s.triMaxY; y += 4) {
      const int32_t rows[4] = {y, y + 1, y + 2, y + 3};
      GsTriangleRows4 four;
      estimate.rows(_mm_setr_epi32(rows[0], rows[1], rows[2], rows[3]), four);
      for (uint32_t i = 0; i < 4; ++i) {
        GsTriangleRow one;
        const bool drawn = triangleRow(&s, rows[i], one);
        SCOPED_TRACE(testing::Message() << "case " << n << " row " << rows[i]);
        ASSERT_EQ(bool((four.drawn >> i) & 1), drawn);
        if (!drawn) {
          ++skippedRows;
          continue;
        }
        ++drawnRows;
        EXPECT_EQ(std::memcmp(&four.rowTerm0[i], &one.rowTerm0, 4), 0);
        EXPECT_EQ(std::memcmp(&four.rowTerm1[i], &one.rowTerm1, 4), 0);
        ASSERT_EQ(four.xStart[i], one.xStart);
        ASSERT_EQ(four.xEnd[i], one.xEnd);
      }
    }
  }
  EXPECT_GT(drawnRows, 20000);
  EXPECT_GT(skippedRows, 2000);
}

// The untextured span form of renderTriangle against the generic renderer:
// small triangles at every column phase of the four-pixel groups (so groups
// whose first or last lanes lie outside the row's span, or are uncovered),
// the plain-store pipeline (no fog, alpha test, blending, mask or FBA: whole
// 64-bit pairs of frame and depth words) in most cases and the full pipeline
// in the rest, each depth test that reads or passes, ZMSK on and off,
// Gouraud and flat colour, random band arguments.
TEST(GsTriangleSpanForms, UntexturedTrianglesAtEveryGroupPhaseMatchTheGenericRenderer) {
  int compared = 0, plain = 0;
  for (uint64_t n = 0; n < 400; ++n) {
    GsTestRandom r(80000 + n);
    GsPrimitive p = randomPrimitive(r, false, false);
    GsDrawState& st = p.state;
    GSContext& c = st.context;
    st.prim = 3;
    st.tme = 0;
    st.iip = n % 3 != 0;
    c.frame.psm = 0;
    c.frame.fbw = 2;
    c.zbuf.zpsm = 49;
    c.zbuf.zmsk = n % 5 == 0;
    c.test = (c.test & ~(3ull << 17)) | uint64_t(1 + n % 3) << 17;  // ALWAYS, GEQUAL, GREATER
    const bool plainStore = n % 4 != 0;
    if (plainStore) {
      c.test &= 3ull << 17;  // no alpha or destination alpha test
      st.abe = 0;
      st.fge = 0;
      c.frame.fbmsk = 0;
      c.fba = 0;
    }
    c.xyoffset.ofx = c.xyoffset.ofy = 0;
    // A scissor rectangle that cuts many of the triangles: covered pixels
    // beyond the clipped box lie outside every row's span.
    const uint16_t left = uint16_t(r.below(40)), top = uint16_t(r.below(40));
    c.scissor = {left, uint16_t(left + 20 + r.below(100)), top, uint16_t(top + 20 + r.below(100))};
    // Within 40 pixels of a corner whose column has every phase modulo 4.
    const float x = float(4 + n % 64), y = float(r.below(64));
    const float size = float(1 + r.below(40));
    for (int i = 0; i < 3; ++i) {
      GsVertex& v = p.vertices[i];
      v.x = x + float(r.below(uint32_t(size * 16))) / 16.0f;
      v.y = y + float(r.below(uint32_t(size * 16))) / 16.0f;
      v.z = double(r.next() & 0xFF'FFFF);
    }
    const uint32_t shift = r.below(4), count = 1 + r.below(4);
    for (const bool narrow : {false, true}) {
      SCOPED_TRACE(testing::Message() << "case " << n << (narrow ? " narrow" : "") << " bands " << count << "<<"
                                      << shift);
      GsRendererFn chosen = nullptr;
      if (!drawBothWays(p, 0, narrow, shift, count, chosen)) break;
      ASSERT_EQ(chosen, renderTriangle);
      ASSERT_TRUE(image(0).bytes == image(1).bytes);
      ++compared;
      plain += plainStore;
    }
  }
  EXPECT_GT(compared, 2 * 300);
  EXPECT_GT(plain, 2 * 220);
}

// The forms of the triangle renderers, each chosen by what the draw is and by
// its experiment switch: the four-pixel walk (the ordinary form outside the
// span forms), the one-pixel walk (41, 44), and the span forms finishing four
// lanes at once (the ordinary span form), lane by lane with the span context
// (80) and without one (61). Every row of the table draws seeded random
// triangles band by band, with random pixel state (fog, alpha test and its
// fail modes, DATE, blending, PABE, FBMSK, FBA, each depth test and ZMSK),
// and checks that the form it names is the one that drew, every band, and
// that GS memory is byte for byte what the generic renderer's one-pixel walk
// leaves; the span forms in their AVX2 build and their build for any
// processor in turn.
enum class Kind {
  Untextured,
  Stq,              // perspective-textured, a texture format with its sampler inline
  Uv,               // textured with UV addressing: never a span form
  SamplerPointer,   // textured in a format renderTriangle samples through the pointer
  OtherPipeline,    // not the PSMCT32 frame with PSMZ24 depth: the generic renderer
};

using FormCount = uint64_t GsTriangleFormCounts::*;

struct Row {
  const char* name;
  int32_t mode;
  bool fastPathAllowed;
  Kind kind;
  FormCount form;
};

const FormCount kForms[] = {&GsTriangleFormCounts::onePixel, &GsTriangleFormCounts::fourPixel,
                            &GsTriangleFormCounts::spanFourLanes, &GsTriangleFormCounts::spanByLane,
                            &GsTriangleFormCounts::spanWithoutContext};

const Row kRows[] = {
    {"four-pixel, untextured, direct draw", 0, false, Kind::Untextured, &GsTriangleFormCounts::fourPixel},
    {"four-pixel, STQ, direct draw", 0, false, Kind::Stq, &GsTriangleFormCounts::fourPixel},
    {"four-pixel, UV", 0, true, Kind::Uv, &GsTriangleFormCounts::fourPixel},
    {"four-pixel, sampler through its pointer", 0, true, Kind::SamplerPointer, &GsTriangleFormCounts::fourPixel},
    {"four-pixel, generic renderer", 0, true, Kind::OtherPipeline, &GsTriangleFormCounts::fourPixel},
    {"four-pixel, experiment 64 untextured", 64, true, Kind::Untextured, &GsTriangleFormCounts::fourPixel},
    {"four-pixel, experiment 62 STQ", 62, true, Kind::Stq, &GsTriangleFormCounts::fourPixel},
    {"four-pixel, experiment 38 STQ", 38, true, Kind::Stq, &GsTriangleFormCounts::fourPixel},
    {"one-pixel, experiment 41 untextured", 41, true, Kind::Untextured, &GsTriangleFormCounts::onePixel},
    {"one-pixel, experiment 44 STQ", 44, true, Kind::Stq, &GsTriangleFormCounts::onePixel},
    {"one-pixel, experiment 41 UV", 41, false, Kind::Uv, &GsTriangleFormCounts::onePixel},
    {"one-pixel, experiment 44 generic renderer", 44, false, Kind::OtherPipeline, &GsTriangleFormCounts::onePixel},
    {"span, four lanes, untextured", 0, true, Kind::Untextured, &GsTriangleFormCounts::spanFourLanes},
    {"span, four lanes, STQ", 0, true, Kind::Stq, &GsTriangleFormCounts::spanFourLanes},
    {"span, lane by lane (80), untextured", 80, true, Kind::Untextured, &GsTriangleFormCounts::spanByLane},
    {"span, lane by lane (80), STQ", 80, true, Kind::Stq, &GsTriangleFormCounts::spanByLane},
    {"span without a context (61), untextured", 61, true, Kind::Untextured,
     &GsTriangleFormCounts::spanWithoutContext},
    {"span without a context (61), STQ", 61, true, Kind::Stq, &GsTriangleFormCounts::spanWithoutContext},
};

GsPrimitive rowPrimitive(GsTestRandom& r, const Row& row) {
  GsPrimitive p = randomPrimitive(r, false, r.below(4) == 0);
  GsDrawState& st = p.state;
  GSContext& c = st.context;
  st.prim = 3;
  c.frame.psm = 0;
  c.zbuf.zpsm = 49;
  c.frame.fbw = uint8_t(1 + r.below(3));
  if (r.below(2)) st.abe = 1;  // the blend in half the cases
  // The span forms need a depth test that draws.
  if (row.fastPathAllowed) c.test = (c.test & ~(3ull << 17)) | uint64_t(1 + r.below(3)) << 17;
  const uint8_t inline_[] = {0, 2, 19, 20}, pointer[] = {1, 10, 27, 36, 44, 48, 49, 50, 58};
  switch (row.kind) {
    case Kind::Untextured:
      st.tme = 0;
      break;
    case Kind::Stq:
      st.tme = 1;
      st.fst = 0;
      c.tex0.psm = inline_[r.below(4)];
      break;
    case Kind::Uv:
      st.tme = 1;
      st.fst = 1;
      c.tex0.psm = inline_[r.below(4)];
      break;
    case Kind::SamplerPointer:
      st.tme = 1;
      st.fst = r.below(2);
      c.tex0.psm = pointer[r.below(sizeof pointer)];
      break;
    case Kind::OtherPipeline: {
      const uint8_t frames[] = {1, 2, 10, 48};
      c.frame.psm = frames[r.below(4)];
      break;
    }
  }
  // Keep the frame inside its width: rows then never share memory, and the
  // bands may be drawn in any order.
  GsScissor& sc = c.scissor;
  const uint16_t width = uint16_t(c.frame.fbw * 64);
  if (sc.scax1 >= width) sc.scax1 = uint16_t(width - 1);
  if (sc.scax0 > sc.scax1) sc.scax0 = sc.scax1;
  return p;
}

TEST(GsTriangleForms, EachFormRunsWhereItsSwitchSaysAndMatchesTheOnePixelWalk) {
  for (const Row& row : kRows) {
    int drawn = 0;
    for (uint64_t n = 0; n < 60; ++n) {
      const uint64_t seed = 61000 + n * 131 + uint64_t(&row - kRows) * 7;
      GsTestRandom r(seed);
      const GsPrimitive p = rowPrimitive(r, row);
      GSCpuBackend backends[2];
      GsPrimitiveSetup setups[2];
      if (!prepareBoth(p, row.fastPathAllowed, backends, setups)) continue;
      const uint32_t shift = r.below(5), count = 1 + r.below(4);
      const bool narrow = n % 2;  // the span forms' two builds in turn
      SCOPED_TRACE(testing::Message() << row.name << ", seed " << seed << ", bands " << count << "<<" << shift
                                      << (narrow ? ", narrow" : ""));
      for (uint32_t band = 0; band < count; ++band)
        walkTriangle(&setups[0], shift, count, band, setups[0].texSource.sampler, setups[0].pixelWriter);

      abExperimentMode.store(row.mode);
      gsUseNarrowTriangleSpansForTest(narrow);
      const GsTriangleFormCounts before = gsTriangleFormCounts;
      const GsRendererFn renderer = chooseTriangleRenderer(setups[1]);
      for (uint32_t band = count; band-- > 0;) renderer(&setups[1], shift, count, band);
      const GsTriangleFormCounts after = gsTriangleFormCounts;
      gsUseNarrowTriangleSpansForTest(false);
      abExperimentMode.store(0);

      for (const FormCount form : kForms)
        ASSERT_EQ(after.*form - before.*form, form == row.form ? count : 0u);
      ASSERT_TRUE(image(0).bytes == image(1).bytes);
      drawn += std::memcmp(image(1).data(), startVram().data(), kGsVramBytes) != 0;
    }
    // Most triangles change GS memory (some are too thin, outside the
    // scissor, or fail their tests).
    EXPECT_GT(drawn, 20) << row.name;
  }
}

}  // namespace
