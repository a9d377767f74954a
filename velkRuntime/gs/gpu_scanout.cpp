// Display requests become scan-out calls on the bridge; finished pictures are
// polled on the worker, converted and published for presentation. The
// scan-out is asynchronous: ScanOutFrame queues the request and returns the
// newest picture already published, not the one of that request.
#include "gs/gpu_backend_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The two words differ only in bits 13-14, 3 for PAL and 2 for NTSC, which executeScanOut tests to
// tell the modes apart. Both hold 32 in the field standardSmode1 checks, so they pass its test
// unchanged.
constexpr uint64_t kPalSmode1 = 0x740836504ull, kNtscSmode1 = 0x740834504ull;
// Row stride and row count of every picture not delivered at scale 2, whatever part of it is in
// use.
constexpr uint32_t kPictureWidth = 640, kPictureHeight = 512;

// Frames published by every GPU backend of the process.
std::atomic<uint64_t> g_gpuFramesPublished{0};

// The shift is done in 64 bits before narrowing, so fields in the upper half can be read. bits
// must stay below 32, or the mask's shift is undefined.
uint32_t field(uint64_t value, uint32_t shift, uint32_t bits) { return uint32_t(value >> shift) & ((1u << bits) - 1); }

// Layout: fbp in bits 0-8, fbw in 9-14, psm in 15-20, fbmsk in 32-63. Values are not masked, so
// one wider than its field would spill into the next; unpackFrame must use the same positions.
uint64_t packFrame(const GsFrame& f) {
  return uint64_t(f.fbp) | uint64_t(f.fbw) << 9 | uint64_t(f.psm) << 15 | uint64_t(f.fbmsk) << 32;
}

GsFrame unpackFrame(uint64_t w) {
  GsFrame f;
  f.fbp = field(w, 0, 9);
  f.fbw = field(w, 9, 6);
  f.psm = uint8_t(field(w, 15, 6));
  f.fbmsk = uint32_t(w >> 32);
  return f;
}

// The word order is shared with unpackRequest and both must change together. Word 15 carries
// SMODE1 as it stands when the request is made, not when the worker gets to it, and is 0 if no
// register block was set.
GpuScanOutPayload packRequest(const GsDisplayRequest& r, const uint64_t* privileged) {
  GpuScanOutPayload p{};
  const uint64_t words[15] = {r.pmode,         r.smode2,       r.dispfb1,      r.display1,          r.dispfb2,
                              r.display2,      r.bgcolor,      r.vsyncCount,   packFrame(r.frame1), packFrame(r.frame2),
                              r.preferredTbp0, r.preferredTbw, r.preferredPsm, r.preferredDestFbp,  r.preferredValid};
  std::memcpy(p.words, words, sizeof words);
  p.words[15] = privileged ? privileged[1] : 0;
  return p;
}

// Word 15 has no place in GsDisplayRequest; executeScanOut takes it from the payload directly.
GsDisplayRequest unpackRequest(const GpuScanOutPayload& p) {
  GsDisplayRequest r;
  r.pmode = p.words[0];
  r.smode2 = p.words[1];
  r.dispfb1 = p.words[2];
  r.display1 = p.words[3];
  r.dispfb2 = p.words[4];
  r.display2 = p.words[5];
  r.bgcolor = p.words[6];
  r.vsyncCount = p.words[7];
  r.frame1 = unpackFrame(p.words[8]);
  r.frame2 = unpackFrame(p.words[9]);
  r.preferredTbp0 = uint32_t(p.words[10]);
  r.preferredTbw = uint32_t(p.words[11]);
  r.preferredPsm = uint8_t(p.words[12]);
  r.preferredDestFbp = uint32_t(p.words[13]);
  r.preferredValid = uint8_t(p.words[14]);
  return r;
}

// The variable is read once per process, so changing it later has no effect.
bool alphaViewOn() {
  static const bool on = [] {
    const char* value = std::getenv("VEXRA_GS_VER_ALFA");
    return value && value[0] == '1';
  }();
  return on;
}

