// The "GS raster" worker of GSThreadedBackend: batches of commands executed on
// the software backend, a short spin, then timed sleeps; and its statistics.
#include "gs/threaded_backend.h"

#include "gs/core_placement.h"
#include "gs/gs.h"
#include "gs/gs_spin.h"

#include "core/signal_stack.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint64_t kBatchCommands = 512;
constexpr uint64_t kProgressCost = 65'536;
constexpr uint64_t kSpinNanoseconds = 30'000;
// The longest spin while band threads draw. They draw for 100 us and more
// after each drain, and the next command after it would otherwise wait for
// the worker's wake from sleep; 1 ms covers those stretches with room (see
// bench/gs_raster/README.md), and beyond it the worker sleeps.
constexpr uint64_t kBandFollowLimitNanoseconds = 1'000'000;
constexpr auto kSleepDeadline = std::chrono::microseconds(100);
constexpr uint64_t kStatisticsPeriod = 10'000'000'000ull;
constexpr size_t kPoolLimit = 32;
constexpr size_t kPooledCapacityLimit = 1 << 20;

}  // namespace

bool gsRasterSpinContinues(uint64_t spinNanoseconds, uint64_t sinceBandsDrewNanoseconds) {
  return sinceBandsDrewNanoseconds < kSpinNanoseconds && spinNanoseconds < kBandFollowLimitNanoseconds;
}

void GSThreadedBackend::recycle(std::vector<uint8_t>&& buffer) {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  if (mode == 67 || mode == 69 || buffer.capacity() > kPooledCapacityLimit) {
    std::vector<uint8_t>().swap(buffer);
    return;
  }
  buffer.clear();
  std::lock_guard<std::mutex> lock(m_poolMutex);
  if (m_bufferPool.size() < kPoolLimit) m_bufferPool.push_back(std::move(buffer));
}

void GSThreadedBackend::execute(uint64_t sequence, GsCommand& command) {
  switch (command.kind) {
    case CommandKind::Draw:
      m_inner->DrawPrimitive(command.payload.draw);
      m_workerPrimitive.state = command.payload.draw.state;
      break;
    case CommandKind::DrawVertices:  // executeFrom draws runs of these itself
      break;
    case CommandKind::LoadClut:
      m_inner->LoadClut(command.payload.clut.tex0, command.payload.clut.texclut);
      break;
    case CommandKind::BeginTransfer:
      m_inner->BeginTransfer(command.payload.transfer);
      break;
    case CommandKind::TransferData:
      m_inner->WriteTransferData(command.data.data(), uint32_t(command.data.size()));
      recycle(std::move(command.data));
      command.data = std::vector<uint8_t>();
      break;
    case CommandKind::TextureFlush:
      m_inner->TextureFlush();
      break;
    case CommandKind::Clear:
      m_inner->ClearFramebuffer(command.payload.clear.context, command.payload.clear.colour);
      break;
    case CommandKind::WriteVram: {
      const WriteVramPayload& w = command.payload.writeVram;
      m_inner->WriteVram(w.psm, w.bp, w.bw, w.x, w.y, w.value);
      break;
    }
    case CommandKind::ScanOut:
      executeScanOut(sequence, command.payload.scanOut);
      break;
  }
}

// Same-context triangles (the vertices of the last full draw's state) come
// in long runs; a run is handed to the CPU backend at once, which draws it
// under one lock and lets the band renderer know the state is unchanged
// (else each triangle took and released the backend lock and compared its
// whole drawing state with the queued one's: a sixth of this thread's time
// per small triangle, and with band threads this thread sets the pace).
uint64_t GSThreadedBackend::executeFrom(uint64_t sequence, uint64_t end, uint64_t& cost) {
  constexpr uint64_t kMask = kRingEntries - 1;
  GsCommand& first = m_ring[sequence & kMask];
  if (first.kind != CommandKind::DrawVertices) {
    execute(sequence, first);
    cost += first.cost;
    return sequence + 1;
  }
  constexpr uint64_t kRunCommands = 64;
  uint64_t last = sequence + 1;
  // The producer wrote these commands on another core: their vertex lines are
  // asked for while the run is found, and arrive while it is drawn.
  while (last < end && last - sequence < kRunCommands && m_ring[last & kMask].kind == CommandKind::DrawVertices) {
    const char* vertices = reinterpret_cast<const char*>(&m_ring[last & kMask].payload.vertices);
    for (size_t offset = 0; offset < sizeof(VerticesPayload); offset += 64) __builtin_prefetch(vertices + offset);
    ++last;
  }
  struct Run {
    const GsCommand* ring;
    uint64_t first;
    uint64_t* cost;
  } run{m_ring.get(), sequence, &cost};
  m_inner->drawSameStatePrimitives(
      m_workerPrimitive, uint32_t(last - sequence),
      [](void* context, uint32_t n, GsPrimitive& primitive) {
        const Run& r = *static_cast<const Run*>(context);
        const GsCommand& command = r.ring[(r.first + n) & kMask];
        const VerticesPayload& v = command.payload.vertices;
        for (int i = 0; i < 3; ++i) primitive.vertices[i] = v.vertices[i];
        primitive.vertexCount = v.vertexCount;
        *r.cost += command.cost;
      },
      &run);
  return last;
}

