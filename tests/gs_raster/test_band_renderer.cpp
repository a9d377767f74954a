// The band renderer: creation from the environment, publication in groups,
// the dependency rules between jobs, uploads and copies, draws that must run
// on the submitter, the block lists and their self-test, and the band check.
// The byte-for-byte comparison with the plain backend on random streams is
// in tests/gs/test_threaded_backend.cpp (the whole threaded path).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_band_renderer.h"
#include "gs/raster/gs_band_tracking.h"
#include "gs/raster/gs_swizzle.h"
#include "gs_command_stream.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
  }

private:
  const char* m_name;
  bool m_had = false;
  std::string m_old;
};

struct Banded {
  GsTestVram vram;
  GSCpuBackend backend;
  explicit Banded(uint32_t workers) {
    backend.setRasterThreads(workers);
    backend.Initialize(vram.data(), kGsVramBytes);
  }
  GsBandRenderer& bands() { return *backend.bandRenderer(); }
};

// An untextured sprite into a PSMCT32 frame of FBW 10, depth test ALWAYS,
// no depth writes.
GsPrimitive flatSprite(uint32_t fbp, uint8_t psm, int x0, int y0, int x1, int y1, uint32_t colour) {
  GsPrimitive p;
  p.vertexCount = 2;
  GsDrawState& st = p.state;
  st.prim = 6;
  st.context.frame.fbp = fbp;
  st.context.frame.fbw = 10;
  st.context.frame.psm = psm;
  st.context.zbuf.zbp = 400;
  st.context.zbuf.zpsm = 48;
  st.context.zbuf.zmsk = 1;
  st.context.scissor = {0, 639, 0, 447};
  st.context.test = 1ull << 17;
  p.vertices[0].x = float(x0);
  p.vertices[0].y = float(y0);
  p.vertices[1].x = float(x1);
  p.vertices[1].y = float(y1);
  p.vertices[1].r = uint8_t(colour);
  p.vertices[1].g = uint8_t(colour >> 8);
  p.vertices[1].b = uint8_t(colour >> 16);
  p.vertices[1].a = uint8_t(colour >> 24);
  return p;
}

// A PSMCT32 texture of 1 << tw by 1 << th texels (64 x 32 unless given).
GsPrimitive texturedSprite(uint32_t fbp, uint32_t tbp0, int x0, int y0, int x1, int y1, uint32_t tw = 6,
                           uint32_t th = 5) {
  GsPrimitive p = flatSprite(fbp, 0, x0, y0, x1, y1, 0x80808080);
  p.state.tme = 1;
  p.state.fst = 1;
  p.state.context.tex0.tbp0 = tbp0;
  p.state.context.tex0.tbw = 1;
  p.state.context.tex0.tw = uint8_t(tw);
  p.state.context.tex0.th = uint8_t(th);
  p.state.textureWidth = 1u << tw;
  p.state.textureHeight = 1u << th;
  p.vertices[1].u = uint16_t(p.state.textureWidth << 4);
  p.vertices[1].v = uint16_t(p.state.textureHeight << 4);
  return p;
}

TEST(GsBandRenderer, WorkerCountAndBandHeightFromTheSettings) {
  struct Case {
    const char* banda;
    int32_t shift;
  };
  const Case cases[] = {{nullptr, 5}, {"16", 4}, {"3", 2}, {"1000", 8}, {"2", 1}, {"x", 1}};
  for (const Case& c : cases) {
    ScopedEnv env("VELK_GS_BANDA", c.banda);
    GSCpuBackend backend;
    backend.setRasterThreads(4);
    ASSERT_NE(backend.bandRenderer(), nullptr);
    EXPECT_EQ(backend.bandRenderer()->bandShift(), c.shift) << (c.banda ? c.banda : "(unset)");
  }
  GSCpuBackend one;
  one.setRasterThreads(1);
  EXPECT_EQ(one.bandRenderer(), nullptr);
  GSCpuBackend many;
  many.setRasterThreads(40);
  EXPECT_EQ(many.bandRenderer()->workerCount(), 16u);
}

TEST(GsBandRenderer, JobsArePublishedInGroupsOf32) {
  Banded b(4);
  for (int i = 0; i < 31; ++i) b.backend.DrawPrimitive(flatSprite(0, 0, 0, i, 8, i + 1, 0xFF));
  EXPECT_EQ(b.bands().nextJob(), 31u);
  EXPECT_EQ(b.bands().publishedJobs(), 0u);
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 31, 8, 32, 0xFF));
  EXPECT_EQ(b.bands().publishedJobs(), 32u);
  b.backend.releaseHeldBandJobs();
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 40, 8, 41, 0xFF));
  b.backend.releaseHeldBandJobs();
  EXPECT_EQ(b.bands().publishedJobs(), 33u);
  EXPECT_EQ(b.backend.ReadVram(0, 0, 10, 3, 40), 0xFFu);
  // A large draw goes out at once.
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 8, 1, 0xFF));
  EXPECT_EQ(b.bands().publishedJobs(), 33u);
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 64, 64, 128, 0xFF));
  EXPECT_EQ(b.bands().publishedJobs(), 35u);
}

TEST(GsBandRenderer, SameLayoutNeedsNoWaitAnotherLayoutWaitsForTheWriter) {
  Banded b(4);
  b.backend.holdBandWorkersForTest(true);
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 64, 64, 1));
  b.backend.DrawPrimitive(flatSprite(0, 0, 10, 10, 30, 30, 2));
  const uint64_t second = b.bands().nextJob();
  EXPECT_EQ(b.bands().job(second).waitSequence, 0u);
  // The same pages as PSMCT16: rows map to other workers, so the earlier
  // writer comes first.
  b.backend.DrawPrimitive(flatSprite(0, 2, 0, 0, 64, 64, 3));
  EXPECT_EQ(b.bands().job(b.bands().nextJob()).waitSequence, second);
  b.backend.holdBandWorkersForTest(false);
}

TEST(GsBandRenderer, AnotherPartitionOfTheSameBufferWaitsForTheWriter) {
  Banded b(4);
  b.backend.holdBandWorkersForTest(true);
  // 448 rows, 14 bands of 32: the bands after the last whole turn of the
  // lanes shared by columns.
  const uint32_t lanes = b.bands().laneCount();
  ASSERT_NE(14 % lanes, 0u);
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 640, 448, 1));
  const uint64_t first = b.bands().nextJob();
  EXPECT_EQ(b.bands().job(first).split.bands, 14 % lanes);
  b.backend.DrawPrimitive(flatSprite(0, 0, 100, 380, 400, 440, 2));
  EXPECT_EQ(b.bands().job(b.bands().nextJob()).waitSequence, 0u);
  // The same buffer under a taller scissor of whole turns of the lanes (at
  // least 15 bands): its last bands belong to other lanes now, so the
  // earlier writer comes first.
  GsPrimitive taller = flatSprite(0, 0, 100, 380, 400, 440, 3);
  taller.state.context.scissor.scay1 = uint16_t(32 * lanes * ((15 + lanes - 1) / lanes) - 1);
  b.backend.DrawPrimitive(taller);
  EXPECT_EQ(b.bands().job(b.bands().nextJob()).split.bands, 0u);
  EXPECT_EQ(b.bands().job(b.bands().nextJob()).waitSequence, first + 1);
  b.backend.holdBandWorkersForTest(false);
  EXPECT_EQ(b.backend.ReadVram(0, 0, 10, 200, 400), 3u);
  EXPECT_EQ(b.backend.ReadVram(0, 0, 10, 600, 440), 1u);
}