// 0 turns the diagnostic off, which is also what text that is not a number gives.
uint32_t circuitDiagnosticPeriod() {
  static const uint32_t period = [] {
    const char* value = std::getenv("VEXRA_GS_GPU_DIAG_CIRCUITOS");
    return value ? uint32_t(std::strtoul(value, nullptr, 10)) : 0u;
  }();
  return period;
}

bool isSixteenBit(uint64_t dispfb) {
  const uint32_t psm = field(dispfb, 15, 5);
  return psm == 2 || psm == 10;
}

// An enabled circuit whose buffer width, DW, DH and MAGH are all zero counts as not set up. The
// buffer address is left out of the test, since page 0 is a valid place to read from.
bool circuitShows(bool enabled, uint64_t dispfb, uint64_t display) {
  return enabled && (field(dispfb, 9, 6) || field(display, 32, 12) || field(display, 44, 11) || field(display, 23, 4));
}

// Circuits reading one buffer one line apart are an interlaced picture's
// flicker filter: both are read from circuit 1's line.
void applyAntiBlur(GsDisplayRequest& r) {
  if (!isCircuitAntiBlurEnabled() || (r.pmode & 3) != 3) return;
  // Compares page, width, format and DBX but leaves out DBY, the one field allowed to differ.
  const uint64_t same = 0x1FF | (0x3Full << 9) | (0x1Full << 15) | (0x7FFull << 32);
  const int64_t dby1 = field(r.dispfb1, 43, 11), dby2 = field(r.dispfb2, 43, 11);
  if ((r.dispfb1 & same) == (r.dispfb2 & same) && (dby1 - dby2 == 1 || dby2 - dby1 == 1))
    r.dispfb2 = (r.dispfb2 & ~(0x7FFull << 43)) | (uint64_t(dby1) << 43);
}

