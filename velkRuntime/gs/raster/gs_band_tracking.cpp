// Dependency tracking of the band renderer: who wrote and who read which
// pages (8 KiB) and blocks (256 bytes) of GS memory, and the waits that
// follow for draws, uploads, copies and the submitter's own accesses.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_band_renderer.h"
#include "gs/raster/gs_band_tracking.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_transfer.h"

namespace {

int32_t experiment() { return abExperimentMode.load(std::memory_order_relaxed); }

constexpr uint32_t kPages = 512;

// Experiment 15: every mark and every wait by whole pages (and uploads are
// never queued); 19: only the texture's writers come from page stamps.
bool trackedByPage() { return experiment() == 15; }
bool texturesByPage() {
  const int32_t mode = experiment();
  return mode == 15 || mode == 19;
}

}  // namespace

bool gsPageGeometry(uint32_t psm, GsPageGeometry& g) {
  const GsSwizzleTables& t = gsSwizzleTables;
  switch (psm) {
    case 0: case 1: case 27: case 36: case 44:
      g = {64, 32, 8, 8, 64, t.ct32, 0};
      return true;
    case 48: case 49:
      g = {64, 32, 8, 8, 64, t.z32, 1};
      return true;
    case 2: g = {64, 64, 16, 8, 128, t.ct16, 2}; return true;
    case 10: g = {64, 64, 16, 8, 128, t.ct16s, 3}; return true;
    case 50: g = {64, 64, 16, 8, 128, t.z16, 4}; return true;
    case 58: g = {64, 64, 16, 8, 128, t.z16s, 5}; return true;
    case 19: g = {128, 64, 16, 16, 256, t.t8, 6}; return true;
    case 20: g = {128, 128, 32, 16, 512, t.t4, 7}; return true;
    default: return false;
  }
}

namespace {

// Every size of a layout is a power of two: the rectangle walks below shift
// instead of dividing (the submitter does this for every queued draw).
struct GsPageShifts {
  uint32_t pageWidth, pageHeight, blockWidth, blockHeight, unitsPerBlock;
  explicit GsPageShifts(const GsPageGeometry& g)
      : pageWidth(uint32_t(__builtin_ctz(g.pageWidth))),
        pageHeight(uint32_t(__builtin_ctz(g.pageHeight))),
        blockWidth(uint32_t(__builtin_ctz(g.blockWidth))),
        blockHeight(uint32_t(__builtin_ctz(g.blockHeight))),
        unitsPerBlock(uint32_t(__builtin_ctz(g.unitsPerBlock))) {}
};

// The blocks of one row of blocks of a page, from block column bx0 to bx1,
// for every layout (bit b: block b): a rectangle's blocks inside a page are
// the union over its rows of blocks, at most eight lookups.
struct GsBlockRanges {
  uint32_t mask[8][8][8] = {};  // [row of blocks][first column][last column]
};
const GsBlockRanges& blockRangesOf(const GsPageGeometry& g) {
  static const std::vector<GsBlockRanges> all = [] {
    buildSwizzleTables();
    std::vector<GsBlockRanges> ranges;
    for (const uint32_t psm : {0u, 48u, 2u, 10u, 50u, 58u, 19u, 20u}) {
      GsPageGeometry layout;
      gsPageGeometry(psm, layout);
      const GsPageShifts k(layout);
      GsBlockRanges r;
      for (uint32_t by = 0; by < (layout.pageHeight >> k.blockHeight); ++by)
        for (uint32_t bx0 = 0; bx0 < (layout.pageWidth >> k.blockWidth); ++bx0) {
          uint32_t mask = 0;
          for (uint32_t bx1 = bx0; bx1 < (layout.pageWidth >> k.blockWidth); ++bx1) {
            const uint32_t entry = layout.table[((by * layout.pageWidth) << k.blockHeight) + (bx1 << k.blockWidth)];
            mask |= 1u << ((entry >> k.unitsPerBlock) & 31);
            r.mask[by][bx0][bx1] = mask;
          }
        }
      ranges.push_back(r);
    }
    return ranges;
  }();
  return all[g.layout];
}

}  // namespace

int32_t gsLayoutKey(uint32_t psm, uint32_t width, uint32_t base) {
  return int32_t(((psm & 63) << 15 | (width & 63) << 9 | ((base >> 5) & 511)) + 1);
}

int64_t gsDrawLayoutKey(uint32_t psm, uint32_t width, uint32_t base, const GsBandSplit& split) {
  const uint64_t partition = uint64_t(split.firstBand) | uint64_t(split.bands) << 16 | uint64_t(split.columns) << 24;
  return int64_t(uint64_t(uint32_t(gsLayoutKey(psm, width, base))) | partition << 32);
}