TEST(GsBandRenderer, RenderToTextureWaitsForTheDrawThatRenderedIt) {
  Banded b(4);
  b.bands().waitForAll(GsWaitReason::Direct);
  b.backend.holdBandWorkersForTest(true);
  b.backend.DrawPrimitive(flatSprite(100, 0, 0, 0, 64, 32, 0xFF0000FF));
  const uint64_t rendered = b.bands().nextJob();
  b.backend.DrawPrimitive(texturedSprite(0, 100 * 32, 0, 0, 64, 32));
  EXPECT_EQ(b.bands().job(b.bands().nextJob()).waitSequence, rendered);
  b.backend.holdBandWorkersForTest(false);
  EXPECT_EQ(b.backend.ReadVram(0, 0, 10, 5, 5), 0x800000FFu);  // MODULATE, alpha from the vertex
}

// A queued draw's block stamps wait in a log; when the log wraps while the
// draw is still pending they must reach the stamp table all the same. Two
// small sprites, then enough full-screen ones (140 pages each) to wrap the
// log, all held: an upload onto the first one's blocks and a draw sampling
// the second one's still wait for them, and the pictures are the plain ones.
TEST(GsBandRenderer, WritesStillPendingWhenTheirLogWrapsAreWaitedFor) {
  Banded b(4);
  b.bands().waitForAll(GsWaitReason::Direct);
  b.backend.holdBandWorkersForTest(true);
  b.backend.DrawPrimitive(flatSprite(300, 0, 0, 0, 64, 32, 0xFF0000FF));
  const uint64_t ontoUpload = b.bands().nextJob();
  b.backend.DrawPrimitive(flatSprite(310, 0, 0, 0, 64, 32, 0xFF0000FF));
  const uint64_t ontoTexture = b.bands().nextJob();
  for (uint32_t i = 0; i < 200; ++i) b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 640, 448, i));
  b.backend.BeginTransfer(hostToLocal(300, 1, 64, 32));
  std::vector<uint8_t> pixels(64 * 32 * 4, 0x40);
  b.backend.WriteTransferData(pixels.data(), uint32_t(pixels.size()));
  const uint64_t upload = b.bands().nextJob();
  EXPECT_EQ(b.bands().job(upload).singleWorker, 1);  // queued: its blocks have a pending writer
  EXPECT_EQ(b.bands().job(upload).waitSequence, ontoUpload);
  b.backend.DrawPrimitive(texturedSprite(0, 310 * 32, 0, 0, 64, 32));
  EXPECT_EQ(b.bands().job(b.bands().nextJob()).waitSequence, ontoTexture);
  b.backend.holdBandWorkersForTest(false);
  EXPECT_EQ(b.backend.ReadVram(0, 300 * 32, 1, 1, 1), 0x40404040u);
  EXPECT_EQ(b.backend.ReadVram(0, 0, 10, 5, 5), 0x800000FFu);  // MODULATE, alpha from the vertex
  EXPECT_EQ(b.backend.ReadVram(0, 0, 10, 300, 300), 199u);
}

TEST(GsBandRenderer, ATextureOnlyUploadedWaitsForTheUploadsWorkerAlone) {
  ScopedEnv always("VELK_GS_SUBIDAS_SIEMPRE", "1");
  Banded b(4);
  b.backend.holdBandWorkersForTest(true);
  const GsTransferSetup t = hostToLocal(100, 1, 64, 32);
  b.backend.BeginTransfer(t);
  std::vector<uint8_t> pixels(64 * 32 * 4, 0x40);
  b.backend.WriteTransferData(pixels.data(), uint32_t(pixels.size()));
  const uint64_t upload = b.bands().nextJob();
  ASSERT_EQ(b.bands().job(upload).singleWorker, 1);
  b.backend.DrawPrimitive(texturedSprite(0, 100 * 32, 0, 0, 64, 32));
  const GsPrimitiveSetup& draw = b.bands().job(b.bands().nextJob());
  EXPECT_EQ(draw.waitSequence, 0u);
  EXPECT_EQ(draw.waitWorkerSequence, upload);
  EXPECT_EQ(draw.waitWorkerIndex, b.bands().job(upload).workerIndex);
  // A second upload to the same blocks follows the first on its worker.
  b.backend.BeginTransfer(t);
  b.backend.WriteTransferData(pixels.data(), uint32_t(pixels.size()));
  EXPECT_EQ(b.bands().job(b.bands().nextJob()).workerIndex, b.bands().job(upload).workerIndex);
  b.backend.holdBandWorkersForTest(false);
  EXPECT_EQ(b.backend.ReadVram(0, 100 * 32, 1, 1, 1), 0x40404040u);
}

TEST(GsBandRenderer, AnUploadWithNothingPendingIsWrittenAtOnce) {
  Banded b(4);
  b.bands().waitForAll(GsWaitReason::Direct);
  b.backend.BeginTransfer(hostToLocal(100, 1, 8, 8));
  std::vector<uint8_t> pixels(8 * 8 * 4, 0x11);
  b.backend.WriteTransferData(pixels.data(), uint32_t(pixels.size()));
  EXPECT_EQ(b.bands().counters().uploads, 0u);
  EXPECT_EQ(b.vram.bytes[100 * 8192], 0x11);
}

TEST(GsBandRenderer, DrawsThatReadTheirFrameOrShareRowsRunOnTheSubmitter) {
  Banded b(4);
  const uint64_t before = b.bands().counters().inlineDraws;
  // Texture = frame.
  b.backend.DrawPrimitive(texturedSprite(0, 0, 0, 0, 64, 32));
  // A PSMT4 frame: rows two apart share bytes. A PSMT8 frame is drawn whole.
  b.backend.DrawPrimitive(flatSprite(0, 20, 0, 0, 64, 64, 0xF));
  b.backend.DrawPrimitive(flatSprite(0, 19, 0, 0, 64, 64, 0xF));
  // Columns past the width of the buffer wrap into the rows below.
  GsPrimitive wide = flatSprite(0, 0, 0, 0, 640, 16, 1);
  wide.state.context.frame.fbw = 2;
  b.backend.DrawPrimitive(wide);
  EXPECT_EQ(b.bands().counters().inlineDraws, before + 4);
  EXPECT_EQ(b.bands().counters().jobs, 0u);
}

// The state of Gouraud triangles (PRIM prim) in a PSMCT32 frame of 256 x 256
// pixels (FBW 4) with PSMZ32 depth written at page 100, depth test ZTST.
GsPrimitive gouraudIn256(uint8_t prim, uint64_t depthTest) {
  GsPrimitive p;
  p.vertexCount = 3;
  GsDrawState& st = p.state;
  st.prim = prim;
  st.iip = 1;
  st.context.frame.fbw = 4;
  st.context.zbuf.zbp = 100;
  st.context.zbuf.zpsm = 49;
  st.context.scissor = {0, 255, 0, 255};
  st.context.test = depthTest << 17;
  return p;
}

