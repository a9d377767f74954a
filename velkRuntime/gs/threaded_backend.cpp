// GSThreadedBackend: construction, the slots, the command ring's producer side
// and the drain.
#include "gs/threaded_backend.h"

#include "gs/gs.h"
#include "gs/gs_gif_worker.h"
#include "gs/raster/gs_convert.h"

#include <immintrin.h>
#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::atomic<uint64_t> gsRasterWakeCount{0};

std::unique_ptr<GSRasterBackend> createGsRasterBackend() {
  const char* value = std::getenv("VELK_GS_THREAD");
  if (value && value[0] == '0') return std::make_unique<GSCpuBackend>();
  return std::make_unique<GSThreadedBackend>();
}

namespace {

// The CPUs this process may run on (taskset and container limits).
uint32_t usableCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  return uint32_t(CPU_COUNT(&mask));
}

uint32_t rasterThreadsFromEnvironment() {
  const char* value = std::getenv("VELK_GS_HILOS");
  if (!value) return 4;
  const long count = std::strtol(value, nullptr, 10);
  return count < 0 ? 0u : uint32_t(count);
}

int32_t experiment() { return abExperimentMode.load(std::memory_order_relaxed); }

constexpr uint32_t kMaxPrimitiveCost = 4'000'000;
constexpr uint64_t kWakeCommands = 256;
constexpr uint64_t kWakeCost = 200'000;
constexpr auto kProducerWait = std::chrono::microseconds(200);

}  // namespace

uint64_t GSThreadedBackend::steadyNanoseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

GSThreadedBackend::GSThreadedBackend() : GSThreadedBackend(rasterThreadsFromEnvironment()) {}

GSThreadedBackend::GSThreadedBackend(uint32_t rasterThreads)
    : m_inner(std::make_unique<GSCpuBackend>()), m_ring(std::make_unique<GsCommand[]>(kRingEntries)) {
  m_inner->setRasterThreads(rasterThreads);
  // Band threads, this worker, the EE and one more for everything else
  // (IOP, sound, presentation): with fewer cores a spinning worker only
  // takes time from the band threads it waits for.
  m_spinWhileBandsDraw = rasterThreads >= 2 && usableCpus() >= rasterThreads + 3;
  m_worker = std::thread([this] { workerLoop(); });
}

GSThreadedBackend::~GSThreadedBackend() {
  m_holdIndex.store(~0ull);
  m_stopRequested.store(true);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
  }
  m_workerWake.notify_one();
  // The worker ends only with the ring empty: every queued command runs.
  if (m_worker.joinable()) m_worker.join();
  finishScanOut();
}

// --- enqueue ------------------------------------------------------------------

bool GSThreadedBackend::ringFull(uint64_t cost) const {
  if (m_writeIndex - m_cachedCompleted >= kRingEntries) return true;
  // An empty ring takes a command of any cost.
  return m_writeIndex != m_cachedCompleted && m_producedCost + cost - m_cachedConsumedCost > kRingCostLimit;
}

void GSThreadedBackend::wakeAfterWrite(bool urgent) {
  if (!m_workerSleeping.load()) return;
  bool wake = urgent;
  if (!wake) {
    const bool anySleep = experiment() == 49;
    const uint32_t sleeps = m_sleepCount.load();
    if (anySleep || sleeps != m_lastWokenSleep) {
      ++m_wakeCounter;
      const uint64_t consumed = anySleep ? m_cachedConsumedCost : m_consumedCost.load(std::memory_order_relaxed);
      wake = m_wakeCounter >= kWakeCommands || m_producedCost - consumed >= kWakeCost;
    }
  }
  if (!wake) return;
  m_lastWokenSleep = m_sleepCount.load();
  m_wakeCounter = 0;
  gsRasterWakeCount.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
  }
  m_workerWake.notify_one();
}

void GSThreadedBackend::writeCommand(GsCommand& command, CommandKind kind, uint64_t cost, bool urgent) {
  command.kind = kind;
  command.cost = uint32_t(cost);
  ++m_writeIndex;
  m_producedCost += cost;
  m_written.fetch_add(1, std::memory_order_relaxed);
  // Every 16th command, an urgent one and (experiment 20) every command is
  // published with a sequentially consistent exchange, a full barrier: the
  // store reaches a spinning worker promptly and is ordered before the sleep
  // flag read below. The others need only a release store.
  if (experiment() == 20 || urgent || m_writeIndex % 16 == 0)
    m_publishedIndex.exchange(m_writeIndex);
  else
    m_publishedIndex.store(m_writeIndex, std::memory_order_release);
  wakeAfterWrite(urgent);
}

