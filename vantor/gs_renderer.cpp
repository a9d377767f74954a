/*
 * Feeds GIF data to the GS one whole tag at a time and passes drawing control and counters through
 * to the backend that the GS owns. A transfer is measured by completeGifTagBytes, its whole tags
 * are processed at once, and the remainder waits in that path's buffer for the next transfer or a
 * reset. Environment variables choose the worker count and whether the device draws.
 */
#include "gs_renderer.h"

#include "draw_backend.h"
#include "gpu_raster.h"

#include "gs/cpu_backend.h"
#include "gs/gs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint32_t rasterThreadsFromEnvironment() {
  const char* value = std::getenv("VELK_GS_HILOS");
  // Unset gives 4 workers; text that is not a number parses as 0, and negative counts become 0
  // too.
  if (!value) return 4;
  const long count = std::strtol(value, nullptr, 10);
  return count < 0 ? 0u : uint32_t(count);
}

}  // namespace

bool gpuDrawingChosen(bool deviceOnTheCpu) {
  const char* value = std::getenv("VELK_GS_GPU_DIBUJO");
  if (value && std::strcmp(value, "1") == 0) return true;
  if (value && std::strcmp(value, "0") == 0) return false;
  return !deviceOnTheCpu;
}

uint64_t completeGifTagBytes(const uint8_t* data, uint64_t bytes) {
  uint64_t offset = 0;
  while (bytes - offset >= 16) {
    const uint64_t tag = load64(data + offset);
    const uint64_t nloop = tag & 0x7FFF;
    const uint32_t flg = uint32_t(tag >> 58) & 3;
    uint64_t nreg = tag >> 60;
    // The four-bit NREG field encodes sixteen registers as 0.
    if (nreg == 0) nreg = 16;
    uint64_t payload = 0;
    if (flg == 0)
      payload = nloop * nreg * 16;
    else if (flg == 1)
      payload = (nloop * nreg + 1) / 2 * 16;
    else if (flg == 2)
      payload = nloop * 16;
    // The loop condition guarantees 16 bytes remain, so this subtraction cannot wrap. REGLIST with
    // NLOOP 3 and NREG 1 needs (3 + 1) / 2 * 16 = 32 bytes after its tag; with fewer, the offset
    // stays at that tag.
    if (bytes - offset - 16 < payload) break;
    offset += 16 + payload;
  }
  return offset;
}

VantorGs::VantorGs() {
  auto backend = std::make_unique<DrawBackend>();
  // Taken before the move empties the unique_ptr; the object itself stays put, so the pointer
  // lasts as long as m_gs.
  m_backend = backend.get();
  m_backend->cpu().setRasterThreads(rasterThreadsFromEnvironment());
  m_gs = std::make_unique<GS>(std::move(backend));
  m_gs->setGifMode(GsGifMode::Synchronous);
}

// Defined here because unique_ptr needs the complete GS type to delete it, and the header only
// declares it.
VantorGs::~VantorGs() = default;

void VantorGs::initialize(uint8_t* vram) { m_gs->initialize(vram, kGsVramBytes, m_privileged.data()); }

void VantorGs::gifTransfer(uint32_t path, const uint8_t* data, uint64_t bytes) {
  std::vector<uint8_t>& held = m_pathBytes[path];
  if (held.empty()) {
    const uint64_t whole = completeGifTagBytes(data, bytes);
    if (whole) m_gs->processGIFPacket(data, uint32_t(whole));
    // Whole tags went straight from the caller's memory; only the cut tail is copied.
    held.assign(data + whole, data + bytes);
    m_backend->releaseHeldBandJobs();
    return;
  }
  held.insert(held.end(), data, data + bytes);
  const uint64_t whole = completeGifTagBytes(held.data(), held.size());
  if (!whole) return;
  m_gs->processGIFPacket(held.data(), uint32_t(whole));
  // What remains starts on a tag again, which the next measurement relies on.
  held.erase(held.begin(), held.begin() + int64_t(whole));
  m_backend->releaseHeldBandJobs();
}

bool VantorGs::enableGpuDrawing(VulkanDevice& device, const VulkanBuffer& vram, const VulkanBuffer& tables) {
  auto rasteriser = std::make_unique<GpuRasteriser>(device, vram, tables);
  if (!rasteriser->ready()) return false;
  m_backend->attachRasteriser(std::move(rasteriser));
  return true;
}

uint64_t VantorGs::gpuPrimitives() const { return m_backend->gpuPrimitives(); }
uint64_t VantorGs::gpuTexturedPrimitives() const { return m_backend->gpuTexturedPrimitives(); }
uint64_t VantorGs::cpuPrimitives() const { return m_backend->cpuPrimitives(); }
bool VantorGs::drawsOnGpu() const { return m_backend->drawsOnGpu(); }
uint32_t VantorGs::setSuperSampling(uint32_t factor, bool textures) {
  return m_backend->setSuperSampling(factor, textures);
}
const ShadowStore* VantorGs::shadowStore() const { return m_backend->shadowStore(); }

void VantorGs::finish() { m_backend->finish(); }

void VantorGs::writeRegister(uint32_t reg, uint64_t value) { m_gs->writeRegister(reg, value); }

void VantorGs::resetPath(uint32_t path) {
  std::vector<uint8_t>& held = m_pathBytes[path];
  // Under 16 bytes there is not even a complete tag, so such a remnant is dropped.
  if (held.size() >= 16) m_gs->processGIFPacket(held.data(), uint32_t(held.size()));
  held.clear();
}

void VantorGs::readTransferFifo(uint8_t* destination, uint32_t quadwords) {
  const uint64_t bytes = uint64_t(quadwords) * 16;
  std::memset(destination, 0, bytes);
  uint64_t done = 0;
  while (done < bytes) {
    const uint32_t chunk = uint32_t(std::min<uint64_t>(bytes - done, 0x1000'0000));
    const uint32_t got = m_gs->consumeLocalToHostBytes(destination + done, chunk);
    // Without this stop, a transfer that runs dry would loop forever; the rest keeps the zeros
    // written above.
    if (got == 0) break;
    done += got;
  }
}
