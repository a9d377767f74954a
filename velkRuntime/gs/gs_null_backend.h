#pragma once
// GsNullBackend: the backend a GS has until a rasteriser is installed. It keeps
// no VRAM, draws nothing, reports no open transfer and scans out no picture.

#include "gs_raster_backend.h"

class GsNullBackend final : public GSRasterBackend {
public:
  void Initialize(uint8_t*, uint32_t) override {}
  void Reset() override {}
  void DrawPrimitive(const GsPrimitive&) override {}
  void LoadClut(const GsTex0&, const GsTexClut&) override {}
  void BeginTransfer(const GsTransferSetup&) override {}
  void WriteTransferData(const uint8_t*, uint32_t) override {}
  void Flush() override {}
  void TextureFlush() override {}
  void Synchronize(int32_t) override {}
  GsDisplayFrame* ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest&) override;
  bool ClearFramebuffer(const GSContext&, uint32_t) override { return false; }
  uint32_t ConsumeLocalToHostBytes(uint8_t*, uint32_t) override { return 0; }
  uint32_t ReadVram(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  void WriteVram(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void CopyVram(std::vector<uint8_t>& out) override { out.clear(); }
  GsTransferState* GetTransferState(GsTransferState* out) override;
};
