#pragma once
// DrawBackend: the bridge GS's raster backend. The software backend does
// everything, except that sprites and triangles (flat, shaded or textured)
// the GPU rasteriser draws exactly (gpu_raster.h) go to the device in
// batches. Before the software backend touches GS memory in any way
// (drawing, transfers, CLUT loads, pixel access, scan-out) the device's
// drawing is finished, and before the device draws, the software backend's
// band workers are; so each side sees every write the other made before it,
// in GS order.
//
// The rasteriser is attached only when the drawing switch is on and the
// device can run it; without one this is the software backend alone.
//
// Threading: as the software backend's slots (the bridge's one caller).

#include "gs/gs_raster_backend.h"

#include <cstdint>
#include <memory>
#include <vector>

class GSCpuBackend;
class GpuRasteriser;
class ShadowStore;

class DrawBackend final : public GSRasterBackend {
 public:
  DrawBackend();
  ~DrawBackend() override;

  void attachRasteriser(std::unique_ptr<GpuRasteriser> rasteriser);
  GSCpuBackend& cpu() { return *m_cpu; }
  // Both sides' drawing is in GS memory when this returns.
  void finish();
  // Hands the software backend's queued band jobs to its workers.
  void releaseHeldBandJobs();
  // Primitives drawn so far by the device and by the software backend.
  uint64_t gpuPrimitives() const;
  uint64_t gpuTexturedPrimitives() const;
  uint64_t cpuPrimitives() const { return m_cpuPrimitives; }
  bool drawsOnGpu() const { return bool(m_gpu); }
  // Super-sampling of the device's drawing (gpu_raster.h); 1 without it.
  uint32_t setSuperSampling(uint32_t factor, bool textures);
  const ShadowStore* shadowStore() const;

  void Initialize(uint8_t* vram, uint32_t vramBytes) override;
  void Reset() override;
  void DrawPrimitive(const GsPrimitive& primitive) override;
  void LoadClut(const GsTex0& tex0, const GsTexClut& texclut) override;
  void BeginTransfer(const GsTransferSetup& setup) override;
  void WriteTransferData(const uint8_t* data, uint32_t bytes) override;
  void Flush() override;
  void TextureFlush() override;
  void Synchronize(int32_t kind) override;
  GsDisplayFrame* ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) override;
  bool ClearFramebuffer(const GSContext& context, uint32_t colour) override;
  uint32_t ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) override;
  uint32_t ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) override;
  void WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) override;
  void CopyVram(std::vector<uint8_t>& out) override;
  GsTransferState* GetTransferState(GsTransferState* out) override;

 private:
  bool drawOnGpu(const GsPrimitive& primitive);
  // Before the software backend uses GS memory: the device's drawing is done.
  void forCpu();

  std::unique_ptr<GSCpuBackend> m_cpu;
  std::unique_ptr<GpuRasteriser> m_gpu;
  bool m_cpuBusy = false;  // the software backend may have band jobs in flight
  uint64_t m_cpuPrimitives = 0;
  std::vector<uint32_t> m_data;  // the primitive being added: its row spans or texel columns and rows
};