bool gsRowsShareMemory(uint32_t psm, uint32_t width, uint32_t base, int32_t x1, int32_t y0, int32_t y1) {
  // Nibbles of rows two apart share their bytes.
  if (psm == 20) return true;
  GsPageGeometry g;
  if (!gsPageGeometry(psm, g)) return false;
  const GsPageShifts k(g);
  const uint32_t pagesPerRow = (width * 64) >> k.pageWidth;
  // Rows of pages folded onto each other, columns past the buffer width
  // wrapping into the next row of pages, and buffers taller than GS memory
  // all put two rows of the buffer into the same bytes.
  if (pagesPerRow == 0) return true;
  if (x1 >= 0 && uint32_t(x1) >= pagesPerRow << k.pageWidth) return true;
  const uint32_t firstRow = uint32_t(std::max(y0, 0)) >> k.pageHeight;
  const uint32_t lastRow = uint32_t(std::max(y1, 0)) >> k.pageHeight;
  (void)base;
  return uint64_t(lastRow - firstRow + 1) * pagesPerRow > kPages;
}

GsBufferWalk::GsBufferWalk(uint32_t base, uint32_t width, uint32_t psm) {
  GsPageGeometry g;
  laidOut = gsPageGeometry(psm, g);
  if (!laidOut) return;
  const GsPageShifts k(g);
  pageWidthShift = k.pageWidth;
  pageHeightShift = k.pageHeight;
  blockWidthShift = k.blockWidth;
  blockHeightShift = k.blockHeight;
  pagesPerRow = (width * 64) >> k.pageWidth;
  basePage = base >> 5;
  startBlock = base % 32;
  blockRanges = blockRangesOf(g).mask;
}

void GsBufferWalk::walk(GsPageMask* pages, GsBlockList* blocks, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1) const {
  if (x1 < x0 || y1 < y0) return;
  if (!laidOut) {
    if (pages) pages->setAll();
    if (blocks)
      for (uint32_t p = 0; p < kPages; ++p) blocks->push_back({p, ~0u});
    return;
  }
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const uint32_t c0 = uint32_t(x0) >> pageWidthShift, c1 = uint32_t(x1) >> pageWidthShift;
  const uint32_t r0 = uint32_t(y0) >> pageHeightShift, r1 = uint32_t(y1) >> pageHeightShift;
  const uint64_t positions = uint64_t(r1 - r0 + 1) * (c1 - c0 + 1);
  if (positions >= kPages) {
    if (pages) pages->setAll();
    if (blocks)
      for (uint32_t p = 0; p < kPages; ++p) blocks->push_back({p, ~0u});
    return;
  }
  // A buffer off a page boundary spills into the page after each position:
  // one more column of pages.
  const bool spills = startBlock != 0;
  if (pages && spills && uint64_t(r1 - r0 + 1) * (c1 - c0 + 2) > 511) {
    pages->setAll();
    pages = nullptr;
  }
  const uint32_t pageWidth = 1u << pageWidthShift, pageHeight = 1u << pageHeightShift;
  for (uint32_t r = r0; r <= r1; ++r) {
    for (uint32_t c = c0; c <= c1; ++c) {
      const uint32_t page = (basePage + r * pagesPerRow + c) % kPages;
      if (pages) {
        pages->set(page);
        if (spills) pages->set((page + 1) % kPages);
      }
      if (!blocks) continue;
      // The part of the rectangle inside this page position.
      const uint32_t left = std::max(uint32_t(x0), c * pageWidth) - c * pageWidth;
      const uint32_t right = std::min(uint32_t(x1), c * pageWidth + pageWidth - 1) - c * pageWidth;
      const uint32_t top = std::max(uint32_t(y0), r * pageHeight) - r * pageHeight;
      const uint32_t bottom = std::min(uint32_t(y1), r * pageHeight + pageHeight - 1) - r * pageHeight;
      uint32_t mask = 0;
      if (left == 0 && top == 0 && right == pageWidth - 1 && bottom == pageHeight - 1) {
        mask = ~0u;
      } else {
        const uint32_t bx0 = left >> blockWidthShift, bx1 = right >> blockWidthShift;
        for (uint32_t by = top >> blockHeightShift; by <= bottom >> blockHeightShift; ++by)
          mask |= blockRanges[by][bx0][bx1];
      }
      const uint64_t shifted = uint64_t(mask) << startBlock;
      if (uint32_t(shifted)) blocks->push_back({page, uint32_t(shifted)});
      if (uint32_t(shifted >> 32)) blocks->push_back({(page + 1) % kPages, uint32_t(shifted >> 32)});
    }
  }
}

void pageMaskOfRect(GsPageMask& out, uint32_t base, uint32_t width, uint32_t psm, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1) {
  GsBufferWalk(base, width, psm).walk(&out, nullptr, x0, y0, x1, y1);
}

void collectRectBlocks(GsBlockList& out, uint32_t base, uint32_t width, uint32_t psm, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1) {
  GsBufferWalk(base, width, psm).walk(nullptr, &out, x0, y0, x1, y1);
}

// --- the tracking state ------------------------------------------------------------

void GsBandRenderer::initTracking() {
  m_tracking = std::make_unique<Tracking>();
  const char* check = std::getenv("VELK_GS_COMPROBAR_ESPERAS");
  m_tracking->check = check && check[0] == '1';
  const char* always = std::getenv("VELK_GS_SUBIDAS_SIEMPRE");
  m_tracking->alwaysQueueUploads = always && always[0] == '1';
  initVerification();
}