// Triangles of one drawing state queue only their vertices (the workers set
// them up, the state from the slot of the first): runs longer than the ring
// can keep that slot, palettised textures whose CLUT changes within a run, a
// texture rendered by the run itself, and band heights that put a triangle
// on several workers all leave GS memory as the plain backend does.
TEST(GsBandRenderer, TrianglesOfOneStateShareTheirSetupAndMatchThePlainBackend) {
  // Three workers: the 8 bands of the scissor leave two shared by columns.
  for (uint32_t workers : {2u, 3u, 4u}) {
    Banded b(workers);
    GsTestVram plainVram;
    GSCpuBackend plain;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    GsTestRandom r(workers);
    auto both = [&](auto&& call) {
      call(plain);
      call(b.backend);
    };
    GsPrimitive p = gouraudIn256(4, 2);
    GsDrawState& st = p.state;
    st.context.xyoffset.ofx = 16 * 16;
    st.context.xyoffset.ofy = 8 * 16;
    for (int run = 0; run < 12; ++run) {
      // Run 3 ends where the next state job lands on its state job's slot.
      const int length = run == 3 ? int(GsBandRenderer::kRingJobs) : 50 + int(r.below(300));
      st.tme = run % 3 != 0;
      st.fst = run % 2;
      st.bilinear = run % 4 == 1;
      st.context.tex0.psm = run % 4 == 2 ? 19 : 0;
      st.context.tex0.tbp0 = run == 5 ? 0 : 200 * 32;  // run 5 samples the frame run 4 drew
      st.context.frame.fbp = run == 5 ? 40 : 0;
      st.context.tex0.tbw = 4;
      st.context.tex0.tw = st.context.tex0.th = 8;
      st.context.tex0.cbp = 300 * 32;
      st.textureWidth = st.textureHeight = 256;
      if (st.tme && st.context.tex0.psm == 19) both([&](GSRasterBackend& g) { g.LoadClut(st.context.tex0, {}); });
      for (int i = 0; i < length; ++i) {
        if (st.context.tex0.psm == 19 && i == length / 2) {
          // A CLUT load within the run: the rest of the run uses the new palette.
          GsTexClut clut;
          clut.cou = 1;
          both([&](GSRasterBackend& g) { g.LoadClut(st.context.tex0, clut); });
        }
        const float x = float(16 + r.below(230)), y = float(8 + r.below(230));
        for (int k = 0; k < 3; ++k) {
          GsVertex& v = p.vertices[k];
          v.x = x + float(r.below(40)) - (k == 1 ? 0 : 20);
          v.y = y + float(r.below(40)) - (k == 2 ? 0 : 20);
          v.z = double(r.next() & 0xFF'FFFF);
          v.r = uint8_t(r.next());
          v.g = uint8_t(r.next());
          v.b = uint8_t(r.next());
          v.a = uint8_t(r.next());
          v.u = uint16_t(r.below(256 * 16));
          v.v = uint16_t(r.below(256 * 16));
          v.s = r.unit();
          v.t = r.unit();
          v.q = 0.5f + r.unit();
        }
        both([&](GSRasterBackend& g) { g.DrawPrimitive(p); });
      }
    }
    b.backend.waitBandJobs();
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes) << workers;
    const GsBandRenderer::Counters c = b.bands().counters();
    EXPECT_GT(c.sharedTriangles, c.jobs * 9 / 10) << workers;
  }
}

// A Gouraud triangle with its corner at (x, y) in that frame, written with
// depth test ALWAYS; textured from page 200 (64 x 32 texels) when asked.
GsPrimitive runTriangle(float x, float y, bool textured) {
  GsPrimitive p = gouraudIn256(3, 1);
  GsDrawState& st = p.state;
  if (textured) {
    st.tme = 1;
    st.fst = 1;
    st.context.tex0.tbp0 = 200 * 32;
    st.context.tex0.tbw = 1;
    st.context.tex0.tw = 6;
    st.context.tex0.th = 5;
    st.textureWidth = 64;
    st.textureHeight = 32;
  }
  const float dx[3] = {0, 16, 0}, dy[3] = {0, 0, 16};
  for (int i = 0; i < 3; ++i) {
    GsVertex& v = p.vertices[i];
    v.x = x + dx[i];
    v.y = y + dy[i];
    v.z = double(0x1000 * (i + 1));
    v.r = uint8_t(40 * i + 20);
    v.g = uint8_t(200 - 30 * i);
    v.b = uint8_t(x);
    v.a = 0x80;
    v.u = uint16_t(dx[i] * 16);
    v.v = uint16_t(dy[i] * 16);
  }
  return p;
}

// A band renderer and the plain backend given the same calls.
struct BandedAndPlain {
  Banded banded{4};
  GsTestVram plainVram;
  GSCpuBackend plain;
  BandedAndPlain() {
    for (size_t i = 0; i < plainVram.bytes.size(); ++i) plainVram.bytes[i] = uint8_t(i * 13 + i / 8192);
    banded.vram.bytes = plainVram.bytes;
    plain.Initialize(plainVram.data(), kGsVramBytes);
  }
  GsBandRenderer& bands() { return banded.bands(); }
  // Queues the draw; returns its stamp (0 when it was drawn on the submitter).
  uint64_t draw(const GsPrimitive& p) {
    plain.DrawPrimitive(p);
    const uint64_t before = bands().nextJob();
    banded.backend.DrawPrimitive(p);
    return bands().nextJob() == before ? 0 : bands().nextJob();
  }
  // A 16 x 16 PSMCT32 upload at (x, y) of the buffer at page; returns its stamp.
  uint64_t upload(uint32_t page, uint32_t width, uint16_t x, uint16_t y, uint8_t value) {
    const GsTransferSetup t = hostToLocal(page, width, 16, 16, x, y);
    const std::vector<uint8_t> pixels(16 * 16 * 4, value);
    for (GSRasterBackend* g : {static_cast<GSRasterBackend*>(&plain), static_cast<GSRasterBackend*>(&banded.backend)}) {
      g->BeginTransfer(t);
      g->WriteTransferData(pixels.data(), uint32_t(pixels.size()));
    }
    return bands().nextJob();
  }
  bool same() {
    banded.backend.waitBandJobs();
    return plainVram.bytes == banded.vram.bytes;
  }
};

// Triangles of one drawing state share what their tracking works out from the
// state; each still gets its own waits: for an upload queued in the middle of
// the run onto the pages it draws or the texture it samples, and, once the
// state changes, for the run's last writer of a page drawn in another layout.
TEST(GsBandRenderer, ARunOfOneStateKeepsEachTrianglesOwnWaits) {
  ScopedEnv always("VELK_GS_SUBIDAS_SIEMPRE", "1");
  BandedAndPlain b;
  b.banded.backend.holdBandWorkersForTest(true);
  uint64_t lastOnPageZero = 0;
  for (int i = 0; i < 6; ++i) lastOnPageZero = b.draw(runTriangle(float(8 + 5 * i), 4, true));
  const uint64_t shared = b.bands().counters().sharedTriangles;
  EXPECT_EQ(shared, 5u);

  // An upload onto the frame under the next triangle, then one into the texture.
  const uint64_t ontoFrame = b.upload(0, 4, 100, 40, 0x11);
  const uint64_t behind = b.draw(runTriangle(100, 40, true));
  EXPECT_EQ(b.bands().job(behind).waitSequence, 0u);
  EXPECT_EQ(b.bands().job(behind).waitWorkerSequence, ontoFrame);
  EXPECT_EQ(b.bands().job(behind).waitWorkerIndex, b.bands().job(ontoFrame).workerIndex);
  const uint64_t intoTexture = b.upload(200, 1, 8, 8, 0x22);
  const uint64_t sampling = b.draw(runTriangle(180, 200, true));
  EXPECT_EQ(b.bands().job(sampling).waitSequence, 0u);
  EXPECT_EQ(b.bands().job(sampling).waitWorkerSequence, intoTexture);
  // Away from the frame's upload, a triangle still waits for the texture's.
  const uint64_t apart = b.draw(runTriangle(20, 150, true));
  EXPECT_EQ(b.bands().job(apart).waitSequence, 0u);
  EXPECT_EQ(b.bands().job(apart).waitWorkerSequence, intoTexture);
  EXPECT_EQ(b.bands().counters().sharedTriangles, shared + 3);

  // The same pages as PSMCT16: a new state, which waits for the run's last
  // writer of page 0; so does the next triangle of the new run, whose pixels
  // may belong to a worker that drew nothing of the first one.
  GsPrimitive sixteen = runTriangle(8, 4, true);
  sixteen.state.context.frame.psm = 2;
  const uint64_t changed = b.draw(sixteen);
  EXPECT_EQ(b.bands().job(changed).waitSequence, lastOnPageZero);
  EXPECT_EQ(b.bands().counters().sharedTriangles, shared + 3);
  sixteen = runTriangle(30, 10, true);
  sixteen.state.context.frame.psm = 2;
  const uint64_t next = b.draw(sixteen);
  EXPECT_EQ(b.bands().job(next).waitSequence, lastOnPageZero);
  EXPECT_EQ(b.bands().counters().sharedTriangles, shared + 4);
  b.banded.backend.holdBandWorkersForTest(false);
  EXPECT_TRUE(b.same());
}

