// The guest window's picture view draws a frame only when what it shows
// changed, and at least every 0.25 s; and the screens' shape masks cover
// what the polygons cover.

#include "netplay_guest_window.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

PictureView viewOf(uint64_t picture, std::vector<std::string> statistics = {"598x448 h264  50 img/s"}) {
  PictureView view;
  view.picture = picture;
  view.statistics = std::move(statistics);
  view.width = 960;
  view.height = 540;
  return view;
}

TEST(GuestPictureView, ItDrawsOnlyWhatChangedAndRefreshesEveryQuarterSecond) {
  PictureViewPacing pacing;
  EXPECT_TRUE(pacing.needsDrawing(viewOf(1), 10.0)) << "nothing presented yet";
  pacing.presentedView(viewOf(1), 10.0);
  struct Case {
    const char* what;
    PictureView view;
    double now;
    bool draws;
  };
  PictureView noticed = viewOf(1);
  noticed.notice = true;
  PictureView resized = viewOf(1);
  resized.width = 1280;
  const Case cases[] = {
      {"the same frame soon after", viewOf(1), 10.1, false},
      {"a new picture", viewOf(2), 10.1, true},
      {"new statistics text", viewOf(1, {"598x448 h264  49 img/s"}), 10.1, true},
      {"a notice over it", noticed, 10.1, true},
      {"another window size", resized, 10.1, true},
      {"the same frame a quarter second later", viewOf(1), 10.25, true},
  };
  for (const Case& c : cases) EXPECT_EQ(pacing.needsDrawing(c.view, c.now), c.draws) << c.what;
  pacing.forget();
  EXPECT_TRUE(pacing.needsDrawing(viewOf(1), 10.1)) << "after another screen";
}

TEST(GuestShapeMask, CoversThePolygonsUnionWithSoftEdges) {
  // A square 2..6 and a triangle beside it, on a mask of 12 x 8 pixels.
  const std::vector<ShapePolygon> shapes = {{{2, 2}, {6, 2}, {6, 6}, {2, 6}}, {{8, 2}, {11, 2}, {8, 6}}};
  const GameTexture mask = shapeMask(shapes, 12, 8);
  ASSERT_EQ(mask.width, 12);
  ASSERT_EQ(mask.height, 8);
  const auto alpha = [&](int x, int y) { return mask.pixels[size_t(y) * 12 + x] >> 24; };
  EXPECT_EQ(alpha(3, 3), 255u);
  EXPECT_EQ(alpha(0, 0), 0u);
  EXPECT_EQ(alpha(7, 4), 0u) << "between the two";
  EXPECT_EQ(alpha(8, 2), 255u) << "the triangle's right-angled corner";
  EXPECT_EQ(alpha(10, 5), 0u) << "beyond its slope";
  // Pixels the slope cuts are partly covered, the less the further out
  // (13 and 3 of their 16 samples).
  EXPECT_EQ(alpha(9, 3), 13u * 255 / 16);
  EXPECT_EQ(alpha(9, 4), 3u * 255 / 16);
  EXPECT_EQ(mask.pixels[size_t(3) * 12 + 3] & 0xFFFFFFu, 0xFFFFFFu) << "white, tinted when drawn";
}

}  // namespace
}  // namespace velk
