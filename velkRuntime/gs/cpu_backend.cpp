#include "gs/cpu_backend.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

GSCpuBackend::GSCpuBackend() {
  buildSwizzleTables();
  fillPsmPixelTables(m_pixelTables);
  std::lock_guard<std::mutex> lock(m_lock);
  resetTransferState();
}

GSCpuBackend::~GSCpuBackend() {
  // Every queued job is drawn before the workers stop: they point into VRAM
  // and into this backend's ring, which go away with it.
  if (m_bands) {
    std::lock_guard<std::mutex> lock(m_lock);
    drainBands(GsWaitReason::Direct);
  }
  m_bands.reset();
}

void GSCpuBackend::Initialize(uint8_t* vram, uint32_t vramBytes) {
  if (vram && vramBytes < kGsVramBytes)
    throw std::invalid_argument("GS CPU backend requires at least 4 MiB of VRAM");
  std::lock_guard<std::mutex> lock(m_lock);
  drainBands(GsWaitReason::Direct);
  m_vram = vram;
  m_vramBytes = vram ? vramBytes : 0;
  resetTransferState();
}

void GSCpuBackend::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  drainBands(GsWaitReason::Direct);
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
  m_clutControl = GsClutLoadControl{};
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

namespace {

// VELK_GS_BANDA: the band height in rows, rounded up to a power of two from 2
// to 256; 32 rows when unset. A PSMCT32 or 24/32-bit depth page is 32 rows
// high: with bands of whole pages every worker owns whole 8 KiB pages of the
// usual frame and depth buffers. Narrower bands interleave the workers' 256-byte
// blocks inside each page, and the cores then fight over neighbouring cache
// lines (full-screen fills took about six times the CPU time with 8 rows).
int32_t bandShiftFromEnvironment() {
  const char* value = std::getenv("VELK_GS_BANDA");
  if (!value) return 5;
  const long rows = std::strtol(value, nullptr, 10);
  if (rows <= 2) return 1;
  int32_t shift = 1;
  while (shift < 8 && (1l << shift) < rows) ++shift;
  return shift;
}

}  // namespace

void GSCpuBackend::setRasterThreads(uint32_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bands || count < 2) return;
  const uint32_t workers = count > GsBandRenderer::kMaxWorkers ? GsBandRenderer::kMaxWorkers : count;
  const int32_t shift = bandShiftFromEnvironment();
  auto bands = std::make_unique<GsBandRenderer>(*this, workers, shift);
  std::fprintf(stderr, "[gs:bandas] %u hilos, bandas de %d filas\n", workers, 1 << shift);
  const char* probe = std::getenv("VELK_GS_PROBAR_BLOQUES");
  if (probe && probe[0] == '1') {
    const GsBlockCoverageResult r = runBlockCoverageSelfTest();
    std::fprintf(stderr, "[gs:bloques] prueba: %u rectangulos, bloques que faltan=%llu, que sobran=%llu\n",
                 r.rectangles, static_cast<unsigned long long>(r.missing), static_cast<unsigned long long>(r.extra));
  }
  m_bands = std::move(bands);
}

void GSCpuBackend::releaseHeldBandJobs() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bands) m_bands->publish();
}

void GSCpuBackend::waitBandJobs() {
  std::lock_guard<std::mutex> lock(m_lock);
  drainBands(GsWaitReason::Direct);
}

void GSCpuBackend::waitBands() {
  if (m_bands) m_bands->finishVerification();
}

void GSCpuBackend::drainBands(GsWaitReason reason) {
  if (!m_bands) return;
  m_bands->finishVerification();
  m_bands->waitForAll(reason);
}