// A page drawn in one layout and then in another: every draw in the new
// layout waits for the old layout's writers, not only the first. The same
// memory is other pixels under the two layouts, and other pixels belong to
// other workers: a worker that draws nothing of the first draw in the new
// layout never waited for the old writers, and would draw the second one
// over theirs while they still run. An upload between the layouts (written
// by one worker, its blocks apart from the old draw's) is waited for on its
// worker, and does not stand in for the old draw.
TEST(GsBandRenderer, EveryDrawInANewLayoutWaitsForTheWritersOfTheOldOne) {
  ScopedEnv always("VELK_GS_SUBIDAS_SIEMPRE", "1");
  struct Case {
    const char* name;
    uint32_t fbp;
    bool uploadBetween;
  };
  const Case cases[] = {{"draws only", 0, false}, {"an upload between", 40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandedAndPlain b;
    b.banded.backend.holdBandWorkersForTest(true);
    // PSMCT32: the top left quarter of the page (blocks of columns 0-3, rows 0-1).
    const uint64_t old = b.draw(flatSprite(c.fbp, 0, 0, 0, 32, 16, 0x11223344));
    ASSERT_NE(old, 0u);
    // 16 x 16 pixels at (32, 16): the blocks of columns 4-5, rows 2-3.
    const uint64_t upload = c.uploadBetween ? b.upload(c.fbp, 10, 32, 16, 0x55) : 0;
    if (c.uploadBetween) {
      ASSERT_EQ(b.bands().job(upload).singleWorker, 1);
    }
    // PSMCT16 on the same page (64 x 64 pixels of it), twice, apart.
    const uint64_t first = b.draw(flatSprite(c.fbp, 2, 0, 0, 16, 16, 0x7F00));
    const uint64_t second = b.draw(flatSprite(c.fbp, 2, 32, 40, 60, 60, 0x00FF));
    for (const uint64_t draw : {first, second}) {
      ASSERT_NE(draw, 0u);
      const GsPrimitiveSetup& job = b.bands().job(draw);
      EXPECT_EQ(job.waitSequence, old) << "draw " << draw;
      EXPECT_EQ(job.waitWorkerSequence, upload) << "draw " << draw;
      if (c.uploadBetween) {
        EXPECT_EQ(job.waitWorkerIndex, b.bands().job(upload).workerIndex);
      }
    }
    b.banded.backend.holdBandWorkersForTest(false);
    EXPECT_TRUE(b.same());
  }
}

// A run whose scissor reaches the pages of its texture: only the triangles
// that draw on those pages run on the submitter, the others are queued.
TEST(GsBandRenderer, ARunReachingItsTextureSendsOnlyTheTrianglesOnItToTheSubmitter) {
  BandedAndPlain b;
  auto onTexture = [](float x, float y) {
    GsPrimitive p = runTriangle(x, y, true);
    p.state.context.tex0.tbp0 = 5 * 32;  // page 5 of the frame: x 64-127, y 32-63
    return p;
  };
  const uint64_t inlineBefore = b.bands().counters().inlineDraws;
  struct Case {
    float x, y;
    bool onTheTexturesPage;
  };
  const Case cases[] = {{8, 4, false}, {70, 36, true}, {20, 8, false}, {200, 100, false}, {100, 40, true},
                        {72, 4, false}, {66, 34, true}, {8, 40, false}};
  uint32_t expectedInline = 0;
  for (const Case& c : cases) {
    const uint64_t stamp = b.draw(onTexture(c.x, c.y));
    EXPECT_EQ(stamp == 0, c.onTheTexturesPage) << c.x << "," << c.y;
    expectedInline += c.onTheTexturesPage;
  }
  EXPECT_EQ(b.bands().counters().inlineDraws, inlineBefore + expectedInline);
  EXPECT_TRUE(b.same());
}

TEST(GsBandRenderer, FourBitFramesMatchThePlainBackend) {
  for (uint32_t workers : {2u, 4u}) {
    ScopedEnv band("VELK_GS_BANDA", "2");  // bands of 2 rows: rows two apart on other workers
    Banded b(workers);
    GsTestVram plainVram;
    GSCpuBackend plain;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    for (int i = 0; i < 40; ++i) {
      GsPrimitive p = flatSprite(0, i % 3 ? 20 : 0, i, i, 64 + i, 48 + i, 0x01020304u * uint32_t(i));
      p.state.context.frame.fbw = 2;
      p.state.context.scissor = {0, 127, 0, 127};
      plain.DrawPrimitive(p);
      b.backend.DrawPrimitive(p);
    }
    b.backend.waitBandJobs();
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes) << workers;
  }
}

TEST(GsBandRenderer, AReadWithNothingPendingDoesNotWait) {
  Banded b(4);
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 8, 8, 1));
  b.bands().waitForAll(GsWaitReason::Direct);
  const uint64_t waits = b.bands().counters().waits[uint32_t(GsWaitReason::Direct)];
  (void)b.backend.ReadVram(0, 0, 10, 0, 0);
  GsTexClut clut;
  GsTex0 tex0;
  tex0.psm = 19;
  tex0.cld = 1;
  b.backend.LoadClut(tex0, clut);
  EXPECT_EQ(b.bands().counters().waits[uint32_t(GsWaitReason::Direct)], waits);
  EXPECT_EQ(b.bands().counters().waits[uint32_t(GsWaitReason::Clut)], 0u);
}

// A draw whose depth test is NEVER writes no pixel; the band threads must
// not draw it either: its destination reads (a blend reads the frame before
// the depth test) are tracked nowhere and would race with other lanes.
TEST(GsBandRenderer, ADrawWithTheDepthTestNeverIsNotQueued) {
  Banded b(2);
  const std::vector<uint8_t> before = b.vram.bytes;
  GsPrimitive blended = flatSprite(0, 0, 0, 0, 640, 448, 0x80FFFFFF);
  blended.state.abe = 1;
  blended.state.context.alpha = 0x44;
  GsPrimitive triangle = blended;
  triangle.state.prim = 3;
  triangle.vertexCount = 3;
  triangle.vertices[2] = triangle.vertices[1];
  triangle.vertices[2].x = 0;
  for (GsPrimitive p : {blended, triangle}) {
    p.state.context.test = 0;  // ZTST NEVER
    b.backend.DrawPrimitive(p);
  }
  EXPECT_EQ(b.bands().nextJob(), 0u);
  EXPECT_EQ(b.bands().counters().inlineDraws, 0u);
  b.backend.waitBandJobs();
  EXPECT_TRUE(b.vram.bytes == before);
}

