// The vertical-blank step and the readback ring: scan-out on the GPU from a
// snapshot of GS memory straight into one of three host-readable slots (or,
// for the optional composition of separately read circuits, into the slot's
// work buffer), and the frame take that delivers the newest finished picture.
#include "context.h"

#include "compose.spv.h"
#include "gs/raster/gs_swizzle.h"
#include "pipeline_cache.h"
#include "scanout.spv.h"
#include "shadow_store.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPictureWidth = 640, kPictureHeight = 512;
constexpr uint32_t kComposePushBytes = 60;

// The scan-out program's push constants (shaders/scanout.comp).
struct ScanParams {
  uint32_t outWidth, outHeight, outOffset, mask, merge, pmode, bgcolor;
  uint32_t bp1, bw1, psm1, dbx1, dby1, w1, h1;
  uint32_t bp2, bw2, psm2, dbx2, dby2, w2, h2;
  uint32_t fieldMode, fieldBit;
  uint32_t scale, cellsX, cellsY, perCell;
  uint32_t shadow1, rows1, shadow2, rows2, shadowMask;
};
static_assert(sizeof(ScanParams) == 128);

// The composition program's push constants (shaders/compose.comp).
struct ComposeParams {
  uint32_t outWidth, outHeight, flags, alp, bgcolor, offset1, offset2;
  uint32_t imageWidth1, imageHeight1, imageWidth2, imageHeight2;
  uint32_t width1, height1, width2, height2;
};
static_assert(sizeof(ComposeParams) == kComposePushBytes);

uint32_t field(uint64_t value, uint32_t shift, uint32_t bits) { return uint32_t(value >> shift) & ((1u << bits) - 1); }

// The video clocks of one picture pixel in the NTSC and PAL modes when the
// picture is in the mode's own pixels: 2560 clocks of a line make 640.
constexpr uint32_t kModeClocks = 4;

// The screen a display window may lie on. The standard display, where a
// game's 640 x 448 (NTSC) or 640 x 512 (PAL) picture goes, starts at clock
// 636 and line 50 in NTSC, 676 and 72 in PAL (SMODE1 CMOD 3). The overscan
// area around it is what a television may show past it: 712 mode pixels
// (2848 clocks, 36 pixels more on each side) by the mode's 480 or 576
// visible lines (16 or 32 more above and below).
struct Screen {
  uint32_t firstClock, firstLine, width, height;  // width in mode pixels
};
constexpr Screen kStandardNtsc{636, 50, 640, 448}, kStandardPal{676, 72, 640, 512};
constexpr Screen kOverscanNtsc{636 - 36 * kModeClocks, 50 - 16, 712, 480};
constexpr Screen kOverscanPal{676 - 36 * kModeClocks, 72 - 32, 712, 576};
static_assert(kOverscanPal.width <= DisplayLayout::kColumns && kOverscanPal.height <= DisplayLayout::kRows);

bool palMode(const PgsPrivRegs& regs) { return ((regs.SMODE1 >> 13) & 3) == 3; }

// One read circuit as the scan-out sees it: the display area comes from
// DISPLAY (DW + 1 over MAGH + 1 by DH + 1, a degenerate area meaning 640 x 448,
// at most 640 x 512) and the pixels from DISPFB's buffer at DBX, DBY.
// Following MAGH, a picture pixel is a buffer pixel; otherwise the picture
// is in the mode's pixels (DW + 1 over 4 wide), and picture column x shows
// the buffer column whose clocks hold x's first clock, x x 4 / (MAGH + 1),
// as the video output does (clocks 0: the buffer's columns one to one).
struct Circuit {
  bool shows = false;
  uint32_t bp = 0, bw = 0, psm = 0, dbx = 0, dby = 0, width = 0, height = 0;
  uint32_t clocks = 0, columns = 0;  // columns: of the buffer, from DBX
  uint32_t dx = 0, dy = 0;           // DISPLAY's DX (video clocks) and DY (lines)
  uint32_t pixelClocks = 0;          // video clocks of one picture pixel
};

Circuit readCircuit(bool enabled, uint64_t dispfb, uint64_t display, uint32_t flags) {
  Circuit c;
  const uint32_t fbw = field(dispfb, 9, 6);
  c.bp = field(dispfb, 0, 9) * 32;
  c.bw = fbw ? fbw : 10;
  c.psm = field(dispfb, 15, 5);
  c.dbx = field(dispfb, 32, 11);
  c.dby = field(dispfb, 43, 11);
  const uint32_t magh = field(display, 23, 4), dw = field(display, 32, 12), dh = field(display, 44, 11);
  const bool followMagh = (flags & PGS_SCAN_FOLLOW_MAGH) || magh + 1 == kModeClocks;
  uint32_t w = (dw + 1) / (followMagh ? magh + 1 : kModeClocks), h = dh + 1;
  if (w < 64 || h < 64) {
    w = 640;
    h = 448;
  }
  c.width = std::min(w, kPictureWidth);
  c.height = std::min(h, kPictureHeight);
  c.clocks = followMagh ? 0 : magh + 1;
  c.pixelClocks = followMagh ? magh + 1 : kModeClocks;
  c.dx = field(display, 0, 12);
  c.dy = field(display, 12, 11);
  c.columns = followMagh ? c.width : (c.width - 1) * kModeClocks / c.clocks + 1;
  // Only the colour formats a display circuit reads.
  const bool readable = c.psm == 0 || c.psm == 1 || c.psm == 2 || c.psm == 10;
  c.shows = enabled && readable && (fbw || dw || dh || magh);
  return c;
}