void GSThreadedBackend::workerLoop() {
  pthread_setname_np(pthread_self(), "GS raster");
  velk::installThreadSignalStack();  // so that a fault here still reaches the crash report
  uint64_t next = 0, sum = 0;
  int32_t placementClass = 0;
  uint32_t batches = 0, batchesOnEfficiency = 0;
  uint64_t periodStart = steadyNanoseconds(), busy = 0, executed = 0, sleeps = 0;
  uint32_t periodBatches = 0, periodEfficiency = 0;

  // A test hold stops the worker at its index (never below what it has taken).
  auto published = [&] {
    const uint64_t end = m_publishedIndex.load(std::memory_order_acquire), held = m_holdIndex.load();
    return end <= held ? end : std::max(held, next);
  };
  for (;;) {
    uint64_t end = published();
    if (end == next) {
      m_inner->releaseHeldBandJobs();
      pollDisplayCopy();
      const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
      if (mode != 8 && mode != 48) {
        // While band threads still draw what this thread queued, the EE is
        // mostly waiting for them (a drain, a full ring) and sends more as
        // soon as they are done: with a core to spare the spin lasts until
        // then and a while after, so the next commands are not held up by a
        // wake from sleep (tens of microseconds, each time the EE drains).
        const bool followBands = m_spinWhileBandsDraw && mode != 134;
        const uint64_t spinStart = steadyNanoseconds();
        uint64_t bandsDrew = spinStart;
        uint32_t poll = 0;
        while (!m_stopRequested.load() && (end = published()) == next) {
          const uint64_t now = steadyNanoseconds();
          if (followBands && m_inner->bandsDrawing()) bandsDrew = now;
          if (!gsRasterSpinContinues(now - spinStart, now - bandsDrew)) break;
          pollDisplayCopy();  // a deferred display copy is published once done
          for (int i = 0; i < 8; ++i) gsSpinPause(poll++);
        }
      }
      if (end == next) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sleepCount.fetch_add(1);
        m_workerSleeping.exchange(true);
        end = published();
        for (;;) {
          if (end != next) break;
          if (m_stopRequested.load() && m_holdIndex.load() == ~0ull) {
            m_workerSleeping.exchange(false);
            lock.unlock();
            { std::lock_guard<std::mutex> again(m_mutex); }
            m_workerIdle.notify_all();
            return;
          }
          m_workerIdle.notify_all();
          ++sleeps;
          m_workerWake.wait_for(lock, kSleepDeadline);
          // A deferred display copy is published as soon as it is finished.
          if (m_pendingCopyJob.load(std::memory_order_relaxed) != 0) {
            lock.unlock();
            pollDisplayCopy();
            lock.lock();
          }
          m_sleepCount.fetch_add(1);
          m_workerSleeping.exchange(true);
          end = published();
        }
        m_workerSleeping.exchange(false);
      }
    }

    // A batch.
    if (end > next + kBatchCommands) end = next + kBatchCommands;
    m_workerBusy.exchange(true);
    applyGsCoreSelection(placementClass, batches, batchesOnEfficiency, false);
    const uint64_t batchStart = steadyNanoseconds();
    for (uint64_t s = next; s < end;) {
      s = executeFrom(s, end, sum);
      if (sum >= kProgressCost && s < end) {
        m_consumedCost.store(m_consumedCost.load(std::memory_order_relaxed) + sum, std::memory_order_relaxed);
        m_completedIndex.store(s);
        sum = 0;
        if (m_waitingProducers.load()) {
          { std::lock_guard<std::mutex> lock(m_mutex); }
          m_spaceFreed.notify_all();
        }
      }
    }
    const uint64_t batchEnd = steadyNanoseconds();
    busy += batchEnd - batchStart;
    executed += end - next;
    if (batchEnd - periodStart >= kStatisticsPeriod) {
      const double seconds = double(batchEnd - periodStart) * 1e-9;
      const uint32_t newBatches = batches - periodBatches, newEfficiency = batchesOnEfficiency - periodEfficiency;
      std::fprintf(stderr,
                   "[gs:hilo] ocupado=%.0f%% ordenes/s=%.0f colaLlena=%llu esperaEE=%.0f%% vaciados=%llu "
                   "dormidas/s=%.0f nucleosE=%u%%\n",
                   double(busy) * 1e-9 * 100.0 / seconds, double(executed) / seconds,
                   static_cast<unsigned long long>(m_fullWaits.exchange(0)),
                   double(m_producerWaitNs.exchange(0)) * 1e-9 * 100.0 / seconds,
                   static_cast<unsigned long long>(m_drainWaits.exchange(0)), double(sleeps) / seconds,
                   newBatches ? newEfficiency * 100 / newBatches : 0u);
      periodStart = batchEnd;
      busy = executed = sleeps = 0;
      periodBatches = batches;
      periodEfficiency = batchesOnEfficiency;
    }
    m_consumedCost.store(m_consumedCost.load(std::memory_order_relaxed) + sum, std::memory_order_relaxed);
    sum = 0;
    m_completedIndex.store(end);
    next = end;
    if (m_waitingProducers.load()) {
      { std::lock_guard<std::mutex> lock(m_mutex); }
      m_spaceFreed.notify_all();
    }
    m_workerBusy.exchange(false);
    // A drain waiting for this batch goes on at once rather than when the
    // worker sleeps after its spin (30 us later) or at its own deadline.
    if (m_waitingDrains.load()) {
      { std::lock_guard<std::mutex> lock(m_mutex); }
      m_workerIdle.notify_all();
    }
    pollDisplayCopy();
  }
}
