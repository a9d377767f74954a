// GS construction, initialisation, reset and backend replacement.
#include "gs.h"

#include "gpu_backend.h"
#include "gs_gif_worker.h"
#include "gs_internal.h"
#include "gs_null_backend.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::atomic<GsBackendFactory> g_backendFactory{nullptr};

}  // namespace

void setGsBackendFactory(GsBackendFactory factory) { g_backendFactory.store(factory); }

std::unique_ptr<GSRasterBackend> makeGsBackend() {
  if (GsBackendFactory factory = g_backendFactory.load()) {
    if (auto backend = factory()) return backend;
  }
  return std::make_unique<GsNullBackend>();
}

namespace gs_detail {

int& gsLockDepth() {
  thread_local int depth = 0;
  return depth;
}

bool environmentSwitchOn(const char* name, bool defaultValue) {
  const char* value = std::getenv(name);
  if (!value) return defaultValue;
  return value[0] != '0';
}

}  // namespace gs_detail

GS::EntryLock::EntryLock(GS& gs, const char* eeWaitName) : m_gs(gs) {
  if (eeWaitName && gs_detail::gsLockDepth() == 0) m_gs.m_worker->waitForEe(eeWaitName);
  m_gs.m_gsLock.lock();
  ++gs_detail::gsLockDepth();
}

GS::EntryLock::~EntryLock() {
  --gs_detail::gsLockDepth();
  m_gs.m_gsLock.unlock();
}

namespace {

// Written once before main by the program's start-up, read without a lock
// afterwards (no other thread exists when it is written).
constinit GsStartupSwitches g_startupSwitches;

}  // namespace

void setGsStartupSwitches(const GsStartupSwitches& switches) { g_startupSwitches = switches; }

GS::GS() : GS(makeGsBackend()) {}

GS::GS(std::unique_ptr<GSRasterBackend> backend)
    : m_backend(backend ? std::move(backend) : makeGsBackend()),
      m_gifMode(g_startupSwitches.gifWorker ? GsGifMode::Worker : GsGifMode::Synchronous),
      m_worker(std::make_unique<GsGifWorker>(*this, g_startupSwitches.gifWaitStatistics)) {
  for (GsVertex& vertex : m_vertices) vertex.q = 1.0f;
  publishBackendKind();
  reset();
}

GS::~GS() {
  // The worker's records name this GS: let it process all of them and stop
  // before any member goes away.
  m_worker->stop();
}

void GS::initialize(uint8_t* vram, uint32_t vramBytes, uint64_t* privilegedSlots) {
  m_vram = vram;
  m_vramBytes = vramBytes;
  m_privileged.store(privilegedSlots, std::memory_order_release);
  if (!m_backend) {
    m_backend = makeGsBackend();
    publishBackendKind();
  }
  // The GPU bridge would be chosen here; it is installed through
  // setRasterBackend once it exists.
  m_backend->Initialize(vram, vramBytes);
  bindGpuDisplayRegisters();
  reset();
}

void GS::reset() {
  EntryLock lock(*this, "reset");
  m_contexts[0] = GSContext{};
  m_contexts[1] = GSContext{};
  m_inForce = GsAttributes{};
  m_primFields = GsAttributes{};
  m_prmodeFields = GsAttributes{};
  m_r = m_g = m_b = m_a = 0x80;
  m_q = 1.0f;
  m_s = m_t = 0.0f;
  m_u = m_v = 0;
  m_fog = 0;
  m_fogcolR = m_fogcolG = m_fogcolB = 0;
  m_ac = 1;
  m_pabe = 0;
  m_scanmsk = m_dimx = m_dthe = m_colclamp = 0;
  m_ta0 = m_aem = m_ta1 = 0;
  m_texclut = GsTexClut{};
  m_transfer = GsTransferSetup{};
  m_transfer.xdir = kGsXdirNone;
  m_vertexCount = 0;
  m_preferred = GsPreferredSource{};
  m_preferredDestFbp = 0;
  m_preferredValid = 0;
  if (m_backend) {
    m_backend->Flush();
    m_backend->Synchronize(kGsSyncReplace);
    m_backend->Reset();
  }
  {
    std::lock_guard<std::mutex> display(m_displayLock);
    m_presented = PresentedPicture{};
  }
  resetHistoryLocked();
  for (GSContext& context : m_contexts) {
    context.frame.fbw = 10;
    context.scissor = GsScissor{0, 639, 0, 447};
    context.xyoffset = GsXyOffset{0, 0};
  }
  ++m_stateGeneration;
}

void GS::setRasterBackend(std::unique_ptr<GSRasterBackend> backend) {
  if (!backend) backend = makeGsBackend();
  EntryLock lock(*this, "setRasterBackend");
  replaceBackendLocked(std::move(backend));
}

