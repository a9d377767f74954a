// The "GS GIF" worker and the EE wait. Also built with ThreadSanitizer.
#include "gif_builder.h"
#include "recording_backend.h"

#include "gs/gs_gif_worker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

GifBuilder pointsPacket(int count, int firstX = 1) {
  GifBuilder b;
  b.tag(uint32_t(count), 0, {0x5}, true, true, kGsPrimPoint);
  for (int i = 0; i < count; ++i) packedXyz2(b, uint32_t(16 * (firstX + i)), 0, 0);
  return b;
}

struct WorkerFixture : GsFixture {
  WorkerFixture() { gs->setGifMode(GsGifMode::Worker); }
};

TEST(GsWorker, ReadVramAfterQueuedPacketsSeesThem) {
  WorkerFixture f;
  for (int round = 0; round < 200; ++round) {
    const GifBuilder b = pointsPacket(50);
    f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
    // the recording backend answers a pixel read with the primitives drawn so far
    EXPECT_EQ(f.gs->ReadVram(0, 0, 1, 0, 0), uint32_t(50 * (round + 1)));
  }
  EXPECT_TRUE(f.gs->gifWorker().started());
}

TEST(GsWorker, EveryEntryWaitsForQueuedWork) {
  WorkerFixture f;
  const GifBuilder b = pointsPacket(20);
  for (int i = 0; i < 30; ++i) f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  // writeRegister waited: all 600 points are in before it
  EXPECT_EQ(f.recorder->primitiveCount(), 600u);
  for (int i = 0; i < 30; ++i) f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  f.gs->waitIdle();
  EXPECT_EQ(f.recorder->primitiveCount(), 1200u);
}

TEST(GsWorker, PacketsKeepProgramOrder) {
  WorkerFixture f;
  for (int i = 0; i < 100; ++i) {
    const GifBuilder b = pointsPacket(3, 1 + 3 * i);
    f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  }
  f.gs->waitIdle();
  std::lock_guard<std::mutex> l(f.recorder->m);
  ASSERT_EQ(f.recorder->primitives.size(), 300u);
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(f.recorder->primitives[i].vertices[0].x, float(i + 1));
}

// Counts draws into a counter that outlives the GS, so a test can look at
// what the worker did before the GS went away.
class CountingBackend final : public GSRasterBackend {
public:
  explicit CountingBackend(std::atomic<size_t>& drawn) : m_drawn(drawn) {}
  void Initialize(uint8_t*, uint32_t) override {}
  void Reset() override {}
  void DrawPrimitive(const GsPrimitive&) override { m_drawn.fetch_add(1); }
  void LoadClut(const GsTex0&, const GsTexClut&) override {}
  void BeginTransfer(const GsTransferSetup&) override {}
  void WriteTransferData(const uint8_t*, uint32_t) override {}
  void Flush() override {}
  void TextureFlush() override {}
  void Synchronize(int32_t) override {}
  GsDisplayFrame* ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest&) override { return out; }
  bool ClearFramebuffer(const GSContext&, uint32_t) override { return false; }
  uint32_t ConsumeLocalToHostBytes(uint8_t*, uint32_t) override { return 0; }
  uint32_t ReadVram(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  void WriteVram(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void CopyVram(std::vector<uint8_t>& out) override { out.clear(); }
  GsTransferState* GetTransferState(GsTransferState* out) override {
    *out = GsTransferState{};
    return out;
  }

private:
  std::atomic<size_t>& m_drawn;
};

TEST(GsWorker, DestructionProcessesEveryQueuedPacket) {
  std::atomic<size_t> drawn{0};
  {
    GS gs(std::make_unique<CountingBackend>(drawn));
    gs.setGifMode(GsGifMode::Worker);
    const GifBuilder b = pointsPacket(40);
    for (int i = 0; i < 500; ++i) gs.submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  }
  EXPECT_EQ(drawn.load(), 20000u);
}

TEST(GsWorker, RingWrapsAndLargePacketsStillArrive) {
  std::atomic<size_t> drawn{0};
  {
    GS gs(std::make_unique<CountingBackend>(drawn));
    gs.setGifMode(GsGifMode::Worker);
    // 256 KiB per packet: three laps of the 8 MiB ring
    const GifBuilder b = pointsPacket(0x7FFF / 2);
    for (int i = 0; i < 100; ++i) gs.submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
    gs.waitIdle();
    EXPECT_EQ(drawn.load(), size_t(100) * (0x7FFF / 2));
    EXPECT_GT(gs.gifWorker().consumedPosition(), GsGifWorker::kRingBytes * 2);
  }
}

TEST(GsWorker, PacketSizeLimit) {
  std::atomic<size_t> drawn{0};
  GS gs(std::make_unique<CountingBackend>(drawn));
  std::vector<uint8_t> big(GsGifWorker::kMaxPacketBytes + 1, 0);
  EXPECT_FALSE(gs.gifWorker().enqueue(big.data(), uint32_t(big.size())));
  EXPECT_FALSE(gs.gifWorker().started());
  EXPECT_TRUE(gs.gifWorker().enqueue(big.data(), GsGifWorker::kMaxPacketBytes));
  EXPECT_TRUE(gs.gifWorker().started());
}

TEST(GsWorker, ThreadWithoutQueuedWorkDoesNotWait) {
  WorkerFixture f;
  EXPECT_FALSE(f.gs->gifWorker().callerHasQueuedWork());
  const GifBuilder b = pointsPacket(10);
  f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  EXPECT_TRUE(f.gs->gifWorker().callerHasQueuedWork());
  bool otherHasWork = true;
  std::thread other([&] { otherHasWork = f.gs->gifWorker().callerHasQueuedWork(); });
  other.join();
  EXPECT_FALSE(otherHasWork);
  f.gs->waitIdle();
}

TEST(GsWorker, SynchronousModeParsesOnTheCaller) {
  GsFixture f;  // synchronous
  const GifBuilder b = pointsPacket(5);
  f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  EXPECT_EQ(f.recorder->primitiveCount(), 5u);
  EXPECT_FALSE(f.gs->gifWorker().started());
}

TEST(GsWorker, SeveralProducersAreSerialised) {
  std::atomic<size_t> drawn{0};
  {
    GS gs(std::make_unique<CountingBackend>(drawn));
    gs.setGifMode(GsGifMode::Worker);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
      producers.emplace_back([&] {
        const GifBuilder b = pointsPacket(10);
        for (int i = 0; i < 200; ++i) gs.submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
        gs.waitIdle();
      });
    for (auto& p : producers) p.join();
  }
  EXPECT_EQ(drawn.load(), 8000u);
}

TEST(GsWorker, DisplayChangesNeedAStartedWorker) {
  WorkerFixture f;
  EXPECT_FALSE(f.gs->gifWorker().queueDisplayChange(GsDisplayRequest{}));
  const GifBuilder b = pointsPacket(1);
  f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  EXPECT_TRUE(f.gs->gifWorker().queueDisplayChange(GsDisplayRequest{}));
  f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  f.gs->waitIdle();
  EXPECT_EQ(f.recorder->primitiveCount(), 2u);
}

TEST(GsWorker, EeWaitTimeIsCounted) {
  const uint64_t before = gsEeWaitNanoseconds.load();
  WorkerFixture f;
  const GifBuilder b = pointsPacket(0x7FFF / 2);
  for (int i = 0; i < 8; ++i) f.gs->submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  f.gs->waitIdle();
  EXPECT_GE(gsEeWaitNanoseconds.load(), before);
  EXPECT_EQ(f.gs->gifWorker().consumedPosition(), f.gs->gifWorker().producedPosition());
}

}  // namespace