void GsBandRenderer::clearPendingMarks() {
  Tracking& t = *m_tracking;
  t.pendingWrittenPages.forEach([&](uint32_t p) { t.pendingWrittenBlocks[p] = 0; });
  t.pendingTexturePages.forEach([&](uint32_t p) { t.pendingTextureBlocks[p] = 0; });
  t.pendingWrittenPages = GsPageMask{};
  t.pendingTexturePages = GsPageMask{};
  t.textureReadMarksSet = false;
  // Every logged draw has finished: nothing to stamp.
  t.logEntryHead = t.logEntryTail;
  t.logDrawHead = t.logDrawTail;
}

namespace {

void stampBlocks(uint64_t* blockWriter, const PageBlockMask& entry, uint64_t stamp) {
  if (entry.mask == ~0u)
    std::fill_n(&blockWriter[entry.page * 32], 32, stamp);  // a whole page: large draws write many
  else
    for (uint32_t m = entry.mask; m; m &= m - 1) blockWriter[entry.page * 32 + uint32_t(__builtin_ctz(m))] = stamp;
}

}  // namespace

// The oldest logged draw leaves the log, its blocks stamped when it is still pending.
void GsBandRenderer::dropOldestLoggedDraw() {
  Tracking& t = *m_tracking;
  const Tracking::LoggedDraw& draw = t.loggedDraws[t.logDrawHead % Tracking::kLogDraws];
  if (pending(draw.stamp))
    for (uint64_t i = draw.begin; i < draw.begin + draw.count; ++i)
      stampBlocks(t.blockWriter, t.writerLog[i % Tracking::kLogEntries], draw.stamp);
  t.logEntryHead = draw.begin + draw.count;
  ++t.logDrawHead;
}

void GsBandRenderer::applyWriterLog() {
  Tracking& t = *m_tracking;
  while (t.logDrawHead != t.logDrawTail) dropOldestLoggedDraw();
}

void GsBandRenderer::logDrawWrites(uint64_t stamp, const GsBlockList& written) {
  Tracking& t = *m_tracking;
  const uint32_t count = uint32_t(written.size());
  if (experiment() == 99 || count > Tracking::kLogEntries / 4) {
    // A large draw (or experiment 99: every draw) is stamped at once, after the draws logged before it.
    applyWriterLog();
    for (const PageBlockMask& entry : written) stampBlocks(t.blockWriter, entry, stamp);
    return;
  }
  while (t.logDrawTail - t.logDrawHead == Tracking::kLogDraws ||
         t.logEntryTail + count - t.logEntryHead > Tracking::kLogEntries)
    dropOldestLoggedDraw();
  t.loggedDraws[t.logDrawTail % Tracking::kLogDraws] = {stamp, t.logEntryTail, count};
  ++t.logDrawTail;
  for (const PageBlockMask& entry : written) t.writerLog[t.logEntryTail++ % Tracking::kLogEntries] = entry;
}

bool GsBandRenderer::jobIsUpload(uint64_t stamp) const {
  return stamp != 0 && m_ring[(stamp - 1) % kRingJobs].singleWorker;
}

uint32_t GsBandRenderer::uploadWorker(uint64_t stamp) const {
  return m_ring[(stamp - 1) % kRingJobs].workerIndex;
}

uint64_t GsBandRenderer::newestWriterOf(const GsBlockList& list, uint32_t& page) const {
  const Tracking& t = *m_tracking;
  uint64_t newest = 0;
  for (const PageBlockMask& entry : list)
    for (uint32_t m = entry.mask; m; m &= m - 1) {
      const uint64_t w = t.blockWriter[entry.page * 32 + uint32_t(__builtin_ctz(m))];
      if (w > newest) {
        newest = w;
        page = entry.page;
      }
    }
  return newest;
}

uint64_t GsBandRenderer::newestReaderOf(const GsBlockList& list) const {
  const Tracking& t = *m_tracking;
  if (list.empty()) return 0;
  uint64_t newest = pending(t.newestCopy) ? t.newestCopy : 0;  // copies read all of VRAM
  for (const PageBlockMask& entry : list) {
    if (t.textureValid && (entry.mask & t.textureBlocksOfPage[entry.page]))
      newest = std::max(newest, t.textureReader);
    // A page no pending job reads holds only finished readers: nothing to wait for.
    if (!t.pendingTexturePages.test(entry.page)) continue;
    for (uint32_t m = entry.mask; m; m &= m - 1)
      newest = std::max(newest, t.blockTexReader[entry.page * 32 + uint32_t(__builtin_ctz(m))]);
  }
  return newest;
}

uint64_t GsBandRenderer::newestReaderOfPages(const GsPageMask& mask) const {
  const Tracking& t = *m_tracking;
  if (!mask.any()) return 0;
  uint64_t newest = pending(t.newestCopy) ? t.newestCopy : 0;  // copies read all of VRAM
  if (t.textureValid && t.texturePages.intersects(mask)) newest = std::max(newest, t.textureReader);
  mask.forEach([&](uint32_t p) {
    if (t.pendingTexturePages.test(p)) newest = std::max(newest, t.pageTexReader[p]);
  });
  return newest;
}

