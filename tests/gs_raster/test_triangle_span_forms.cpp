// The textured triangle renderers' span form against the generic triangle
// renderer for every pairing of texture format, filter and the two wrap
// modes: seeded random triangles into a PSMCT32 frame with PSMZ24 depth,
// STQ addressing, a depth test that reads or passes, hostile S, T and Q in a
// third of the cases, drawn band by band with random band arguments. Each
// case runs in the four-lane form (experiment 0), lane by lane (80) and
// without a span context (61). The mixed random cases of the specialised
// renderers' test reach the span form a few dozen times in all, spread over
// formats, filters, wrap modes and forms, so that some pairings never come up.

#include <gtest/gtest.h>

#include <cstring>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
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
          for (const int32_t mode : {0, 80, 61}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " tpsm " << int(format.psm) << " bilinear "
                                            << bilinear << " wrap " << wms << "/" << wmt << " mode " << mode
                                            << " bands " << count << "<<" << shift);
            GSCpuBackend backends[2];
            GsPrimitiveSetup setups[2];
            bool drawable = true;
            for (int i = 0; i < 2; ++i) {
              std::memcpy(image(i).data(), startVram().data(), kGsVramBytes);
              backends[i].Initialize(image(i).data(), kGsVramBytes);
              GsTexClut clut;
              clut.cbw = st.cbw;
              backends[i].LoadClut(c.tex0, clut);
              drawable = backends[i].prepareSetup(p, setups[i]) && drawable;
              setups[i].fastPathAllowed = 1;
            }
            if (!drawable) continue;
            for (uint32_t band = 0; band < count; ++band) renderTriangleGeneric(&setups[0], shift, count, band);
            abExperimentMode.store(mode);
            const GsRendererFn chosen = chooseTriangleRenderer(setups[1]);
            for (uint32_t band = count; band-- > 0;) chosen(&setups[1], shift, count, band);
            abExperimentMode.store(0);
            ASSERT_EQ(chosen, format.renderer);
            ASSERT_TRUE(image(0).bytes == image(1).bytes);
            ++compared;
          }
        }
  // Nearly every case draws something (a triangle below the area threshold or
  // outside the scissor does not).
  EXPECT_GT(compared, 3 * 128 * 2 / 3);
}

}  // namespace