template <class Fill>
void GSThreadedBackend::enqueue(CommandKind kind, uint64_t cost, bool urgent, Fill&& fill) {
  while (m_producerLock.exchange(1, std::memory_order_acquire) != 0) _mm_pause();
  cost += kCommandOverhead;
  if (ringFull(cost)) {
    m_cachedCompleted = m_completedIndex.load();
    m_cachedConsumedCost = m_consumedCost.load();
    if (ringFull(cost)) {
      m_fullWaits.fetch_add(1);
      const uint64_t begin = steadyNanoseconds();
      m_waitingProducers.fetch_add(1);
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
          m_cachedCompleted = m_completedIndex.load();
          m_cachedConsumedCost = m_consumedCost.load();
          if (!ringFull(cost)) break;
          if (m_workerSleeping.load()) m_workerWake.notify_one();
          m_spaceFreed.wait_for(lock, kProducerWait);
        }
      }
      m_waitingProducers.fetch_sub(1);
      const uint64_t waited = steadyNanoseconds() - begin;
      m_producerWaitNs.fetch_add(waited);
      if (!isGsGifWorkerThread()) gsEeWaitNanoseconds.fetch_add(waited);
    }
  }
  GsCommand& command = m_ring[m_writeIndex & (kRingEntries - 1)];
  fill(command);
  if (kind == CommandKind::ScanOut) m_latestScanOutIndex.store(m_writeIndex);
  writeCommand(command, kind, cost, urgent);
  m_producerLock.store(0, std::memory_order_release);
}

void GSThreadedBackend::queueScanOut(const GsDisplayRequest& request) {
  enqueue(CommandKind::ScanOut, kScanOutCost, false,
          [&](GsCommand& command) { command.payload.scanOut = request; });
}

void GSThreadedBackend::requestScanOut(const GsDisplayRequest& request) {
  // Waits for room like a draw: every picture the guest shows is copied, after
  // the drawing before it and before the drawing after it.
  enqueue(CommandKind::ScanOut, kScanOutCost, true, [&](GsCommand& command) { command.payload.scanOut = request; });
}

bool GSThreadedBackend::tryQueueScanOut(const GsDisplayRequest& request, uint64_t cost) {
  if (m_producerLock.exchange(1, std::memory_order_acquire) != 0) return false;
  cost += kCommandOverhead;
  if (ringFull(cost)) {
    m_cachedCompleted = m_completedIndex.load();
    m_cachedConsumedCost = m_consumedCost.load();
    if (ringFull(cost)) {
      m_producerLock.store(0, std::memory_order_release);
      return false;
    }
  }
  GsCommand& command = m_ring[m_writeIndex & (kRingEntries - 1)];
  command.payload.scanOut = request;
  m_latestScanOutIndex.store(m_writeIndex);
  writeCommand(command, CommandKind::ScanOut, cost, true);
  m_producerLock.store(0, std::memory_order_release);
  return true;
}

// --- drain --------------------------------------------------------------------

void GSThreadedBackend::drain() {
  const uint64_t target = m_publishedIndex.load();
  if (m_completedIndex.load() >= target && !m_workerBusy.load()) return;
  m_drainWaits.fetch_add(1);
  const uint64_t begin = steadyNanoseconds();
  // Counted before the look under the lock; the worker reads the count after
  // it clears its busy flag, so either this sees the worker idle or the
  // worker notifies (under the mutex, so not before this waits).
  m_waitingDrains.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_completedIndex.load() < target || m_workerBusy.load()) {
      if (m_workerSleeping.load()) m_workerWake.notify_one();
      m_workerIdle.wait_for(lock, kProducerWait);
    }
  }
  m_waitingDrains.fetch_sub(1);
  if (!isGsGifWorkerThread()) gsEeWaitNanoseconds.fetch_add(steadyNanoseconds() - begin);
}

// --- costs --------------------------------------------------------------------