TEST(GsBandRenderer, DeferredDisplayCopiesRunInJobOrder) {
  Banded b(4);
  b.backend.enableAsynchronousDisplayCopy();
  b.backend.holdBandWorkersForTest(true);
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 640, 448, 0xAABBCCDD));
  std::vector<uint8_t> copy;
  const uint64_t job = b.backend.beginDisplayCopy(copy, true, 0, 0);
  ASSERT_NE(job, 0u);
  EXPECT_FALSE(b.backend.isDisplayCopyDone(job, copy));
  // A draw after the copy does not reach it.
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 640, 448, 0x11111111));
  b.backend.holdBandWorkersForTest(false);
  b.backend.waitBandJobs();
  EXPECT_TRUE(b.backend.isDisplayCopyDone(job, copy));
  uint32_t word;
  std::memcpy(&word, copy.data(), 4);
  EXPECT_EQ(word, 0xAABBCCDDu);
  EXPECT_EQ(b.vram.word(0), 0x11111111u);
  // Nothing pending, or no asynchronous switch: copied at once.
  EXPECT_EQ(b.backend.beginDisplayCopy(copy, true, 0, 0), 0u);
  std::memcpy(&word, copy.data(), 4);
  EXPECT_EQ(word, 0x11111111u);
}

TEST(GsBandGeometry, OffPageBasesSpillIntoTheNextPage) {
  GsBlockList list;
  collectRectBlocks(list, 5 * 32 + 4, 1, 0, 0, 0, 63, 31);  // a whole page from block 4 of page 5
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].page, 5u);
  EXPECT_EQ(list[0].mask, 0xFFFF'FFF0u);
  EXPECT_EQ(list[1].page, 6u);
  EXPECT_EQ(list[1].mask, 0xFu);
  GsPageMask pages;
  pageMaskOfRect(pages, 5 * 32 + 4, 1, 0, 0, 0, 63, 31);
  EXPECT_TRUE(pages.test(5));
  EXPECT_TRUE(pages.test(6));
  EXPECT_FALSE(pages.test(7));
}

TEST(GsBandGeometry, RectanglesOfManyPagesMarkEveryPage) {
  GsPageMask pages;
  pageMaskOfRect(pages, 0, 40, 0, 0, 0, 2559, 447);  // 40 x 14 pages
  EXPECT_TRUE(pages.full());
  GsBlockList list;
  collectRectBlocks(list, 0, 40, 0, 0, 0, 2559, 447);
  EXPECT_EQ(list.size(), 512u);
  GsPageMask none;
  pageMaskOfRect(none, 0, 1, 0, 5, 0, 4, 0);  // empty
  EXPECT_FALSE(none.any());
}

// When a draw's pixels may be drawn in any order (the fast paths, also for
// direct draws): frame, depth and texture apart, no rows sharing memory.
TEST(GsBandGeometry, PixelsAreIndependentOnlyWhenFrameDepthAndTextureAreApart) {
  struct Case {
    const char* name;
    GsPrimitive primitive;
    bool independent;
  };
  GsPrimitive depthOnFrame = flatSprite(0, 0, 0, 0, 64, 32, 0x80808080);
  depthOnFrame.state.context.zbuf.zmsk = 0;
  depthOnFrame.state.context.zbuf.zbp = 0;
  GsPrimitive depthApart = depthOnFrame;
  depthApart.state.context.zbuf.zbp = 400;
  GsPrimitive regionReach = texturedSprite(310, 300 * 32, 0, 0, 64, 32);
  regionReach.state.context.clamp = 2 | (2 << 2);  // REGION_CLAMP: any texel of 1024 x 1024
  const Case cases[] = {
      {"flat, no depth", flatSprite(0, 0, 0, 0, 640, 448, 0x80808080), true},
      {"texture far from the frame", texturedSprite(0, 300 * 32, 0, 0, 64, 32), true},
      {"texture is the frame", texturedSprite(0, 0, 0, 0, 64, 32), false},
      {"4-bit frame", flatSprite(0, 20, 0, 0, 64, 32, 0x0F), false},
      {"depth on the frame's page", depthOnFrame, false},
      {"depth apart", depthApart, true},
      {"texture page beside the frame", texturedSprite(310, 300 * 32, 0, 0, 64, 32), true},
      {"region clamp reaching the frame", regionReach, false},
  };
  GsTestVram vram;
  GSCpuBackend backend;
  backend.Initialize(vram.data(), kGsVramBytes);
  for (const Case& c : cases) {
    GsPrimitiveSetup setup;
    ASSERT_TRUE(backend.prepareSetup(c.primitive, setup)) << c.name;
    EXPECT_EQ(gsDrawPixelsIndependent(setup, c.primitive.state), c.independent) << c.name;
  }
}

TEST(GsBandGeometry, TheBlockCoverageSelfTestFindsTheListsExact) {
  if (kGsUnderThreadSanitizer) GTEST_SKIP() << "no threads here";
  const GsBlockCoverageResult r = runBlockCoverageSelfTest();
  EXPECT_EQ(r.rectangles, 24000u);
  EXPECT_EQ(r.missing, 0u);
  EXPECT_EQ(r.extra, 0u);
}

TEST(GsBandRenderer, TheBandCheckFindsNoDifferenceOnRandomStreams) {
  ScopedEnv budget("VEXRA_GS_VERIFICAR_BANDAS", "0x100000");
  Banded b(4);
  GsStreamOptions options;
  options.operations = kGsUnderThreadSanitizer ? 40 : 120;
  std::vector<uint32_t> answers;
  applyGsCommandStream(b.backend, makeGsCommandStream(5, options), answers);
  b.backend.waitBandJobs();
  const GsBandRenderer::Counters c = b.bands().counters();
  EXPECT_GT(c.verifiedBatches, 0u);
  EXPECT_GT(c.verifiedPrimitives, 0u);
  EXPECT_EQ(c.differingBatches, 0u);
}

// With experiment 48 nobody spins: every wait of the submitter and of the
// workers for another worker's progress goes to sleep at once, and only the
// progress store that ends it may wake it. A lost wake-up hangs the test;
// the pictures must still be the plain backend's, and the waits must have
// happened (deferred dependencies on the workers, the submitter's drains).
TEST(GsBandRenderer, WaitsThatSleepAtOnceAreAllWokenAndDrawThePlainPictures) {
  struct ExperimentScope {
    int32_t saved = abExperimentMode.exchange(48);
    ~ExperimentScope() { abExperimentMode.store(saved); }
  } noSpinning;
  GsStreamOptions options;
  options.operations = kGsUnderThreadSanitizer ? 60 : 400;
  for (uint32_t workers : {2u, 4u}) {
    const std::vector<GsStreamOp> stream = makeGsCommandStream(77 + workers, options);
    GsTestVram plainVram;
    GSCpuBackend plain;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    std::vector<uint32_t> plainAnswers, bandAnswers;
    applyGsCommandStream(plain, stream, plainAnswers);
    Banded b(workers);
    applyGsCommandStream(b.backend, stream, bandAnswers);
    b.backend.waitBandJobs();
    const GsBandRenderer::Counters c = b.bands().counters();
    uint64_t waits = 0;
    for (uint64_t n : c.waits) waits += n;
    EXPECT_GT(c.deferred, 0u) << workers << " workers";
    EXPECT_GT(waits, 0u) << workers << " workers";
    EXPECT_EQ(plainAnswers, bandAnswers) << workers << " workers";
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes) << workers << " workers";
  }
}