// What one scan-out dispatch writes: its image, at params.outOffset of the
// buffer it goes to.
struct PlannedScan {
  ScanParams params{};
  ScanResult result;
  // Each circuit's clocks a buffer pixel (Circuit::clocks), buffer columns
  // and rows read from DBX and DBY, and its window's place in the picture.
  std::array<uint32_t, 2> clocks{}, columns{}, rows{}, dbx{}, dby{}, ox{}, oy{};
};

// Field mode (SMODE2 INT set, FFMD clear) shows one field per vertical blank:
// with the progressive switch each of its lines fills two picture lines,
// otherwise the picture is the field alone at half height.
void planField(PlannedScan& scan, const PgsPrivRegs& regs, int32_t fieldParity, uint32_t flags) {
  const bool fieldMode = (regs.SMODE2 & 1) && !(regs.SMODE2 & 2);
  scan.result.field = fieldMode;
  scan.params.fieldBit = uint32_t(fieldParity) & 1;
  if (!fieldMode) return;
  if (flags & PGS_SCAN_PROGRESSIVE) {
    scan.params.fieldMode = 1;
  } else {
    scan.params.fieldMode = 2;
    scan.params.outHeight = std::max(1u, scan.params.outHeight / 2);
  }
}

// Circuit n's window starts at (ox, oy) of the picture: its area ends at
// ox + width, oy + height (within the largest picture), and its buffer's
// origin as the shadows are read (DBX + x - ox) counts back by the offset.
void putCircuit(PlannedScan& scan, int n, const Circuit& c, uint32_t ox, uint32_t oy, uint32_t pictureWidth,
                uint32_t pictureHeight) {
  uint32_t* fields = n == 1 ? &scan.params.bp1 : &scan.params.bp2;
  const uint32_t values[7] = {c.bp,
                              c.bw,
                              c.psm,
                              c.dbx - ox,
                              c.dby - oy,
                              std::min(ox + c.width, pictureWidth),
                              std::min(oy + c.height, pictureHeight)};
  std::memcpy(fields, values, sizeof values);
  scan.clocks[n - 1] = c.clocks;
  scan.columns[n - 1] = c.columns;
  scan.rows[n - 1] = c.height;
  scan.dbx[n - 1] = c.dbx;
  scan.dby[n - 1] = c.dby;
  scan.ox[n - 1] = ox;
  scan.oy[n - 1] = oy;
}

// Where the display windows of a merged scan-out lie in the picture: DX and
// DY place them on the screen, DX in video clocks (a picture pixel's
// clocks), DY in lines. The picture starts at their common offset, the
// smaller DX and the smaller DY of the shown circuits, so a single window
// (or two at the same place) starts the picture. With the keep-offsets
// switch the windows keep their place from the standard display's first
// clock and line instead; with overscan, from the overscan area's, and the
// picture is that whole area (712 x 480 or 712 x 576 in the mode's pixels,
// or as many of a window's own pixels as fit 712 across): the border shows
// whatever window lies there, else the background. A window before the
// picture's start starts at it. pictureWidth and pictureHeight: the
// picture's largest size (overscan: its size).
void windowOffsets(const PgsPrivRegs& regs, uint32_t flags, const Circuit& c1, const Circuit& c2, uint32_t mask,
                   uint32_t ox[2], uint32_t oy[2], uint32_t& pictureWidth, uint32_t& pictureHeight) {
  const Circuit* circuits[2] = {&c1, &c2};
  uint32_t baseX = ~0u, baseY = ~0u;
  pictureWidth = kPictureWidth;
  pictureHeight = kPictureHeight;
  if (flags & PGS_SCAN_OVERSCAN) {
    const Screen& screen = palMode(regs) ? kOverscanPal : kOverscanNtsc;
    baseX = screen.firstClock;
    baseY = screen.firstLine;
    const Circuit& first = mask & 1 ? c1 : c2;
    pictureWidth = std::min(screen.width * kModeClocks / first.pixelClocks, DisplayLayout::kColumns);
    pictureHeight = screen.height;
  } else if (flags & PGS_SCAN_KEEP_OFFSETS) {
    const Screen& screen = palMode(regs) ? kStandardPal : kStandardNtsc;
    baseX = screen.firstClock;
    baseY = screen.firstLine;
  } else {
    for (uint32_t n = 0; n < 2; ++n)
      if (mask & (1u << n)) {
        baseX = std::min(baseX, circuits[n]->dx);
        baseY = std::min(baseY, circuits[n]->dy);
      }
  }
  for (uint32_t n = 0; n < 2; ++n) {
    const Circuit& c = *circuits[n];
    ox[n] = c.dx > baseX ? std::min((c.dx - baseX) / c.pixelClocks, pictureWidth - 1) : 0;
    oy[n] = c.dy > baseY ? std::min(c.dy - baseY, pictureHeight - 1) : 0;
  }
}

