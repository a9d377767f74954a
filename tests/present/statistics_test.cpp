// The guest frame-rate meter, the host frame-time statistics and the frame
// trace's lines and CSV rows, on a clock the test moves.
#include "present/present.h"

#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velk {
namespace {

constexpr uint64_t kBufferA = 0x1400, kBufferB = 0x1400 | 140;

TEST(GuestFrameRateMeter, BothCircuitsFlippingCountTwoChangesAPicture) {
  GuestFrameRateMeter meter;
  uint64_t changes = 0;
  EXPECT_FALSE(meter.sample(changes, kBufferA, kBufferA, 3, 0.0));
  for (int i = 1; i <= 50; ++i) {
    changes += 2;
    const uint64_t buffer = i % 2 ? kBufferB : kBufferA;
    meter.sample(changes, buffer, buffer, 3, i * 0.02);
  }
  EXPECT_EQ(meter.changesPerFrame, 2u);
  EXPECT_NEAR(meter.rate, 50.0, 1e-9);
}

TEST(GuestFrameRateMeter, NoChangeSeenYetCountsEnabledCircuits) {
  GuestFrameRateMeter meter;
  meter.sample(0, kBufferA, 0, 1, 0.0);
  // The count moved but both registers ended where they were: only circuit 1
  // is enabled, so one change is one picture.
  meter.sample(4, kBufferA, 0, 1, 0.5);
  EXPECT_EQ(meter.changesPerFrame, 1u);
  EXPECT_DOUBLE_EQ(meter.frames, 4.0);
  // A learned ratio is kept when two flips end on the same buffer.
  meter.sample(6, kBufferB, kBufferB, 3, 0.6);
  EXPECT_EQ(meter.changesPerFrame, 2u);
  meter.sample(10, kBufferB, kBufferB, 3, 0.7);
  EXPECT_DOUBLE_EQ(meter.frames, 4.0 + 1.0 + 2.0);
  // The frame-base field only: other DISPFB bits are no flip.
  meter.sample(12, kBufferB | (1ull << 32), kBufferB, 3, 0.8);
  EXPECT_EQ(meter.changesPerFrame, 2u);
  EXPECT_TRUE(meter.sample(12, kBufferB, kBufferB, 3, 1.0));
  EXPECT_DOUBLE_EQ(meter.rate, 8.0);
}

TEST(FrameTimeStats, SteadyFramesAndAFrozenPicture) {
  FrameTimeStats stats;
  const double step = 1.0 / 60.0;
  stats.addFrame(0.0, true);  // only starts the statistics
  FrameTimeReport report;
  EXPECT_FALSE(stats.takeReport(1.0, report));
  int frame = 1;
  for (; frame <= 60; ++frame) stats.addFrame(frame * step, frame % 2 == 0);
  ASSERT_TRUE(stats.takeReport(0.999, report));
  EXPECT_EQ(report.hostFrames, 60);
  EXPECT_EQ(report.guestFrames, 30);
  EXPECT_NEAR(report.meanMs, 16.667, 0.001);
  EXPECT_NEAR(report.stdDevMs, 0.0, 0.01);
  EXPECT_EQ(report.histogram, (std::map<int, int>{{2, 30}}));
  // One picture frozen for 0.25 s.
  const double start = 60 * step;
  stats.addFrame(start + 0.125, false);
  stats.addFrame(start + 0.25, true);
  EXPECT_NEAR(stats.lastGuestGap, 0.25, 1e-9);
  for (int i = 1; i <= 50; ++i) stats.addFrame(start + 0.25 + i * 0.02, true);
  ASSERT_TRUE(stats.takeReport(1.0, report));
  EXPECT_GE(report.longestGuestGapMs, 250.0 - 1e-6);
  EXPECT_NEAR(report.maxMs, 125.0, 1e-6);
}

TEST(FrameTimeStats, PictureStillFrozenAtThePeriodsEndCounts) {
  FrameTimeStats stats;
  stats.addFrame(0.0, true);
  for (int i = 1; i <= 10; ++i) stats.addFrame(i * 0.1, false);
  FrameTimeReport report;
  ASSERT_TRUE(stats.takeReport(1.0, report));
  EXPECT_EQ(report.guestFrames, 0);
  EXPECT_NEAR(report.longestGuestGapMs, 1000.0, 1e-6);
}

std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint8_t value) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4, value);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return pixels;
}