uint32_t GSThreadedBackend::estimatePrimitiveCost(const GsPrimitive& p) {
  const GSContext& c = p.state.context;
  const int count = p.vertexCount < 3 ? p.vertexCount : 3;
  if (count == 0) return 0;
  float left = p.vertices[0].x, right = left, top = p.vertices[0].y, bottom = top;
  for (int i = 1; i < count; ++i) {
    left = gsMinNumber(left, p.vertices[i].x);
    right = gsMaxNumber(right, p.vertices[i].x);
    top = gsMinNumber(top, p.vertices[i].y);
    bottom = gsMaxNumber(bottom, p.vertices[i].y);
  }
  const float ofx = float(c.xyoffset.ofx >> 4), ofy = float(c.xyoffset.ofy >> 4);
  left -= ofx;
  right -= ofx;
  top -= ofy;
  bottom -= ofy;
  const float x0 = gsMaxNumber(float(c.scissor.scax0), left), x1 = gsMinNumber(float(c.scissor.scax1), right);
  const float y0 = gsMaxNumber(float(c.scissor.scay0), top), y1 = gsMinNumber(float(c.scissor.scay1), bottom);
  // Unordered (NaN) bounds cost nothing, like a primitive outside the scissor.
  if (!(x1 >= x0) || !(y1 >= y0)) return 0;
  const double w = double(x1) - x0 + 1, h = double(y1) - y0 + 1;
  double value;
  switch (p.state.prim & 7) {
    case 0: value = 1; break;
    case 1:
    case 2: value = w > h ? w : h; break;
    case 3:
    case 4:
    case 5: value = w * h * 0.5; break;
    default: value = w * h; break;
  }
  return value >= kMaxPrimitiveCost ? kMaxPrimitiveCost : uint32_t(value);
}

// --- slots --------------------------------------------------------------------

bool GSThreadedBackend::drawingSwitchedOff() const {
  static const bool off = [] {
    const char* value = std::getenv("VELK_GS_SIN_DIBUJAR");
    const bool on = value && value[0] == '1';
    if (on) std::fprintf(stderr, "[gs] VELK_GS_SIN_DIBUJAR=1: las primitivas no se dibujan\n");
    return on;
  }();
  return off;
}

void GSThreadedBackend::Initialize(uint8_t* vram, uint32_t vramBytes) {
  drain();
  m_inner->Initialize(vram, vramBytes);
}

void GSThreadedBackend::Reset() {
  drain();
  m_inner->Reset();
}

void GSThreadedBackend::queueDraw(const GsPrimitive& primitive) {
  std::memcpy(static_cast<void*>(&m_lastContext), &primitive.state, sizeof(GsDrawState));
  m_contextValid = true;
  m_draws.fetch_add(1, std::memory_order_relaxed);
  enqueue(CommandKind::Draw, estimatePrimitiveCost(primitive), false,
          [&](GsCommand& command) { new (&command.payload.draw) GsPrimitive(primitive); });
}

void GSThreadedBackend::DrawPrimitive(const GsPrimitive& primitive) {
  if (primitive.vertexCount == 0 || drawingSwitchedOff()) return;
  const int32_t mode = experiment();
  if (mode == 1) {
    drain();
    m_inner->DrawPrimitive(primitive);
    m_contextValid = false;
    return;
  }
  if (!m_contextValid || mode == 12 ||
      std::memcmp(&primitive.state, &m_lastContext, sizeof(GsDrawState)) != 0) {
    queueDraw(primitive);
    return;
  }
  drawSameContext(primitive);
}

void GSThreadedBackend::drawSameContext(const GsPrimitive& primitive) {
  if (drawingSwitchedOff()) return;
  const int32_t mode = experiment();
  if (!m_contextValid || mode == 1 || mode == 12 || primitive.vertexCount == 0) {
    DrawPrimitive(primitive);
    return;
  }
  m_drawVertices.fetch_add(1, std::memory_order_relaxed);
  enqueue(CommandKind::DrawVertices, estimatePrimitiveCost(primitive), false, [&](GsCommand& command) {
    VerticesPayload& v = *new (&command.payload.vertices) VerticesPayload;
    for (int i = 0; i < 3; ++i) v.vertices[i] = primitive.vertices[i];
    v.vertexCount = primitive.vertexCount;
  });
}

void GSThreadedBackend::LoadClut(const GsTex0& tex0, const GsTexClut& texclut) {
  enqueue(CommandKind::LoadClut, 256, false,
          [&](GsCommand& command) { new (&command.payload.clut) ClutPayload{tex0, texclut}; });
}

