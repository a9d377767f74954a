// GSThreadedBackend: the command ring, its costs and waits, drains, context
// comparison, destruction and the asynchronous scan-out; and that the
// threaded backend leaves VRAM exactly as the plain software backend does.
// Also built with ThreadSanitizer.
#include "gs/threaded_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "gs/gs.h"
#include "gs_command_stream.h"

namespace {

struct Threaded {
  GsTestVram vram;
  GSThreadedBackend backend{1};
  Threaded() { backend.Initialize(vram.data(), kGsVramBytes); }
};

GsPrimitive pointAt(float x, float y, uint8_t red) {
  GsPrimitive p;
  p.vertexCount = 1;
  p.state.prim = 0;
  p.state.context.frame.fbw = 1;
  p.state.context.scissor = {0, 63, 0, 63};
  p.state.context.test = 1ull << 17;  // depth test ALWAYS
  p.state.context.zbuf.zbp = 100;
  p.state.context.zbuf.zpsm = 49;
  p.vertices[0].x = x;
  p.vertices[0].y = y;
  p.vertices[0].r = red;
  p.vertices[0].a = 0x80;
  return p;
}

// Waits (without a clock) until the condition holds.
template <class Condition>
void waitUntil(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

// The whole threaded path with 1 (no band workers), 2, 4 and 16 band workers
// against the plain software backend, on streams with render-to-texture,
// layout changes, uploads, copies, clears and reads.
TEST(GsThreadedBackend, EqualsThePlainBackendOnRandomStreams) {
  GsStreamOptions options;
  if (kGsUnderThreadSanitizer) options.operations = 60;
  const uint32_t seeds = kGsUnderThreadSanitizer ? 1 : 6;
  for (uint32_t workers : {1u, 2u, 4u, 16u}) {
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
      const std::vector<GsStreamOp> stream = makeGsCommandStream(seed * 31 + workers, options);
      GsTestVram plainVram, threadedVram;
      GsTestRandom fill(seed);
      for (size_t i = 0; i < plainVram.bytes.size(); i += 4) {
        const uint32_t word = fill.next();
        std::memcpy(&plainVram.bytes[i], &word, 4);
      }
      threadedVram.bytes = plainVram.bytes;
      GSCpuBackend plain;
      plain.Initialize(plainVram.data(), kGsVramBytes);
      std::vector<uint32_t> plainAnswers, threadedAnswers;
      applyGsCommandStream(plain, stream, plainAnswers);
      {
        GSThreadedBackend threaded(workers);
        threaded.Initialize(threadedVram.data(), kGsVramBytes);
        applyGsCommandStream(threaded, stream, threadedAnswers);
      }
      ASSERT_EQ(plainAnswers, threadedAnswers) << workers << " workers, seed " << seed;
      ASSERT_TRUE(plainVram.bytes == threadedVram.bytes) << workers << " workers, seed " << seed;
    }
  }
}

// Runs of triangles of one drawing state reach the band renderer as
// vertices only, and share the queued setup of the run's first triangle
// without comparing states: a run drawn with the state of the run before it
// (two states alternating, CLUT loads and uploads between the runs, a
// degenerate triangle first in some runs) would leave other pixels than the
// plain backend's.
TEST(GsThreadedBackend, RunsOfSameStateTrianglesDrawWithTheirOwnStates) {
  auto stateOf = [](uint32_t which) {
    GsPrimitive p;
    p.vertexCount = 3;
    GsDrawState& st = p.state;
    st.prim = 3;
    st.iip = which & 1;
    st.context.frame.fbw = 4;
    st.context.frame.fbmsk = which == 2 ? 0x00FF00FFu : 0;
    st.context.scissor = {0, 255, 0, 255};
    st.context.test = 1ull << 17;  // depth test ALWAYS
    st.context.zbuf.zbp = 200;
    st.context.zbuf.zpsm = 49;
    st.abe = which == 1;
    st.context.alpha = 0x44;  // (Cs - Cd) x As + Cd
    return p;
  };
  const uint32_t runs = kGsUnderThreadSanitizer ? 12 : 60;
  GsTestVram plainVram, threadedVram;
  GSCpuBackend plain;
  plain.Initialize(plainVram.data(), kGsVramBytes);
  uint64_t vertexOnly = 0;
  {
    GSThreadedBackend threaded(4);
    threaded.Initialize(threadedVram.data(), kGsVramBytes);
    GsTestRandom random(61);
    std::vector<uint8_t> pixels(16 * 16 * 4, 0x33);
    for (uint32_t run = 0; run < runs; ++run) {
      GsPrimitive p = stateOf(run % 3);
      const uint32_t triangles = 1 + random.below(40);
      for (uint32_t n = 0; n < triangles; ++n) {
        const float x = float(random.below(230)), y = float(random.below(230));
        const bool degenerate = n == 0 && run % 5 == 4;
        for (int i = 0; i < 3; ++i) {
          GsVertex& v = p.vertices[i];
          v.x = x + (i == 1 ? 20.0f : 0.0f);
          v.y = y + (i == 2 && !degenerate ? 20.0f : 0.0f);
          v.r = uint8_t(random.next());
          v.g = uint8_t(random.next());
          v.b = uint8_t(random.next());
          v.a = uint8_t(random.below(0x81));
        }
        plain.DrawPrimitive(p);
        threaded.DrawPrimitive(p);
      }
      if (run % 4 == 1) {
        GsTransferSetup t;
        t.dbp = 300 * 32;
        t.dbw = 1;
        t.rrw = t.rrh = 16;
        t.xdir = kGsXdirHostToLocal;
        for (GSRasterBackend* b : {static_cast<GSRasterBackend*>(&plain), static_cast<GSRasterBackend*>(&threaded)}) {
          b->BeginTransfer(t);
          b->WriteTransferData(pixels.data(), uint32_t(pixels.size()));
        }
      }
      if (run % 4 == 3)
        for (GSRasterBackend* b : {static_cast<GSRasterBackend*>(&plain), static_cast<GSRasterBackend*>(&threaded)})
          b->LoadClut(GsTex0{}, GsTexClut{});
    }
    vertexOnly = threaded.counters().drawVertices;
  }
  EXPECT_GT(vertexOnly, runs * 10u);
  EXPECT_TRUE(plainVram.bytes == threadedVram.bytes);
}

// The worker's spin for new commands: 30 us after its last batch, or after
// the band threads last drew while it follows them, and never past 1 ms even
// when the lanes stay behind all along.
TEST(GsThreadedBackend, TheRasterSpinIsBounded) {
  struct Case {
    uint64_t spin, sinceBands;
    bool spins;
  };
  for (const Case& c : {Case{0, 0, true}, Case{29'999, 29'999, true}, Case{30'000, 30'000, false},
                        Case{500'000, 0, true}, Case{500'000, 29'999, true}, Case{500'000, 30'000, false},
                        Case{999'999, 0, true}, Case{1'000'000, 0, false}, Case{60'000'000'000, 0, false}})
    EXPECT_EQ(gsRasterSpinContinues(c.spin, c.sinceBands), c.spins) << c.spin << " " << c.sinceBands;
}

TEST(GsThreadedBackend, NothingIsQueuedForEmptyInput) {
  Threaded t;
  const uint64_t before = t.backend.counters().written;
  GsPrimitive empty = pointAt(1, 1, 1);
  empty.vertexCount = 0;
  t.backend.DrawPrimitive(empty);
  t.backend.drawSameContext(empty);
  t.backend.WriteTransferData(nullptr, 16);
  const uint8_t byte = 1;
  t.backend.WriteTransferData(&byte, 0);
  EXPECT_EQ(t.backend.counters().written, before);
}

TEST(GsThreadedBackend, UnchangedStateBlocksQueueOnlyVertices) {
  Threaded t;
  GsPrimitive p = pointAt(1, 1, 10);
  t.backend.DrawPrimitive(p);
  p.vertices[0].x = 2;
  t.backend.DrawPrimitive(p);
  t.backend.drawSameContext(p);
  EXPECT_EQ(t.backend.counters().draws, 1u);
  EXPECT_EQ(t.backend.counters().drawVertices, 2u);
  // A byte that no drawing step reads still counts as a change.
  p.state.dimx ^= 1;
  t.backend.DrawPrimitive(p);
  EXPECT_EQ(t.backend.counters().draws, 2u);
  // Vertices-only commands are drawn with the state of the last full one.
  p.state.dimx ^= 1;
  p.vertices[0].r = 77;
  p.vertices[0].x = 5;
  t.backend.DrawPrimitive(p);
  EXPECT_EQ(t.backend.ReadVram(0, 0, 1, 5, 1) & 0xFF, 77u);
}

TEST(GsThreadedBackend, PrimitiveCosts) {
  GsPrimitive inside = pointAt(3, 3, 1);
  EXPECT_EQ(GSThreadedBackend::estimatePrimitiveCost(inside), 1u);
  GsPrimitive outside = pointAt(300, 3, 1);
  EXPECT_EQ(GSThreadedBackend::estimatePrimitiveCost(outside), 0u);
  GsPrimitive huge;
  huge.vertexCount = 2;
  huge.state.prim = 6;
  huge.state.context.scissor = {0, 2047, 0, 2047};
  huge.vertices[1].x = 2048;
  huge.vertices[1].y = 2048;
  EXPECT_EQ(GSThreadedBackend::estimatePrimitiveCost(huge), 4'000'000u);
  GsPrimitive triangle = huge;
  triangle.state.prim = 3;
  triangle.vertexCount = 3;
  triangle.vertices[1] = {};
  triangle.vertices[1].x = 99;
  triangle.vertices[2].y = 99;
  triangle.vertices[0] = {};
  EXPECT_EQ(GSThreadedBackend::estimatePrimitiveCost(triangle), 5000u);  // 100 x 100 / 2
}

TEST(GsThreadedBackend, ClearAnswersFromTheContextAndIsAlwaysQueued) {
  Threaded t;
  GSContext context;
  context.frame.fbw = 0;
  const uint64_t before = t.backend.counters().written;
  EXPECT_FALSE(t.backend.ClearFramebuffer(context, 0));
  context.frame.fbw = 1;
  context.frame.psm = 19;
  EXPECT_FALSE(t.backend.ClearFramebuffer(context, 0));
  context.frame.psm = 2;
  EXPECT_TRUE(t.backend.ClearFramebuffer(context, 0));
  EXPECT_EQ(t.backend.counters().written, before + 3);
}

TEST(GsThreadedBackend, SynchronizeDrainsOnlyForItsKinds) {
  Threaded t;
  t.backend.holdWorkerForTest(true);
  t.backend.WriteVram(0, 0, 1, 0, 0, 0xCAFE);
  // Kind 2 (before a scan-out) and kinds 5 up return at once, though the worker is held.
  t.backend.Synchronize(2);
  t.backend.Synchronize(7);
  EXPECT_EQ(t.vram.word(0), 0u);
  t.backend.holdWorkerForTest(false);
  for (int32_t kind : {0, 1, 3, 4}) {
    t.backend.WriteVram(0, 0, 1, 0, 0, 0xCAFE + uint32_t(kind));
    t.backend.Synchronize(kind);
    EXPECT_EQ(t.vram.word(0), 0xCAFEu + uint32_t(kind)) << "kind " << kind;
  }
}

TEST(GsThreadedBackend, AFullRingBlocksTheProducerUntilTheWorkerMakesRoom) {
  Threaded t;
  t.backend.holdWorkerForTest(true);
  std::thread producer([&] {
    for (uint32_t i = 0; i <= GSThreadedBackend::kRingEntries; ++i)
      t.backend.WriteVram(0, 0, 1, i & 63, (i >> 6) & 63, i);
  });
  // The 16,385th command finds 16,384 pending, however cheap they are.
  waitUntil([&] { return t.backend.counters().fullWaits == 1; });
  EXPECT_EQ(t.backend.counters().written, GSThreadedBackend::kRingEntries);
  t.backend.holdWorkerForTest(false);
  producer.join();
  EXPECT_EQ(t.backend.ReadVram(0, 0, 1, 0, 0), GSThreadedBackend::kRingEntries);
}

TEST(GsThreadedBackend, CostBoundsTheRingButAnEmptyRingTakesAnything) {
  Threaded t;
  t.backend.holdWorkerForTest(true);
  GSContext context;  // a clear of 2048 x 2048 costs 4,194,336 (and, with FBW 0, draws nothing)
  context.frame.fbw = 0;
  context.scissor = {0, 2047, 0, 2047};
  t.backend.ClearFramebuffer(context, 0);
  EXPECT_EQ(t.backend.counters().fullWaits, 0u);
  std::thread producer([&] { t.backend.WriteVram(0, 0, 1, 0, 0, 1); });
  waitUntil([&] { return t.backend.counters().fullWaits == 1; });
  t.backend.holdWorkerForTest(false);
  producer.join();
}

TEST(GsThreadedBackend, DestructionRunsEveryQueuedCommand) {
  GsTestVram vram;
  {
    GSThreadedBackend backend(1);
    backend.Initialize(vram.data(), kGsVramBytes);
    backend.holdWorkerForTest(true);
    for (uint32_t i = 0; i < 1000; ++i) backend.WriteVram(0, 0, 1, i % 64, i / 64, i + 1);
  }
  EXPECT_EQ(vram.word(0), 1u);
  GSCpuBackend reader;
  reader.Initialize(vram.data(), kGsVramBytes);
  EXPECT_EQ(reader.ReadVram(0, 0, 1, 999 % 64, 999 / 64), 1000u);
}

GsDisplayRequest displayOf(uint32_t fbp) {
  GsDisplayRequest request;
  request.pmode = 1;
  request.dispfb1 = fbp | (1ull << 9);  // FBW 1, PSMCT32
  request.display1 = (63ull << 32) | (63ull << 44);
  return request;
}

std::atomic<uint64_t> g_fakeNow{1'000'000'000};
uint64_t fakeClock() { return g_fakeNow.load(); }

TEST(GsThreadedBackend, FirstPictureWaitsLaterOnesComeFromSnapshots) {
  Threaded t;
  t.backend.WriteVram(0, 0, 1, 0, 0, 0xFF0000FF);
  GsDisplayFrame frame;
  t.backend.ScanOutFrame(&frame, displayOf(0));
  ASSERT_EQ(frame.width, 64u);
  ASSERT_EQ(frame.pixels.size() >= 4, true);
  EXPECT_EQ(frame.pixels[0], 0xFF);  // the queued write is in the first picture
  EXPECT_EQ(t.backend.counters().scanOutsExecuted, 1u);

  // Nothing new published: the same picture again, without waiting.
  t.backend.holdWorkerForTest(true);
  t.backend.WriteVram(0, 0, 1, 0, 0, 0xFF00FF00);
  GsDisplayFrame again;
  t.backend.latestFrame(&again);
  EXPECT_EQ(again.pixels, frame.pixels);
  t.backend.holdWorkerForTest(false);
  t.backend.Synchronize(1);
  // The next request picks the write up.
  t.backend.requestScanOut(displayOf(0));
  t.backend.Synchronize(1);
  t.backend.latestFrame(&again);
  EXPECT_EQ(again.pixels[0], 0x00);
  EXPECT_EQ(again.pixels[1], 0xFF);
}

TEST(GsThreadedBackend, OnlyTheNewestOfQueuedScanOutsRunsWithin33Milliseconds) {
  Threaded t;
  t.backend.setClockForTest(&fakeClock);
  GsDisplayFrame frame;
  t.backend.ScanOutFrame(&frame, displayOf(0));
  const uint64_t executed = t.backend.counters().scanOutsExecuted;
  t.backend.holdWorkerForTest(true);
  for (int i = 0; i < 3; ++i) t.backend.requestScanOut(displayOf(0));
  t.backend.holdWorkerForTest(false);
  t.backend.Synchronize(1);
  EXPECT_EQ(t.backend.counters().scanOutsExecuted, executed + 1);
  EXPECT_EQ(t.backend.counters().scanOutsSkipped, 2u);
  // After 33 ms an older request runs too: the picture must not go stale.
  g_fakeNow += 40'000'000;
  t.backend.holdWorkerForTest(true);
  for (int i = 0; i < 2; ++i) t.backend.requestScanOut(displayOf(0));
  t.backend.holdWorkerForTest(false);
  t.backend.Synchronize(1);
  EXPECT_EQ(t.backend.counters().scanOutsExecuted, executed + 3);
}

// Display changes requested while the ring is full wait for room: each one
// reaches the worker (executed, or skipped for a newer one behind it), none
// is lost on the way.
TEST(GsThreadedBackend, ARequestedScanOutIsNeverDropped) {
  Threaded t;
  GsDisplayFrame frame;
  t.backend.ScanOutFrame(&frame, displayOf(0));
  const GSThreadedBackend::Counters before = t.backend.counters();
  // More than the ring's cost limit holds while the worker is held.
  constexpr uint64_t kRequests = 2 * GSThreadedBackend::kRingCostLimit / GSThreadedBackend::kScanOutCost;
  t.backend.holdWorkerForTest(true);
  std::thread requester([&] {
    for (uint64_t i = 0; i < kRequests; ++i) t.backend.requestScanOut(displayOf(0));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the ring fill up
  t.backend.holdWorkerForTest(false);
  requester.join();
  t.backend.Synchronize(1);
  const GSThreadedBackend::Counters after = t.backend.counters();
  EXPECT_EQ(after.scanOutsExecuted + after.scanOutsSkipped - before.scanOutsExecuted - before.scanOutsSkipped,
            kRequests);
}

TEST(GsThreadedBackend, APreferredSourceSnapshotsAllOfVram) {
  Threaded t;
  // The picture comes from a texture far from the displayed buffer.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 640; ++x) t.backend.WriteVram(0, 300 * 32, 10, x, y, 0xFF00FF00);
  GsDisplayRequest request = displayOf(0);
  request.dispfb1 = 0 | (10ull << 9);
  request.display1 = (639ull << 32) | (63ull << 44);
  request.preferredValid = 1;
  request.preferredTbp0 = 300 * 32;
  request.preferredTbw = 10;
  request.preferredDestFbp = 0;
  GsDisplayFrame frame;
  t.backend.ScanOutFrame(&frame, request);
  ASSERT_FALSE(frame.pixels.empty());
  EXPECT_EQ(frame.preferred, 1);
  EXPECT_EQ(frame.pixels[1], 0xFF);
}

// A GS on a threaded backend with one raster thread, parsing on the caller's
// thread, with GS memory and a privileged block of its own.
struct ThreadedGs {
  GsTestVram vram;
  uint64_t privileged[kGsPrivSlotCount] = {};
  GSThreadedBackend* backend;
  GS gs;
  explicit ThreadedGs(std::unique_ptr<GSThreadedBackend> owned = std::make_unique<GSThreadedBackend>(1))
      : backend(owned.get()), gs(std::move(owned)) {
    gs.setGifMode(GsGifMode::Synchronous);
    gs.initialize(vram.data(), kGsVramBytes, privileged);
  }
};

TEST(GsThreadedBackend, TheDrawingKickQueuesVerticesOnACacheHitAndDisplayChangesScanOut) {
  ThreadedGs t;
  GS& gs = t.gs;
  GSThreadedBackend* backend = t.backend;
  uint64_t* privileged = t.privileged;
  gs.writeRegister(kGsRegTest1, 1ull << 17);
  gs.writeRegister(kGsRegZbuf1, 100 | (1ull << 32));  // no depth writes
  gs.writeRegister(kGsRegPrim, kGsPrimPoint);
  for (uint32_t x = 0; x < 8; ++x) gs.writeRegister(kGsRegXyz2, uint64_t(x * 16));
  EXPECT_EQ(backend->counters().draws, 1u);
  EXPECT_EQ(backend->counters().drawVertices, 7u);
  EXPECT_EQ(gs.ReadVram(0, 0, 10, 7, 0), 0x80808080u);

  // A display change goes to the backend as an asynchronous scan-out.
  privileged[kGsPrivPmode] = 1;
  privileged[kGsPrivDispfb1] = 10ull << 9;
  privileged[kGsPrivDisplay1] = (639ull << 32) | (447ull << 44);
  gs.presentGsFrame();  // saves the request the notifications reuse
  const uint64_t executed = backend->counters().scanOutsExecuted;
  gs.notifyDisplayChanged();
  backend->Synchronize(1);
  EXPECT_EQ(backend->counters().scanOutsExecuted, executed + 1);
}

// An interlaced picture read by both circuits from one buffer, one line apart,
// is flipped by two DISPFB writes; between them the circuits read two
// buffers. Guest memory notifies the GS of each write once it has stored the
// value, so a notification's request carries the registers as its write left
// them: the one made at the first write of a flip carries the half-set pair.
// With the circuit anti-blur on (VEXRA_GS_ANTIDESENFOQUE unset or anything
// but "0": ctest runs this both ways) that request is not made, though never
// twice in a row; with it off every display change asks for a scan-out.
TEST(GsThreadedBackend, NoScanOutIsAskedForAHalfSetInterlacedFlip) {
  const char* setting = std::getenv("VEXRA_GS_ANTIDESENFOQUE");
  const bool antiBlur = !(setting && std::strcmp(setting, "0") == 0);
  ThreadedGs t;
  GS& gs = t.gs;
  GSThreadedBackend* backend = t.backend;
  uint64_t* privileged = t.privileged;
  const auto dispfb = [](uint64_t fbp, uint64_t dby) { return fbp | 10ull << 9 | dby << 43; };
  privileged[kGsPrivPmode] = 3;
  privileged[kGsPrivDisplay1] = privileged[kGsPrivDisplay2] = (3ull << 23) | (2559ull << 32) | (447ull << 44);
  privileged[kGsPrivDispfb1] = privileged[kGsPrivDispfb2] = dispfb(0, 0);
  gs.presentGsFrame();  // saves the request the notifications reuse
  const struct {
    uint32_t slot;
    uint64_t value;
    bool halfSet;      // the registers after the write: two buffers one line apart
    const char* seen;  // what the notification finds
  } writes[] = {
      {kGsPrivDispfb2, dispfb(70, 1), true, "buffer 0 over buffer 70, one line apart"},
      {kGsPrivDispfb1, dispfb(70, 0), false, "both on 70"},
      {kGsPrivDispfb1, dispfb(140, 0), true, "140 over 70"},
      {kGsPrivDispfb2, dispfb(140, 1), false, "both on 140"},
      {kGsPrivDispfb1, dispfb(210, 0), true, "210 over 140"},
      {kGsPrivDispfb1, dispfb(70, 0), true, "70 over 140, right after a skip"},
      {kGsPrivDispfb2, dispfb(70, 1), false, "both on 70"},
      {kGsPrivDispfb1, dispfb(210, 4), false, "210 over 70, three lines apart"},
      {kGsPrivDispfb1, dispfb(140, 0) ^ 15ull << 9, false, "140 of another width over 70"},
      {kGsPrivDispfb1, dispfb(210, 0), true, "210 over 70"},
      {kGsPrivDispfb2, dispfb(210, 1), false, "both on 210"},
      {kGsPrivDispfb1, dispfb(280, 0), true, "280 over 210"},
  };
  bool previousSkipped = false;
  for (const auto& write : writes) {
    backend->Synchronize(1);
    const GSThreadedBackend::Counters before = backend->counters();
    privileged[write.slot] = write.value;
    gs.notifyDisplayChanged();  // as guest memory does: after the store
    backend->Synchronize(1);
    const GSThreadedBackend::Counters after = backend->counters();
    const uint64_t requests =
        after.scanOutsExecuted + after.scanOutsSkipped - before.scanOutsExecuted - before.scanOutsSkipped;
    const bool skipped = antiBlur && write.halfSet && !previousSkipped;
    EXPECT_EQ(requests, skipped ? 0u : 1u) << write.seen << (antiBlur ? "" : ", anti-blur off");
    previousSkipped = skipped;
  }
}

// A GS on the threaded backend with four band workers, drawing one PSMCT32
// frame of 640 x 448 (FBW 10) as 56 sprites of 8 rows, each band its colour.
struct BandedGs {
  static constexpr uint32_t kBands = 56;
  GsTestVram vram;
  uint64_t privileged[kGsPrivSlotCount] = {};
  GSThreadedBackend* backend;
  GS gs;
  BandedGs() : BandedGs(std::make_unique<GSThreadedBackend>(4)) {}
  explicit BandedGs(std::unique_ptr<GSThreadedBackend> owned) : backend(owned.get()), gs(std::move(owned)) {
    gs.setGifMode(GsGifMode::Synchronous);
    gs.initialize(vram.data(), kGsVramBytes, privileged);
    gs.writeRegister(kGsRegTest1, 1ull << 17);
    gs.writeRegister(kGsRegZbuf1, 400 | (1ull << 32));  // no depth writes
    gs.writeRegister(kGsRegScissor1, (639ull << 16) | (447ull << 48));
  }
  static uint32_t colourOf(uint32_t band, uint32_t frame) {
    return 0xFF000000u | (((band * 37 + frame * 101) & 0xFF) << 16) | ((255 - band * 4) << 8) | (40 + band * 3);
  }
  void drawFrame(uint32_t fbp, uint32_t frame) {
    gs.writeRegister(kGsRegFrame1, fbp | (10ull << 16));
    gs.writeRegister(kGsRegPrim, kGsPrimSprite);
    for (uint32_t band = 0; band < kBands; ++band) {
      gs.writeRegister(kGsRegRgbaq, colourOf(band, frame) | (0x3F800000ull << 32));
      gs.writeRegister(kGsRegXyz2, uint64_t(band * 8 * 16) << 16);
      gs.writeRegister(kGsRegXyz2, (640ull * 16) | (uint64_t((band + 1) * 8 * 16) << 16));
    }
  }
  // The first row of each band that differs from the frame, read from GS
  // memory as it is (no drain); -1 when every band is drawn.
  int firstWrongRow(uint32_t fbp, uint32_t frame) {
    GSCpuBackend reader;
    reader.Initialize(vram.data(), kGsVramBytes);
    for (uint32_t band = 0; band < kBands; ++band)
      for (uint32_t y = band * 8; y < band * 8 + 8; y += 7)
        for (uint32_t x : {0u, 319u, 639u})
          if (reader.ReadVram(0, fbp * 32, 10, x, y) != colourOf(band, frame)) return int(y);
    return -1;
  }
  void show(uint32_t fbp) {
    privileged[kGsPrivPmode] = 1;
    privileged[kGsPrivDispfb1] = fbp | (10ull << 9);
    privileged[kGsPrivDisplay1] = (639ull << 32) | (447ull << 44);
  }
  static GsDisplayRequest shownRequest(uint32_t fbp) {
    GsDisplayRequest request;
    request.pmode = 1;
    request.dispfb1 = fbp | (10ull << 9);
    request.display1 = (639ull << 32) | (447ull << 44);
    return request;
  }
  // With the raster worker held, the frame and sprites elsewhere up to the
  // ring's cost limit (1,963,584 of 2,000,000 with the frame's), so that no
  // scan-out fits beside them; then the guest flips to the frame from another
  // thread and the worker is let go.
  void flipBehindAFullRing(uint32_t fbp, uint32_t frame) {
    backend->holdWorkerForTest(true);
    drawFrame(fbp, frame);
    gs.writeRegister(kGsRegFrame1, 300 | (10ull << 16));
    for (uint64_t bottom : {448, 448, 448, 448, 448, 320}) {
      gs.writeRegister(kGsRegXyz2, 0);
      gs.writeRegister(kGsRegXyz2, (640ull * 16) | (bottom * 16 << 16));
    }
    show(fbp);
    std::thread flip([&] { gs.notifyDisplayChanged(); });
    std::this_thread::yield();
    backend->holdWorkerForTest(false);
    flip.join();
  }
  // Runs step on a thread of its own; false when it has not returned within a
  // minute (a producer waiting on a held worker forever): the worker is then
  // let go, so that the test fails instead of hanging.
  bool finishes(const std::function<void()>& step) {
    std::future<void> done = std::async(std::launch::async, step);
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
    backend->holdWorkerForTest(false);
    done.wait();
    return false;
  }
  // The first row of the presented picture that differs from the frame; -1 when all match.
  int firstWrongPresentedRow(uint32_t frame) {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!gs.copyPresentedFrame(rgba, width, height) || width != 640 || height != 448) return -2;
    for (uint32_t y = 0; y < 448; ++y) {
      uint32_t pixel;
      std::memcpy(&pixel, &rgba[(size_t(y) * 640 + 320) * 4], 4);
      if ((pixel & 0xFFFFFF) != (colourOf(y / 8, frame) & 0xFFFFFF)) return int(y);
    }
    return -1;
  }
};

// FINISH is raised only when every band of the frame before it is in GS
// memory: the raster worker, held here, and the four band workers first.
TEST(GsThreadedBackend, FinishWaitsUntilEveryBandIsDrawn) {
  BandedGs g;
  g.backend->holdWorkerForTest(true);
  g.drawFrame(0, 1);
  int wrongRow = -3;
  std::thread finisher([&] {
    g.gs.writeRegister(kGsRegFinish, 0);
    wrongRow = g.firstWrongRow(0, 1);
  });
  std::this_thread::yield();
  g.backend->holdWorkerForTest(false);
  finisher.join();
  EXPECT_EQ(wrongRow, -1);
  EXPECT_EQ(g.privileged[kGsPrivCsr] & kGsCsrFinish, kGsCsrFinish);
}

// Every picture the guest shows reaches the presenter, though the ring is too
// full for a scan-out when the display changes, and though the band workers
// copy it: the frame drawn before the flip, every band of it.
TEST(GsThreadedBackend, EveryShownFrameIsPresentedWholeThoughTheRingIsFull) {
  BandedGs g;
  g.drawFrame(0, 1);
  g.show(0);
  g.gs.writeRegister(kGsRegFinish, 0);
  g.gs.presentGsFrame();  // the first picture (and the request the flips reuse)
  ASSERT_EQ(g.firstWrongPresentedRow(1), -1);

  for (uint32_t frame = 2; frame <= 4; ++frame) {
    const uint32_t fbp = (frame & 1) ? 0 : 140;
    ASSERT_TRUE(g.finishes([&] { g.flipBehindAFullRing(fbp, frame); })) << "frame " << frame;
    g.gs.writeRegister(kGsRegFinish, 0);
    // Presented more than 100 ms after the flip (a loaded machine), this also
    // queues a scan-out of its own, which the next hold must not leave behind.
    g.gs.presentGsFrame();
    EXPECT_EQ(g.firstWrongPresentedRow(frame), -1) << "frame " << frame;
  }
}

// A hold begins after what is queued: a scan-out the worker has not taken yet
// (the one a late picture queues just before) runs first, and the ring then
// takes the next frame up to its cost limit. Holding the worker with it still
// queued left the producer waiting for room forever.
TEST(GsThreadedBackend, AHoldFirstFinishesWhatIsQueued) {
  BandedGs g;
  g.drawFrame(0, 1);
  g.show(0);
  g.gs.writeRegister(kGsRegFinish, 0);
  g.gs.presentGsFrame();
  ASSERT_EQ(g.firstWrongPresentedRow(1), -1);

  const uint64_t executed = g.backend->counters().scanOutsExecuted;
  g.backend->holdWorkerForTest(true);
  g.backend->requestScanOut(BandedGs::shownRequest(0));  // not taken by the held worker
  g.backend->holdWorkerForTest(true);
  EXPECT_EQ(g.backend->counters().scanOutsExecuted, executed + 1);
  ASSERT_TRUE(g.finishes([&] { g.flipBehindAFullRing(140, 2); }));
  g.gs.writeRegister(kGsRegFinish, 0);
  g.gs.presentGsFrame();
  EXPECT_EQ(g.firstWrongPresentedRow(2), -1);
}

TEST(GsRasterBackendCreation, VelkGsThreadPicksTheBackend) {
  struct Case {
    const char* value;
    bool threaded;
  };
  const Case cases[] = {{"0", false}, {"0abc", false}, {"1", true}, {"", true}, {"x", true}, {nullptr, true}};
  const char* old = std::getenv("VELK_GS_THREAD");
  const std::string saved = old ? old : "";
  for (const Case& c : cases) {
    if (c.value)
      setenv("VELK_GS_THREAD", c.value, 1);
    else
      unsetenv("VELK_GS_THREAD");
    std::unique_ptr<GSRasterBackend> backend = createGsRasterBackend();
    EXPECT_EQ(dynamic_cast<GSThreadedBackend*>(backend.get()) != nullptr, c.threaded)
        << (c.value ? c.value : "(unset)");
    EXPECT_EQ(dynamic_cast<GSCpuBackend*>(backend.get()) != nullptr, !c.threaded);
  }
  if (old)
    setenv("VELK_GS_THREAD", saved.c_str(), 1);
  else
    unsetenv("VELK_GS_THREAD");
}

}  // namespace
