// The guest window's picture view draws a frame only when what it shows
// changed, and at least every 0.25 s; its statistics lines; and the
// screens' shape masks cover what the polygons cover.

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

// The two statistics lines over the picture (F3): the picture's, and the
// sound's once a sound configuration came, with the offset only while it is
// known and "SILENCIO" while muted.
TEST(GuestStatisticsLines, ThePictureLineAndTheSoundLineOnceThereIsSound) {
  netplay::NetplayGuestStatus status;
  status.pictureCodec = "h264";
  status.pictureWidth = 598;
  status.pictureHeight = 448;
  status.picturesPerSecond = 49.6f;
  status.pictureMbps = 2.46f;
  status.roundTripMs = 3;
  status.latencyMs = 27;
  status.picturesLost = 12;
  const std::string pictureLine =
      "598x448 h264  50 img/s  2.5 Mbit/s  ida y vuelta 3 ms  latencia ~27 ms  perdidas 12  (F3)";
  EXPECT_EQ(statisticsLines(status, 1.0f, false), std::vector<std::string>{pictureLine}) << "no sound yet";

  status.soundCodec = "opus";
  status.soundKbps = 27.6f;
  status.soundBufferMs = 53;
  status.soundUnderruns = 4;
  struct Case {
    const char* what;
    bool offsetValid;
    int32_t offset;
    float volume;
    bool muted;
    const char* soundLine;
  } cases[] = {
      {"no offset yet", false, 0, 1.0f, false,
       "sonido opus  28 kbit/s  buffer 53 ms  cortes 4  volumen 100 %  (M, Re/Av Pag)"},
      {"sound behind the picture", true, 30, 0.4f, false,
       "sonido opus  28 kbit/s  buffer 53 ms  cortes 4  sonido-imagen +30 ms  volumen 40 %  (M, Re/Av Pag)"},
      {"sound ahead, muted", true, -7, 0.25f, true,
       "sonido opus  28 kbit/s  buffer 53 ms  cortes 4  sonido-imagen -7 ms  volumen 25 %  SILENCIO  (M, Re/Av Pag)"},
  };
  for (const Case& c : cases) {
    status.soundPictureOffsetValid = c.offsetValid;
    status.soundPictureOffsetMs = c.offset;
    EXPECT_EQ(statisticsLines(status, c.volume, c.muted), (std::vector<std::string>{pictureLine, c.soundLine}))
        << c.what;
  }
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