void GSThreadedBackend::BeginTransfer(const GsTransferSetup& setup) {
  uint64_t cost = 0;
  if (setup.xdir != kGsXdirHostToLocal) {
    cost = uint64_t(setup.rrw) * setup.rrh;
    if (cost > kMaxPrimitiveCost) cost = kMaxPrimitiveCost;
  }
  enqueue(CommandKind::BeginTransfer, cost, false,
          [&](GsCommand& command) { new (&command.payload.transfer) GsTransferSetup(setup); });
}

void GSThreadedBackend::WriteTransferData(const uint8_t* data, uint32_t bytes) {
  if (!data || bytes == 0) return;
  std::vector<uint8_t> buffer;
  const int32_t mode = experiment();
  if (mode != 67 && mode != 69) {
    std::lock_guard<std::mutex> lock(m_poolMutex);
    if (!m_bufferPool.empty()) {
      buffer = std::move(m_bufferPool.back());
      m_bufferPool.pop_back();
    }
  }
  buffer.assign(data, data + bytes);
  enqueue(CommandKind::TransferData, bytes / 2, false,
          [&](GsCommand& command) { command.data = std::move(buffer); });
}

void GSThreadedBackend::Flush() {}

void GSThreadedBackend::TextureFlush() {
  enqueue(CommandKind::TextureFlush, 0, false, [](GsCommand&) {});
}

void GSThreadedBackend::Synchronize(int32_t kind) {
  // FINISH, like the drains, returns only when everything before it is in GS
  // memory: the band workers too have drawn every job queued so far.
  if (kind != kGsSyncFinish && kind != 1 && kind != kGsSyncDebugCopy && kind != kGsSyncReplace) return;
  drain();
  m_inner->waitBandJobs();
}

bool GSThreadedBackend::ClearFramebuffer(const GSContext& context, uint32_t colour) {
  const GsScissor& s = context.scissor;
  const uint64_t cost = (s.scax1 < s.scax0 || s.scay1 < s.scay0)
                            ? 0
                            : uint64_t(s.scax1 - s.scax0 + 1) * (s.scay1 - s.scay0 + 1);
  enqueue(CommandKind::Clear, cost, false,
          [&](GsCommand& command) { new (&command.payload.clear) ClearPayload{context, colour}; });
  // The answer does not wait for the worker: it follows from the context alone.
  const uint8_t psm = context.frame.psm;
  return context.frame.fbw != 0 && (psm == 0 || psm == 1 || psm == 2 || psm == 10);
}

uint32_t GSThreadedBackend::ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) {
  drain();
  return m_inner->ConsumeLocalToHostBytes(dst, maxBytes);
}

uint32_t GSThreadedBackend::ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  drain();
  return m_inner->ReadVram(psm, bp, bw, x, y);
}

void GSThreadedBackend::WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                                  uint32_t value) {
  enqueue(CommandKind::WriteVram, 0, false, [&](GsCommand& command) {
    new (&command.payload.writeVram) WriteVramPayload{psm, bp, bw, x, y, value};
  });
}

void GSThreadedBackend::CopyVram(std::vector<uint8_t>& out) {
  drain();
  m_inner->CopyVram(out);
}

GsTransferState* GSThreadedBackend::GetTransferState(GsTransferState* out) {
  return m_inner->GetTransferState(out);
}

void GSThreadedBackend::enableAsynchronousDisplayCopy() { m_inner->enableAsynchronousDisplayCopy(); }

GSThreadedBackend::Counters GSThreadedBackend::counters() const {
  Counters c;
  c.written = m_written.load();
  c.draws = m_draws.load();
  c.drawVertices = m_drawVertices.load();
  c.fullWaits = m_fullWaits.load();
  c.drainWaits = m_drainWaits.load();
  c.scanOutsExecuted = m_scanOutsExecuted.load();
  c.scanOutsSkipped = m_scanOutsSkipped.load();
  return c;
}

void GSThreadedBackend::holdWorkerForTest(bool hold) {
  // The hold starts after what is already queued: a command the worker has not
  // taken yet (a scan-out a late picture queued, say) would otherwise stay in
  // the ring, and a test filling the ring to its limit behind it would wait for
  // room that never comes.
  m_holdIndex.store(hold ? m_publishedIndex.load() : ~0ull);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
  }
  m_workerWake.notify_one();
  if (hold) drain();
}
