#pragma once
// GSCpuBackend: the software GS backend. It owns no VRAM: it draws into the
// guest's 4 MiB GS local memory handed to Initialize, through the layout of
// gs/raster/gs_swizzle.h.
//
// Implemented in:
//   cpu_backend.cpp           construction, Initialize, Reset, state slots
//   cpu_backend_transfer.cpp  BeginTransfer, WriteTransferData, local-to-host
//   cpu_backend_clut.cpp      LoadClut, the CLUT buffer and its expansion
//   cpu_backend_vram.cpp      ReadVram, WriteVram, CopyVram, ClearFramebuffer
//   cpu_backend_scanout.cpp   ScanOutFrame and the display composition
//   cpu_backend_draw.cpp      DrawPrimitive, direct sprite and triangle draws, draw diagnostics
//   cpu_backend_verify.cpp    the draw check against the reference paths
//   gs_summary.cpp            the GS summary of one second of primitives (gs_summary.h)
//   raster/gs_reference.cpp   the reference drawing paths and sampler
//   raster/gs_band_*.cpp      the band renderer (GsBandRenderer) behind setRasterThreads
//
// Threading: one mutex serialises every slot; it is not recursive and no slot
// calls another. The *Unlocked entries and composeDisplayFrame rely on their
// caller holding the lock or owning the backend. With a band renderer, band
// workers draw queued jobs concurrently; every entry that touches VRAM outside
// a job first waits for the jobs that could touch the same memory.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_band_renderer.h"
#include "gs/raster/gs_psm.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_texel.h"
#include "gs/raster/gs_transfer.h"

class GSCpuBackend final : public GSRasterBackend {
public:
  GSCpuBackend();
  ~GSCpuBackend() override;
  GSCpuBackend(const GSCpuBackend&) = delete;
  GSCpuBackend& operator=(const GSCpuBackend&) = delete;

  // GSRasterBackend slots.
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
  void WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                 uint32_t value) override;
  void CopyVram(std::vector<uint8_t>& out) override;
  GsTransferState* GetTransferState(GsTransferState* out) override;

  // Primitives that differ from the one drawn last only in their vertices
  // (the threaded backend's same-context triangles), drawn under one lock:
  // vertices(context, n, primitive) puts the n-th one's into primitive.
  using VertexSource = void (*)(void* context, uint32_t index, GsPrimitive& primitive);
  void drawSameStatePrimitives(GsPrimitive& primitive, uint32_t count, VertexSource vertices, void* context);
  // Moves with every DrawPrimitive, not with drawSameStatePrimitives: while
  // it stays, every primitive drawn has the state of the one drawn when it
  // was read (the lock held).
  uint64_t drawStateSerial() const { return m_drawStateSerial; }

  // Single pixels without the lock (the caller holds it).
  uint32_t readVramUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const;
  void writeVramUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                         uint32_t value);

  // CLUT (cpu_backend_clut.cpp), without the lock.
  void loadClutBuffer(const GsTex0& tex0, const GsTexClut& texclut);
  // The finished palette for a palettised texture, expanded again only when
  // the CLUT or the key (CPSM, CSM, CSA, texture depth, TEXA) changed.
  const uint32_t* fetchClut(const GsDrawState& state);
  const uint16_t* clutBuffer() const { return m_clut; }
  uint64_t clutGeneration() const { return m_clutGeneration; }
  // Which CLUT fetchClut returned last: generation and key of the expansion.
  void clutIdentity(uint64_t& generation, uint64_t& key) const {
    generation = m_expandedGeneration;
    key = m_expandedKey;
  }

  // Drawing (cpu_backend_draw.cpp), without the lock.
  void renderPrimitive(const GsPrimitive& primitive);
  void drawSprite(const GsPrimitive& primitive);
  void drawTriangle(const GsPrimitive& primitive);
  // The setup of a direct draw: geometry (false: nothing to draw), CLUT, frame
  // and texture parts; fastPathAllowed stays 0.
  bool prepareSetup(const GsPrimitive& primitive, GsPrimitiveSetup& setup);
  // The draw check (cpu_backend_verify.cpp): the primitive drawn by the
  // reference path and by the direct path, all of VRAM compared.
  void verifyDraw(const GsPrimitive& primitive, bool isSprite);
  // The draw check's counts so far, process-wide, per kind.
  struct DrawCheckCounts {
    uint64_t spriteChecks, spriteDifferences, triangleChecks, triangleDifferences;
  };
  static DrawCheckCounts drawCheckCounts();
  // Tests only: called with all of VRAM after the check's direct draw and
  // before the comparison, so that a test can make the two paths disagree
  // (nullptr: none). Never reached outside the check.
  using DrawCheckDirectHook = void (*)(uint8_t* vram, uint32_t bytes);
  static void setDrawCheckDirectHookForTest(DrawCheckDirectHook hook);

  // Reference paths (raster/gs_reference.cpp), without the lock: plain scalar
  // code with its own pixel routine, kept beside the renderers and compared
  // with them.
  void drawPixel(const GsDrawState& state, int32_t x, int32_t y, uint32_t z, uint8_t r,
                 uint8_t g, uint8_t b, uint8_t a, uint8_t fog);
  void drawLine(const GsPrimitive& primitive);
  void drawSpriteReference(const GsPrimitive& primitive);
  void drawTriangleReference(const GsPrimitive& primitive);
  uint32_t referenceTexel(const GsDrawState& state, int32_t x, int32_t y) const;
  uint32_t sampleReference(const GsDrawState& state, float s, float t, float q, uint32_t u,
                           uint32_t v) const;

  // Scan-out composition from this backend's VRAM, without the lock.
  GsDisplayFrame* composeDisplayFrame(GsDisplayFrame* out, const GsDisplayRequest& request);

  // Band workers (cpu_backend.cpp). setRasterThreads makes the band renderer
  // once, for a count above 1; releaseHeldBandJobs hands queued jobs to the
  // workers; waitBandJobs returns when every queued job is done.
  void setRasterThreads(uint32_t count);
  void releaseHeldBandJobs();
  void waitBandJobs();
  GsBandRenderer* bandRenderer() const { return m_bands.get(); }
  // From any thread, without the lock (the band renderer is made once, before
  // any other thread sees this backend): band threads are still drawing.
  bool bandsDrawing() const { return m_bands && m_bands->drawing(); }
  void holdBandWorkersForTest(bool hold) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bands) m_bands->holdForTest(hold);
  }
  // Without the lock: finishes a band check batch, then waits for every job.
  void drainBands(GsWaitReason reason);
  void waitBands();

  // Display copies for the threaded backend's scan-out (cpu_backend_vram.cpp):
  // out is sized to all of VRAM and receives bytes [offset, offset + length)
  // (all of VRAM for length 0). Returns 0 when the copy is complete, or a job
  // stamp when band workers finish it later, which needs allowDeferred and
  // the asynchronous-copy switch; out must then stay alive and unresized until
  // isDisplayCopyDone answers true.
  uint64_t beginDisplayCopy(std::vector<uint8_t>& out, bool allowDeferred, uint32_t offset,
                            uint32_t length);
  bool isDisplayCopyDone(uint64_t stamp, std::vector<uint8_t>& out);
  // From any thread, without the lock: the band workers have finished the copy;
  // and the VELK_GS_COMPROBAR_COPIAS check of that finished copy.
  bool displayCopyFinished(uint64_t stamp) const { return !m_bands || m_bands->passed(stamp); }
  void checkDisplayCopy(const std::vector<uint8_t>& out);
  // Returns once the band workers have finished the copy (isDisplayCopyDone then answers true).
  void waitDisplayCopy(uint64_t stamp);
  // Set by the GS when display changes reach a threaded backend.
  void enableAsynchronousDisplayCopy() { m_asyncDisplayCopy.store(true, std::memory_order_relaxed); }

  const PsmPixelTables& pixelTables() const { return m_pixelTables; }
  uint8_t* vram() const { return m_vram; }
  uint32_t vramBytes() const { return m_vramBytes; }