// The high-resolution picture of a circuit comes from its buffer's shadow
// when the buffer is a 32-bit one (PSMCT32 or PSMCT24) the device drew
// super-sampled.
void putShadow(ScanParams& p, int n, const Circuit& c, const ShadowStore& shadows) {
  Shadow shadow;
  // A circuit in the mode's pixels shows its buffer's pixels repeated.
  if (c.clocks || c.psm > 1 || !shadows.find(c.bp, c.bw, ShadowKind::Colour, shadow)) return;
  (n == 1 ? p.shadow1 : p.shadow2) = uint32_t(shadow.offsetWords);
  (n == 1 ? p.rows1 : p.rows2) = shadow.rows;
  p.shadowMask |= n == 1 ? 1u : 2u;
}

// The scan-out of the circuits PMODE enables. merge: both shown circuits
// merged into one opaque picture; otherwise exactly one circuit, as stored.
// With shadows, the picture is at twice the GS resolution.
bool planScan(PlannedScan& scan, const PgsPrivRegs& regs, uint64_t pmode, int32_t fieldParity, uint32_t flags,
              bool merge, const ShadowStore* shadows) {
  const Circuit c1 = readCircuit(pmode & 1, regs.DISPFB1, regs.DISPLAY1, flags);
  const Circuit c2 = readCircuit(pmode & 2, regs.DISPFB2, regs.DISPLAY2, flags);
  if (!c1.shows && !c2.shows) return false;
  scan = PlannedScan{};
  ScanParams& p = scan.params;
  p.mask = (c1.shows ? 1u : 0u) | (c2.shows ? 2u : 0u);
  if (!merge && p.mask == 3) p.mask = 1;
  p.merge = merge ? 1 : 0;
  p.pmode = uint32_t(pmode & 0xFFFF);
  p.bgcolor = uint32_t(regs.BGCOLOR & 0xFFFFFF);
  // Offsets only where the scan-out merges: a circuit read on its own is
  // its buffer's picture, which the caller places.
  uint32_t ox[2] = {0, 0}, oy[2] = {0, 0};
  uint32_t pictureWidth = kPictureWidth, pictureHeight = kPictureHeight;
  if (merge) windowOffsets(regs, flags, c1, c2, p.mask, ox, oy, pictureWidth, pictureHeight);
  if (p.mask & 1) putCircuit(scan, 1, c1, ox[0], oy[0], pictureWidth, pictureHeight);
  if (p.mask & 2) putCircuit(scan, 2, c2, ox[1], oy[1], pictureWidth, pictureHeight);
  p.outWidth = std::max(p.mask & 1 ? p.w1 : 0, p.mask & 2 ? p.w2 : 0);
  p.outHeight = std::max(p.mask & 1 ? p.h1 : 0, p.mask & 2 ? p.h2 : 0);
  // Overscan shows the whole area, the border included.
  if (merge && (flags & PGS_SCAN_OVERSCAN)) {
    p.outWidth = pictureWidth;
    p.outHeight = pictureHeight;
  }
  planField(scan, regs, fieldParity, flags);
  scan.result.displayWidth = p.outWidth;
  scan.result.displayHeight = p.outHeight;
  p.scale = 1;
  if (shadows) {
    p.scale = 2;
    p.outWidth *= 2;
    p.outHeight *= 2;
    p.cellsX = shadows->grid().cellsX;
    p.cellsY = shadows->grid().cellsY;
    p.perCell = shadows->grid().perCell;
    if (p.mask & 1) putShadow(p, 1, c1, *shadows);
    if (p.mask & 2) putShadow(p, 2, c2, *shadows);
  }
  scan.result.width = p.outWidth;
  scan.result.height = p.outHeight;
  scan.result.highResolution = shadows != nullptr;
  return true;
}

bool sixteenBit(uint32_t psm) { return psm == 2 || psm == 10; }

// The anti-blur switch: games soften the picture by showing one buffer
// through both circuits one line apart (DBY one apart on the same buffer,
// page, width, format and DBX) or with the two windows a line or less than a
// pixel apart on the screen (the same DISPFB and area, DY one apart or DX
// within a pixel's clocks), blended. With the switch one layer shows alone:
// circuit 1 (layer 0) where the buffer lines differ, as the software GS
// reads both from circuit 1's DBY; where the windows differ, the layer whose
// window comes first. The PMODE that shows it, or the caller's.
uint64_t antiBlurPmode(const PgsPrivRegs& regs, uint32_t flags) {
  if (!(flags & PGS_SCAN_ANTI_BLUR) || (regs.PMODE & 3) != 3) return regs.PMODE;
  const uint64_t layer0 = regs.PMODE & ~uint64_t(2), layer1 = regs.PMODE & ~uint64_t(1);
  constexpr uint64_t kBufferBits = 0xFFFFFull | 0x7FFull << 32;  // FBP, FBW, PSM, DBX
  const uint64_t a = regs.DISPFB1, b = regs.DISPFB2;
  const uint32_t dby1 = field(a, 43, 11), dby2 = field(b, 43, 11);
  if ((a & kBufferBits) == (b & kBufferBits) && (dby1 + 1 == dby2 || dby2 + 1 == dby1)) return layer0;
  constexpr uint64_t kAreaBits = 0x7FFFFFFull << 32 | 0x3Full << 23;  // DW, DH, MAGH, MAGV
  const uint64_t d1 = regs.DISPLAY1, d2 = regs.DISPLAY2;
  if (a != b || (d1 & kAreaBits) != (d2 & kAreaBits)) return regs.PMODE;
  const uint32_t dx1 = field(d1, 0, 12), dx2 = field(d2, 0, 12), dy1 = field(d1, 12, 11), dy2 = field(d2, 12, 11);
  const uint32_t pixel = field(d1, 23, 4) + 1;
  const uint32_t dxApart = dx1 > dx2 ? dx1 - dx2 : dx2 - dx1, dyApart = dy1 > dy2 ? dy1 - dy2 : dy2 - dy1;
  if ((dyApart == 1 && dxApart < pixel) || (dyApart == 0 && dxApart > 0 && dxApart < pixel))
    return dy2 < dy1 || (dy2 == dy1 && dx2 < dx1) ? layer1 : layer0;
  return regs.PMODE;
}

