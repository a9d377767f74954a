// The network stream's pictures, one per guest frame. The window's pass
// fetches a picture only when it gets round to it: with a costly filter on a
// slow GL driver that is a few times a second, and a stream fed from it would
// run at that pace. The tap looks at the guest's frame counters on its own
// thread and scans out each new frame itself; the window's pass and the tap
// share one scan-out per guest frame, whoever comes first.

#include "present.h"

#include <pthread.h>

#include <chrono>

namespace velk {

void SharedScanOut::presentGsFrame() {
  std::lock_guard<std::mutex> hold(m_lock);
  const uint64_t vblank = m_inner.vblankCount();
  const uint64_t gpuFrame = m_inner.gpuFrameNumber();
  if (m_scanned && vblank == m_vblank && gpuFrame == m_gpuFrame) return;  // this frame is out already
  m_inner.presentGsFrame();
  m_scanned = true;
  m_vblank = vblank;
  m_gpuFrame = gpuFrame;
  m_scanOuts.fetch_add(1);
}

bool SharedScanOut::copyPresentedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_inner.copyPresentedFrame(rgba, width, height);
}

StreamTap::StreamTap(FrameSource& source, Wants wants, Deliver deliver)
    : m_source(source), m_wants(std::move(wants)), m_deliver(std::move(deliver)) {}

StreamTap::~StreamTap() { stop(); }

bool StreamTap::poll() {
  if (!m_wants || !m_deliver || !m_wants()) return false;
  const uint64_t vblank = m_source.vblankCount();
  const uint64_t gpuFrame = m_source.gpuFrameNumber();
  // The same new-frame rule as the window's: the GPU renderer's frame
  // number while it draws, the vblank count otherwise.
  if (m_taken && (gpuFrame != 0 ? gpuFrame == m_gpuFrame : vblank == m_vblank)) return false;
  m_taken = true;
  m_vblank = vblank;
  m_gpuFrame = gpuFrame;
  m_source.presentGsFrame();
  uint32_t width = 0, height = 0;
  if (!m_source.copyPresentedFrame(m_pixels, width, height) || width == 0 || height == 0 ||
      m_pixels.size() < size_t(width) * height * 4)
    return false;
  m_deliver(m_pixels.data(), width, height, width * 4);
  m_delivered.fetch_add(1);
  return true;
}

void StreamTap::start() {
  std::lock_guard<std::mutex> hold(m_threadLock);
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] {
    pthread_setname_np(pthread_self(), "Red imagen");
    std::unique_lock<std::mutex> lock(m_threadLock);
    while (!m_stop) {
      lock.unlock();
      const bool wanted = m_wants && m_wants();
      if (wanted) poll();
      lock.lock();
      m_wake.wait_for(lock, std::chrono::milliseconds(wanted ? 2 : 20), [this] { return m_stop; });
    }
  });
}

void StreamTap::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    m_stop = true;
    thread = std::move(m_thread);
  }
  m_wake.notify_all();
  if (thread.joinable()) thread.join();
}

}  // namespace velk