void GsBandRenderer::addDependency(GsPrimitiveSetup& job, uint64_t stamp) {
  if (!pending(stamp)) return;
  if (experiment() != 39 && jobIsUpload(stamp)) {
    const uint32_t worker = uploadWorker(stamp);
    if (job.waitWorkerSequence == 0 || job.waitWorkerIndex == worker) {
      job.waitWorkerSequence = std::max(job.waitWorkerSequence, stamp);
      job.waitWorkerIndex = uint8_t(worker);
      return;
    }
  }
  job.waitSequence = std::max(job.waitSequence, stamp);
}

void GsBandRenderer::addWriter(uint64_t stamp, uint64_t& all, uint64_t& one, uint32_t& oneWorker) const {
  if (!pending(stamp)) return;
  if (experiment() != 39 && jobIsUpload(stamp) && (one == 0 || uploadWorker(stamp) == oneWorker)) {
    one = std::max(one, stamp);
    oneWorker = uploadWorker(stamp);
  } else {
    all = std::max(all, stamp);
  }
}

const GsPageMask* GsBandRenderer::trackTexture(const GsDrawState& state) {
  Tracking& t = *m_tracking;
  const GsTex0& tex0 = state.context.tex0;
  const uint64_t key = uint64_t(tex0.tbp0) | uint64_t(tex0.tbw) << 14 | uint64_t(tex0.psm) << 20 |
                       uint64_t(state.textureWidth) << 26 | uint64_t(state.textureHeight) << 42;
  const uint64_t clamp = state.context.clamp;
  if (t.textureValid && key == t.textureKey && clamp == t.textureClamp) return &t.texturePages;
  if (t.textureValid) {
    if (t.textureReader != 0) {
      t.texturePages.forEach([&](uint32_t p) { t.pageTexReader[p] = std::max(t.pageTexReader[p], t.textureReader); });
      for (const PageBlockMask& entry : t.textureBlocks)
        for (uint32_t m = entry.mask; m; m &= m - 1)
          t.blockTexReader[entry.page * 32 + uint32_t(__builtin_ctz(m))] = t.textureReader;
    }
    for (const PageBlockMask& entry : t.textureBlocks) t.textureBlocksOfPage[entry.page] = 0;
  }
  int32_t x1 = 0, y1 = 0;
  gsTextureReach(state, x1, y1);
  t.texturePages = GsPageMask{};
  pageMaskOfRect(t.texturePages, tex0.tbp0, tex0.tbw, tex0.psm, 0, 0, x1, y1);
  t.textureBlocks.clear();
  collectRectBlocks(t.textureBlocks, tex0.tbp0, tex0.tbw, tex0.psm, 0, 0, x1, y1);
  t.textureUploadWriter = t.textureOtherWriter = 0;
  t.textureUploadWorker = 0;
  for (const PageBlockMask& entry : t.textureBlocks) t.textureBlocksOfPage[entry.page] |= entry.mask;
  if (texturesByPage())
    textureWritersFromPages();
  else
    textureWritersFromBlocks();
  t.textureReadMarksSet = false;
  t.textureReader = 0;
  t.textureKey = key;
  t.textureClamp = clamp;
  t.textureValid = true;
  return &t.texturePages;
}

// The newest pending writers of the current texture's blocks.
void GsBandRenderer::textureWritersFromBlocks() {
  Tracking& t = *m_tracking;
  applyWriterLog();
  for (const PageBlockMask& entry : t.textureBlocks)
    for (uint32_t m = entry.mask; m; m &= m - 1)
      addWriter(t.blockWriter[entry.page * 32 + uint32_t(__builtin_ctz(m))], t.textureOtherWriter,
                t.textureUploadWriter, t.textureUploadWorker);
}

// The same from the newest writers of the texture's pages, of the pages a
// pending job wrote blocks of the texture on: no block stamps (nor the writer
// log) are read, at the price of waiting for a draw that wrote only other
// blocks of such a page. A page's newest draw is waited for on every worker,
// which covers its earlier draws; its uploads are split as block writers are.
void GsBandRenderer::textureWritersFromPages() {
  Tracking& t = *m_tracking;
  ++m_totalPageTextureScans;
  for (const PageBlockMask& entry : t.textureBlocks) {
    const uint32_t p = entry.page;
    if (!(t.pendingWrittenBlocks[p] & entry.mask)) continue;
    for (const uint64_t writer : {t.pageWriter[p], t.pageUpload[p], t.pageOtherUpload[p]})
      addWriter(writer, t.textureOtherWriter, t.textureUploadWriter, t.textureUploadWorker);
  }
}

void gsTextureReach(const GsDrawState& state, int32_t& x1, int32_t& y1) {
  // Region modes can reach any texel of a 1024 x 1024 area.
  const uint64_t clamp = state.context.clamp;
  x1 = (clamp & 3) >= 2 ? 1023 : int32_t(state.textureWidth) - 1;
  y1 = ((clamp >> 2) & 3) >= 2 ? 1023 : int32_t(state.textureHeight) - 1;
}