void circuitDiagnostic(const GsDisplayRequest& request, const uint8_t* c1, const uint8_t* c2, uint32_t width,
                       uint32_t n) {
  static std::atomic<uint64_t> compositions{0};
  const uint32_t period = circuitDiagnosticPeriod();
  if (period == 0) return;
  const uint64_t count = ++compositions;
  if (count % period != 0 || width < 480 || n < 120) return;
  auto alpha = [&](const uint8_t* image, uint32_t x, uint32_t y) { return image[(size_t(y) * width + x) * 4 + 3]; };
  std::string line;
  char text[160];
  std::snprintf(text, sizeof text, "[gs:circuitos] fbp1=%u fbp2=%u A1(400,60)=%02x A2=%02x A1(100,135)=%02x tick=%llu",
                field(request.dispfb1, 0, 9), field(request.dispfb2, 0, 9), alpha(c1, 400, 60), alpha(c2, 400, 60),
                alpha(c1, 100, 135), static_cast<unsigned long long>(request.vsyncCount));
  line = text;
  // Circuit 2 is shifted by d lines against circuit 1, and the shift with the smallest mean shows
  // how far apart the two images are.
  for (int d = -2; d <= 2; ++d) {
    double sum = 0;
    for (uint32_t y = 40; y < 110; ++y)
      for (uint32_t x = 280; x < 470; ++x)
        for (int ch = 0; ch < 3; ++ch)
          sum += std::abs(int(c1[(size_t(y) * width + x) * 4 + ch]) - int(c2[(size_t(y + d) * width + x) * 4 + ch]));
    // 39900 is 70 rows * 190 columns * 3 channels, so this prints the mean difference per colour
    // channel.
    std::snprintf(text, sizeof text, " %+d=%.1f", d, sum / 39900.0);
    line += text;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// Keeps a register whose LC field is one of the listed values and otherwise picks a mode by
// height: DH 511 gives 512 lines and PAL, DH 447 gives 448 and NTSC. An SMODE1 of 0, sent when
// there is no register block, takes this second way.
uint64_t standardSmode1(uint64_t smode1, uint32_t dh) {
  const uint32_t lc = field(smode1, 3, 7);
  if (lc == 15 || lc == 22 || lc == 29 || lc == 32) return smode1;
  return dh + 1 > 448 ? kPalSmode1 : kNtscSmode1;
}

// Builds a DISPLAY value with a fixed position and a magnification of 4 (MAGH 3), keeping the
// visible size. A 512-pixel picture gets DW 512 * 4 - 1 = 2047; one under 64 pixels either way
// becomes 640x448, as in displayCircuitSize.
uint64_t standardDisplayRegister(uint64_t display, bool pal) {
  const uint32_t magh = field(display, 23, 4), dw = field(display, 32, 12), dh = field(display, 44, 11);
  const uint32_t w = (dw + 1) / (magh + 1);
  uint64_t out = pal ? (676u | 72u << 12) : (636u | 50u << 12);
  out |= uint64_t(3) << 23;
  uint32_t newDw = 2559, newDh = 447;
  if (w > 63 && dh + 1 > 63) {
    newDw = std::min(w, 640u) * 4 - 1;
    newDh = std::min(dh, 511u);
  }
  return out | uint64_t(newDw) << 32 | uint64_t(newDh) << 44;
}

void displayCircuitSize(uint64_t display, uint32_t& width, uint32_t& height) {
  // DW counts video clocks and MAGH is the magnification less one: DW 2559 with MAGH 4 gives 2560
  // / 5 = 512 pixels. The added one also keeps the divisor from being zero.
  width = (field(display, 32, 12) + 1) / (field(display, 23, 4) + 1);
  height = field(display, 44, 11) + 1;
  if (width < 64 || height < 64) {
    width = 640;
    height = 448;
  }
  // This cap keeps the loops of composeSeparateCircuits inside their 640x512 buffer.
  width = std::min(width, kPictureWidth);
  height = std::min(height, kPictureHeight);
}

// Returns false when neither circuit shows anything. Bit 0 of each mask stands for circuit 1 and
// bit 1 for circuit 2.
bool buildComposeInfo(const GsDisplayRequest& request, PgsComposeInfo& out) {
  out = PgsComposeInfo{};
  out.size = sizeof out;
  const bool show1 = circuitShows(request.pmode & 1, request.dispfb1, request.display1);
  const bool show2 = circuitShows(request.pmode & 2, request.dispfb2, request.display2);
  if (!show1 && !show2) return false;
  out.circuitMask = (show1 ? 1u : 0u) | (show2 ? 2u : 0u);
  out.mode = (isSixteenBit(request.dispfb1) ? 1u : 0u) | (isSixteenBit(request.dispfb2) ? 2u : 0u);
  if (show1) displayCircuitSize(request.display1, out.width1, out.height1);
  if (show2) displayCircuitSize(request.display2, out.width2, out.height2);
  // The size of a circuit that does not show is still zero from the clearing above, so the other
  // one decides.
  out.width = std::max(out.width1, out.width2);
  out.height = std::max(out.height1, out.height2);
  return true;
}

// Merges the circuits on the CPU. pixels holds one image of width x n for each bit set in mask,
// stacked with circuit 1 first; if neither circuit shows, the returned frame has no pixels and
// pollFrame does not publish it.
GsDisplayFrame composeSeparateCircuits(const GsDisplayRequest& request, const uint8_t* pixels, uint32_t mask,
                                       uint32_t width, uint32_t n) {
  GsDisplayFrame out;
  const bool show1 = (mask & 1) && circuitShows(true, request.dispfb1, request.display1);
  const bool show2 = (mask & 2) && circuitShows(true, request.dispfb2, request.display2);
  if (!show1 && !show2) return out;
  const uint8_t* image1 = (mask & 1) ? pixels : nullptr;
  // With both present at 640x448, circuit 2 starts 640 * 448 * 4 = 1146880 bytes in; alone, it
  // starts at the beginning.
  const uint8_t* image2 = (mask & 2) ? pixels + ((mask & 1) ? size_t(width) * n * 4 : 0) : nullptr;
  auto at = [&](const uint8_t* image, uint64_t dispfb, uint32_t x, uint32_t y, uint8_t rgba[4]) {
    // A circuit's display size can exceed the image delivered, so pixels outside it read as zero.
    if (!image || x >= width || y >= n) {
      std::memset(rgba, 0, 4);
      return;
    }
    std::memcpy(rgba, image + (size_t(y) * width + x) * 4, 4);
    if (isSixteenBit(dispfb))
      for (int ch = 0; ch < 3; ++ch) rgba[ch] = uint8_t(rgba[ch] | rgba[ch] >> 5);
  };
  uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  if (show1) displayCircuitSize(request.display1, w1, h1);
  if (show2) displayCircuitSize(request.display2, w2, h2);
  out.pixels.assign(size_t(kPictureWidth) * kPictureHeight * 4, 0);
  const uint32_t W = std::max(w1, w2), H = std::max(h1, h2);
  const uint32_t alp = field(request.pmode, 8, 8);
  const bool mmod = (request.pmode >> 5) & 1, slbg = (request.pmode >> 7) & 1;
  const bool alphaView = alphaViewOn();
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      uint8_t* px = &out.pixels[(size_t(y) * kPictureWidth + x) * 4];
      uint8_t s[4];
      if (show1 && show2) {
        // The background goes in first and remains where circuit 2 does not reach, or everywhere
        // under circuit 1 when SLBG is set.
        px[0] = uint8_t(request.bgcolor);
        px[1] = uint8_t(request.bgcolor >> 8);
        px[2] = uint8_t(request.bgcolor >> 16);
        if (!slbg && x < w2 && y < h2) at(image2, request.dispfb2, x, y, px);
        if (x < w1 && y < h1) {
          at(image1, request.dispfb1, x, y, s);
          // The blend factor runs from 0 to 255. With MMOD it is the fixed ALP; otherwise it is
          // circuit 1's alpha, where 0x80 means opaque: 0x40 gives 128, and 0x80 or more gives
          // 255.
          const int32_t f = mmod ? int32_t(alp) : (s[3] >= 0x80 ? 255 : s[3] * 2);
          for (int ch = 0; ch < 3; ++ch) {
            // Over 100, a 200 at factor 128 gives 100 + 128 * 100 / 255 = 150. The difference may
            // be negative, so the sum is done in signed integers.
            const int32_t v = px[ch] + f * (int32_t(s[ch]) - px[ch]) / 255;
            px[ch] = uint8_t(alphaView ? f : std::clamp(v, 0, 255));
          }
        }
      } else if (show1) {
        at(image1, request.dispfb1, x, y, px);
      } else {
        at(image2, request.dispfb2, x, y, px);
      }
      // Overwrites the circuit's own alpha that at() left here, so the finished picture is opaque.
      px[3] = 255;
    }
  if (show1 && show2 && image1 && image2) circuitDiagnostic(request, image1, image2, width, n);
  out.width = W;
  out.height = H;
  out.displayFbp = out.sourceFbp = field(show1 ? request.dispfb1 : request.dispfb2, 0, 9);
  return out;
}

bool convertSingleFrame(const PgsFrame& frame, const GsDisplayRequest* request, const GsDisplayRequest& lastDisplay,
                        GsDisplayFrame& out) {
  const bool twice = frame.scale == 2;
  const uint32_t w = std::min(twice ? 1280u : kPictureWidth, frame.width);
  const uint32_t h = std::min(twice ? 1024u : kPictureHeight, frame.height);
  // At scale 2 rows are packed with no gap; otherwise each keeps the fixed 640-pixel stride. A
  // 512x448 frame then has 128 pixels cleared at the end of every row and 64 rows cleared below.
  const uint32_t pitch = twice ? w : kPictureWidth;
  // The pixel buffer out brings is reused (the worker hands back the one
  // the last publication replaced): no allocation per picture. It holds an
  // older picture, so what the frame does not cover is cleared here, and
  // only that (a high-resolution picture covers all of it).
  std::vector<uint8_t> pixels = std::move(out.pixels);
  out = GsDisplayFrame{};
  const uint32_t rows = twice ? h : kPictureHeight;
  pixels.resize(size_t(rows) * pitch * 4);
  out.pixels = std::move(pixels);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = &out.pixels[size_t(y) * pitch * 4];
    std::memcpy(row, frame.pixels + size_t(y) * frame.width * 4, size_t(w) * 4);
    std::memset(row + size_t(w) * 4, 0, size_t(pitch - w) * 4);
    // A composed frame keeps the alpha it came with; any other is made opaque.
    if (!frame.composed)
      for (uint32_t x = 0; x < w; ++x) row[x * 4 + 3] = 255;
  }
  std::memset(out.pixels.data() + size_t(h) * pitch * 4, 0, size_t(rows - h) * pitch * 4);
  // Without a matching request the page comes from circuit 1 of the last display executed, which
  // may be newer than this frame.
  uint64_t dispfb = lastDisplay.dispfb1;
  if (frame.composed && request)
    dispfb =
        circuitShows(request->pmode & 1, request->dispfb1, request->display1) ? request->dispfb1 : request->dispfb2;
  out.displayFbp = out.sourceFbp = field(dispfb, 0, 9);
  out.width = w;
  out.height = h;
  out.rowPitch = twice ? w : 0;
  return true;
}

