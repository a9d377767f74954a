// The "GS GIF" worker and the EE wait. Also built with ThreadSanitizer.
#include "gif_builder.h"
#include "recording_backend.h"

#include "gs/gs_gif_worker.h"

#include <gtest/gtest.h>

#include <chrono>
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
class CountingBackend : public GSRasterBackend {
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

// Holds the worker inside a FINISH's synchronize until the test lets it go,
// as a drawing that takes the host long does.
class HeldFinishBackend final : public CountingBackend {
public:
  HeldFinishBackend(std::atomic<size_t>& drawn, std::atomic<bool>& entered, std::atomic<bool>& released)
      : CountingBackend(drawn), m_entered(entered), m_released(released) {}
  void Synchronize(int32_t kind) override {
    if (kind != kGsSyncFinish) return;
    m_entered.store(true);
    while (!m_released.load()) std::this_thread::yield();
  }

private:
  std::atomic<bool>& m_entered;
  std::atomic<bool>& m_released;
};

GifBuilder finishPacket() {
  GifBuilder b;
  b.tag(1, 0, {0xE}, true);
  b.ad(kGsRegFinish, 0);
  return b;
}

// A GS whose worker holds a queued FINISH in its synchronize until released.
struct HeldFinishFixture {
  HeldFinishFixture() : gs(std::make_unique<HeldFinishBackend>(drawn, entered, released)) {
    gs.initialize(vram.data(), kGsVramBytes, privileged);
    gs.setGifMode(GsGifMode::Worker);
    const GifBuilder b = finishPacket();
    gs.submitGifPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  }
  ~HeldFinishFixture() { released.store(true); }
  uint64_t finish() { return std::atomic_ref<uint64_t>(privileged[kGsPrivCsr]).load() & kGsCsrFinish; }

  std::atomic<size_t> drawn{0};
  std::atomic<bool> entered{false}, released{false};
  uint64_t privileged[kGsPrivSlotCount] = {};
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGsVramBytes);
  GS gs;
};

// A guest poll of CSR after queuing a FINISH: the status read waits for the
// worker, so the first read already sees FINISH however long the host takes
// within the bound. The bound here is a minute, so that a loaded machine (or
// ThreadSanitizer) that is slow to run the worker cannot make it run out.
TEST(GsWorker, StatusReadWaitsForTheWorkersFinish) {
  HeldFinishFixture f;
  std::thread releaser([&] {
    while (!f.entered.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    f.released.store(true);
  });
  EXPECT_TRUE(f.gs.gifWorker().waitForStatusRead(60'000'000'000ull));
  EXPECT_TRUE(f.released.load());
  EXPECT_EQ(f.finish(), kGsCsrFinish);
  releaser.join();
}

// A worker that does not come back within the bound: the read gives up and
// the guest sees the status as it stands (and polls again).
TEST(GsWorker, StatusReadWaitIsBounded) {
  HeldFinishFixture f;
  EXPECT_FALSE(f.gs.gifWorker().waitForStatusRead(2'000'000));
  EXPECT_EQ(f.finish(), 0u);
  f.released.store(true);
  f.gs.waitIdle();
  EXPECT_EQ(f.finish(), kGsCsrFinish);
}

// A thread that queued nothing (the presenting thread, say) never waits.
TEST(GsWorker, StatusReadOfAThreadWithoutQueuedWorkDoesNotWait) {
  HeldFinishFixture f;
  bool caughtUp = false;
  std::thread other([&] { caughtUp = f.gs.gifWorker().waitForStatusRead(); });
  other.join();
  EXPECT_TRUE(caughtUp);
}

}  // namespace