// The scan-out program's bindings: GS memory, the layouts, the picture, the
// shadows.
constexpr uint32_t kScanBindings = 4;
constexpr std::array<VkDescriptorType, kScanBindings> kScanBindingKinds = {
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};

// Where the layouts lie in a slot's layout buffer (shaders/scanout.comp:
// kRows1, kColumns1, kRows2, kColumns2), in words.
constexpr uint32_t kLayoutWords = DisplayLayout::kRows + DisplayLayout::kColumns;
static_assert(2 * kLayoutWords == 644 * 4, "shaders/scanout.comp: the Layout block");
uint32_t layoutRows(uint32_t n) { return (n - 1) * kLayoutWords; }
uint32_t layoutColumns(uint32_t n) { return layoutRows(n) + DisplayLayout::kRows; }

LayoutKey layoutKey(const PlannedScan& scan, uint32_t n) {
  const ScanParams& p = scan.params;
  const uint32_t i = n - 1, psm = n == 1 ? p.psm1 : p.psm2;
  return LayoutKey{sixteenBit(psm) ? psm : 0,   n == 1 ? p.bw1 : p.bw2, scan.dbx[i], scan.dby[i], scan.clocks[i],
                   scan.ox[i], scan.oy[i]};
}

// A layout entry before a display window's start (shaders/scanout.comp:
// kOutside).
constexpr uint32_t kOutsideWindow = ~0u;

// A circuit's layout from the software GS's swizzle tables (start block 0: a
// display buffer starts on a page), for the pixels from (DBX, DBY) on.
void buildLayout(DisplayLayout& layout, const LayoutKey& key) {
  const bool sixteen = key.format != 0;
  const uint16_t* table = !sixteen          ? gsSwizzleTables.ct32
                          : key.format == 2 ? gsSwizzleTables.ct16
                                            : gsSwizzleTables.ct16s;
  const uint32_t rowShift = sixteen ? 6 : 5, pageUnits = sixteen ? 4096 : 2048;
  for (uint32_t y = 0; y < DisplayLayout::kRows; ++y) {
    if (y < key.oy) {
      layout.rows[y] = kOutsideWindow;
      continue;
    }
    const uint32_t row = key.dby + y - key.oy;
    layout.rows[y] = (row >> rowShift) * key.bw * pageUnits + table[(row & ((1u << rowShift) - 1)) * 64];
  }
  for (uint32_t x = 0; x < DisplayLayout::kColumns; ++x) {
    if (x < key.ox) {
      layout.columns[x] = kOutsideWindow;
      continue;
    }
    const uint32_t inWindow = x - key.ox;
    const uint32_t column = key.dbx + (key.clocks ? inWindow * kModeClocks / key.clocks : inWindow);
    layout.columns[x] = (column >> 6) * pageUnits + table[column & 63];
  }
  layout.key = key;
}

// The slot's layout buffer holds circuit n's layout for this scan-out: made
// again when the display's set-up changed, copied when the slot holds an
// older one.
void takeLayout(PgsContext& ctx, ReadbackSlot& slot, const PlannedScan& scan, uint32_t n) {
  const LayoutKey key = layoutKey(scan, n);
  DisplayLayout& layout = ctx.layouts[n - 1];
  if (!(layout.key == key)) buildLayout(layout, key);
  if (slot.layoutKeys[n - 1] == key) return;
  uint32_t* words = reinterpret_cast<uint32_t*>(slot.layouts.mapped);
  std::memcpy(words + layoutRows(n), layout.rows.data(), sizeof layout.rows);
  std::memcpy(words + layoutColumns(n), layout.columns.data(), sizeof layout.columns);
  ctx.device.flushBuffer(slot.layouts, layoutRows(n) * 4, kLayoutWords * 4);
  slot.layoutKeys[n - 1] = key;
}

// The bytes of GS memory a circuit's scan-out reads: the pages from the one
// holding its display area's first pixel to the one holding its last (a
// line more, for field mode), pages of 64 x 32 pixels (64 x 64 at 16 bits),
// bw pages to a row. Past the end of GS memory the scan-out wraps to its
// start: then all of it.
void circuitBytes(uint32_t bp, uint32_t bw, uint32_t psm, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                  uint64_t& low, uint64_t& high) {
  constexpr uint64_t kPageBytes = 8192;
  const uint32_t rowShift = sixteenBit(psm) ? 6 : 5;
  const uint64_t firstPage = (bp >> 5) + uint64_t(y >> rowShift) * bw + (x >> 6);
  const uint64_t lastPage = (bp >> 5) + uint64_t((y + height) >> rowShift) * bw + ((x + width - 1) >> 6);
  const uint64_t from = firstPage * kPageBytes, to = (lastPage + 1) * kPageBytes;
  if (to > PGS_VRAM_BYTES) {
    low = 0;
    high = PGS_VRAM_BYTES;
    return;
  }
  low = std::min(low, from);
  high = std::max(high, to);
}

