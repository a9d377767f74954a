/*
 * Turns the display registers and VRAM into the RGBA picture to show. ScanOutFrame copies VRAM
 * under the lock and composes from the copy in a second backend owned by the calling thread, so
 * drawing can go on meanwhile. Composition decodes both circuits' registers, reads their
 * rectangles through readDisplaySource, merges two active circuits or takes one, then doubles the
 * lines of a field and makes the result opaque. Pictures keep a 640-pixel stride whatever their
 * width, and the pixel indexes here rely on it.
 */
#include "gs/cpu_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kPictureWidth = 640, kPictureHeight = 512;
// 640 x 512 x 4 is 1310720 bytes. readCircuitRegisters clamps the sizes to these limits, which
// keeps the pixel indexes inside the picture.
constexpr size_t kPictureBytes = size_t(kPictureWidth) * kPictureHeight * 4;

std::atomic<int> g_scanOutCompare{1};

bool alphaViewEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("VEXRA_GS_VER_ALFA");
    return value && value[0] == '1';
  }();
  return enabled;
}

// The shift comes before the narrowing, so fields above bit 31 survive. bits must stay below 32,
// or the shift that builds the mask is undefined.
uint32_t field(uint64_t value, uint32_t shift, uint32_t bits) {
  return uint32_t(value >> shift) & ((1u << bits) - 1);
}

struct Circuit {
  uint64_t dispfb = 0;
  uint32_t fbp = 0, fbw = 0, psm = 0, dbx = 0, dby = 0;
  uint32_t width = 0, height = 0;
  bool active = false;
};

Circuit readCircuitRegisters(bool enabled, uint64_t dispfb, uint64_t display) {
  Circuit c;
  c.dispfb = dispfb;
  c.fbp = field(dispfb, 0, 9);
  c.fbw = field(dispfb, 9, 6);
  c.psm = field(dispfb, 15, 5);
  c.dbx = field(dispfb, 32, 11);
  c.dby = field(dispfb, 43, 11);
  uint32_t magh = field(display, 23, 4), dw = field(display, 32, 12), dh = field(display, 44, 11);
  // dw counts video clocks and magh is the magnification less one: dw 2559 with magh 3 gives 640
  // pixels.
  uint32_t w = (dw + 1) / (magh + 1), h = dh + 1;
  // A size under 64 in either direction replaces both, so a DISPLAY register left at zero still
  // gives a usable rectangle.
  if (w < 64 || h < 64) {
    w = 640;
    h = 448;
  }
  c.width = w < kPictureWidth ? w : kPictureWidth;
  c.height = h < kPictureHeight ? h : kPictureHeight;
  // An enabled circuit with all four of these fields at zero counts as never programmed.
  c.active = enabled && (c.fbw || dw || dh || magh);
  return c;
}

// Reads a rectangle of a frame buffer into a 640-pixel-stride RGBA8 picture.
bool readCircuit(const GSCpuBackend& backend, uint32_t bp, uint32_t bw, uint32_t psm,
                 uint32_t width, uint32_t height, std::vector<uint8_t>& picture, bool keepAlpha,
                 uint32_t x0, uint32_t y0) {
  if (!backend.vram()) return false;
  picture.assign(kPictureBytes, 0);
  // The buffer width is in units of 64 pixels, so 10 means 640.
  if (bw == 0) bw = 10;
  // Only PSMCT32, PSMCT24, PSMCT16 and PSMCT16S are read. A refusal leaves the picture empty,
  // which readDisplaySource tests to fall back from the preferred source to the DISPFB one.
  if (psm != 0 && psm != 1 && psm != 2 && psm != 10) {
    picture.clear();
    return false;
  }
  for (uint32_t i = 0; i < height; ++i)
    for (uint32_t j = 0; j < width; ++j) {
      uint32_t v = backend.readVramUnlocked(psm, bp, bw, x0 + j, y0 + i);
      uint8_t* px = &picture[(size_t(i) * kPictureWidth + j) * 4];
      if (psm <= 1) {
        px[0] = uint8_t(v);
        px[1] = uint8_t(v >> 8);
        px[2] = uint8_t(v >> 16);
        px[3] = (keepAlpha && psm == 0) ? uint8_t(v >> 24) : 255;
      } else {
        // Five-bit fields widened with bit replication for display.
        px[0] = uint8_t((v & 31) << 3 | ((v >> 2) & 7));
        // A field of 16 becomes 132 and 31 becomes 255, so full brightness is reached.
        px[1] = uint8_t(((v >> 5) & 31) << 3 | ((v >> 7) & 7));
        px[2] = uint8_t(((v >> 10) & 31) << 3 | ((v >> 12) & 7));
        // The single alpha bit becomes 0x80, which is full weight in the circuit merge.
        px[3] = keepAlpha ? ((v & 0x8000) ? 0x80 : 0) : 255;
      }
    }
  return true;
}

// Alpha is left out of the test, so an opaque black picture still counts as black.
bool hasColour(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < height; ++i)
    for (uint32_t j = 0; j < width; ++j) {
      const uint8_t* px = &picture[(size_t(i) * kPictureWidth + j) * 4];
      if (px[0] | px[1] | px[2]) return true;
    }
  return false;
}