bool gsDrawTargetPages(const GsPrimitiveSetup& job, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       GsPageMask& frame, GsPageMask& z, bool& zUsed) {
  frame = GsPageMask{};
  z = GsPageMask{};
  zUsed = false;
  if (job.zTest == 0) return true;  // nothing is drawn
  if (gsFrameDrawnWhole(job.framePsm) || gsRowsShareMemory(job.framePsm, job.frameWidth, job.frameBlock, x1, y0, y1))
    return false;
  pageMaskOfRect(frame, job.frameBlock, job.frameWidth, job.framePsm, x0, y0, x1, y1);
  zUsed = job.zTest >= 2 || !job.zMask;
  if (zUsed) {
    if (gsRowsShareMemory(job.zPsm, job.frameWidth, job.zBlock, x1, y0, y1)) return false;
    pageMaskOfRect(z, job.zBlock, job.frameWidth, job.zPsm, x0, y0, x1, y1);
  }
  return !frame.intersects(z);
}

bool gsDrawPixelsIndependent(const GsPrimitiveSetup& job, const GsDrawState& state) {
  GsPageMask frame, z;
  bool zUsed = false;
  if (!gsDrawTargetPages(job, frame, z, zUsed)) return false;
  if (!state.tme || !job.texSource.swizzleTable) return true;
  int32_t x1 = 0, y1 = 0;
  gsTextureReach(state, x1, y1);
  GsPageMask texture;
  const GsTex0& tex0 = state.context.tex0;
  pageMaskOfRect(texture, tex0.tbp0, tex0.tbw, tex0.psm, 0, 0, x1, y1);
  return !texture.intersects(frame) && !texture.intersects(z);
}

bool GsBandRenderer::analyseDraw(GsPrimitiveSetup& job, const GsDrawState& state, GsWaitReason& reason) {
  Tracking& t = *m_tracking;
  t.written.clear();
  const int32_t x0 = job.boundsX0, x1 = job.boundsX1, y0 = job.boundsY0, y1 = job.boundsY1;
  if (!gsDrawTargetPages(job, t.framePages, t.zPages, t.zUsed)) return true;
  if (job.zTest != 0) t.frameKey = gsDrawLayoutKey(job.framePsm, job.frameWidth, job.frameBlock, job.split);
  if (t.zUsed) t.zKey = gsDrawLayoutKey(job.zPsm, job.frameWidth, job.zBlock, job.split);
  const bool textured = state.tme && job.texSource.swizzleTable;
  const GsPageMask* texture = textured ? trackTexture(state) : nullptr;
  if (texture && (texture->intersects(t.framePages) || texture->intersects(t.zPages))) return true;

  if (job.zTest != 0) {
    collectRectBlocks(t.written, job.frameBlock, job.frameWidth, job.framePsm, x0, y0, x1, y1);
    if (t.zUsed) collectRectBlocks(t.written, job.zBlock, job.frameWidth, job.zPsm, x0, y0, x1, y1);
  }
  addDrawDependencies(job, state, texture, reason);
  return false;
}

// Everything of a run's triangles that depends on their state alone. Every
// box is clamped into the scissor, and what sends a draw to the submitter
// (rows sharing memory, frame and depth sharing a page, the texture on
// either) only grows with the rectangle: when the whole scissor passes, every
// triangle does, and its analysis is the walk of its frame and depth blocks.
void GsBandRenderer::startRun(const GsPrimitiveSetup& job, const GsDrawState& state) {
  Tracking& t = *m_tracking;
  t.runStateJob = m_stateJob;
  t.runShared = false;
  if (experiment() == 98) return;  // every triangle analysed whole
  const GsTriangleFrame& f = m_triangleFrames[m_stateJob % kRingJobs];
  // An inverted scissor clamps boxes outside it; a draw that writes nothing has no walks.
  if (job.zTest == 0 || f.scax0 > f.scax1 || f.scay0 > f.scay1) return;
  GsPageMask frame, z;
  bool zUsed = false;
  if (!gsDrawTargetPages(job, f.scax0, f.scay0, f.scax1, f.scay1, frame, z, zUsed)) return;
  if (state.tme && job.texSource.swizzleTable) {
    const GsPageMask* texture = trackTexture(state);
    if (texture->intersects(frame) || texture->intersects(z)) return;
  }
  t.runZUsed = zUsed;
  t.runFrameKey = gsDrawLayoutKey(job.framePsm, job.frameWidth, job.frameBlock, job.split);
  t.runZKey = zUsed ? gsDrawLayoutKey(job.zPsm, job.frameWidth, job.zBlock, job.split) : 0;
  uint64_t newest = 0;
  layoutDependencies(nullptr, frame, t.runFrameKey, newest);
  if (zUsed) layoutDependencies(nullptr, z, t.runZKey, newest);
  t.runLayoutSettled = newest == 0;
  t.runFrame = GsBufferWalk(job.frameBlock, job.frameWidth, job.framePsm);
  t.runZ = zUsed ? GsBufferWalk(job.zBlock, job.frameWidth, job.zPsm) : GsBufferWalk{};
  t.runShared = true;
}

