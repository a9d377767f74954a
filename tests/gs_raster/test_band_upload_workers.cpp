// Uploads that two different band workers execute, and what comes after
// them: a draw sampling both, a draw over both, a third upload onto both and
// a read of both by the submitter. Each upload job runs on one worker only,
// so a later job that needs both has to wait for each on its own worker (or
// for all workers): waiting for the newest one alone leaves the other
// worker's upload running under it.
//
// A new upload goes to the worker furthest ahead, so with the workers held
// (all equally far) every one goes to worker 0 and the case never arises by
// itself. The uploads are placed on other workers in two ways: with
// experiment 39, which hands uploads to the workers in turn, and, where the
// ordinary mode must place them itself, by an upload onto the blocks of a
// pending upload, which follows it on its worker. Everything after the
// uploads is analysed in the ordinary mode. The job fields are checked
// against the rule (a job waits for an upload when every worker, or that
// upload's worker, must have passed it), and GS memory against the plain
// software backend once the workers have run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_band_renderer.h"
#include "gs_test_util.h"

namespace {

constexpr uint32_t kFramePage = 0;      // PSMCT32 frame, FBW 4 (256 pixels wide)
constexpr uint32_t kTexturePage = 100;  // PSMCT32 texture, 64 x 32 texels: one page
constexpr uint32_t kZPage = 300;

// Uploads are queued even when nothing is pending on their blocks, for the
// life of the object (the band renderer reads the switch when it is made).
struct QueuedUploads {
  QueuedUploads() { setenv("VELK_GS_SUBIDAS_SIEMPRE", "1", 1); }
  ~QueuedUploads() { unsetenv("VELK_GS_SUBIDAS_SIEMPRE"); }
};

// A band renderer of four workers and the plain backend, given the same
// calls, over the same patterned VRAM.
struct TwoBackends {
  QueuedUploads queued;
  GsTestVram bandVram, plainVram;
  GSCpuBackend banded, plain;
  TwoBackends() {
    for (size_t i = 0; i < plainVram.bytes.size(); ++i) plainVram.bytes[i] = uint8_t(i * 29 + i / 8192);
    bandVram.bytes = plainVram.bytes;
    banded.setRasterThreads(4);
    banded.Initialize(bandVram.data(), kGsVramBytes);
    plain.Initialize(plainVram.data(), kGsVramBytes);
  }
  GsBandRenderer& bands() { return *banded.bandRenderer(); }
  const GsPrimitiveSetup& job(uint64_t stamp) { return bands().job(stamp); }