uint64_t gpuFramesPublished() { return g_gpuFramesPublished.load(); }

// Only the pointer is kept and packRequest reads through it on each request, so the block must
// stay valid as long as requests are made.
void GSGpuBackend::setPrivilegedRegisters(const uint64_t* block) { m_impl->privilegedRegisters = block; }

// A display change of the guest (argument 1) counts as a flip the worker has
// to reach; the presenter's own requests do not.
void GSGpuBackend::requestScanOut(const GsDisplayRequest& request) {
  m_impl->holdDisplayChanges();
  const GpuScanOutPayload payload = packRequest(request, m_impl->privilegedRegisters);
  {
    std::lock_guard<std::mutex> lock(m_impl->queueMutex);
    // Counted before the command is queued, so the worker cannot reach a flip that has not been
    // counted yet.
    ++m_impl->flipsQueued;
  }
  m_impl->queueCommand(kGpuCommandScanOut, sizeof payload, 1, &payload, sizeof payload);
}

GsDisplayFrame* GSGpuBackend::ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) {
  const GpuScanOutPayload payload = packRequest(request, m_impl->privilegedRegisters);
  m_impl->queueCommand(kGpuCommandScanOut, sizeof payload, 0, &payload, sizeof payload);
  latestFrame(*out);
  return out;
}

