// The GPU backend's command queue and its "GS GPU" worker: producers append
// 16-byte-aligned records to a byte buffer; the worker swaps the buffer out and
// hands each record to the bridge, merges scan-outs, polls for finished frames
// and reports its statistics every 10 s.
#include "gs/gpu_backend_impl.h"

#include "gs/core_placement.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Lets code shared with producers see that it already runs on the worker, where waiting for the
// queue would be waiting for itself.
thread_local bool t_onWorker = false;

uint64_t nanosecondsSince(GpuClock::time_point start) {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(GpuClock::now() - start).count());
}

// Rounds up to a multiple of 16: 0 stays 0, 16 stays 16, 20 becomes 32.
size_t paddedPayload(size_t bytes) { return (bytes + 15) & ~size_t(15); }

// The payload length a record of this kind carries.
size_t payloadBytes(const GpuGsCommand& command) {
  // Must agree with the bytes passed to queueCommand, since executeCommands steps by this length.
  // A new kind with a payload and no case here would have its payload read as the next header.
  switch (command.kind) {
    case kGpuCommandGif:
      return command.value;
    case kGpuCommandScanOut:
      return sizeof(GpuScanOutPayload);
    default:
      return 0;
  }
}

// Lives on the waiting caller's stack; `done` is guarded by queueMutex.
struct Closure {
  std::function<void()> function;
  bool done = false;
};

}  // namespace

bool onGsGpuWorker() { return t_onWorker; }
void setOnGsGpuWorker(bool on) { t_onWorker = on; }

// Copies the payload, so the caller may reuse its memory on return. The limit is tested before
// appending, so the buffer can pass 64 MiB by a record. The worker is exempt because only it makes
// space.
void GSGpuBackend::Impl::queueCommand(uint32_t kind, uint32_t value, uint64_t argument, const void* payload,
                                      size_t bytes) {
  const auto start = GpuClock::now();
  std::unique_lock<std::mutex> lock(queueMutex);
  if (pendingCommands.size() > kGpuQueueLimitBytes && !t_onWorker) {
    const auto waitStart = GpuClock::now();
    spaceAvailable.wait(lock, [&] { return pendingCommands.size() <= kGpuQueueLimitBytes || stopping; });
    waitNs += nanosecondsSince(waitStart);
  }
  const size_t at = pendingCommands.size();
  // The record is addressed by its offset, since resize may move the buffer. A 20-byte packet
  // takes 16 + 32 = 48 bytes.
  pendingCommands.resize(at + sizeof(GpuGsCommand) + paddedPayload(bytes));
  const GpuGsCommand header{kind, value, argument};
  std::memcpy(pendingCommands.data() + at, &header, sizeof header);
  if (bytes) std::memcpy(pendingCommands.data() + at + sizeof header, payload, bytes);
  std::memset(pendingCommands.data() + at + sizeof header + bytes, 0, paddedPayload(bytes) - bytes);
  // Every command but a scan-out may change GS memory (a closure may edit it).
  if (kind != kGpuCommandScanOut) vramGeneration.fetch_add(1);
  lock.unlock();
  workAvailable.notify_one();
  enqueueNs += nanosecondsSince(start);
}

// Everything this thread queued before has been executed when this returns. The caller must not
// hold queueMutex, which is taken here and by the worker. On the worker itself the function runs
// at once, ahead of records still queued.
void GSGpuBackend::Impl::runOnWorker(std::function<void()> function) {
  if (t_onWorker) {
    function();
    return;
  }
  const auto start = GpuClock::now();
  Closure closure{std::move(function), false};
  // Only the address goes into the queue, which is enough because this frame stays alive until
  // `done` is set.
  queueCommand(kGpuCommandClosure, 0, reinterpret_cast<uintptr_t>(&closure), nullptr, 0);
  std::unique_lock<std::mutex> lock(queueMutex);
  // workerSignal is shared with the start-up and with other callers, so each waits for its own
  // flag.
  workerSignal.wait(lock, [&] { return closure.done; });
  waitNs += nanosecondsSince(start);
}

// With 5 changes queued and 3 reached the guest waits here until the worker reaches the fourth. A
// stop also lets it go.
void GSGpuBackend::Impl::holdDisplayChanges() {
  if (t_onWorker) return;
  std::unique_lock<std::mutex> lock(queueMutex);
  if (flipsQueued - flipsReached < kGpuFlipsAhead) return;
  const auto start = GpuClock::now();
  ++flipWaiters;
  spaceAvailable.wait(lock, [&] { return flipsQueued - flipsReached < kGpuFlipsAhead || stopping; });
  --flipWaiters;
  waitNs += nanosecondsSince(start);
}