// The scan-out pipeline with only the parts these parameters use (the
// specialisation constants of shaders/scanout.comp): two circuits blended,
// 16-bit buffers, shadows, field mode. The general pipeline when it cannot be
// built.
VkPipeline scanPipeline(PgsContext& ctx, const ScanParams& p) {
  const bool blend = p.merge != 0 && p.mask == 3;
  const bool sixteen = ((p.mask & 1) && sixteenBit(p.psm1)) || ((p.mask & 2) && sixteenBit(p.psm2));
  const bool shadows = p.shadowMask != 0;
  const bool fieldMode = p.fieldMode != 0;
  const uint32_t key = uint32_t(blend) | uint32_t(sixteen) << 1 | uint32_t(shadows) << 2 | uint32_t(fieldMode) << 3;
  VkPipeline& pipeline = ctx.scanPipelines[key];
  if (!pipeline)
    pipeline = ctx.device.createPipeline(ctx.scanProgram, kScanoutSpirv, sizeof kScanoutSpirv,
                                         {blend, sixteen, shadows, fieldMode});
  return pipeline ? pipeline : ctx.scanProgram.pipeline;
}

// The composition pipeline likewise (shaders/compose.comp): both circuits
// blended, 16-bit circuits.
VkPipeline composePipeline(PgsContext& ctx, const ComposeParams& p) {
  const bool both = (p.flags & 3) == 3, sixteen = (p.flags & 12) != 0;
  VkPipeline& pipeline = ctx.composePipelines[uint32_t(both) | uint32_t(sixteen) << 1];
  if (!pipeline)
    pipeline = ctx.device.createPipeline(ctx.composeProgram, kComposeSpirv, sizeof kComposeSpirv, {both, sixteen});
  return pipeline ? pipeline : ctx.composeProgram.pipeline;
}

void bindBuffer(VkWriteDescriptorSet& write, VkDescriptorBufferInfo& info, VkDescriptorSet set, uint32_t binding,
                const VulkanBuffer& buffer, uint64_t offset, uint64_t range) {
  info = {buffer.buffer, offset, range};
  write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = &info;
}

bool ensureBuffer(VulkanDevice& device, VulkanBuffer& buffer, uint64_t bytes, VkBufferUsageFlags usage) {
  if (buffer.buffer && buffer.size >= bytes) return true;
  return device.createBuffer(buffer, bytes, usage);
}

// The frame record of a slot's picture; pixels and the delivery count are
// set when it is delivered.
PgsFrame frameOf(const ReadbackSlot& slot) {
  PgsFrame frame{};
  frame.width = slot.width;
  frame.height = slot.height;
  frame.displayWidth = slot.displayWidth;
  frame.displayHeight = slot.displayHeight;
  frame.fieldFlag = slot.fieldFlag;
  frame.circuitMask = slot.circuitMask;
  frame.composed = slot.composed;
  frame.sequence = slot.sequence;
  frame.scale = slot.scale;
  frame.superSampling = slot.superSampling;
  return frame;
}

// lastFrame, filled but for pixels and count, becomes the delivered picture.
void deliver(PgsContext& ctx) {
  ctx.lastFrame.pixels = ctx.staging.data();
  ctx.lastFrame.framesDelivered = ++ctx.framesDelivered;
  ++ctx.stats.framesRead;
}

// A finished slot about to be reused keeps its picture for the frame take.
void holdPicture(PgsContext& ctx, ReadbackSlot& slot) {
  if (!slot.readback.mapped) return;
  const uint64_t bytes = uint64_t(slot.width) * slot.height * 4;
  ctx.device.invalidateBuffer(slot.readback);
  ctx.held.pixels.resize(bytes);
  std::memcpy(ctx.held.pixels.data(), slot.readback.mapped, bytes);
  ctx.held.frame = frameOf(slot);
  ctx.held.held = true;
}

bool deliverHeld(PgsContext& ctx) {
  if (!ctx.held.held) return false;
  ctx.held.held = false;
  ctx.staging.swap(ctx.held.pixels);
  ctx.lastFrame = ctx.held.frame;
  deliver(ctx);
  return true;
}

}  // namespace