void GSGpuBackend::latestFrame(GsDisplayFrame& out) {
  // Covers the whole copy, so publishFrame cannot swap the picture halfway through.
  std::lock_guard<std::mutex> lock(m_impl->frameMutex);
  out = m_impl->latest;
}

void GSGpuBackend::Impl::flushPendingScanOut() {
  if (!scanOutPending) return;
  scanOutPending = false;
  const auto start = GpuClock::now();
  executeScanOut(pendingScanOut);
  scanOutNs += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(GpuClock::now() - start).count());
  ++scanOutsExecuted;
  scanOutsExecutedPublished.store(scanOutsExecuted);
  // A long stretch of queued work holds several scan-outs: the pictures they
  // finish are taken as they come, not once the stretch is done.
  pollFrame();
}

// Takes one of three ways: the software GS composes a copy of GS memory and publishes at once, the
// bridge scans out by itself, or the bridge is given standard registers and the circuits are
// merged from the original request. In the last two the picture arrives later through pollFrame.
void GSGpuBackend::Impl::executeScanOut(const GpuScanOutPayload& payload) {
  ++scanOuts;
  GsDisplayRequest request = unpackRequest(payload);
  // Done before the request is stored or used, so each path and the history see the same
  // registers.
  applyAntiBlur(request);
  lastDisplay = request;

  if (scanOutFromVram) {
    const uint8_t* memory = static_cast<const uint8_t*>(api.pgs_map_vram_read(context, 0, PGS_VRAM_BYTES));
    if (!memory) return;
    thread_local std::vector<uint8_t> scratch;
    thread_local std::unique_ptr<GSCpuBackend> view;
    // The mapping is read-only while GSCpuBackend takes writable memory, hence a copy. Buffer and
    // view are kept per thread to avoid allocating them for each picture.
    scratch.assign(memory, memory + PGS_VRAM_BYTES);
    if (!view) view = std::make_unique<GSCpuBackend>();
    view->Initialize(scratch.data(), PGS_VRAM_BYTES);
    GsDisplayFrame frame;
    view->composeDisplayFrame(&frame, request);
    if (!frame.pixels.empty() && frame.width && frame.height) {
      ++framesReceived;
      publishFrame(std::move(frame));
    }
    return;
  }

  PgsPrivRegs regs{};
  regs.PMODE = request.pmode;
  const uint64_t firstDisplay = (request.pmode & 1) ? request.display1 : request.display2;
  const uint32_t dh = field(firstDisplay, 44, 11);
  // dh comes from circuit 1 if enabled, else circuit 2, and decides the mode when the guest's
  // SMODE1 is not usable.
  regs.SMODE1 = standardSmode1(payload.words[15], dh);
  regs.SMODE2 = request.smode2;
  regs.DISPFB1 = request.dispfb1;
  regs.DISPLAY1 = request.display1;
  regs.DISPFB2 = request.dispfb2;
  regs.DISPLAY2 = request.display2;
  regs.BGCOLOR = request.bgcolor;
  uint32_t flags = scanOutFlags.load();
  const int32_t parity = int32_t(request.vsyncCount & 1);
  // Applies to non-interlaced displays taller than 300 lines: DH 447 qualifies, DH 223 does not.
  const bool normalised = normaliseDisplay && !(regs.SMODE2 & 1) && dh + 1 > 300;
  if (normalised) {
    const bool pal = ((regs.SMODE1 >> 13) & 3) == 3;
    // Sets INT and leaves FFMD clear. Only regs is rewritten; request keeps the guest's sizes,
    // which the composition needs.
    regs.SMODE2 = 1;
    regs.DISPLAY1 = standardDisplayRegister(regs.DISPLAY1, pal);
    regs.DISPLAY2 = standardDisplayRegister(regs.DISPLAY2, pal);
  }

  const uint64_t logged[11] = {regs.PMODE,    regs.SMODE1, regs.SMODE2,  regs.DISPFB1,  regs.DISPLAY1, regs.DISPFB2,
                               regs.DISPLAY2, regs.EXTBUF, regs.EXTDATA, regs.EXTWRITE, regs.BGCOLOR};
  // Compares the registers as sent, after any rewriting, so an unchanged display is logged once.
  if (!haveLoggedRegisters || std::memcmp(logged, lastLoggedRegisters, sizeof logged) != 0) {
    if (loggedScans < 20) {
      ++loggedScans;
      std::fprintf(stderr,
                   "[gs:gpu] escaneo: SMODE1=0x%llx (registro 0x%llx) SMODE2=0x%llx PMODE=0x%llx DISPFB1=0x%llx "
                   "DISPLAY1=0x%llx DISPFB2=0x%llx DISPLAY2=0x%llx\n",
                   (unsigned long long)regs.SMODE1, (unsigned long long)payload.words[15],
                   (unsigned long long)regs.SMODE2, (unsigned long long)regs.PMODE, (unsigned long long)regs.DISPFB1,
                   (unsigned long long)regs.DISPLAY1, (unsigned long long)regs.DISPFB2,
                   (unsigned long long)regs.DISPLAY2);
    }
    std::memcpy(lastLoggedRegisters, logged, sizeof logged);
    haveLoggedRegisters = true;
  }

  int32_t accepted = 0;
  if (!normalised || !gpuCompose) {
    accepted = api.pgs_vsync(context, &regs, parity, flags);
  } else if (cpuCompose) {
    // The circuits come back unmerged and pollFrame passes them to composeSeparateCircuits.
    accepted = api.pgs_vsync(context, &regs, parity, flags | PGS_SCAN_SEPARATE_CIRCUITS);
  } else {
    PgsComposeInfo info;
    // With nothing to show no vsync is sent, so the last published picture stays.
    if (!buildComposeInfo(request, info)) return;
    accepted = api.pgs_vsync_composed(context, &regs, parity, flags, &info);
  }
  // exchange returns the old value, so the message is printed only for the first loss.
  if (accepted == PGS_DEVICE_LOST && !deviceLost.exchange(true))
    std::fprintf(stderr, "[gs:gpu] dispositivo perdido (%s): el GS de CPU dibuja desde el siguiente fotograma\n",
                 deviceName.c_str());
  if (accepted == 1) {
    ++scanSequence;
    // Only accepted scan-outs are numbered, so that a frame's sequence leads back to its request.
    // Number 11 goes to slot 3 and is replaced by number 19.
    displayHistory[scanSequence % 8] = request;
  }
}