// The backend points into vram and is declared after it, so it is destroyed first.
struct ScanOutScratch {
  std::vector<uint8_t> vram;
  std::unique_ptr<GSCpuBackend> backend;
};

}  // namespace

bool isCircuitAntiBlurEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("VEXRA_GS_ANTIDESENFOQUE");
    bool on = !(value && std::strcmp(value, "0") == 0);
    std::fprintf(stderr, "[gs] antidesenfoque de los circuitos: %s\n",
                 on ? "activo" : "desactivado (VEXRA_GS_ANTIDESENFOQUE=0)");
    return on;
  }();
  return enabled;
}

void setScanOutCompareFlag(int enabled) { g_scanOutCompare.store(enabled != 0); }

bool GSCpuBackend::readDisplaySource(uint64_t dispfb, uint32_t originX, uint32_t originY,
                                     uint32_t width, uint32_t height, bool allowPreferred,
                                     bool keepAlpha, const GsDisplayRequest& request,
                                     uint32_t& usedFbp, std::vector<uint8_t>& picture,
                                     uint8_t& preferred) {
  const uint32_t fbp = field(dispfb, 0, 9), fbw = field(dispfb, 9, 6), psm = field(dispfb, 15, 5);
  uint32_t usedBw = fbw, usedPsm = psm;
  usedFbp = fbp;
  picture.clear();
  preferred = 0;
  if (allowPreferred && request.preferredValid && fbp == request.preferredDestFbp &&
      (request.preferredTbw != 0 || request.preferredTbp0 != fbp)) {
    // The preferred base is a block address and goes in as it is, while an FBP counts pages of 32
    // blocks, hence the fbp * 32 in the other reads.
    if (readCircuit(*this, request.preferredTbp0, request.preferredTbw ? request.preferredTbw : 10,
                    request.preferredPsm, width, height, picture, keepAlpha, 0, 0)) {
      usedFbp = request.preferredTbp0;
      usedBw = request.preferredTbw;
      usedPsm = request.preferredPsm;
      preferred = 1;
    }
  }
  if (picture.empty() &&
      !readCircuit(*this, fbp * 32, fbw, psm, width, height, picture, keepAlpha, originX, originY))
    return false;
  if (preferred || fbp != 0 || !g_scanOutCompare.load() || hasColour(picture, width, height))
    return true;
  // An all-black page 0 while a drawing context renders elsewhere: show that
  // frame instead (a title that never programs DISPFB away from 0).
  for (const GsFrame* f : {&request.frame1, &request.frame2}) {
    // This is the buffer that was just read and found black.
    if (f->fbp == usedFbp && f->fbw == usedBw && f->psm == usedPsm) continue;
    if (!m_vram) continue;
    std::vector<uint8_t> candidate;
    if (!readCircuit(*this, f->fbp * 32, f->fbw, f->psm, width, height, candidate, keepAlpha, 0, 0))
      continue;
    if (hasColour(candidate, width, height)) {
      picture.swap(candidate);
      usedFbp = f->fbp;
      return true;
    }
  }
  return true;
}