bool buildComposeProgram(PgsContext& ctx) {
  if (ctx.composeProgram) return true;
  ctx.composeProgram = ctx.device.createProgram(kComposeSpirv, sizeof kComposeSpirv,
                                                {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
                                                kComposePushBytes);
  if (!ctx.composeProgram) return false;
  for (ReadbackSlot& slot : ctx.slots) {
    slot.composeSet = ctx.device.allocateSet(ctx.composeProgram);
    if (!slot.composeSet) {
      ctx.device.destroyProgram(ctx.composeProgram);
      return false;
    }
  }
  ctx.programsBuilt |= kProgramCompose;
  return true;
}

bool createScanOut(PgsContext& ctx) {
  VulkanDevice& device = ctx.device;
  if (!device.createBuffer(ctx.vram, PGS_VRAM_BYTES,
                           VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT))
    return false;
  std::memset(ctx.vram.mapped, 0, PGS_VRAM_BYTES);
  buildSwizzleTables();
  // CT32, CT16, CT16S and Z32: the layouts the device draws in.
  const uint16_t* sources[4] = {gsSwizzleTables.ct32, gsSwizzleTables.ct16, gsSwizzleTables.ct16s, gsSwizzleTables.z32};
  const uint32_t counts[4] = {kGsSwizzle32Entries, kGsSwizzle16Entries, kGsSwizzle16Entries, kGsSwizzle32Entries};
  const uint64_t entries = uint64_t(counts[0]) + counts[1] + counts[2] + counts[3];
  if (!device.createBuffer(ctx.tables, entries * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)) return false;
  uint32_t* out = reinterpret_cast<uint32_t*>(ctx.tables.mapped);
  for (int t = 0; t < 4; ++t)
    for (uint32_t i = 0; i < counts[t]; ++i) *out++ = sources[t][i];
  device.flushBuffer(ctx.tables, 0, ctx.tables.size);
  ctx.scanProgram = device.createProgram(kScanoutSpirv, sizeof kScanoutSpirv,
                                         {kScanBindingKinds.begin(), kScanBindingKinds.end()}, sizeof(ScanParams));
  if (!ctx.scanProgram) return false;
  ctx.programsBuilt |= kProgramScanOut;
  for (ReadbackSlot& slot : ctx.slots) {
    slot.commands = device.allocateCommandBuffer();
    if (!slot.commands) return false;
    for (VkDescriptorSet& set : slot.scanSets)
      if (!(set = device.allocateSet(ctx.scanProgram))) return false;
  }
  return true;
}

void releaseSlots(PgsContext& ctx) {
  VulkanDevice& device = ctx.device;
  if (!device.device()) return;
  for (ReadbackSlot& slot : ctx.slots) {
    device.destroyFence(slot.fence);
    device.destroyBuffer(slot.readback);
    device.destroyBuffer(slot.work);
    device.destroyBuffer(slot.snapshot);
    device.destroyBuffer(slot.layouts);
    slot = ReadbackSlot{};
  }
  for (VkPipeline& pipeline : ctx.composePipelines) device.destroyPipeline(pipeline);
  device.destroyProgram(ctx.composeProgram);
  for (VkPipeline& pipeline : ctx.scanPipelines) device.destroyPipeline(pipeline);
  device.destroyProgram(ctx.scanProgram);
  device.destroyBuffer(ctx.tables);
  device.destroyBuffer(ctx.vram);
}

int32_t verticalBlankStep(PgsContext& ctx, const PgsPrivRegs& regs, int32_t fieldParity, uint32_t flags,
                          const PgsComposeInfo* compose) {
  ++ctx.stats.vsyncs;
  VulkanDevice& device = ctx.device;
  if (ctx.hangAfterSteps && ctx.stats.vsyncs > ctx.hangAfterSteps && !device.hung()) device.hang();
  if (device.lost()) return 0;

  // Everything handed over is drawn (shadows included) before the step looks.
  ctx.gs.finish();
  // The high-resolution picture: asked for together with the progressive
  // switch (a single field has no whole-frame samples to show), with the
  // feedback write circuit off (EXTWRITE WRITE, bit 0: the GS is writing its
  // output back into memory, at the GS resolution), and the device draws
  // with super-sampling of 4 or more (2 x 2 samples per GS pixel at least).
  const ShadowStore* shadows = ctx.gs.shadowStore();
  const bool highResolution =
      (flags & PGS_SCAN_HIGH_RESOLUTION) && (flags & PGS_SCAN_PROGRESSIVE) && !(regs.EXTWRITE & 1);
  if (!highResolution || !shadows || shadows->factor() < 4) shadows = nullptr;

  // Which images the scan-out yields, decided before anything is recorded.
  std::array<PlannedScan, 2> scans;
  uint32_t count = 0, circuitMask = 0;
  const bool perCircuit = compose || (flags & PGS_SCAN_SEPARATE_CIRCUITS);
  if (!perCircuit) {
    if (planScan(scans[0], regs, antiBlurPmode(regs, flags), fieldParity, flags, true, shadows)) count = 1;
  } else {
    const uint32_t wanted = compose ? compose->circuitMask : uint32_t(regs.PMODE & 3);
    for (uint32_t n = 0; n < 2; ++n) {
      if (!(wanted & (1u << n))) continue;
      // Each circuit alone at full strength: PMODE 0xFF21 or 0x0002.
      const uint64_t alone = n == 0 ? 0xFF21 : 0x0002;
      PlannedScan scan;
      if (!planScan(scan, regs, alone, fieldParity, flags, false, shadows)) break;
      if (!compose && count && scan.result.width != scans[0].result.width) break;
      scans[count++] = scan;
      circuitMask |= 1u << n;
    }
    if (circuitMask != wanted) return 0;
  }
  if (count == 0) return 0;

  const ScanResult& first = scans[0].result;
  const uint32_t scale = first.highResolution ? 2 : 1;
  uint32_t width = first.width, height = 0;
  if (compose) {
    width = scale * compose->width;
    height = scale * compose->height;
  } else {
    for (uint32_t i = 0; i < count; ++i) height += scans[i].result.height;
  }
  // One circuit whose image is the whole picture, its colour given as its
  // buffer holds it, composes to the scan-out's merge of that circuit alone
  // (opaque, 16-bit channels widened): the scan-out writes it straight into
  // the readback buffer, without the work buffer and the composition.
  bool composing = compose != nullptr;
  if (compose && count == 1 && first.width == width && first.height == height) {
    const ScanParams& p = scans[0].params;
    const bool sixteen = sixteenBit(circuitMask == 1 ? p.psm1 : p.psm2);
    const bool saidSixteen = ((compose->mode >> (circuitMask == 1 ? 0 : 1)) & 1) != 0;
    if (sixteen == saidSixteen) {
      scans[0].params.merge = 1;
      composing = false;
    }
  }
  if (composing && !buildComposeProgram(ctx)) return 0;

  // The next slot. A picture still pending there is waited for and held for
  // the next frame take: on a device slower than the scan-outs every slot is
  // reused before a poll finds it finished, and dropping it would leave the
  // display on an old picture for as long as the device stays behind.
  ReadbackSlot& slot = ctx.slots[ctx.nextSlot];
  if (slot.pending && slot.fence) {
    const FenceWait state = device.waitFence(slot.fence, FenceMode::Block);
    if (state == FenceWait::Lost) return 0;
    if (state == FenceWait::Signalled) holdPicture(ctx, slot);
  }
  slot.pending = 0;
  ++ctx.readbackCounter;
  slot.sequence = ctx.readbackCounter;
  ctx.nextSlot = (ctx.nextSlot + 1) % 3;

  // Each scan-out writes its image straight into the buffer it ends in: the
  // readback buffer (one above the other), or for a composition the work
  // buffer, which the composition reads; the composition writes the
  // readback buffer.
  const uint64_t pictureBytes = uint64_t(width) * height * 4;
  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (!ensureBuffer(device, slot.readback, pictureBytes, storage) ||
      !ensureBuffer(device, slot.snapshot, PGS_VRAM_BYTES, storage))
    return 0;
  if (!slot.layouts.buffer) {
    if (!device.createBuffer(slot.layouts, 2 * kLayoutWords * 4, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) return 0;
    slot.layoutKeys = {};
  }
  uint64_t totalPixels = 0;
  ComposeParams composeParams{};
  if (composing) {
    composeParams.outWidth = width;
    composeParams.outHeight = height;
    composeParams.flags = circuitMask | (compose->mode & 3) << 2 | uint32_t((regs.PMODE >> 5) & 1) << 4 |
                          uint32_t((regs.PMODE >> 7) & 1) << 5;
    composeParams.alp = field(regs.PMODE, 8, 8);
    composeParams.bgcolor = uint32_t(regs.BGCOLOR & 0xFFFFFF);
    composeParams.width1 = scale * compose->width1;
    composeParams.height1 = scale * compose->height1;
    composeParams.width2 = scale * compose->width2;
    composeParams.height2 = scale * compose->height2;
    uint32_t scanIndex = 0;
    for (uint32_t n = 0; n < 2; ++n) {
      if (!(circuitMask & (1u << n))) continue;
      PlannedScan& scan = scans[scanIndex++];
      const ScanResult& r = scan.result;
      uint32_t* entries = n == 0 ? &composeParams.offset1 : &composeParams.offset2;
      uint32_t* size = n == 0 ? &composeParams.imageWidth1 : &composeParams.imageWidth2;
      *entries = uint32_t(totalPixels);
      scan.params.outOffset = uint32_t(totalPixels);
      size[0] = r.width;
      size[1] = r.height;
      totalPixels += uint64_t(r.width) * r.height;
    }
    if (!ensureBuffer(device, slot.work, totalPixels * 4, storage)) return 0;
  } else {
    uint64_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
      scans[i].params.outOffset = uint32_t(offset);
      offset += uint64_t(width) * scans[i].result.height;
    }
  }
  const VulkanBuffer& pictures = composing ? slot.work : slot.readback;

  // GS memory as of this step (everything was drawn above): the CPU GS goes
  // on drawing the next field while the GPU scans this one out. Only the
  // pages the scan-out reads are copied.
  uint64_t low = PGS_VRAM_BYTES, high = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ScanParams& p = scans[i].params;
    const PlannedScan& s = scans[i];
    if (p.mask & 1) circuitBytes(p.bp1, p.bw1, p.psm1, s.dbx[0], s.dby[0], s.columns[0], s.rows[0], low, high);
    if (p.mask & 2) circuitBytes(p.bp2, p.bw2, p.psm2, s.dbx[1], s.dby[1], s.columns[1], s.rows[1], low, high);
    for (uint32_t n = 1; n <= 2; ++n)
      if (p.mask & n) takeLayout(ctx, slot, scans[i], n);
  }
  if (low < high) {
    std::memcpy(slot.snapshot.mapped + low, ctx.vram.mapped + low, high - low);
    device.flushBuffer(slot.snapshot, low, high - low);
  }

  const VulkanFunctions& vk = device.vk();
  // The shadows as they are now: the device drew everything handed over
  // (finish above), and drawing handed over later waits for this scan-out.
  const VulkanBuffer& shadowBuffer = shadows && shadows->buffer().buffer ? shadows->buffer() : slot.snapshot;
  std::array<VkWriteDescriptorSet, 2 * kScanBindings + 2> writes{};
  std::array<VkDescriptorBufferInfo, 2 * kScanBindings + 2> infos{};
  uint32_t writeCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const VulkanBuffer* buffers[kScanBindings] = {&slot.snapshot, &slot.layouts, &pictures, &shadowBuffer};
    for (uint32_t b = 0; b < kScanBindings; ++b, ++writeCount) {
      bindBuffer(writes[writeCount], infos[writeCount], slot.scanSets[i], b, *buffers[b], 0, VK_WHOLE_SIZE);
      writes[writeCount].descriptorType = kScanBindingKinds[b];
    }
  }
  if (composing) {
    bindBuffer(writes[writeCount], infos[writeCount], slot.composeSet, 0, slot.work, 0, totalPixels * 4);
    ++writeCount;
    bindBuffer(writes[writeCount], infos[writeCount], slot.composeSet, 1, slot.readback, 0, pictureBytes);
    ++writeCount;
  }
  vk.vkUpdateDescriptorSets(device.device(), writeCount, writes.data(), 0, nullptr);

  VkCommandBuffer commands = slot.commands;
  vk.vkResetCommandBuffer(commands, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vk.vkBeginCommandBuffer(commands, &begin) != VK_SUCCESS) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, scanPipeline(ctx, scans[i].params));
    vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, ctx.scanProgram.layout, 0, 1,
                               &slot.scanSets[i], 0, nullptr);
    vk.vkCmdPushConstants(commands, ctx.scanProgram.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(ScanParams),
                          &scans[i].params);
    // One invocation a GS pixel of the display area (shaders/scanout.comp).
    const uint32_t shift = scans[i].params.scale - 1;
    vk.vkCmdDispatch(commands, ((scans[i].result.width >> shift) + 7) / 8, ((scans[i].result.height >> shift) + 7) / 8,
                     1);
  }
  if (composing) {
    memoryBarrier(vk, commands, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, composePipeline(ctx, composeParams));
    vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, ctx.composeProgram.layout, 0, 1,
                               &slot.composeSet, 0, nullptr);
    vk.vkCmdPushConstants(commands, ctx.composeProgram.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, kComposePushBytes,
                          &composeParams);
    vk.vkCmdDispatch(commands, (width + 7) / 8, (height + 7) / 8, 1);
  }
  memoryBarrier(vk, commands, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                VK_PIPELINE_STAGE_HOST_BIT);
  if (vk.vkEndCommandBuffer(commands) != VK_SUCCESS) return 0;

  device.destroyFence(slot.fence);
  slot.fence = device.createFence();
  if (!slot.fence || !device.submit(commands, slot.fence)) return 0;
  slot.width = width;
  slot.height = height;
  slot.displayWidth = first.displayWidth * scale;
  slot.displayHeight = first.displayHeight * scale;
  slot.fieldFlag = first.field && scale == 1;
  slot.circuitMask = circuitMask;
  slot.scale = scale;
  slot.superSampling = ctx.superSampling;
  slot.composed = compose ? 1 : 0;
  slot.pending = 1;
  return 1;
}