bool GsBandRenderer::analyseRunTriangle(GsPrimitiveSetup& job, const GsDrawState& state, GsWaitReason& reason) {
  Tracking& t = *m_tracking;
  if (t.runStateJob != m_stateJob) startRun(job, state);
  if (!t.runShared) return analyseDraw(job, state, reason);
  const int32_t x0 = job.boundsX0, x1 = job.boundsX1, y0 = job.boundsY0, y1 = job.boundsY1;
  t.written.clear();
  t.framePages = GsPageMask{};
  t.zPages = GsPageMask{};
  t.zUsed = t.runZUsed;
  t.frameKey = t.runFrameKey;
  t.runFrame.walk(&t.framePages, &t.written, x0, y0, x1, y1);
  if (t.zUsed) {
    t.zKey = t.runZKey;
    t.runZ.walk(&t.zPages, &t.written, x0, y0, x1, y1);
  }
  const GsPageMask* texture = state.tme && job.texSource.swizzleTable ? trackTexture(state) : nullptr;
  addDrawDependencies(job, state, texture, reason, t.runLayoutSettled);
  return false;
}

// Pages pending written in another layout than key, or by an upload: their
// writers go to the job's waits (when there is a job) and F is the newest.
void GsBandRenderer::layoutDependencies(GsPrimitiveSetup* job, const GsPageMask& pages, int64_t key, uint64_t& F) {
  const Tracking& t = *m_tracking;
  pages.forEach([&](uint32_t p) {
    if (!t.pendingWrittenPages.test(p)) return;
    const uint64_t other = t.pageKey[p] != key ? t.pageWriter[p] : t.pageOtherWriter[p];
    for (const uint64_t writer : {other, t.pageUpload[p]})
      if (pending(writer)) {
        F = std::max(F, writer);
        if (job) addDependency(*job, writer);
      }
    if (pending(t.pageOtherUpload[p])) {
      F = std::max(F, t.pageOtherUpload[p]);
      if (job) job->waitSequence = std::max(job->waitSequence, t.pageOtherUpload[p]);
    }
  });
}

// The waits of a draw whose pages and blocks are in the tracking's draw
// fields: for the texture's writers, for pages last written in another
// layout, for the readers of what it writes.
void GsBandRenderer::addDrawDependencies(GsPrimitiveSetup& job, const GsDrawState& state, const GsPageMask* texture,
                                         GsWaitReason& reason, bool layoutSettled) {
  Tracking& t = *m_tracking;
  const bool byPage = trackedByPage();
  GsPageMask writtenPages;
  if (byPage) {
    // Its pages are written whole.
    writtenPages = t.framePages;
    writtenPages.add(t.zPages);
    t.written.clear();
    writtenPages.forEach([&](uint32_t p) { t.written.push_back({p, ~0u}); });
  }
  uint64_t T = 0, F = 0;
  if (texture) {
    addDependency(job, t.textureOtherWriter);
    addDependency(job, t.textureUploadWriter);
    T = std::max(pending(t.textureOtherWriter) ? t.textureOtherWriter : 0,
                 pending(t.textureUploadWriter) ? t.textureUploadWriter : 0);
  }
  if (!layoutSettled) {
    layoutDependencies(&job, t.framePages, t.frameKey, F);
    if (t.zUsed) layoutDependencies(&job, t.zPages, t.zKey, F);
  }
  uint64_t R = byPage ? newestReaderOfPages(writtenPages) : newestReaderOf(t.written);
  if (!pending(R)) R = 0;
  job.waitSequence = std::max(job.waitSequence, R);
  const uint64_t most = std::max(T, std::max(F, R));
  if (most) {
    reason = most == T ? GsWaitReason::Texture : most == F ? GsWaitReason::Format : GsWaitReason::Read;
    if (waitLogOn()) {
      const GSContext& c = state.context;
      char text[160];
      std::snprintf(text, sizeof text,
                    "dibuja fbp=0x%x fbw=%u fpsm=0x%x zbp=0x%x caja=(%d,%d)-(%d,%d) tex=0x%x tbw=%u tpsm=0x%x",
                    c.frame.fbp, c.frame.fbw, c.frame.psm, c.zbuf.zbp, job.boundsX0, job.boundsY0, job.boundsX1,
                    job.boundsY1, c.tex0.tbp0, c.tex0.tbw, c.tex0.psm);
      setLastAction(text);
      logWait(reason, 0, most, most == T);
      setLastAction("");
    }
  }
}

