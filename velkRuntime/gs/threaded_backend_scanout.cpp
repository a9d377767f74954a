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
  } else {
    tryQueueScanOut(request, kScanOutCost);
  }
  *out = takeLatestFrame();
  return out;
}

void GSThreadedBackend::requestScanOut(const GsDisplayRequest& request) { tryQueueScanOut(request, kScanOutCost); }

GsDisplayFrame* GSThreadedBackend::latestFrame(GsDisplayFrame* out) {
  std::lock_guard<std::mutex> lock(m_scanOutMutex);
  *out = takeLatestFrame();
  return out;
}

void GSThreadedBackend::publishSnapshot(const GsDisplayRequest& request) {
  std::lock_guard<std::mutex> lock(m_frameMutex);
  m_inflightBytes.swap(m_publishedBytes);
  m_publishedRegisters = request;
  ++m_publishedSequence;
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
  if (m_pendingCopyJob != 0) {
    // The previous copy is still being made by the band workers.
    if (!m_inner->isDisplayCopyDone(m_pendingCopyJob, m_inflightBytes)) {
      m_scanOutsSkipped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    m_pendingCopyJob = 0;
    publishSnapshot(m_inflightRegisters);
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
  m_pendingCopyJob = m_inner->beginDisplayCopy(m_inflightBytes, m_publishedSequence != 0, uint32_t(start),
                                               uint32_t(length));
  if (m_pendingCopyJob != 0)
    m_inflightRegisters = request;
  else
    publishSnapshot(request);
}

GsDisplayFrame GSThreadedBackend::takeLatestFrame() {
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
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
  if (m_pendingCopyJob != 0) m_inner->waitBandJobs();
  m_pendingCopyJob = 0;
}