// Runs without queueMutex: the worker swapped this buffer out, so producers no longer write to it.
// It holds whole records, because queueCommand appends each one under the lock.
void GSGpuBackend::Impl::executeCommands(const std::vector<uint8_t>& buffer) {
  size_t at = 0;
  while (buffer.size() - at >= sizeof(GpuGsCommand)) {
    GpuGsCommand command;
    std::memcpy(&command, buffer.data() + at, sizeof command);
    const uint8_t* payload = buffer.data() + at + sizeof command;
    at += sizeof command + paddedPayload(payloadBytes(command));
    // A merged scan-out keeps its place in program order before any other work.
    if (command.kind != kGpuCommandScanOut && scanOutPending) flushPendingScanOut();
    switch (command.kind) {
      case kGpuCommandGif:
        api.pgs_gif_transfer(context, 3, payload, command.value);
        api.pgs_reset_gif_path(context, 3);
        tracePacket(payload, command.value);
        break;
      case kGpuCommandRegister:
        api.pgs_write_register(context, command.value, command.argument);
        break;
      case kGpuCommandScanOut: {
        GpuScanOutPayload scan;
        std::memcpy(&scan, payload, sizeof scan);
        // A non-zero argument marks a display change. It counts as reached here, even if a later
        // scan-out replaces it before it is drawn; otherwise the guest would be held for pictures
        // that never come.
        if (command.argument) {
          {
            std::lock_guard<std::mutex> lock(queueMutex);
            ++flipsReached;
          }
          spaceAvailable.notify_all();
        }
        if (mergeScanOuts) {
          // The newest request replaces the waiting one, but pendingSince keeps the time of the
          // first, so a steady stream of scan-outs cannot put off the 8 ms limit.
          if (scanOutPending)
            ++mergedScanOuts;
          else
            pendingSince = GpuClock::now();
          pendingScanOut = scan;
          scanOutPending = true;
        } else {
          const auto start = GpuClock::now();
          executeScanOut(scan);
          scanOutNs += nanosecondsSince(start);
          ++scanOutsExecuted;
          scanOutsExecutedPublished.store(scanOutsExecuted);
          pollFrame();
        }
        break;
      }
      case kGpuCommandClosure: {
        Closure* closure = reinterpret_cast<Closure*>(uintptr_t(command.argument));
        closure->function();
        {
          // Once `done` is set and the lock released, the caller may return and its Closure is
          // gone, so it must not be touched after this block.
          std::lock_guard<std::mutex> lock(queueMutex);
          closure->done = true;
        }
        workerSignal.notify_all();
        break;
      }
      default:
        break;
    }
  }
}

void GSGpuBackend::Impl::workerLoop() {
  t_onWorker = true;
  pthread_setname_np(pthread_self(), "GS GPU");
  workerStart = GpuClock::now();

  PgsCreateInfo info{};
  info.size = sizeof info;
  info.superSampling = requestedQuality.superSampling;
  info.flags = (dynamicSupersampling ? PGS_CREATE_DYNAMIC_SUPERSAMPLING : 0) |
               (requestedQuality.textureSuperSampling ? PGS_CREATE_TEXTURE_SUPERSAMPLING : 0) |
               (refuseCpuDevice ? PGS_CREATE_REFUSE_CPU_DEVICE : 0);
  // Has to come before pgs_create, which receives the cache through info.
  if (!cachePath.empty()) loadPipelineCache(info);
  const double readMs = double(nanosecondsSince(workerStart)) / 1e6;
  char errorText[256] = {};
  const auto createStart = GpuClock::now();
  context = api.pgs_create(&info, errorText, sizeof errorText);
  const double deviceMs = double(nanosecondsSince(createStart)) / 1e6;
  if (context) {
    applyQuality(requestedQuality, api.pgs_get_super_sampling(context));
    api.pgs_get_device_identity(context, &deviceIdentity);
    if (!cachePath.empty()) {
      checkLoadedCache(readMs, deviceMs);
      startCacheSaver();
    }
  }
  // The bytes had to last through pgs_create and checkLoadedCache, which needs their size.
  loadedCache.clear();
  loadedCache.shrink_to_fit();
  {
    // createGpuGsBackend waits for `started` and then reads context and error, so all of them are
    // set before the signal.
    std::lock_guard<std::mutex> lock(queueMutex);
    started = true;
    if (context)
      deviceName = api.pgs_device_name(context);
    else
      error = errorText[0] ? errorText : "pgs_create fallo";
  }
  workerSignal.notify_all();
  // A failed creation ends the thread here; stop() still joins it.
  if (!context) return;

  int32_t placementClass = 0;
  uint32_t batches = 0, batchesOnEfficiency = 0;
  std::unique_lock<std::mutex> lock(queueMutex);
  for (;;) {
    // The wait ends after 2 ms even without commands, so that finished frames are collected and a
    // waiting scan-out goes out while the guest is quiet.
    if (pendingCommands.empty() && !stopping)
      workAvailable.wait_until(lock, GpuClock::now() + std::chrono::milliseconds(2),
                               [&] { return !pendingCommands.empty() || stopping; });
    // Stopping alone does not end the loop: what is still queued is executed first.
    if (stopping && pendingCommands.empty()) break;
    // Producers fill one buffer while the other is executed. The one handed back was cleared but
    // keeps its capacity, so a steady load seldom allocates.
    pendingCommands.swap(executingCommands);
    lock.unlock();
    spaceAvailable.notify_all();
    applyGsCoreSelection(placementClass, batches, batchesOnEfficiency, false);
    const auto t = GpuClock::now();
    if (!executingCommands.empty()) {
      executeCommands(executingCommands);
      executingCommands.clear();
    }
    // `t` was taken before the batch ran, so a scan-out that began waiting in this batch stays for
    // a later pass and can still be merged.
    if (scanOutPending && t - pendingSince >= std::chrono::milliseconds(8)) flushPendingScanOut();
    const uint64_t serialBefore = lastFrameSerial;
    const auto pollStart = GpuClock::now();
    pollFrame();
    // Polls that bring no new frame are left out, so frameNs divided by the frames gives the cost
    // of one frame.
    if (lastFrameSerial != serialBefore) frameNs += nanosecondsSince(pollStart);
    busyNs += nanosecondsSince(t);
    reportStatistics(GpuClock::now());
    lock.lock();
  }
  lock.unlock();
  // Work queued before the stop has run; a scan-out still merged goes too.
  if (scanOutPending) flushPendingScanOut();
  // The saver thread calls the bridge with this context, so it must have ended before pgs_destroy.
  stopCacheSaver();
  api.pgs_destroy(context);
  context = nullptr;
}