bool GS::setGpuQuality(uint32_t superSampling, bool highResolution) {
  // Under the GS lock, as a draw: the hand-over from a lost device, which
  // replaces and deletes the backend, runs under it too.
  EntryLock lock(*this, nullptr);
  auto* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get());
  if (!gpu || gpu->deviceLost()) return false;
  GSGpuQuality quality = gpu->GetQuality();
  quality.superSampling = superSampling;
  quality.highResolution = highResolution;
  gpu->SetQuality(quality);
  return true;
}

void GS::takeOverFromLostGpu() {
  auto* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get());
  if (!gpu || !gpu->deviceLost()) return;
  // GS memory comes back from the bridge (its copy is host memory, which a
  // lost device leaves readable); the registers are the GS's own. The CLUT
  // buffer lives in the bridge: its loads are made again in order from GS
  // memory, which gives the same palettes (and CBP0 / CBP1) unless their
  // sources were drawn over since.
  const std::vector<GsClutLoad> clutLoads = gpu->clutLoads();
  replaceBackendLocked(makeGsBackend());
  for (const GsClutLoad& load : clutLoads) m_backend->LoadClut(load.tex0, load.texclut);
  m_transfer.xdir = kGsXdirNone;  // an upload cut by the hand-over is not resumed
}

bool GS::takeOverFromLostGpuAtVblank(GSGpuBackend& gpu) {
  // A flip hands over (deliverDisplayChange); a program that shows one
  // picture and draws on without flipping never gets there. Its frames
  // start at a vblank as far as the GS can tell: once half a second of
  // vblanks has gone by with no flip, its first packet after a vblank is
  // drawn by the software GS. A program that flips at all flips sooner.
  constexpr uint64_t kVblanksWithoutFlip = 30;
  if (!gpu.deviceLost()) return false;
  const uint64_t vblank = privileged(kGsPrivVsyncCount);
  if (!m_gpuLossSeen) {
    m_gpuLossSeen = true;
    m_gpuLossVblank = m_gpuLossPacketVblank = vblank;
    return false;
  }
  const bool firstAfterVblank = vblank != m_gpuLossPacketVblank;
  m_gpuLossPacketVblank = vblank;
  if (!firstAfterVblank || vblank - m_gpuLossVblank < kVblanksWithoutFlip) return false;
  takeOverFromLostGpu();
  return true;
}

void GS::replaceBackendLocked(std::unique_ptr<GSRasterBackend> backend) {
  m_gpuLossSeen = false;
  std::lock_guard<std::mutex> backendLock(m_backendLock);
  if (m_backend) {
    m_backend->Flush();
    m_backend->Synchronize(kGsSyncReplace);
    if (m_vram && m_vramBytes) {
      std::vector<uint8_t> copy;
      m_backend->CopyVram(copy);
      const size_t n = std::min<size_t>(m_vramBytes, copy.size());
      if (n) std::memcpy(m_vram, copy.data(), n);
    }
  }
  m_backend = std::move(backend);
  publishBackendKind();
  m_backend->Initialize(m_vram, m_vramBytes);
  bindGpuDisplayRegisters();
  m_primitiveCache.valid = false;
  m_primitiveCache.backend = nullptr;
}

void GS::bindGpuDisplayRegisters() {
  auto* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get());
  if (uint64_t* block = m_privileged.load(std::memory_order_acquire); gpu && block) gpu->setPrivilegedRegisters(block);
}

void GS::publishBackendKind() {
  BackendKind kind = BackendKind::None;
  if (m_backend) kind = dynamic_cast<GSGpuBackend*>(m_backend.get()) ? BackendKind::Gpu : BackendKind::Other;
  m_backendKind.store(kind, std::memory_order_release);
}

GSContext GS::context(int index) {
  EntryLock lock(*this, nullptr);
  return m_contexts[index & 1];
}

GsAttributes GS::attributesInForce() {
  EntryLock lock(*this, nullptr);
  return m_inForce;
}

uint8_t GS::ac() {
  EntryLock lock(*this, nullptr);
  return m_ac;
}

uint32_t GS::xdir() {
  EntryLock lock(*this, nullptr);
  return m_transfer.xdir;
}

int32_t GS::vertexCount() {
  EntryLock lock(*this, nullptr);
  return m_vertexCount;
}

GsVertex GS::queuedVertex(int slot) {
  EntryLock lock(*this, nullptr);
  return m_vertices[static_cast<size_t>(slot) % m_vertices.size()];
}

uint64_t GS::stateGeneration() {
  EntryLock lock(*this, nullptr);
  return m_stateGeneration;
}