void GsBandRenderer::noteDrawQueued(const GsPrimitiveSetup& job, const GsDrawState& state, uint64_t stamp) {
  Tracking& t = *m_tracking;
  auto drawn = [&](uint32_t p, int64_t key) {
    if (t.pageKey[p] != key) {
      t.pageOtherWriter[p] = t.pageWriter[p];
      t.pageKey[p] = key;
    }
    t.pageWriter[p] = stamp;
  };
  t.framePages.forEach([&](uint32_t p) { drawn(p, t.frameKey); });
  t.zPages.forEach([&](uint32_t p) { drawn(p, t.zKey); });
  t.pendingWrittenPages.add(t.framePages);
  t.pendingWrittenPages.add(t.zPages);
  logDrawWrites(stamp, t.written);
  for (const PageBlockMask& entry : t.written) {
    if (t.textureValid && (entry.mask & t.textureBlocksOfPage[entry.page])) t.textureOtherWriter = stamp;
    t.pendingWrittenBlocks[entry.page] |= entry.mask;
  }
  const bool textured = state.tme && job.texSource.swizzleTable;
  if (textured) {
    t.textureReader = stamp;
    t.pendingTexturePages.add(t.texturePages);
    if (!t.textureReadMarksSet) {
      for (const PageBlockMask& entry : t.textureBlocks) t.pendingTextureBlocks[entry.page] |= entry.mask;
      t.textureReadMarksSet = true;
    }
  }
  if (t.check) recordJobBlocks(stamp, t.written, textured ? &t.textureBlocks : nullptr);
}

// --- the submitter's own accesses ---------------------------------------------------

void GsBandRenderer::waitForBlocks(const GsBlockList& list, bool isWrite, GsWaitReason reason) {
  if (m_head.load(std::memory_order_relaxed) != m_nextJob) publish();
  applyWriterLog();
  uint64_t all = 0, one = 0;
  uint32_t oneWorker = 0;
  for (const PageBlockMask& entry : list)
    for (uint32_t m = entry.mask; m; m &= m - 1)
      addWriter(m_tracking->blockWriter[entry.page * 32 + uint32_t(__builtin_ctz(m))], all, one, oneWorker);
  uint32_t page = 0;
  const uint64_t logged = newestWriterOf(list, page);
  finishAccessWait(list, isWrite, reason, all, one, oneWorker, logged, page, isWrite ? newestReaderOf(list) : 0);
}

// The end of a wait of the submitter's own: a write waits for the readers
// too; the wait is logged, made and (with the check on) checked.
void GsBandRenderer::finishAccessWait(const GsBlockList& list, bool isWrite, GsWaitReason reason, uint64_t all,
                                      uint64_t one, uint32_t oneWorker, uint64_t logged, uint32_t page,
                                      uint64_t readers) {
  bool readAsTexture = false;
  if (isWrite) {
    if (pending(readers)) all = std::max(all, readers);
    if (readers > logged) {
      logged = readers;
      readAsTexture = true;
    }
  }
  if (pending(logged)) logWait(reason, page, logged, readAsTexture);
  const uint64_t waited = std::max(all, one);
  waitForJobs(all, reason, one, oneWorker);
  if (m_tracking->check) checkWait(list, isWrite, waited, reason);
  setLastAction("");
}

void GsBandRenderer::waitBeforeAccess(GsWaitReason reason, bool isWrite, uint32_t base, uint32_t width,
                                      uint32_t psm, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  finishVerification();
  if (waitLogOn()) {
    char text[160];
    std::snprintf(text, sizeof text, "%s base=0x%x bw=%u psm=0x%x (%d,%d)-(%d,%d)", isWrite ? "escribe" : "lee",
                  base, width, psm, x0, y0, x1, y1);
    setLastAction(text);
  }
  if (trackedByPage()) {
    GsPageMask pages;
    pageMaskOfRect(pages, base, width, psm, x0, y0, x1, y1);
    waitForPages(pages, isWrite, reason);
    return;
  }
  GsBlockList& list = m_tracking->rect;
  list.clear();
  collectRectBlocks(list, base, width, psm, x0, y0, x1, y1);
  waitForBlocks(list, isWrite, reason);
}

void GsBandRenderer::waitBeforeUploadWrite(const GsPageMask& pages, const GsBlockList& blocks) {
  if (trackedByPage())
    waitForPages(pages, true, GsWaitReason::Transfer);
  else
    waitForBlocks(blocks, true, GsWaitReason::Transfer);
}

void GsBandRenderer::waitForPages(const GsPageMask& mask, bool isWrite, GsWaitReason reason) {
  Tracking& t = *m_tracking;
  ++m_totalPageWaits;
  if (m_head.load(std::memory_order_relaxed) != m_nextJob) publish();
  // Writers: a page's newest draw on every worker (its earlier ones come
  // before it), its uploads on their worker while they ran on one.
  uint64_t all = 0, one = 0, logged = 0;
  uint32_t oneWorker = 0, page = 0;
  mask.forEach([&](uint32_t p) {
    if (!t.pendingWrittenPages.test(p)) return;  // no pending job wrote it
    for (const uint64_t writer : {t.pageWriter[p], t.pageUpload[p], t.pageOtherUpload[p]}) {
      addWriter(writer, all, one, oneWorker);
      if (writer > logged) {
        logged = writer;
        page = p;
      }
    }
  });
  // The check marks whole pages.
  GsBlockList& list = t.rect;
  list.clear();
  if (t.check) mask.forEach([&](uint32_t p) { list.push_back({p, ~0u}); });
  finishAccessWait(list, isWrite, reason, all, one, oneWorker, logged, page,
                   isWrite ? newestReaderOfPages(mask) : 0);
}