void GSGpuBackend::Impl::pollFrame() {
  PgsFrame frame{};
  // An unchanged framesDelivered means this frame was already taken, so it is not published twice.
  if (!api.pgs_get_frame(context, 0, &frame) || !frame.pixels || frame.framesDelivered == lastFrameSerial) return;
  lastFrameSerial = frame.framesDelivered;
  ++framesReceived;
  if ((frame.width != lastFrameWidth || frame.height != lastFrameHeight || frame.circuitMask != lastFrameMask) &&
      loggedFrames < 20) {
    ++loggedFrames;
    std::fprintf(stderr,
                 "[gs:gpu] fotograma: %ux%u (modo %ux%u, entrelazado=%u, circuitos aparte=%u, escala %u, "
                 "supersampling x%u)\n",
                 frame.width, frame.height, frame.displayWidth, frame.displayHeight, frame.fieldFlag, frame.circuitMask,
                 frame.scale, frame.superSampling);
  }
  lastFrameWidth = frame.width;
  lastFrameHeight = frame.height;
  lastFrameMask = frame.circuitMask;
  const GsDisplayRequest* request = nullptr;
  // Accepts only numbers whose slot still holds their request: at scanSequence 20 those are 13 to
  // 20, as 12 shared its slot with 20. The upper bound also keeps the subtraction from wrapping.
  if (frame.sequence != 0 && frame.sequence <= scanSequence && scanSequence - frame.sequence < 8)
    request = &displayHistory[frame.sequence % 8];

  if (frame.circuitMask == 0 || frame.composed) {
    GsDisplayFrame picture;
    picture.pixels.swap(sparePixels);
    convertSingleFrame(frame, request, lastDisplay, picture);
    publishFrame(std::move(picture));
    return;
  }
  const uint32_t circuits = uint32_t(__builtin_popcount(frame.circuitMask & 3));
  // Separate circuits cannot be merged without their display registers, so the frame is dropped.
  // The height must split evenly: 896 rows with both circuits are 448 each.
  if (!request || circuits == 0 || frame.height % circuits != 0) return;
  GsDisplayFrame picture =
      composeSeparateCircuits(*request, frame.pixels, frame.circuitMask, frame.width, frame.height / circuits);
  if (!picture.pixels.empty() && picture.width && picture.height) publishFrame(std::move(picture));
}

void GSGpuBackend::Impl::publishFrame(GsDisplayFrame&& frame) {
  {
    std::lock_guard<std::mutex> lock(frameMutex);
    // A swap keeps the lock short and leaves the replaced picture in frame, whose pixel buffer
    // then becomes the spare for pollFrame.
    std::swap(latest, frame);
  }
  sparePixels = std::move(frame.pixels);
  // Raised after the swap, so a reader who sees the new count already finds the picture in place.
  g_gpuFramesPublished.fetch_add(1);
}
