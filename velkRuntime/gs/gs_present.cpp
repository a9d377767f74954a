// The presented frame: once per host frame the presenter asks for the picture
// the display circuits show.
#include "gs.h"

#include "cpu_backend.h"
#include "gpu_backend.h"
#include "gs_gif_worker.h"
#include "gs_internal.h"
#include "threaded_backend.h"

#include <chrono>

#include <cstdio>
#include <cstring>

using gs_detail::bits;

namespace {

uint64_t steadyNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

void GS::readPrivilegedIntoRequest(GsDisplayRequest& request) const {
  request.pmode = privileged(kGsPrivPmode);
  request.smode2 = privileged(kGsPrivSmode2);
  request.dispfb1 = privileged(kGsPrivDispfb1);
  request.display1 = privileged(kGsPrivDisplay1);
  request.dispfb2 = privileged(kGsPrivDispfb2);
  request.display2 = privileged(kGsPrivDisplay2);
  request.bgcolor = privileged(kGsPrivBgcolor);
  request.vsyncCount = privileged(kGsPrivVsyncCount);
}

GsDisplayRequest GS::buildDisplayRequest() const {
  GsDisplayRequest request;
  readPrivilegedIntoRequest(request);
  request.frame1 = m_contexts[0].frame;
  request.frame2 = m_contexts[1].frame;
  request.preferredTbp0 = m_preferred.tbp0;
  request.preferredTbw = m_preferred.tbw;
  request.preferredPsm = m_preferred.psm;
  request.preferredDestFbp = m_preferredDestFbp;
  request.preferredValid = m_preferredValid;
  return request;
}

void GS::clearPresentedPicture() {
  std::lock_guard<std::mutex> display(m_displayLock);
  m_presented.pixels.clear();
  m_presented.width = 0;
  m_presented.height = 0;
  m_presented.hasFrame = 0;
}

void GS::presentGsFrame() {
  GsDisplayRequest request;
  std::unique_lock<std::recursive_mutex> gsLock(m_gsLock, std::try_to_lock);
  if (gsLock.owns_lock()) {
    if (!m_backend || !m_privileged.load(std::memory_order_acquire)) {
      clearPresentedPicture();
      return;
    }
    request = buildDisplayRequest();
    std::lock_guard<std::mutex> requestLock(m_requestLock);
    m_lastRequest = request;
    m_requestSaved = true;
  } else {
    // The GS is busy: show the last request with fresh display registers
    // rather than wait behind long GS work.
    if (abExperimentMode.load(std::memory_order_relaxed) == 103) return;
    std::lock_guard<std::mutex> requestLock(m_requestLock);
    if (!m_requestSaved || !m_privileged.load(std::memory_order_acquire)) return;
    request = m_lastRequest;
    readPrivilegedIntoRequest(request);
  }
  if (gsLock.owns_lock()) gsLock.unlock();

  GsDisplayFrame frame;
  {
    std::lock_guard<std::mutex> backendLock(m_backendLock);
    // While display changes keep arriving, the threaded or GPU backend's
    // newest asynchronous picture is current; otherwise scan out now. A GPU
    // scan-out asked for here on every host frame would only queue behind the
    // guest's own flips and keep the bridge from catching up with them.
    const uint64_t lastChange = m_lastDisplayChangeNs.load();
    const bool stale = lastChange == 0 || steadyNanoseconds() - lastChange > 99'999'999;
    GSThreadedBackend* threaded = dynamic_cast<GSThreadedBackend*>(m_backend.get());
    GSGpuBackend* gpu = threaded ? nullptr : dynamic_cast<GSGpuBackend*>(m_backend.get());
    if (threaded && !stale) {
      threaded->latestFrame(&frame);
    } else if (gpu && !stale) {
      gpu->latestFrame(frame);
    } else if (m_backend) {
      m_backend->Flush();
      m_backend->Synchronize(kGsSyncScanOut);
      m_backend->ScanOutFrame(&frame, request);
    }
  }

  const uint8_t hasFrame = (!frame.pixels.empty() && frame.width && frame.height) ? 1 : 0;
  if (!hasFrame) {
    m_blackRun = 0;
  } else {
    bool black = true;
    for (size_t i = 0; black && i + 3 < frame.pixels.size(); i += 4)
      black = (frame.pixels[i] | frame.pixels[i + 1] | frame.pixels[i + 2]) == 0;
    if (black) {
      // A few black frames in a row are usually a flip caught mid-clear:
      // keep the last picture for up to three of them.
      if (m_blackRun < 3) {
        ++m_blackRun;
        std::lock_guard<std::mutex> display(m_displayLock);
        if (m_presented.hasFrame) return;
      }
    } else {
      m_blackRun = 0;
    }
  }

  if (hasFrame != m_previousHasFrame && m_presentLogCount < 40) {
    ++m_presentLogCount;
    std::fprintf(stderr,
                 "[gs:present] hayFotograma=%d pmode=0x%llx dispfb1=0x%llx display1=0x%llx "
                 "dispfb2=0x%llx display2=0x%llx bg=0x%llx\n",
                 hasFrame, static_cast<unsigned long long>(request.pmode),
                 static_cast<unsigned long long>(request.dispfb1),
                 static_cast<unsigned long long>(request.display1),
                 static_cast<unsigned long long>(request.dispfb2),
                 static_cast<unsigned long long>(request.display2),
                 static_cast<unsigned long long>(request.bgcolor));
  }
  m_previousHasFrame = hasFrame;

  {
    std::lock_guard<std::mutex> display(m_displayLock);
    m_presented.pixels = std::move(frame.pixels);
    m_presented.width = frame.width;
    m_presented.height = frame.height;
    m_presented.rowPitch = frame.rowPitch;
    m_presented.displayFbp = frame.displayFbp;
    m_presented.sourceFbp = frame.sourceFbp;
    m_presented.preferred = frame.preferred;
    m_presented.hasFrame = hasFrame;
  }

  if (hasFrame) {
    std::unique_lock<std::recursive_mutex> again(m_gsLock, std::try_to_lock);
    if (again.owns_lock()) addPresentHistory(frame);
  }
}

bool GS::copyPresentedFrame(std::vector<uint8_t>& out, uint32_t& width, uint32_t& height,
                            uint32_t* displayFbp, uint32_t* sourceFbp, uint8_t* preferred) {
  std::lock_guard<std::mutex> display(m_displayLock);
  auto fail = [&] {
    out.clear();
    width = height = 0;
    if (displayFbp) *displayFbp = 0;
    if (sourceFbp) *sourceFbp = 0;
    if (preferred) *preferred = 0;
    return false;
  };
  const PresentedPicture& p = m_presented;
  if (!p.hasFrame || p.pixels.empty()) return fail();
  const uint64_t pitch = p.rowPitch ? p.rowPitch : 640;
  const uint64_t rowBytes = static_cast<uint64_t>(p.width) * 4;
  if (p.height && pitch * 4 * (p.height - 1) + rowBytes > p.pixels.size()) return fail();
  width = p.width;
  height = p.height;
  if (displayFbp) *displayFbp = p.displayFbp;
  if (sourceFbp) *sourceFbp = p.sourceFbp;
  if (preferred) *preferred = p.preferred;
  out.resize(rowBytes * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    std::memcpy(out.data() + rowBytes * y, p.pixels.data() + pitch * 4 * y, rowBytes);
  return true;
}

void GS::notifyDisplayChanged() {
  // The guest's thread, without the GS lock: a lost device's hand-over may
  // be replacing the backend meanwhile, so only its published kind is read.
  if (!m_privileged.load(std::memory_order_acquire) ||
      m_backendKind.load(std::memory_order_acquire) == BackendKind::None || isGsGifWorkerThread())
    return;
  if (abExperimentMode.load(std::memory_order_relaxed) == 103) return;
  GsDisplayRequest request;
  {
    std::lock_guard<std::mutex> requestLock(m_requestLock);
    if (!m_requestSaved) return;
    request = m_lastRequest;
    readPrivilegedIntoRequest(request);

    // Interlaced flip filter: a pair of circuits showing two fields of one
    // buffer (same FBW, PSM, DBX, DBY one apart) is set up by two writes; the
    // first of them must not request a scan-out.
    const uint64_t mask = 0x7FF'0000'0000ull | 0xFFE00ull;  // bits 9-19 and 32-42
    const int64_t dby1 = static_cast<int64_t>(bits(request.dispfb1, 43, 53));
    const int64_t dby2 = static_cast<int64_t>(bits(request.dispfb2, 43, 53));
    const bool skip = isCircuitAntiBlurEnabled() && !m_previousNotificationSkipped && (request.pmode & 3) == 3 &&
                      bits(request.dispfb1, 0, 8) != bits(request.dispfb2, 0, 8) &&
                      (request.dispfb1 & mask) == (request.dispfb2 & mask) && (dby1 - dby2 == 1 || dby2 - dby1 == 1);
    m_previousNotificationSkipped = skip;
    if (skip) return;
  }
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  const bool direct = experiment == 75 || experiment == 76 || experiment == 78;
  if (m_gifMode.load() == GsGifMode::Synchronous || direct || !m_worker->started()) {
    deliverDisplayChange(request);
    return;
  }
  m_worker->queueDisplayChange(request);
}

void GS::deliverDisplayChange(const GsDisplayRequest& request) {
  // Under the GS lock, as a draw: the backend cannot be replaced meanwhile, and
  // the scan-out may wait for room in the ring without holding up the
  // presenter, which takes only the backend lock.
  std::lock_guard<std::recursive_mutex> gsLock(m_gsLock);
  // A flip is where a software GS takes over from a lost device: the
  // frame it starts is drawn whole by one side. Only here, on the thread
  // that feeds the GS (never the presenter's, whose try_lock may land
  // between two packets of a frame, and which must not carry the copy of
  // GS memory and the change of backend).
  takeOverFromLostGpu();
  if (GSGpuBackend* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get())) {
    gpu->requestScanOut(request);
    m_lastDisplayChangeNs.store(steadyNanoseconds());
    return;
  }
  GSThreadedBackend* threaded = dynamic_cast<GSThreadedBackend*>(m_backend.get());
  if (!threaded) return;
  threaded->enableAsynchronousDisplayCopy();
  threaded->requestScanOut(request);
  m_lastDisplayChangeNs.store(steadyNanoseconds());
}

uint64_t GS::recentGpuFrameNumber() const {
  if (m_backendKind.load(std::memory_order_acquire) != BackendKind::Gpu) return 0;
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  if (experiment == 103 || experiment == 112) return 0;
  // Only display changes delivered to the backend count: the presenter's
  // own scan-outs do not keep the number alive.
  const uint64_t lastChange = m_lastDisplayChangeNs.load();
  if (lastChange == 0 || steadyNanoseconds() - lastChange >= 100'000'000) return 0;
  return gpuFramesPublished() + 1;
}