TEST(GsBandRenderer, TheDependencyCheckFindsNoFailure) {
  ScopedEnv check("VELK_GS_COMPROBAR_ESPERAS", "1");
  ScopedEnv always("VELK_GS_SUBIDAS_SIEMPRE", "1");
  Banded b(4);
  GsStreamOptions options;
  options.operations = kGsUnderThreadSanitizer ? 40 : 200;
  std::vector<uint32_t> answers;
  applyGsCommandStream(b.backend, makeGsCommandStream(9, options), answers);
  b.backend.waitBandJobs();
  EXPECT_GT(b.bands().counters().checks, 0u);
  EXPECT_EQ(b.bands().counters().checkFailures, 0u);
}


// Sets the A/B experiment number for the life of the object.
struct ScopedExperiment {
  int32_t saved;
  explicit ScopedExperiment(int32_t mode) : saved(abExperimentMode.exchange(mode)) {}
  ~ScopedExperiment() { abExperimentMode.store(saved); }
};

// Page-level tracking (experiment 19: the texture's writers from page
// stamps; 15: everything by whole pages, uploads never queued) waits for more
// than the block tracking does, never for less: random streams of
// render-to-texture, layout changes, uploads, clears, CLUT loads and reads
// draw the plain backend's pictures, the dependency check finds every wait
// covering what it must, and each mode has run its own form.
TEST(GsBandRenderer, PageLevelTrackingDrawsThePlainPicturesOfRandomStreams) {
  struct Case {
    int32_t experiment;
    bool pageWaits, pageTextures;
  };
  const Case cases[] = {{0, false, false}, {19, false, true}, {15, true, true}};
  ScopedEnv check("VELK_GS_COMPROBAR_ESPERAS", "1");
  GsStreamOptions options;
  options.operations = kGsUnderThreadSanitizer ? 60 : 300;
  const std::vector<GsStreamOp> stream = makeGsCommandStream(6145, options);
  GsTestVram plainVram;
  GSCpuBackend plain;
  plain.Initialize(plainVram.data(), kGsVramBytes);
  std::vector<uint32_t> plainAnswers;
  applyGsCommandStream(plain, stream, plainAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.experiment);
    ScopedExperiment scope(c.experiment);
    Banded b(4);
    std::vector<uint32_t> bandAnswers;
    applyGsCommandStream(b.backend, stream, bandAnswers);
    b.backend.waitBandJobs();
    const GsBandRenderer::Counters counters = b.bands().counters();
    EXPECT_EQ(plainAnswers, bandAnswers);
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes);
    EXPECT_GT(counters.deferred, 0u);
    EXPECT_GT(counters.checks, 0u);
    EXPECT_EQ(counters.checkFailures, 0u);
    EXPECT_EQ(counters.pageWaits > 0, c.pageWaits) << counters.pageWaits;
    EXPECT_EQ(counters.pageTextureScans > 0, c.pageTextures) << counters.pageTextureScans;
  }
}

// Page 300 drawn whole, then its block 0 alone; a texture in its block 16
// (written by the first draw only). The block tracking waits for the first
// draw; with the writers from page stamps the texture waits for the page's
// newest writer, the second.
TEST(GsBandRenderer, WithPageStampsATextureWaitsForTheNewestWriterOfItsPages) {
  struct Case {
    int32_t experiment;
    bool newestOfPage;
  };
  const Case cases[] = {{0, false}, {19, true}, {15, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.experiment);
    ScopedExperiment scope(c.experiment);
    GsTestVram plainVram;
    GSCpuBackend plain;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    Banded b(4);
    b.bands().waitForAll(GsWaitReason::Direct);
    b.backend.holdBandWorkersForTest(true);
    auto draw = [&](const GsPrimitive& p) {
      plain.DrawPrimitive(p);
      b.backend.DrawPrimitive(p);
      return b.bands().nextJob();
    };
    const uint64_t whole = draw(flatSprite(300, 0, 0, 0, 64, 32, 0xFF2040C0));
    const uint64_t block0 = draw(flatSprite(300, 0, 0, 0, 8, 8, 0xFF00FF00));
    EXPECT_EQ(b.bands().job(block0).waitSequence, 0u);  // the same layout
    const uint64_t scansBefore = b.bands().counters().pageTextureScans;
    const uint64_t sampling = draw(texturedSprite(0, 300 * 32 + 16, 0, 0, 8, 8, 3, 3));  // 8 x 8 texels: block 16
    EXPECT_EQ(b.bands().job(sampling).waitSequence, c.newestOfPage ? block0 : whole);
    EXPECT_EQ(b.bands().counters().pageTextureScans - scansBefore, c.newestOfPage ? 1u : 0u);
    b.backend.holdBandWorkersForTest(false);
    b.backend.waitBandJobs();
    EXPECT_EQ(b.backend.ReadVram(0, 0, 10, 3, 3), 0x802040C0u);  // MODULATE, alpha from the vertex
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes);
  }
}

// A draw into block 0 of page 300 stays pending (its lane stalled); an upload
// into block 1 of the same page follows. The block tracking writes it at once
// (nothing pending on its blocks); tracked by whole pages the submitter waits
// for the draw, and returns only once the stall is lifted (from another
// thread) and the draw is done.
TEST(GsBandRenderer, TrackedByWholePagesAWriteWaitsForEveryPendingWriterOfItsPages) {
  for (const int32_t experiment : {0, 15}) {
    SCOPED_TRACE(experiment);
    ScopedExperiment scope(experiment);
    GsTestVram plainVram;
    GSCpuBackend plain;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    Banded b(4);
    GsBandRenderer& bands = b.bands();
    bands.waitForAll(GsWaitReason::Direct);
    b.backend.holdBandWorkersForTest(true);
    const GsPrimitive block0 = flatSprite(300, 0, 0, 0, 8, 8, 0xFF00FF00);
    plain.DrawPrimitive(block0);
    b.backend.DrawPrimitive(block0);
    const uint64_t drawn = bands.nextJob();
    const uint32_t lanes = bands.job(drawn).drawingLanes;
    ASSERT_EQ(lanes & (lanes - 1), 0u) << "one lane draws it";
    const uint32_t lane = uint32_t(__builtin_ctz(lanes));
    bands.stallLaneForTest(lane, drawn);
    b.backend.holdBandWorkersForTest(false);
    b.backend.releaseHeldBandJobs();

    std::thread lift;
    if (experiment == 15)
      lift = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bands.stallLaneForTest(0, 0);
        bands.allowThreadsForTest(~0u);  // wakes the band threads
      });
    const uint64_t pageWaitsBefore = bands.counters().pageWaits;
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x5A);
    for (GSCpuBackend* g : {&plain, &b.backend}) {
      g->BeginTransfer(hostToLocal(300, 1, 8, 8, 8, 0));
      g->WriteTransferData(pixels.data(), uint32_t(pixels.size()));
    }
    if (experiment == 15) {
      EXPECT_GE(bands.laneProgress(lane), drawn);
      EXPECT_EQ(bands.counters().pageWaits - pageWaitsBefore, 1u);
      lift.join();
    } else {
      EXPECT_LT(bands.laneProgress(lane), drawn);
      EXPECT_EQ(bands.counters().pageWaits, pageWaitsBefore);
      bands.stallLaneForTest(0, 0);
      bands.allowThreadsForTest(~0u);
    }
    EXPECT_EQ(bands.counters().uploads, 0u);
    b.backend.waitBandJobs();
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes);
  }
}


// --- lanes: the band threads take lanes that are behind and let them go ---------

// A queued job the band threads stop at, and where the lanes stand then: the
// stalled lane before stalledStamp, every other lane let go at the job with
// stamp parkedStamp, which waits for the stalled lane's job.
struct ParkedLanes {
  uint32_t stalledLane = 0;
  uint64_t stalledStamp = 0, parkedStamp = 0;
};