GsDisplayFrame* GSCpuBackend::composeDisplayFrame(GsDisplayFrame* out,
                                                  const GsDisplayRequest& request) {
  *out = GsDisplayFrame{};
  const bool en1 = request.pmode & 1, en2 = (request.pmode >> 1) & 1;
  uint64_t dispfb2 = request.dispfb2;
  if (en1 && en2 && isCircuitAntiBlurEnabled()) {
    // Circuits reading one buffer one line apart are the flicker filter of an
    // interlaced picture; showing both merged blurs it, so read both from
    // circuit 1's line.
    const uint64_t sameMask = 0x1FF | (0x3Full << 9) | (0x1Full << 15) | (0x7FFull << 32);
    int64_t dby1 = field(request.dispfb1, 43, 11), dby2 = field(dispfb2, 43, 11);
    if ((request.dispfb1 & sameMask) == (dispfb2 & sameMask) &&
        (dby1 - dby2 == 1 || dby2 - dby1 == 1))
      dispfb2 = (dispfb2 & ~(0x7FFull << 43)) | (uint64_t(dby1) << 43);
  }
  const Circuit c1 = readCircuitRegisters(en1, request.dispfb1, request.display1);
  const Circuit c2 = readCircuitRegisters(en2, dispfb2, request.display2);
  if (!c1.active && !c2.active) return out;

  std::vector<uint8_t> picture;
  bool composed = false;
  if (c1.active && c2.active) {
    // Both reads refuse the preferred source and keep alpha, which may be the blend weight. If
    // either fails, composed stays false and circuit 1 is shown alone below.
    std::vector<uint8_t> p1, p2;
    uint32_t used1, used2;
    uint8_t pref1, pref2;
    if (readDisplaySource(c1.dispfb, c1.dbx, c1.dby, c1.width, c1.height, false, true, request,
                          used1, p1, pref1) &&
        readDisplaySource(c2.dispfb, c2.dbx, c2.dby, c2.width, c2.height, false, true, request,
                          used2, p2, pref2)) {
      const uint32_t W = c1.width > c2.width ? c1.width : c2.width;
      const uint32_t H = c1.height > c2.height ? c1.height : c2.height;
      const uint32_t alp = field(request.pmode, 8, 8);
      const bool mmod = (request.pmode >> 5) & 1, slbg = (request.pmode >> 7) & 1;
      picture.assign(kPictureBytes, 0);
      for (uint32_t i = 0; i < H; ++i)
        for (uint32_t j = 0; j < W; ++j) {
          uint8_t* px = &picture[(size_t(i) * kPictureWidth + j) * 4];
          // The background fills the area spanning both circuits first. It stays visible where
          // circuit 2 does not reach, or everywhere under circuit 1 when slbg is set.
          px[0] = uint8_t(request.bgcolor);
          px[1] = uint8_t(request.bgcolor >> 8);
          px[2] = uint8_t(request.bgcolor >> 16);
          px[3] = uint8_t(alp);
        }
      if (!slbg)
        for (uint32_t i = 0; i < c2.height; ++i)
          std::memcpy(&picture[size_t(i) * kPictureWidth * 4], &p2[size_t(i) * kPictureWidth * 4],
                      size_t(c2.width) * 4);
      const bool alphaView = alphaViewEnabled();
      for (uint32_t i = 0; i < c1.height; ++i)
        for (uint32_t j = 0; j < c1.width; ++j) {
          uint8_t* px = &picture[(size_t(i) * kPictureWidth + j) * 4];
          const uint8_t* src = &p1[(size_t(i) * kPictureWidth + j) * 4];
          // Circuit alpha 0x80 is full weight.
          int32_t k = mmod ? int32_t(alp) : (2 * src[3] > 255 ? 255 : 2 * src[3]);
          // A source alpha of 0x40 gives k 128, about half: a source of 200 over 0 yields 100.
          for (int ch = 0; ch < 3; ++ch) {
            int32_t v = px[ch] + (int32_t(src[ch]) - px[ch]) * k / 255;
            px[ch] = uint8_t(alphaView ? k : (v < 0 ? 0 : v > 255 ? 255 : v));
          }
        }
      out->width = W;
      out->height = H;
      out->displayFbp = c1.fbp;
      out->sourceFbp = c1.fbp;
      composed = true;
    }
  }
  if (!composed) {
    const Circuit& c = c1.active ? c1 : c2;
    uint32_t used;
    uint8_t preferred;
    if (!readDisplaySource(c.dispfb, c.dbx, c.dby, c.width, c.height, true, false, request, used,
                           picture, preferred))
      return out;
    out->width = c.width;
    out->height = c.height;
    out->displayFbp = c.fbp;
    out->sourceFbp = used;
    out->preferred = preferred;
  }

  const bool interlace = request.smode2 & 1, frameMode = (request.smode2 >> 1) & 1;
  if (interlace && !frameMode && out->height > 1) {
    // Field mode shows every line of one field twice.
    const std::vector<uint8_t> copy = picture;
    const uint32_t fieldBit = uint32_t(request.vsyncCount & 1);
    for (uint32_t i = 0; i < out->height; ++i) {
      // An odd vsync count shows rows 1, 1, 3, 3 and so on. With an odd height such as 449, the
      // last row would ask for row 449, so it is held at 448.
      uint32_t src = fieldBit + (i & ~1u);
      if (src > out->height - 1) src = out->height - 1;
      // The source is a separate copy because a row can map to itself, and memcpy does not allow
      // overlapping ranges.
      std::memcpy(&picture[size_t(i) * kPictureWidth * 4], &copy[size_t(src) * kPictureWidth * 4],
                  size_t(kPictureWidth) * 4);
    }
  }
  // Alpha has served as blend weight by now and must not reach the viewer as transparency.
  for (uint32_t i = 0; i < out->height; ++i)
    for (uint32_t j = 0; j < out->width; ++j) picture[(size_t(i) * kPictureWidth + j) * 4 + 3] = 255;
  out->pixels = std::move(picture);
  out->rowPitch = 0;
  return out;
}

GsDisplayFrame* GSCpuBackend::ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) {
  // One scratch per thread lets the composition run without a lock, and its buffer is reused from
  // frame to frame.
  thread_local ScanOutScratch scratch;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Without this wait the copy could catch band jobs half drawn.
    if (m_bands) m_bands->waitForAll(GsWaitReason::Direct);
    if (!m_vram || m_vramBytes == 0)
      scratch.vram.clear();
    else
      scratch.vram.assign(m_vram, m_vram + m_vramBytes);
  }
  if (scratch.vram.empty()) {
    *out = GsDisplayFrame{};
    return out;
  }
  if (!scratch.backend) scratch.backend = std::make_unique<GSCpuBackend>();
  // Needed on each call, since assign may have moved the vector's storage or changed its size.
  scratch.backend->Initialize(scratch.vram.data(), uint32_t(scratch.vram.size()));
  return scratch.backend->composeDisplayFrame(out, request);
}