private:
  bool verifyTakes(bool isSprite);
  void resetTransferState();
  void readLocalToHost();
  bool readDisplaySource(uint64_t dispfb, uint32_t originX, uint32_t originY, uint32_t width,
                         uint32_t height, bool allowPreferred, bool keepAlpha,
                         const GsDisplayRequest& request, uint32_t& usedFbp,
                         std::vector<uint8_t>& picture, uint8_t& preferred);

  std::mutex m_lock;
  uint64_t m_drawStateSerial = 0;
  uint8_t* m_vram = nullptr;
  uint32_t m_vramBytes = 0;
  PsmPixelTables m_pixelTables{};

  uint16_t m_clut[512] = {};
  GsClutLoadControl m_clutControl;
  uint64_t m_clutGeneration = 1;
  uint32_t m_expandedClut[256] = {};
  uint64_t m_expandedGeneration = 0;
  uint64_t m_expandedKey = 0;

  GsPageCache m_pageCache;

  GsTransferSetup m_transfer;
  GsTransferState m_progress;
  GsTransferCarry m_carry;
  std::vector<uint8_t> m_localToHost;
  uint64_t m_localToHostPosition = 0;
  // The open upload's pages and blocks, for the band renderer.
  GsPageMask m_uploadPages;
  GsBlockList m_uploadBlocks;
  char m_uploadDescription[96] = {};

  std::atomic<bool> m_asyncDisplayCopy{false};
  // VELK_GS_COMPROBAR_COPIAS: an immediate copy kept to check a deferred one
  // (guarded by m_copyCheckLock, so that any thread can finish a check).
  std::mutex m_copyCheckLock;
  std::vector<uint8_t> m_copyCheck;
  uint64_t m_copyChecks = 0, m_copyDifferences = 0;

  std::unique_ptr<GsBandRenderer> m_bands;  // last: its workers stop first
};

// While on (the default), a scan-out that finds an all-black picture in
// frame-buffer page 0 may show a drawing context's frame instead.
void setScanOutCompareFlag(int enabled);

// The circuit anti-blur setting (VEXRA_GS_ANTIDESENFOQUE, on unless exactly
// "0"; read once and said once on the error stream). While on, two circuits
// reading one buffer one line apart are read from circuit 1's line (the
// software and the GPU scan-out), and the GS asks for no scan-out at the
// first of the two DISPFB writes that set such a pair up.
bool isCircuitAntiBlurEnabled();