  // A PSMCT32 upload of w x h pixels at (x, y) into the buffer at page (width
  // in units of 64 pixels), every byte `value`; returns its stamp, 0 when it
  // was written at once.
  uint64_t upload(uint32_t page, uint8_t width, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t value) {
    const GsTransferSetup t = hostToLocal(page, width, w, h, x, y);
    const std::vector<uint8_t> pixels(size_t(w) * h * 4, value);
    const uint64_t before = bands().nextJob();
    for (GSCpuBackend* g : {&plain, &banded}) {
      g->BeginTransfer(t);
      g->WriteTransferData(pixels.data(), uint32_t(pixels.size()));
    }
    return bands().nextJob() == before ? 0 : bands().nextJob();
  }
  // Queues a draw on both; its stamp, 0 when it was drawn on the submitter.
  uint64_t draw(const GsPrimitive& p) {
    plain.DrawPrimitive(p);
    const uint64_t before = bands().nextJob();
    banded.DrawPrimitive(p);
    return bands().nextJob() == before ? 0 : bands().nextJob();
  }
  // Two uploads of 32 x 16 pixels at (x0, y0) and (x1, y1), disjoint blocks,
  // handed to workers in turn: they land on two different workers.
  void twoWorkerUploads(uint32_t page, uint8_t width, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                        uint64_t& first, uint64_t& second) {
    abExperimentMode.store(39);
    first = upload(page, width, x0, y0, 32, 16, 0x5A);
    second = upload(page, width, x1, y1, 32, 16, 0xC3);
    abExperimentMode.store(0);
  }
};

// The rule: the job waits for the upload with this stamp when every worker
// must have passed it, or the upload's own worker must.
::testing::AssertionResult waitsFor(const GsPrimitiveSetup& job, uint64_t upload, const GsPrimitiveSetup& uploadJob) {
  if (job.waitSequence >= upload) return ::testing::AssertionSuccess();
  if (job.waitWorkerSequence >= upload && job.waitWorkerIndex == uploadJob.workerIndex)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waits for all up to " << job.waitSequence << ", for worker "
                                       << int(job.waitWorkerIndex) << " up to " << job.waitWorkerSequence
                                       << "; the upload " << upload << " ran on worker "
                                       << int(uploadJob.workerIndex);
}

// A sprite over (x0, y0)-(x1, y1) of the frame, depth ALWAYS and not
// written; textured with the whole texture (FST) when asked.
GsPrimitive sprite(int x0, int y0, int x1, int y1, bool textured) {
  GsPrimitive p;
  p.vertexCount = 2;
  GsDrawState& st = p.state;
  st.prim = 6;
  st.context.frame.fbp = kFramePage;
  st.context.frame.fbw = 4;
  st.context.zbuf.zbp = kZPage;
  st.context.zbuf.zpsm = 49;
  st.context.zbuf.zmsk = 1;
  st.context.scissor = {0, 255, 0, 255};
  st.context.test = 1ull << 17;
  p.vertices[0].x = float(x0);
  p.vertices[0].y = float(y0);
  p.vertices[1].x = float(x1);
  p.vertices[1].y = float(y1);
  p.vertices[1].r = 0x80;
  p.vertices[1].g = 0x40;
  p.vertices[1].b = 0x20;
  p.vertices[1].a = 0x80;
  if (textured) {
    st.tme = 1;
    st.fst = 1;
    st.context.tex0.tbp0 = kTexturePage * 32;
    st.context.tex0.tbw = 1;
    st.context.tex0.tw = 6;
    st.context.tex0.th = 5;
    st.textureWidth = 64;
    st.textureHeight = 32;
    p.vertices[1].u = 64 << 4;
    p.vertices[1].v = 32 << 4;
  }
  return p;
}

// What comes after the two uploads, and where they go.
enum class After { TexturedDraw, DrawOver, UploadOver, Read };

struct Case {
  const char* name;
  After after;
  uint32_t page;
  uint8_t width;
  uint16_t x0, y0, x1, y1;  // the two uploads' corners (32 x 16 pixels each)
};

TEST(GsBandUploadWorkers, ALaterJobWaitsForTheUploadsOfBothWorkers) {
  const Case cases[] = {
      // The texture's two halves, uploaded by two workers, then sampled whole.
      {"textured draw", After::TexturedDraw, kTexturePage, 1, 0, 0, 32, 16},
      // Two uploads into the frame on one page, then a draw over both.
      {"draw over both, one page", After::DrawOver, kFramePage, 4, 0, 0, 32, 16},
      // ... on two pages (columns 0-63 and 64-127 of the first page row).
      {"draw over both, two pages", After::DrawOver, kFramePage, 4, 8, 8, 72, 8},
      // A third upload onto the blocks of both.
      {"upload over both", After::UploadOver, kFramePage, 4, 0, 0, 32, 16},
      // The submitter reads both back.
      {"read of both", After::Read, kFramePage, 4, 0, 0, 32, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoBackends b;
    const bool hold = c.after != After::Read;  // a read waits, which a hold forbids
    b.banded.holdBandWorkersForTest(hold);
    uint64_t first = 0, second = 0;
    b.twoWorkerUploads(c.page, c.width, c.x0, c.y0, c.x1, c.y1, first, second);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(b.job(first).singleWorker, 1);
    ASSERT_EQ(b.job(second).singleWorker, 1);
    ASSERT_NE(b.job(first).workerIndex, b.job(second).workerIndex);

    switch (c.after) {
      case After::TexturedDraw:
      case After::DrawOver: {
        const bool textured = c.after == After::TexturedDraw;
        const uint64_t draw = textured ? b.draw(sprite(0, 40, 128, 104, true)) : b.draw(sprite(0, 0, 140, 40, false));
        ASSERT_NE(draw, 0u);
        EXPECT_TRUE(waitsFor(b.job(draw), first, b.job(first)));
        EXPECT_TRUE(waitsFor(b.job(draw), second, b.job(second)));
        break;
      }
      case After::UploadOver: {
        const uint64_t third = b.upload(c.page, c.width, 0, 0, 64, 32, 0x77);
        ASSERT_NE(third, 0u);
        // On one of the two workers, after the other one's upload.
        const GsPrimitiveSetup& job = b.job(third);
        for (const uint64_t earlier : {first, second})
          if (b.job(earlier).workerIndex != job.workerIndex) {
            EXPECT_TRUE(waitsFor(job, earlier, b.job(earlier)));
          }
        break;
      }
      case After::Read: {
        // Local to host: the 64 x 32 pixels at (0, 0) of the frame, both
        // uploads (the first at x 0-31, rows 0-15, the second at x 32-63,
        // rows 16-31) and what lies between them.
        GsTransferSetup t;
        t.sbp = c.page * 32;
        t.sbw = c.width;
        t.spsm = 0;
        t.rrw = 64;
        t.rrh = 32;
        t.xdir = kGsXdirLocalToHost;
        for (GSCpuBackend* g : {&b.plain, &b.banded}) g->BeginTransfer(t);
        std::vector<uint8_t> plainBytes(64 * 32 * 4), bandBytes(64 * 32 * 4);
        ASSERT_EQ(b.banded.ConsumeLocalToHostBytes(bandBytes.data(), uint32_t(bandBytes.size())), bandBytes.size());
        ASSERT_EQ(b.plain.ConsumeLocalToHostBytes(plainBytes.data(), uint32_t(plainBytes.size())), plainBytes.size());
        EXPECT_EQ(bandBytes[(0 * 64 + 0) * 4], 0x5A);      // the first upload's corners
        EXPECT_EQ(bandBytes[(15 * 64 + 31) * 4], 0x5A);
        EXPECT_EQ(bandBytes[(16 * 64 + 32) * 4], 0xC3);    // the second's
        EXPECT_EQ(bandBytes[(31 * 64 + 63) * 4 + 3], 0xC3);
        EXPECT_TRUE(bandBytes == plainBytes);
        break;
      }
    }
    b.banded.holdBandWorkersForTest(false);
    b.banded.waitBandJobs();
    EXPECT_TRUE(b.bandVram.bytes == b.plainVram.bytes);
  }
}

// The texture is already the one draws sample when two uploads into it land
// on different workers, both placed by the ordinary mode: the first follows
// a pending upload it overlaps onto that upload's worker, the second, onto
// blocks nobody uploaded to, goes to worker 0. The next draw of the texture
// waits for both.
TEST(GsBandUploadWorkers, AnUploadOfAnotherWorkerIntoTheCurrentTextureKeepsTheEarlierOneWaitedFor) {
  TwoBackends b;
  b.banded.holdBandWorkersForTest(true);
  // Sampled once: the texture (page 100, rows 0-31 of a 64-wide buffer) is current.
  ASSERT_NE(b.draw(sprite(128, 128, 192, 160, true)), 0u);
  // Job 2 under experiment 39 goes to worker 1: rows 32-47 below the texture.
  abExperimentMode.store(39);
  const uint64_t below = b.upload(kTexturePage, 1, 0, 32, 64, 16, 0x31);
  abExperimentMode.store(0);
  ASSERT_NE(below, 0u);
  ASSERT_NE(b.job(below).workerIndex, 0);
  // Rows 16-47: the texture's lower half and the pending upload's blocks.
  const uint64_t lowerHalf = b.upload(kTexturePage, 1, 0, 16, 64, 32, 0x42);
  ASSERT_NE(lowerHalf, 0u);
  ASSERT_EQ(b.job(lowerHalf).workerIndex, b.job(below).workerIndex);
  // Rows 0-15: nothing uploaded there, the workers equally far: worker 0.
  const uint64_t upperHalf = b.upload(kTexturePage, 1, 0, 0, 64, 16, 0x53);
  ASSERT_NE(upperHalf, 0u);
  ASSERT_NE(b.job(upperHalf).workerIndex, b.job(lowerHalf).workerIndex);

  const uint64_t draw = b.draw(sprite(0, 40, 128, 104, true));
  ASSERT_NE(draw, 0u);
  EXPECT_TRUE(waitsFor(b.job(draw), lowerHalf, b.job(lowerHalf)));
  EXPECT_TRUE(waitsFor(b.job(draw), upperHalf, b.job(upperHalf)));
  b.banded.holdBandWorkersForTest(false);
  b.banded.waitBandJobs();
  EXPECT_TRUE(b.bandVram.bytes == b.plainVram.bytes);
  EXPECT_EQ(b.banded.ReadVram(0, kTexturePage * 32, 1, 5, 5), 0x53535353u);
  EXPECT_EQ(b.banded.ReadVram(0, kTexturePage * 32, 1, 5, 20), 0x42424242u);
}

}  // namespace
