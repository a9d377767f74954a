// The GS summary: one second of primitives grouped by drawing state, the
// areas of their scissor-clipped boxes, the pixel of interest with the order
// since the last depth clear, mixed-Q triangles, and a report written once.
#include "gs/gs_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

GsPrimitive sprite(float x0, float y0, float x1, float y1, GsScissor scissor = {0, 639, 0, 447}) {
  GsPrimitive p;
  p.vertexCount = 2;
  p.state.prim = 6;
  p.state.context.frame.fbw = 10;
  p.state.context.scissor = scissor;
  p.vertices[0].x = x0;
  p.vertices[0].y = y0;
  p.vertices[1].x = x1;
  p.vertices[1].y = y1;
  return p;
}

GsPrimitive triangle(float q0, float q1, float q2) {
  GsPrimitive p;
  p.vertexCount = 3;
  p.state.prim = 3;
  p.state.tme = 1;
  p.state.context.frame.fbw = 10;
  p.state.context.scissor = {0, 639, 0, 447};
  const float xy[3][2] = {{0, 0}, {20, 0}, {0, 20}};
  const float q[3] = {q0, q1, q2};
  for (int i = 0; i < 3; ++i) {
    p.vertices[i].x = xy[i][0];
    p.vertices[i].y = xy[i][1];
    p.vertices[i].q = q[i];
  }
  return p;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(GsSummary, GroupsOneSecondByStateAndReportsOnceLargestAreaFirst) {
  GsSummary summary(10, -1, -1);
  std::string out;
  summary.add(sprite(0, 0, 100, 50), 9.9, out);  // before the second
  const GsScissor small{0, 39, 0, 29};
  summary.add(sprite(0, 0, 100, 50, small), 10.0, out);  // only the scissor differs: a group of its own
  summary.add(sprite(0, 0, 100, 50), 10.5, out);
  summary.add(sprite(200, 100, 300, 150), 10.9, out);
  EXPECT_EQ(out, "");
  summary.add(sprite(0, 0, 1, 1), 11.0, out);  // not counted: it ends the second
  EXPECT_TRUE(summary.done());
  EXPECT_EQ(out.rfind("[gs:resumen] 2 grupos entre 10 y 11 s\n", 0), 0u) << out;
  // Two boxes of 101 x 51 pixels, then the box clipped to 40 x 30.
  const size_t big = out.find("[gs:resumen] n=2 area=10302 sprite "), clipped = out.find("[gs:resumen] n=1 area=1200 sprite ");
  ASSERT_NE(big, std::string::npos) << out;
  ASSERT_NE(clipped, std::string::npos) << out;
  EXPECT_LT(big, clipped);
  EXPECT_NE(out.find("scissor=(0,0)-(39,29)"), std::string::npos);
  EXPECT_NE(out.find("todo=[0,0]-[300,150]"), std::string::npos) << out;
  const std::string report = out;
  summary.add(sprite(0, 0, 100, 50), 11.5, out);
  EXPECT_EQ(out, report);
}

TEST(GsSummary, ThePixelOfInterestAndTrianglesWithMixedQ) {
  GsSummary summary(0, 5, 5);
  std::string out;
  GsPrimitive depthClear = sprite(0, 0, 640, 448);
  depthClear.state.context.test = (2ull << 12) | 1;  // ATE, ATST NEVER, AFAIL ZB_ONLY
  summary.add(depthClear, 0.1, out);
  summary.add(sprite(100, 100, 110, 110), 0.2, out);  // misses the pixel
  summary.add(sprite(0, 0, 10, 10), 0.3, out);        // the same state, covers (5.5, 5.5)
  summary.add(triangle(1, 1, 1), 0.4, out);
  EXPECT_EQ(out, "");
  summary.add(triangle(1, -1, 1), 0.5, out);  // mixed Q: written at once
  EXPECT_EQ(count(out, "[gs:resumen] qMixta tbp=0 tpsm=0 tw=0 th=0 prim=3 v0=("), 1u) << out;
  summary.add(triangle(1, 1, 1), 1.0, out);
  EXPECT_EQ(count(out, "[gs:resumen] pixel n="), 3u) << out;  // the clear, the small sprite's group, the triangles
  EXPECT_NE(out.find("[gs:resumen] pixel n=1 orden=[0,0] sprite"), std::string::npos) << out;
  EXPECT_NE(out.find("[gs:resumen] pixel n=1 orden=[1,2] sprite"), std::string::npos) << out;
  EXPECT_NE(out.find("[gs:resumen] pixel n=2 orden=[3,4] tri"), std::string::npos) << out;
  EXPECT_EQ(count(out, "[gs:resumen] conQMixta=1 n=2 tri"), 1u) << out;
}

TEST(GsSummary, ANegativeStartCollectsNothing) {
  GsSummary summary(-1, -1, -1);
  std::string out;
  for (double t : {0.0, 1.0, 5.0}) summary.add(sprite(0, 0, 10, 10), t, out);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(summary.done());
}

}  // namespace
