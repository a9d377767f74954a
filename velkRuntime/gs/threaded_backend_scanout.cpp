// Asynchronous scan-out of GSThreadedBackend: the worker copies the displayed
// part of GS memory into a snapshot in drawing order; the presenting thread
// composes the newest finished snapshot with a software backend of its own.
#include "gs/threaded_backend.h"

namespace {

constexpr uint64_t kNewerRequestWindow = 33'000'000;  // ns

// The composing backend of the calling thread, made on its first picture.
GSCpuBackend& threadComposer() {
  thread_local std::unique_ptr<GSCpuBackend> composer;
  if (!composer) composer = std::make_unique<GSCpuBackend>();
  return *composer;
}

}  // namespace

GsDisplayFrame* GSThreadedBackend::ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) {
  std::lock_guard<std::mutex> lock(m_scanOutMutex);
  if (m_consumerSequence == 0) {
    // The first picture shows the state after every earlier command.
    queueScanOut(request);
    drain();
    if (const uint64_t pending = m_pendingCopyJob.load(std::memory_order_relaxed)) m_inner->waitDisplayCopy(pending);
  } else {
    tryQueueScanOut(request, kScanOutCost);
  }
  *out = takeLatestFrame();
  return out;
}

GsDisplayFrame* GSThreadedBackend::latestFrame(GsDisplayFrame* out) {
  std::lock_guard<std::mutex> lock(m_scanOutMutex);
  *out = takeLatestFrame();
  return out;
}

// With frameMutex held.
void GSThreadedBackend::publishSnapshot(const GsDisplayRequest& request) {
  m_inflightBytes.swap(m_publishedBytes);
  m_publishedRegisters = request;
  ++m_publishedSequence;
}

// With frameMutex held: a deferred copy the band workers have finished is
// published, whichever thread sees it first.
void GSThreadedBackend::publishFinishedCopy() {
  const uint64_t job = m_pendingCopyJob.load(std::memory_order_relaxed);
  if (job == 0 || !m_inner->displayCopyFinished(job)) return;
  m_inner->checkDisplayCopy(m_inflightBytes);
  m_pendingCopyJob.store(0, std::memory_order_relaxed);
  publishSnapshot(m_inflightRegisters);
}

void GSThreadedBackend::pollDisplayCopy() {
  if (m_pendingCopyJob.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(m_frameMutex);
  publishFinishedCopy();
}

void GSThreadedBackend::executeScanOut(uint64_t sequence, const GsDisplayRequest& request) {
  const uint64_t time = now();
  // An older request with a newer one queued behind it is skipped, unless the
  // picture has not been refreshed for 33 ms.
  if (sequence != m_latestScanOutIndex.load() && m_scanOutExecuted &&
      time - m_lastScanOutTime < kNewerRequestWindow) {
    m_scanOutsSkipped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The previous copy is published before this one starts: this request's
  // picture is never dropped.
  if (const uint64_t pending = m_pendingCopyJob.load(std::memory_order_relaxed)) {
    m_inner->waitDisplayCopy(pending);
    pollDisplayCopy();
  }
  m_lastScanOutTime = time;
  m_scanOutExecuted = true;
  m_scanOutsExecuted.fetch_add(1, std::memory_order_relaxed);

  // Only the displayed buffers are copied, unless the picture may come from a
  // buffer the display registers do not name.
  uint64_t start = 0, end = 0;
  bool any = false;
  if (!request.preferredValid) {
    const uint64_t circuits[2] = {request.dispfb1, request.dispfb2};
    for (int i = 0; i < 2; ++i) {
      if (!((request.pmode >> i) & 1)) continue;
      const uint64_t dispfb = circuits[i];
      const uint64_t fbp = dispfb & 0x1FF, fbw = (dispfb >> 9) & 0x3F, psm = (dispfb >> 15) & 0x1F;
      const uint64_t first = fbp * 8192;
      const uint64_t last = first + (fbw ? fbw : 1) * ((psm & 2) ? 65'536 : 131'072);
      start = any ? std::min(start, first) : first;
      end = any ? std::max(end, last) : last;
      any = true;
    }
  }
  if (!any || end <= start) start = end = 0;
  uint64_t length = end - start;
  if (start >= kGsVramBytes) start = length = 0;
  if (length > kGsVramBytes - start) length = kGsVramBytes - start;
  // With no copy pending, the in-flight snapshot is the worker's own.
  bool published;
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    published = m_publishedSequence != 0;
  }
  const uint64_t job = m_inner->beginDisplayCopy(m_inflightBytes, published, uint32_t(start), uint32_t(length));
  std::lock_guard<std::mutex> lock(m_frameMutex);
  if (job != 0) {
    m_inflightRegisters = request;
    m_pendingCopyJob.store(job, std::memory_order_relaxed);
  } else {
    publishSnapshot(request);
  }
}

GsDisplayFrame GSThreadedBackend::takeLatestFrame() {
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    publishFinishedCopy();
    if (m_consumerSequence == m_publishedSequence) return m_cachedFrame;
    m_publishedBytes.swap(m_consumerBytes);
    m_consumerRegisters = m_publishedRegisters;
    m_consumerSequence = m_publishedSequence;
  }
  if (m_consumerBytes.empty()) {
    m_cachedFrame = GsDisplayFrame{};
  } else {
    GSCpuBackend& composer = threadComposer();
    composer.Initialize(m_consumerBytes.data(), uint32_t(m_consumerBytes.size()));
    composer.composeDisplayFrame(&m_cachedFrame, m_consumerRegisters);
  }
  return m_cachedFrame;
}

void GSThreadedBackend::finishScanOut() {
  // No band worker may still write into the in-flight snapshot.
  if (m_pendingCopyJob.load() != 0) m_inner->waitBandJobs();
  m_pendingCopyJob.store(0);
}
