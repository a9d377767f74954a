#pragma once
// Shared by the bridge's tests: a context on the machine's Vulkan device (the
// tests skip where there is none), GS memory written through the software
// GS's own swizzle, and GIF packets from the GS tests' builder.
#include <gtest/gtest.h>

#include "gif_builder.h"
#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "vantor/pgs.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct ContextDeleter {
  void operator()(PgsContext* ctx) const { pgs_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<PgsContext, ContextDeleter>;

// A context, or a skipped test when the machine has no Vulkan device.
#define VANTOR_CONTEXT(name, info)                                      \
  char name##_error[256] = "x";                                         \
  ContextPtr name(pgs_create(info, name##_error, sizeof name##_error)); \
  if (!name) GTEST_SKIP() << "no Vulkan device here: " << name##_error

// Writes pixels into the bridge's GS memory through a software GS view of it.
class VramWriter {
 public:
  explicit VramWriter(PgsContext* ctx) : m_ctx(ctx) {
    m_memory = static_cast<uint8_t*>(pgs_map_vram_write(ctx, 0, PGS_VRAM_BYTES));
    m_view.Initialize(m_memory, PGS_VRAM_BYTES);
  }
  ~VramWriter() { pgs_end_vram_write(m_ctx, 0, PGS_VRAM_BYTES); }
  // psm 0 (CT32) or 2 (CT16); fbp in pages, fbw in 64-pixel units.
  void fill(uint32_t psm, uint32_t fbp, uint32_t fbw, uint32_t width, uint32_t height, uint32_t value) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) m_view.WriteVram(psm, fbp * 32, fbw, x, y, value);
  }
  void pixel(uint32_t psm, uint32_t fbp, uint32_t fbw, uint32_t x, uint32_t y, uint32_t value) {
    m_view.WriteVram(psm, fbp * 32, fbw, x, y, value);
  }

 private:
  PgsContext* m_ctx;
  uint8_t* m_memory = nullptr;
  GSCpuBackend m_view;
};

// DISPFB and DISPLAY register values.
inline uint64_t dispfb(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t dbx = 0, uint32_t dby = 0) {
  return uint64_t(fbp) | uint64_t(fbw) << 9 | uint64_t(psm) << 15 | uint64_t(dbx) << 32 | uint64_t(dby) << 43;
}
inline uint64_t display(uint32_t width, uint32_t height, uint32_t magh = 3) {
  return uint64_t(magh) << 23 | uint64_t(width * (magh + 1) - 1) << 32 | uint64_t(height - 1) << 44;
}

inline uint32_t pixelAt(const PgsFrame& frame, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, frame.pixels + (size_t(y) * frame.width + x) * 4, 4);
  return v;
}

// The software GS: the same packets on its own GS memory.
struct SoftwareGs {
  std::vector<uint8_t> vram = std::vector<uint8_t>(PGS_VRAM_BYTES);
  uint64_t privileged[20] = {};
  GS gs{std::make_unique<GSCpuBackend>()};
  SoftwareGs() {
    gs.setGifMode(GsGifMode::Synchronous);
    gs.initialize(vram.data(), PGS_VRAM_BYTES, privileged);
  }
};

// A 640 x 448 PSMCT32 frame at page 0 shown by circuit 1 (interlaced frame mode).
inline PgsPrivRegs displayedFrame() {
  PgsPrivRegs regs{};
  regs.PMODE = 1 | 1 << 5 | 0xFF << 8;
  regs.SMODE2 = 3;
  regs.DISPFB1 = dispfb(0, 10, 0);
  regs.DISPLAY1 = display(640, 448);
  return regs;
}

// The software GS's scan-out of those registers.
inline GsDisplayFrame softwareScanOut(SoftwareGs& software, const PgsPrivRegs& regs) {
  GsDisplayRequest request;
  request.pmode = regs.PMODE;
  request.smode2 = regs.SMODE2;
  request.dispfb1 = regs.DISPFB1;
  request.display1 = regs.DISPLAY1;
  request.dispfb2 = regs.DISPFB2;
  request.display2 = regs.DISPLAY2;
  request.bgcolor = regs.BGCOLOR;
  GsDisplayFrame picture;
  software.gs.rasterBackend()->ScanOutFrame(&picture, request);
  return picture;
}

// Rows of a 640 x 448 frame that differ from the software scan-out.
inline uint32_t differingRows(const PgsFrame& frame, const GsDisplayFrame& expected) {
  uint32_t differing = 0;
  for (uint32_t y = 0; y < 448; ++y)
    differing +=
        std::memcmp(frame.pixels + size_t(y) * 640 * 4, expected.pixels.data() + size_t(y) * 640 * 4, 640 * 4) != 0;
  return differing;
}