// Spins (yielding the core) until no lane is held, every lane but the
// stalled one has come as far as the job it waits at and each of them has
// been let go there (a lane let go when its time ran out just before the job
// is taken again and let go at it). A lane whose wait is let through comes
// further (the checks after this fail); a thread that blocks holding a lane
// never lets this return (the test hangs).
void waitUntilParked(GsBandRenderer& bands, const ParkedLanes& parked) {
  for (;;) {
    bool there = bands.lanesHeld() == 0 && bands.counters().laneReleasesAtWaits >= bands.laneCount() - 1;
    for (uint32_t lane = 0; lane < bands.laneCount() && there; ++lane)
      if (lane != parked.stalledLane && bands.laneProgress(lane) < parked.parkedStamp - 1) there = false;
    if (there) return;
    std::this_thread::yield();
  }
}

// Two band threads and their lanes. The threads allowed at first (one, or
// both) walk every lane up to a job that waits for a job of a lane the test
// stalls: each lane is let go there, mid-walk, and no thread holds a lane or
// blocks on one (with one thread, every lane that thread holds waits; with
// two, every lane both threads hold does). The stall is lifted with only the
// other thread allowed, or both, or only the submitter (which walks lanes
// while it waits for them), and they take every lane up again. GS memory,
// and the display copy, must be the plain backend's, and when the first
// thread alone let the lanes go and another alone takes them up, every lane
// the first held must have moved.
TEST(GsBandLanes, LanesLetGoAtAnUnmetWaitAreTakenUpByAnotherThreadAndDrawThePlainPicture) {
  enum class Kind { RenderToTexture, Upload, Copy };
  struct Case {
    const char* name;
    Kind kind;
    uint32_t firstThreads, thenThreads;  // masks of the band threads allowed (4: the submitter)
  };
  const Case cases[] = {
      {"texture rendered by one lane, one thread then the other", Kind::RenderToTexture, 1, 2},
      {"texture rendered by one lane, both threads", Kind::RenderToTexture, 3, 3},
      {"texture rendered by one lane, one thread then the submitter", Kind::RenderToTexture, 1, 4},
      {"texture uploaded by one lane, one thread then the other", Kind::Upload, 1, 2},
      {"texture uploaded by one lane, both threads", Kind::Upload, 3, 3},
      {"texture uploaded by one lane, one thread then the submitter", Kind::Upload, 1, 4},
      {"display copy after a draw, one thread then the other", Kind::Copy, 1, 2},
      {"display copy after a draw, both threads", Kind::Copy, 3, 3},
      {"display copy after a draw, one thread then the submitter", Kind::Copy, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv always("VELK_GS_SUBIDAS_SIEMPRE", "1");
    GsTestVram plainVram;
    GSCpuBackend plain;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    Banded b(2);
    GsBandRenderer& bands = b.bands();
    ASSERT_GT(bands.laneCount(), bands.workerCount());
    b.backend.enableAsynchronousDisplayCopy();
    b.backend.holdBandWorkersForTest(true);
    bands.allowThreadsForTest(c.firstThreads);
    auto draw = [&](const GsPrimitive& p) {
      plain.DrawPrimitive(p);
      b.backend.DrawPrimitive(p);
      return bands.nextJob();
    };
    // A full-screen draw sampling the texture at page 300 (the frame takes
    // pages 0-139): every lane has rows of it.
    const GsPrimitive sampling = texturedSprite(0, 300 * 32, 0, 0, 640, 448);
    ParkedLanes parked;
    std::vector<uint8_t> copy, plainAfterFirst;
    uint64_t copyJob = 0;
    switch (c.kind) {
      case Kind::RenderToTexture:
        // Rows 0-31 of the texture are band 0: lane 0's alone.
        parked.stalledStamp = draw(flatSprite(300, 0, 0, 0, 64, 32, 0xFF2040C0));
        parked.stalledLane = 0;
        parked.parkedStamp = draw(sampling);
        ASSERT_EQ(bands.job(parked.parkedStamp).waitSequence, parked.stalledStamp);
        break;
      case Kind::Upload: {
        const GsTransferSetup t = hostToLocal(300, 1, 64, 32);
        std::vector<uint8_t> pixels(64 * 32 * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + 5);
        for (GSCpuBackend* g : {&plain, &b.backend}) {
          g->BeginTransfer(t);
          g->WriteTransferData(pixels.data(), uint32_t(pixels.size()));
        }
        parked.stalledStamp = bands.nextJob();
        ASSERT_EQ(bands.job(parked.stalledStamp).singleWorker, 1);
        parked.stalledLane = bands.job(parked.stalledStamp).workerIndex;
        parked.parkedStamp = draw(sampling);
        // Only the upload's lane is waited for.
        ASSERT_EQ(bands.job(parked.parkedStamp).waitWorkerSequence, parked.stalledStamp);
        ASSERT_EQ(bands.job(parked.parkedStamp).waitWorkerIndex, parked.stalledLane);
        break;
      }
      case Kind::Copy:
        parked.stalledStamp = draw(flatSprite(0, 0, 0, 0, 640, 448, 0x11223344));
        parked.stalledLane = 1;
        plainAfterFirst = plainVram.bytes;
        copyJob = b.backend.beginDisplayCopy(copy, true, 0, 0);
        ASSERT_EQ(copyJob, parked.stalledStamp + 1);
        parked.parkedStamp = copyJob;
        // Over what the copy reads: waits for every lane's share of the copy.
        draw(flatSprite(0, 0, 0, 0, 640, 448, 0x55667788));
        break;
    }
    // More after the wait, drawn once the lanes are taken up again.
    for (int i = 0; i < 12; ++i) draw(flatSprite(0, 0, i * 40, i * 30, i * 40 + 100, i * 30 + 60, 0x01010101u * (i + 1)));
    bands.stallLaneForTest(parked.stalledLane, parked.stalledStamp);
    b.backend.holdBandWorkersForTest(false);
    b.backend.releaseHeldBandJobs();

    waitUntilParked(bands, parked);
    EXPECT_EQ(bands.laneProgress(parked.stalledLane), parked.stalledStamp - 1);
    for (uint32_t lane = 0; lane < bands.laneCount(); ++lane)
      if (lane != parked.stalledLane) {
        EXPECT_EQ(bands.laneProgress(lane), parked.parkedStamp - 1) << "lane " << lane;
      }
    if (copyJob) {
      EXPECT_FALSE(b.backend.isDisplayCopyDone(copyJob, copy));
    }

    const uint64_t movesBefore = bands.counters().laneMoves;
    bands.allowThreadsForTest(c.thenThreads);
    bands.stallLaneForTest(0, 0);
    b.backend.waitBandJobs();
    bands.allowThreadsForTest(~0u);
    // Every lane the first thread held (all but the stalled one, which it
    // never took) went to the second thread or the submitter.
    if (c.firstThreads == 1 && (c.thenThreads & 1) == 0) {
      EXPECT_GE(bands.counters().laneMoves - movesBefore, bands.laneCount() - 1);
    }
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes);
    if (copyJob) {
      ASSERT_TRUE(b.backend.isDisplayCopyDone(copyJob, copy));
      EXPECT_TRUE(copy == plainAfterFirst);
    }
  }
}

