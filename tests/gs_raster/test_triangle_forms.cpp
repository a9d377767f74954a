// The forms of the triangle renderers, each chosen by what the draw is and by
// its experiment switch: the four-pixel walk (the ordinary form outside the
// span forms), the one-pixel walk (41, 44), and the span forms finishing four
// lanes at once (the ordinary span form), lane by lane with the span context
// (80) and without one (61). Every row of the table draws seeded random
// triangles band by band, with random pixel state (fog, alpha test and its
// fail modes, DATE, blending, PABE, FBMSK, FBA, each depth test and ZMSK),
// and checks that the form it names is the one that drew, every band, and
// that GS memory is byte for byte what the generic renderer's one-pixel walk
// leaves.

#include <gtest/gtest.h>

#include <cstring>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_triangle_walk.h"
#include "gs_random_primitive.h"

namespace {

GsTestVram& image(int which) {
  static GsTestVram images[2];
  return images[which];
}

const std::vector<uint8_t>& startVram() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(kGsVramBytes);
    GsTestRandom r(4141);
    for (uint8_t& b : v) b = uint8_t(r.next());
    return v;
  }();
  return bytes;
}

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
      bool drawable = true;
      for (int i = 0; i < 2; ++i) {
        std::memcpy(image(i).data(), startVram().data(), kGsVramBytes);
        backends[i].Initialize(image(i).data(), kGsVramBytes);
        GsTexClut clut;
        clut.cbw = p.state.cbw;
        backends[i].LoadClut(p.state.context.tex0, clut);
        drawable = backends[i].prepareSetup(p, setups[i]) && drawable;
        setups[i].fastPathAllowed = row.fastPathAllowed;
      }
      if (!drawable) continue;
      const uint32_t shift = r.below(5), count = 1 + r.below(4);
      SCOPED_TRACE(testing::Message() << row.name << ", seed " << seed << ", bands " << count << "<<" << shift);
      for (uint32_t band = 0; band < count; ++band)
        walkTriangle(&setups[0], shift, count, band, setups[0].texSource.sampler, setups[0].pixelWriter);

      abExperimentMode.store(row.mode);
      const GsTriangleFormCounts before = gsTriangleFormCounts;
      const GsRendererFn renderer = chooseTriangleRenderer(setups[1]);
      for (uint32_t band = count; band-- > 0;) renderer(&setups[1], shift, count, band);
      const GsTriangleFormCounts after = gsTriangleFormCounts;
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
