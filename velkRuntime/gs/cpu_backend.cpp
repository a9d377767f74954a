#include "gs/cpu_backend.h"

#include <stdexcept>

GSCpuBackend::GSCpuBackend() {
  buildSwizzleTables();
  fillPsmPixelTables(m_pixelTables);
  std::lock_guard<std::mutex> lock(m_lock);
  resetTransferState();
}

GSCpuBackend::~GSCpuBackend() = default;

void GSCpuBackend::Initialize(uint8_t* vram, uint32_t vramBytes) {
  if (vram && vramBytes < kGsVramBytes)
    throw std::invalid_argument("GS CPU backend requires at least 4 MiB of VRAM");
  std::lock_guard<std::mutex> lock(m_lock);
  m_vram = vram;
  m_vramBytes = vram ? vramBytes : 0;
  resetTransferState();
}

void GSCpuBackend::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  resetTransferState();
}

void GSCpuBackend::Flush() {}

void GSCpuBackend::TextureFlush() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pageCache.tag = -1;
}

void GSCpuBackend::Synchronize(int32_t) {}

// Also run by Initialize and Reset. The expanded CLUT is not cleared: the new
// generation makes it stale.
void GSCpuBackend::resetTransferState() {
  for (uint16_t& half : m_clut) half = 0;
  ++m_clutGeneration;
  m_cbp0 = m_cbp1 = 0;
  m_transfer = GsTransferSetup{};
  m_transfer.xdir = kGsXdirNone;
  m_pageCache.tag = -1;
  m_progress = GsTransferState{};
  m_progress.xdir = kGsXdirNone;
  m_carry = GsTransferCarry{};
  m_localToHost.clear();
  m_localToHostPosition = 0;
}

GsTransferState* GSCpuBackend::GetTransferState(GsTransferState* out) {
  std::lock_guard<std::mutex> lock(m_lock);
  *out = m_progress;
  uint64_t size = m_localToHost.size();
  out->localToHostPending = m_localToHostPosition < size ? size - m_localToHostPosition : 0;
  return out;
}

void GSCpuBackend::setRasterThreads(uint32_t) {}

void GSCpuBackend::releaseHeldBandJobs() {}

void GSCpuBackend::waitBandJobs() {}