// --- uploads and copies --------------------------------------------------------------

bool GsBandRenderer::queueUpload(const GsTransferSetup& transfer, GsTransferState& progress,
                                 GsTransferCarry& carry, const GsPageMask& pages, const GsBlockList& blocks,
                                 const uint8_t* data, uint32_t bytes, uint8_t* vram, GsVramWriteFn write) {
  const int32_t mode = experiment();
  if (mode == 15 || mode == 19 || mode == 36 || mode == 37 || mode == 40) return false;
  Tracking& t = *m_tracking;
  applyWriterLog();
  uint32_t page = 0;
  const uint64_t writer = newestWriterOf(blocks, page), reader = newestReaderOf(blocks);
  // Nothing pending on these blocks: the caller writes the data at once.
  if (!t.alwaysQueueUploads && isDone(std::max(writer, reader))) return false;
  uint64_t all = pending(reader) ? reader : 0, same = 0;
  uint32_t sameWorker = 0;
  for (const PageBlockMask& entry : blocks)
    for (uint32_t m = entry.mask; m; m &= m - 1)
      addWriter(t.blockWriter[entry.page * 32 + uint32_t(__builtin_ctz(m))], all, same, sameWorker);
  makeRoom();
  const uint64_t stamp = m_nextJob + 1;
  GsPrimitiveSetup& job = m_ring[m_nextJob % kRingJobs];
  job = GsPrimitiveSetup{};
  job.singleWorker = 1;
  if (mode == 39) {
    job.workerIndex = uint8_t(m_nextJob % m_laneCount);
  } else if (pending(same)) {
    job.workerIndex = uint8_t(sameWorker);
  } else {
    uint32_t best = 0;
    if (mode != 95)
      for (uint32_t w = 1; w < m_laneCount; ++w)
        if (m_slots[w].progress.load(std::memory_order_relaxed) > m_slots[best].progress.load(std::memory_order_relaxed))
          best = w;
    job.workerIndex = uint8_t(best);
  }
  job.waitSequence = pending(all) ? all : 0;
  GsBandPayload& payload = m_payloads[m_nextJob % kRingJobs];
  payload.transfer = transfer;
  payload.progress = progress;
  payload.carry = carry;
  payload.data.assign(data, data + bytes);
  payload.vram = vram;
  payload.write = write;
  if (verificationActive()) verifyAddUpload(transfer, progress, carry, data, bytes, vram, write);
  // The backend's own position moves on as if the data had been written.
  writeTransferPixels(transfer, progress, data, bytes, nullptr, nullptr, &carry);

  t.runLayoutSettled = false;  // a page of the run may have a pending upload now
  pages.forEach([&](uint32_t p) {
    const uint64_t before = t.pageUpload[p];
    if (pending(before) && uploadWorker(before) != job.workerIndex)
      t.pageOtherUpload[p] = before;
    t.pageUpload[p] = stamp;
  });
  t.pendingWrittenPages.add(pages);
  for (const PageBlockMask& entry : blocks) {
    for (uint32_t m = entry.mask; m; m &= m - 1) t.blockWriter[entry.page * 32 + uint32_t(__builtin_ctz(m))] = stamp;
    t.pendingWrittenBlocks[entry.page] |= entry.mask;
    if (t.textureValid && (entry.mask & t.textureBlocksOfPage[entry.page])) {
      if (mode == 39) {
        t.textureOtherWriter = stamp;
      } else {
        if (pending(t.textureUploadWriter) && t.textureUploadWorker != job.workerIndex)
          t.textureOtherWriter = std::max(t.textureOtherWriter, t.textureUploadWriter);
        t.textureUploadWriter = stamp;
        t.textureUploadWorker = job.workerIndex;
      }
    }
  }
  if (t.check) recordJobBlocks(stamp, blocks, nullptr);
  ++m_uploadJobs;
  ++m_totalUploads;
  m_nextJob = stamp;
  if (m_nextJob - m_head.load(std::memory_order_relaxed) >= kPublishGroup) publish();
  if (verificationUploadsFull()) finishVerification();
  return true;
}

uint64_t GsBandRenderer::queueCopy(const uint8_t* source, uint8_t* destination, uint32_t bytes) {
  makeRoom();
  const uint64_t stamp = m_nextJob + 1;
  GsPrimitiveSetup& job = m_ring[m_nextJob % kRingJobs];
  job = GsPrimitiveSetup{};
  job.allWorkers = 1;
  job.waitSequence = pending(m_nextJob) ? m_nextJob : 0;
  GsBandPayload& payload = m_payloads[m_nextJob % kRingJobs];
  payload.copySource = source;
  payload.copyDestination = destination;
  payload.copyBytes = bytes;
  m_tracking->newestCopy = stamp;
  // Every job that is not a draw ends a run's settled layout, as an upload
  // does: the run's next triangle checks its pages again.
  m_tracking->runLayoutSettled = false;
  ++m_copyJobs;
  ++m_totalCopies;
  m_nextJob = stamp;
  publish();
  return stamp;
}