// With more lanes than threads, random streams (uploads run by one lane,
// render-to-texture, layout changes, reads and copies) draw the plain
// backend's pictures, also when no wait spins (experiment 48: a lane whose
// job waits is let go at once).
TEST(GsBandLanes, MoreLanesThanThreadsDrawThePlainPicturesOfRandomStreams) {
  struct Case {
    uint32_t threads;
    int32_t experiment;
  };
  const Case cases[] = {{2, 0}, {3, 0}, {2, 48}, {5, 48}};
  GsStreamOptions options;
  options.operations = kGsUnderThreadSanitizer ? 60 : 300;
  for (const Case& c : cases) {
    struct ExperimentScope {
      int32_t saved;
      explicit ExperimentScope(int32_t mode) : saved(abExperimentMode.exchange(mode)) {}
      ~ExperimentScope() { abExperimentMode.store(saved); }
    } scope(c.experiment);
    const std::vector<GsStreamOp> stream = makeGsCommandStream(300 + c.threads, options);
    GsTestVram plainVram;
    GSCpuBackend plain;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    std::vector<uint32_t> plainAnswers, bandAnswers;
    applyGsCommandStream(plain, stream, plainAnswers);
    Banded b(c.threads);
    ASSERT_GT(b.bands().laneCount(), c.threads);
    applyGsCommandStream(b.backend, stream, bandAnswers);
    b.backend.waitBandJobs();
    const GsBandRenderer::Counters counters = b.bands().counters();
    EXPECT_GT(counters.deferred, 0u) << c.threads << " threads";
    EXPECT_EQ(plainAnswers, bandAnswers) << c.threads << " threads";
    EXPECT_TRUE(plainVram.bytes == b.vram.bytes) << c.threads << " threads";
  }
}

}  // namespace

namespace {

// A blended, textured sprite, or a triangle of the same state, for the draw check.
GsPrimitive drawCheckPrimitive(bool sprite) {
  GsPrimitive p = texturedSprite(0, 100 * 32, 3, 4, 90, 70);
  p.state.abe = 1;
  p.state.context.alpha = 0x44;  // (Cs - Cd) x As + Cd
  if (!sprite) {
    p.state.prim = 3;
    p.vertexCount = 3;
    p.vertices[2] = p.vertices[1];
    p.vertices[2].x = 10;
  }
  return p;
}

void fillPatterned(GsTestVram& vram) {
  for (size_t i = 0; i < vram.bytes.size(); ++i) vram.bytes[i] = uint8_t(i * 7 + i / 4096);
}

TEST(GsCpuBackend, TheDrawCheckLeavesTheDrawingOnceAndReportsNothingWhenPathsAgree) {
  for (bool sprite : {true, false}) {
    GsTestVram plainVram, checkedVram;
    fillPatterned(plainVram);
    checkedVram.bytes = plainVram.bytes;
    GSCpuBackend plain, checked;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    checked.Initialize(checkedVram.data(), kGsVramBytes);
    const GsPrimitive p = drawCheckPrimitive(sprite);
    plain.DrawPrimitive(p);
    testing::internal::CaptureStderr();
    checked.verifyDraw(p, sprite);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.find("DISTINTO"), std::string::npos) << report;
    EXPECT_TRUE(plainVram.bytes == checkedVram.bytes) << (sprite ? "sprite" : "triangle");
  }
}

// The direct path made to disagree: one byte far from the drawing changed
// after its draw. The check has to report that draw on its own line with the
// check's number and both bytes, count it, put the reference result back,
// and then say nothing of the next draw, where the paths agree again.
constexpr uint32_t kPlantedOffset = 0x30'0000;  // no byte of the drawing
void plantDifference(uint8_t* vram, uint32_t bytes) {
  if (bytes > kPlantedOffset) vram[kPlantedOffset] ^= 0x5A;
}

TEST(GsCpuBackend, TheDrawCheckReportsAndCountsAPlantedDifference) {
  for (bool sprite : {true, false}) {
    const char* kind = sprite ? "sprite" : "triangulo";
    GsTestVram plainVram, checkedVram;
    fillPatterned(plainVram);
    checkedVram.bytes = plainVram.bytes;
    const uint8_t before = plainVram.bytes[kPlantedOffset];
    GSCpuBackend plain, checked;
    plain.Initialize(plainVram.data(), kGsVramBytes);
    checked.Initialize(checkedVram.data(), kGsVramBytes);
    const GsPrimitive p = drawCheckPrimitive(sprite);
    plain.DrawPrimitive(p);
    plain.DrawPrimitive(p);

    auto counts = [sprite] {
      const GSCpuBackend::DrawCheckCounts c = GSCpuBackend::drawCheckCounts();
      return std::pair<uint64_t, uint64_t>(sprite ? c.spriteChecks : c.triangleChecks,
                                           sprite ? c.spriteDifferences : c.triangleDifferences);
    };
    const auto start = counts();
    testing::internal::CaptureStderr();
    GSCpuBackend::setDrawCheckDirectHookForTest(plantDifference);
    checked.verifyDraw(p, sprite);
    GSCpuBackend::setDrawCheckDirectHookForTest(nullptr);
    const std::string planted = testing::internal::GetCapturedStderr();
    const auto afterPlanted = counts();
    EXPECT_EQ(afterPlanted.first, start.first + 1) << kind;
    EXPECT_EQ(afterPlanted.second, start.second + 1) << kind;
    char line[128];
    std::snprintf(line, sizeof line, "[gs:verificar] DISTINTO %s %llu: 1 bytes, primero 0x300000 (%02x frente a %02x) ",
                  kind, static_cast<unsigned long long>(afterPlanted.first), unsigned(before ^ 0x5A), unsigned(before));
    EXPECT_NE(planted.find(line), std::string::npos) << line << "\n" << planted;
    EXPECT_NE(planted.find(" tme=1 fst=1 "), std::string::npos) << planted;

    testing::internal::CaptureStderr();
    checked.verifyDraw(p, sprite);
    const std::string agreeing = testing::internal::GetCapturedStderr();
    const auto afterAgreeing = counts();
    EXPECT_EQ(agreeing.find("DISTINTO"), std::string::npos) << agreeing;
    EXPECT_EQ(afterAgreeing.first, start.first + 2) << kind;
    EXPECT_EQ(afterAgreeing.second, start.second + 1) << kind;
    // The reference result stays: VRAM is the twice-drawn picture, without the planted byte.
    EXPECT_TRUE(plainVram.bytes == checkedVram.bytes) << kind;
  }
}

}  // namespace

namespace {

// The band check replays a batch single-threaded from the snapshot taken
// when the batch began and compares. A byte changed behind the backend's
// back during the batch is in the band result and not in the replay: the
// check has to report that batch, and only that one.
TEST(GsBandRenderer, TheBandCheckReportsAPlantedDifference) {
  setenv("VEXRA_GS_VERIFICAR_BANDAS", "1000", 1);
  Banded b(4);
  unsetenv("VEXRA_GS_VERIFICAR_BANDAS");
  testing::internal::CaptureStderr();
  b.backend.DrawPrimitive(flatSprite(0, 0, 0, 0, 200, 100, 0xFF33'2211u));
  b.backend.waitBandJobs();  // agrees
  b.backend.DrawPrimitive(flatSprite(0, 0, 10, 10, 300, 200, 0x8044'5566u));
  b.vram.bytes[0x30'0000] ^= 0x5A;  // far from the frame: no draw of the batch touches it
  b.backend.waitBandJobs();
  const std::string report = testing::internal::GetCapturedStderr();
  const GsBandRenderer::Counters counters = b.bands().counters();
  EXPECT_EQ(counters.verifiedBatches, 2u);
  EXPECT_EQ(counters.differingBatches, 1u);
  EXPECT_NE(report.find("DISTINTO lote 2 (1 primitivas): 1 bytes, primero 0x300000"), std::string::npos) << report;
  EXPECT_EQ(report.find("DISTINTO lote 1"), std::string::npos) << report;
}

}  // namespace