TEST(FrameChangeTest, HashSeesEveryWholeWord) {
  std::vector<uint8_t> a = picture(3, 1, 10);  // 12 bytes: one word and a half
  std::vector<uint8_t> b = a;
  EXPECT_EQ(framePictureHash(a), framePictureHash(b));
  b[0] = 11;
  EXPECT_NE(framePictureHash(a), framePictureHash(b));
  b = a;
  b[10] = 99;  // the odd last pixel: not mixed in
  EXPECT_EQ(framePictureHash(a), framePictureHash(b));
  // FNV over little-endian words from the golden-ratio seed, then the length.
  const std::vector<uint8_t> one{1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(framePictureHash(one), ((0x9E3779B97F4A7C15ull ^ 1) * 1099511628211ull) ^ 8);
}

class FrameTraceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    csv = folder.path() / "trace.csv";
  }
  std::string readCsv() {
    std::ifstream in(csv);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string endPass(FrameTrace& trace, uint64_t changes, uint64_t vblanks) {
    std::FILE* out = std::tmpfile();
    trace.endPass(changes, vblanks, out);
    std::rewind(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    std::fclose(out);
    return text;
  }
  test_support::TempFolder folder{"vexra-present-trace-"};
  std::filesystem::path csv;
  double now = 0;
};

TEST_F(FrameTraceTest, CsvRowsForChangedPictures) {
  FrameTrace trace(true, csv.string(), [this] { return now; });
  now = 1.5;
  trace.notePicture(picture(64, 48, 0), 64, 48);  // black against the zero grid
  now = 1.6;
  trace.notePicture(picture(64, 48, 0), 64, 48);  // unchanged: no row
  now = 1.7;
  trace.notePicture(picture(64, 48, 255), 64, 48);
  std::vector<uint8_t> between = picture(64, 48, 255);
  between[4] = 0;  // pixel (1, 0) lies between the sample points
  now = 1.8;
  trace.notePicture(between, 64, 48);
  std::vector<uint8_t> shortPicture(100, 7);
  trace.notePicture(shortPicture, 64, 48);  // changed, but too short for a row
  EXPECT_EQ(readCsv(), "t,diferencia\n1.5000,0.00\n1.7000,255.00\n1.8000,0.00\n");
}

TEST_F(FrameTraceTest, FrozenLineAndReport) {
  FrameTrace trace(true, "", [this] { return now; });
  std::string out;
  uint64_t changes = 0, vblanks = 0;
  for (int i = 0; i <= 30; ++i) {
    now = i / 60.0;
    trace.notePicture(picture(8, 8, uint8_t(i)), 8, 8);
    out += endPass(trace, changes += 1, vblanks += 2);
  }
  now = 30 / 60.0 + 0.25;  // the next picture comes 0.25 s later
  trace.notePicture(picture(8, 8, 200), 8, 8);
  out += endPass(trace, changes += 1, vblanks += 15);
  for (int i = 1; i <= 40; ++i) {
    now = 30 / 60.0 + 0.25 + i / 60.0;
    trace.notePicture(picture(8, 8, uint8_t(i)), 8, 8);
    out += endPass(trace, changes += 1, vblanks += 1);
  }
  EXPECT_NE(out.find("[velk:congelada] t=0.75 ms=250\n"), std::string::npos) << out;
  const size_t report = out.find("[velk:fotogramas] t=");
  ASSERT_NE(report, std::string::npos) << out;
  EXPECT_NE(out.find("congeladaMax=250 refrescos=1:"), std::string::npos) << out;
  EXPECT_NE(out.find("vsync/s="), std::string::npos);
}

TEST_F(FrameTraceTest, OffDoesNothing) {
  FrameTrace trace(false, csv.string(), [this] { return now; });
  trace.notePicture(picture(8, 8, 1), 8, 8);
  EXPECT_EQ(endPass(trace, 1, 1), "");
  EXPECT_FALSE(std::filesystem::exists(csv));
}

}  // namespace
}  // namespace velk