// The first call only opens the period; later ones return until 10 s have passed. Rates use the
// measured time, not a flat 10 s.
void GSGpuBackend::Impl::reportStatistics(GpuClock::time_point now) {
  if (!reportStarted) {
    reportStarted = true;
    lastReportTime = now;
    return;
  }
  const uint64_t elapsedNs =
      uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastReportTime).count());
  if (elapsedNs < 10'000'000'000ull) return;
  lastReportTime = now;
  const double seconds = double(elapsedNs) / 1e9;
  // exchange reads and clears in one step, so a count added by another thread meanwhile falls into
  // the next period instead of being lost.
  const uint64_t packets = gifPackets.exchange(0), bytes = gifBytes.exchange(0), scans = scanOuts.exchange(0),
                 frames = framesReceived.exchange(0), reads = vramReads.exchange(0),
                 refreshes = vramRefreshes.exchange(0), snapshots = vramSnapshots.exchange(0),
                 l2h = localToHostReads.exchange(0), l2hBytes = localToHostBytesRead.exchange(0),
                 waited = waitNs.exchange(0), queued = enqueueNs.exchange(0);
  std::fprintf(stderr,
               "[gs:gpu] 10 s: paquetes=%.0f/s %.2f MB/s escaneos=%.1f/s (fusionados %.1f/s, %.3f ms cada uno) "
               "fotogramas=%.1f/s (%.3f ms cada uno) | lecturas: ReadVram=%llu (copias de VRAM %llu) "
               "SnapshotVram=%llu local->host=%llu (%llu bytes) | hilo GS GPU=%.0f ms (%.1f %%), encolar=%.0f ms, "
               "esperas por lecturas=%.0f ms\n",
               double(packets) / seconds, double(bytes) / 1e6 / seconds, double(scans) / seconds,
               double(mergedScanOuts) / seconds, scans ? double(scanOutNs) / 1e6 / double(scans) : 0.0,
               double(frames) / seconds, frames ? double(frameNs) / 1e6 / double(frames) : 0.0,
               static_cast<unsigned long long>(reads), static_cast<unsigned long long>(refreshes),
               static_cast<unsigned long long>(snapshots), static_cast<unsigned long long>(l2h),
               static_cast<unsigned long long>(l2hBytes), double(busyNs) / 1e6,
               double(busyNs) * 100.0 / double(elapsedNs), double(queued) / 1e6, double(waited) / 1e6);
  mergedScanOuts = scanOutNs = frameNs = busyNs = 0;
}

// Does nothing if the worker was never started, as when the bridge failed to load. The destructor
// calls it before dlclose, because the worker runs code of that library.
void GSGpuBackend::Impl::stop() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    // Set under the mutex so that a producer between testing its condition and going to sleep
    // cannot miss the wake-up.
    stopping = true;
  }
  workAvailable.notify_all();
  spaceAvailable.notify_all();
  worker.join();
}

// The empty closure runs after everything queued before it, and executeCommands flushes a merged
// scan-out ahead of it.
void GSGpuBackend::WaitIdle() const {
  m_impl->runOnWorker([] {});
}
