// The 33 ms rule of the threaded backend's scan-out, at its edge: of queued
// scan-out requests only the newest runs, unless the picture is 33 ms old
// or older when an older request comes up; then that one runs too, so that a
// stream of requests that keeps the newest one moving never starves the
// picture. Time comes from a test clock, never from waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "gs/threaded_backend.h"
#include "gs_test_util.h"

namespace {

std::atomic<uint64_t> g_now{5'000'000'000};
uint64_t testClock() { return g_now.load(); }

TEST(GsThreadedScanOutWindow, AnOlderRequestRunsOnlyOnceThePictureIs33MillisecondsOld) {
  struct Case {
    uint64_t sinceLast;  // ns from the last executed scan-out to the queued ones
    uint32_t requests;
    uint64_t executed, skipped;
  };
  const Case cases[] = {
      {0, 3, 1, 2},
      {32'999'999, 2, 1, 1},
      {33'000'000, 2, 2, 0},  // 33 ms exactly: old enough
      // The first older request runs and makes the picture new again: the
      // next older ones are skipped, the newest runs.
      {33'000'001, 4, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sinceLast << " ns, " << c.requests << " requests");
    GsTestVram vram;
    GSThreadedBackend backend(1);
    backend.setClockForTest(&testClock);
    backend.Initialize(vram.data(), kGsVramBytes);
    GsDisplayRequest request;
    request.pmode = 1;
    request.dispfb1 = 1ull << 9;  // FBP 0, FBW 1, PSMCT32
    request.display1 = (63ull << 32) | (63ull << 44);
    GsDisplayFrame frame;
    backend.ScanOutFrame(&frame, request);  // the first picture: executed at once
    const GSThreadedBackend::Counters before = backend.counters();
    backend.holdWorkerForTest(true);
    g_now += c.sinceLast;
    for (uint32_t i = 0; i < c.requests; ++i) backend.requestScanOut(request);
    backend.holdWorkerForTest(false);
    backend.Synchronize(1);
    EXPECT_EQ(backend.counters().scanOutsExecuted - before.scanOutsExecuted, c.executed);
    EXPECT_EQ(backend.counters().scanOutsSkipped - before.scanOutsSkipped, c.skipped);
  }
}

}  // namespace
