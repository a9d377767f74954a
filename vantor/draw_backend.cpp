/*
 * Shares GS drawing between a software backend and an optional device rasteriser while keeping
 * their work in order. A primitive is offered to the device first; one it declines goes to the
 * software backend through forCpu, as do the transfers and direct accesses to GS memory. forCpu
 * finishes the device's work and sets m_cpuBusy, and the next primitive for the device waits for
 * the band jobs when that flag is set.
 */
#include "draw_backend.h"

#include "gpu_raster.h"

#include "gs/cpu_backend.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"

DrawBackend::DrawBackend() : m_cpu(std::make_unique<GSCpuBackend>()) {}

DrawBackend::~DrawBackend() = default;

void DrawBackend::attachRasteriser(std::unique_ptr<GpuRasteriser> rasteriser) {
  // Work queued on the old rasteriser has to end before the assignment destroys it.
  finish();
  m_gpu = std::move(rasteriser);
}

uint64_t DrawBackend::gpuPrimitives() const { return m_gpu ? m_gpu->primitivesDrawn() : 0; }
uint64_t DrawBackend::gpuTexturedPrimitives() const { return m_gpu ? m_gpu->texturedDrawn() : 0; }

uint32_t DrawBackend::setSuperSampling(uint32_t factor, bool textures) {
  if (!m_gpu) return 1;
  finish();
  return m_gpu->setSuperSampling(factor, textures);
}

const ShadowStore* DrawBackend::shadowStore() const { return m_gpu ? &m_gpu->shadows() : nullptr; }

void DrawBackend::finish() {
  m_cpu->waitBandJobs();
  m_cpuBusy = false;
  if (m_gpu) m_gpu->finish();
}

void DrawBackend::releaseHeldBandJobs() { m_cpu->releaseHeldBandJobs(); }

// Has to come before the software backend touches GS memory. The flag is set for reads too, which
// costs at most one needless wait later.
void DrawBackend::forCpu() {
  if (m_gpu && !m_gpu->idle()) m_gpu->finish();
  m_cpuBusy = true;
}

// True means nothing is left to do: the primitive was queued or covers no pixel. False leaves it
// to the software backend.
bool DrawBackend::drawOnGpu(const GsPrimitive& p) {
  if (!m_gpu || !m_cpu->vram()) return false;
  const uint32_t prim = p.state.prim & 7;
  if (prim == 7) return false;
  GsPrimitiveSetup setup;
  setup.isSprite = prim == 6 ? 1 : 0;
  const bool pixels = prim <= 2;  // points and lines: untextured
  if (!pixels && !(prim == 6 ? setupSprite(p, setup) : setupTriangle(p, setup))) return true;  // covers nothing
  GpuPalette palette;
  if (!pixels && p.state.tme && psmIsPalettised(p.state.context.tex0.psm)) {
    // Fetched before the set-up is built, which takes these entries.
    palette.entries = m_cpu->fetchClut(p.state);
    m_cpu->clutIdentity(palette.generation, palette.key);
  }
  if (pixels)
    buildFramebufferSetup(setup, p.state, m_cpu->vram(), m_cpu->pixelTables());
  else
    buildPrimitiveSetup(setup, p.state, m_cpu->vram(), m_cpu->pixelTables(), palette.entries);
  GpuPrimitive record;
  GpuTarget target;
  // Decided before the wait below, so a primitive refused here does not cost one.
  if (!describeGpuPrimitive(p, setup, record, target, m_data, m_gpu->superSampling() > 1)) return false;
  // The device draws after everything the software backend drew before.
  if (m_cpuBusy) {
    // After a transfer followed by three device triangles, only the first triangle waits.
    m_cpu->waitBandJobs();
    m_cpuBusy = false;
  }
  return m_gpu->tryAdd(record, target, m_data, palette);
}

void DrawBackend::Initialize(uint8_t* vram, uint32_t vramBytes) {
  forCpu();
  m_cpu->Initialize(vram, vramBytes);
}

void DrawBackend::Reset() {
  forCpu();
  m_cpu->Reset();
}

void DrawBackend::DrawPrimitive(const GsPrimitive& primitive) {
  if (drawOnGpu(primitive)) return;
  forCpu();
  ++m_cpuPrimitives;
  m_cpu->DrawPrimitive(primitive);
}

void DrawBackend::LoadClut(const GsTex0& tex0, const GsTexClut& texclut) {
  // Only CLD 1 to 5 read GS memory.
  if (psmIsPalettised(tex0.psm) && tex0.cld >= 1 && tex0.cld <= 5) forCpu();
  m_cpu->LoadClut(tex0, texclut);
}

void DrawBackend::BeginTransfer(const GsTransferSetup& setup) {
  forCpu();
  m_cpu->BeginTransfer(setup);
}

void DrawBackend::WriteTransferData(const uint8_t* data, uint32_t bytes) {
  forCpu();
  m_cpu->WriteTransferData(data, bytes);
}

// Neither finishes the device's work nor sets m_cpuBusy; Synchronize and finish do wait for the
// device.
void DrawBackend::Flush() { m_cpu->Flush(); }

void DrawBackend::TextureFlush() { m_cpu->TextureFlush(); }

void DrawBackend::Synchronize(int32_t kind) {
  forCpu();
  m_cpu->Synchronize(kind);
}

GsDisplayFrame* DrawBackend::ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) {
  forCpu();
  return m_cpu->ScanOutFrame(out, request);
}

bool DrawBackend::ClearFramebuffer(const GSContext& context, uint32_t colour) {
  forCpu();
  return m_cpu->ClearFramebuffer(context, colour);
}

uint32_t DrawBackend::ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) {
  forCpu();
  return m_cpu->ConsumeLocalToHostBytes(dst, maxBytes);
}

uint32_t DrawBackend::ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  // In a run of single-pixel reads, only the first can find device work to finish, unless a
  // primitive is queued in between.
  forCpu();
  return m_cpu->ReadVram(psm, bp, bw, x, y);
}

void DrawBackend::WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  forCpu();
  m_cpu->WriteVram(psm, bp, bw, x, y, value);
}

void DrawBackend::CopyVram(std::vector<uint8_t>& out) {
  forCpu();
  m_cpu->CopyVram(out);
}

// Needs no forCpu: transfers go to the software backend alone, so queued device primitives do not
// change this state.
GsTransferState* DrawBackend::GetTransferState(GsTransferState* out) { return m_cpu->GetTransferState(out); }
