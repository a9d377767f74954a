// A PSMT4 frame keeps two pixels in a byte and rows two apart in the same
// bytes, so two band workers drawing their own rows would rewrite each
// other's nibbles. The band renderer draws such a draw on the submitter; if
// one reaches a band worker anyway, the band entry draws all of it on worker
// 0 and nothing on the others, and the same for a PSMT8 frame. PSMCT32 and
// PSMCT16 frames are split by rows as usual.

#include <gtest/gtest.h>

#include <vector>

#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"

namespace {

std::vector<int> g_rows;  // pixels drawn per row, by the band call being made

void countPixel(const GsPrimitiveSetup*, int32_t, int32_t y, uint32_t, uint32_t, uint32_t) { ++g_rows[size_t(y)]; }

TEST(GsWholeFrameFormats, FourAndEightBitFramesAreDrawnWholeByTheFirstBand) {
  struct Case {
    uint32_t framePsm;
    bool whole;
  };
  const Case cases[] = {{20, true}, {19, true}, {0, false}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame psm " << c.framePsm);
    GsPrimitiveSetup setup;
    setup.framePsm = c.framePsm;
    setup.isSprite = 1;
    setup.spriteClipX0 = 0;
    setup.spriteClipX1 = 3;  // 4 columns
    setup.spriteClipY0 = 0;
    setup.spriteClipY1 = 7;  // 8 rows: with bands of 1 row, two rows per worker of 4
    setup.pixelWriter = countPixel;
    for (uint32_t band = 0; band < 4; ++band) {
      g_rows.assign(8, 0);
      renderBand(&setup, 0, 4, band);
      for (uint32_t y = 0; y < 8; ++y) {
        const bool own = c.whole ? band == 0 : y % 4 == band;
        EXPECT_EQ(g_rows[y], own ? 4 : 0) << "band " << band << ", row " << y;
      }
    }
  }
}

}  // namespace