bool takeFrame(PgsContext& ctx, bool wait) {
  VulkanDevice& device = ctx.device;
  // Pending slots, newest first.
  std::array<ReadbackSlot*, 3> candidates{};
  uint32_t pending = 0;
  for (ReadbackSlot& slot : ctx.slots)
    if (slot.pending) candidates[pending++] = &slot;
  if (pending == 0) return deliverHeld(ctx);
  for (uint32_t i = 1; i < pending; ++i)
    for (uint32_t j = i; j > 0 && candidates[j]->sequence > candidates[j - 1]->sequence; --j)
      std::swap(candidates[j], candidates[j - 1]);
  ReadbackSlot* taken = nullptr;
  if (wait) {
    if (device.waitFence(candidates[0]->fence, FenceMode::Block) != FenceWait::Signalled) return false;
    taken = candidates[0];
  } else {
    for (uint32_t i = 0; i < pending && !taken; ++i) {
      const FenceWait state = device.waitFence(candidates[i]->fence, FenceMode::Poll);
      if (state == FenceWait::Lost) return false;
      if (state == FenceWait::Signalled) taken = candidates[i];
    }
    // Nothing pending has finished: the held picture, older than them all.
    if (!taken) return deliverHeld(ctx);
  }

  // A picture that cannot be read is not delivered: the slot just goes idle.
  if (!taken->readback.mapped) {
    taken->pending = 0;
    device.destroyFence(taken->fence);
    return false;
  }
  const uint64_t bytes = uint64_t(taken->width) * taken->height * 4;
  device.invalidateBuffer(taken->readback);
  ctx.staging.resize(bytes);
  std::memcpy(ctx.staging.data(), taken->readback.mapped, bytes);

  const uint64_t sequence = taken->sequence;
  for (ReadbackSlot& slot : ctx.slots) {
    if (!slot.pending || slot.sequence > sequence) continue;
    slot.pending = 0;
    device.destroyFence(slot.fence);
  }
  ctx.held.held = false;  // older than the one taken
  ctx.lastFrame = frameOf(*taken);
  deliver(ctx);
  return true;
}
