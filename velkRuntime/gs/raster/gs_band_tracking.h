#pragma once
// The band renderer's tracking state and page geometry; shared by its own
// files only (gs_band_renderer.h is the interface).

#include <chrono>
#include <cstdint>
#include <vector>

#include "gs/raster/gs_band_renderer.h"

// Page and block shape of a format's layout, and its swizzle table.
struct GsPageGeometry {
  uint32_t pageWidth, pageHeight, blockWidth, blockHeight, unitsPerBlock;
  const uint16_t* table;
  uint32_t layout;  // 0-7, in the order CT32, Z32, CT16, CT16S, Z16, Z16S, T8, T4
};
// False for a PSM without a layout.
bool gsPageGeometry(uint32_t psm, GsPageGeometry& geometry);
// ((PSM & 63) << 15 | (width & 63) << 9 | page of the base) + 1: never 0, a page no draw wrote.
int32_t gsLayoutKey(uint32_t psm, uint32_t width, uint32_t base);
// The layout key with the band partition a draw writes it with: the same
// pixels go to the same workers only under the same partition.
int64_t gsDrawLayoutKey(uint32_t psm, uint32_t width, uint32_t base, const GsBandSplit& split);
// Whether two different rows of a buffer's rectangle can address the same
// bytes: PSMT4 (rows two apart share bytes), buffers whose rows of pages fold
// onto each other, columns past the buffer width, rectangles of more than 512
// pages. Band workers own rows, so such a draw must not be split.
bool gsRowsShareMemory(uint32_t psm, uint32_t width, uint32_t base, int32_t x1, int32_t y0, int32_t y1);
// The last texel column and row a draw's texture can reach.
void gsTextureReach(const GsDrawState& state, int32_t& x1, int32_t& y1);
// The pages of a draw's frame and (zUsed) depth rectangles; false when rows of
// either share memory, or frame and depth share a page. The box is the job's,
// or one holding it (a rectangle inside passes when the box passes).
bool gsDrawTargetPages(const GsPrimitiveSetup& job, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       GsPageMask& frame, GsPageMask& z, bool& zUsed);
inline bool gsDrawTargetPages(const GsPrimitiveSetup& job, GsPageMask& frame, GsPageMask& z, bool& zUsed) {
  return gsDrawTargetPages(job, job.boundsX0, job.boundsY0, job.boundsX1, job.boundsY1, frame, z, zUsed);
}

// A buffer's page and block layout, worked out once for the walks of its
// rectangles: pageMaskOfRect and collectRectBlocks, and the triangles of one
// drawing state, which walk the same frame and depth buffers one after another.
struct GsBufferWalk {
  bool laidOut = false;  // false: a PSM without a layout touches every page
  uint32_t pageWidthShift = 0, pageHeightShift = 0, blockWidthShift = 0, blockHeightShift = 0;
  uint32_t pagesPerRow = 0, basePage = 0, startBlock = 0;
  const uint32_t (*blockRanges)[8][8] = nullptr;  // [row of blocks][first column][last column]: blocks

  GsBufferWalk() = default;
  GsBufferWalk(uint32_t base, uint32_t width, uint32_t psm);
  // Adds the rectangle's pages (as pageMaskOfRect) and its blocks (as
  // collectRectBlocks); either may be null.
  void walk(GsPageMask* pages, GsBlockList* blocks, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
};

struct GsBandRenderer::Tracking {
  static constexpr uint32_t kPages = 512;
  static constexpr uint32_t kBlocks = kPages * 32;

  // Pages written, or read as texture, by jobs queued since the renderer was
  // last idle, with their block marks.
  GsPageMask pendingWrittenPages, pendingTexturePages;
  uint32_t pendingWrittenBlocks[kPages] = {};
  uint32_t pendingTextureBlocks[kPages] = {};
  // Per page: the newest draw writing it and its layout key; the newest draw
  // writing it in another layout than that one (a draw in the key's layout
  // still waits for it: whoever drew the page first in that layout waited,
  // but the worker of the next draw may have drawn nothing of that one); the
  // newest upload onto it, and the newest upload from another worker than
  // that one's; the last texture reader. Waiting for all workers past a draw
  // also waits for everything queued before it; an upload is waited for on
  // its own worker only, so uploads have their own marks.
  uint64_t pageWriter[kPages] = {};
  int64_t pageKey[kPages] = {};
  uint64_t pageOtherWriter[kPages] = {};
  uint64_t pageUpload[kPages] = {};
  uint64_t pageOtherUpload[kPages] = {};
  uint64_t pageTexReader[kPages] = {};
  // Per block: last writer and last texture reader.
  uint64_t blockWriter[kBlocks] = {};
  uint64_t blockTexReader[kBlocks] = {};
  // The blocks queued draws write, in queue order, not yet stamped into
  // blockWriter. A draw's stamps are read only by uploads, the submitter's
  // own accesses and a change of texture, and only while the draw is still
  // pending: most draws have finished before anything asks, and their stamps
  // are then dropped unwritten (a finished writer and an older finished one
  // are the same to every reader). Stamping each draw's blocks at once was a
  // scattered store for every block of every small triangle. Whatever reads
  // or writes blockWriter applies the log first (applyWriterLog).
  static constexpr uint32_t kLogEntries = 16384, kLogDraws = 4096;
  struct LoggedDraw {
    uint64_t stamp, begin;  // begin: position of its first entry
    uint32_t count;
  };
  std::vector<PageBlockMask> writerLog = std::vector<PageBlockMask>(kLogEntries);
  std::vector<LoggedDraw> loggedDraws = std::vector<LoggedDraw>(kLogDraws);
  uint64_t logEntryHead = 0, logEntryTail = 0, logDrawHead = 0, logDrawTail = 0;  // positions, never wrapped

  // The current texture, cached by TEX0 and CLAMP.
  bool textureValid = false;
  uint64_t textureKey = 0, textureClamp = 0;
  uint64_t textureReader = 0;  // its newest reading job
  GsPageMask texturePages;
  GsBlockList textureBlocks;
  uint32_t textureBlocksOfPage[kPages] = {};
  bool textureReadMarksSet = false;
  // Its newest pending writers: uploads of one worker, and everything else.
  uint64_t textureUploadWriter = 0;
  uint32_t textureUploadWorker = 0;
  uint64_t textureOtherWriter = 0;

  uint64_t newestCopy = 0;  // copies read all of VRAM
  bool alwaysQueueUploads = false;

  // The triangles queued with the drawing state of one job (the band
  // renderer's state job): their frame and depth layouts, and whether the
  // checks that can send a draw to the submitter pass for the whole scissor,
  // which holds every triangle's box. Then no triangle of the run needs them.
  uint64_t runStateJob = ~0ull;
  bool runShared = false;  // false: every triangle of the run is analysed whole
  bool runZUsed = false;
  // And no page of its scissor had a pending writer in another layout or a
  // pending upload when it started: its triangles write those pages in its
  // own layouts only, so until an upload is queued none of them has a layout
  // dependency.
  bool runLayoutSettled = false;
  int64_t runFrameKey = 0, runZKey = 0;
  GsBufferWalk runFrame, runZ;

  // The draw being analysed.
  GsPageMask framePages, zPages;
  int64_t frameKey = 0, zKey = 0;
  bool zUsed = false;
  GsBlockList written, rect;

  // VELK_GS_COMPROBAR_ESPERAS: every queued job's written and read blocks.
  bool check = false;
  std::vector<GsBlockList> checkWritten, checkRead;
  std::vector<uint8_t> checkMarks;
  uint64_t checks = 0, checkFailures = 0;
};

// The band check: the batch of band jobs since the last quiet moment, with a
// snapshot of VRAM from before it.
struct GsBandRenderer::Verification {
  uint64_t budget = 0;
  double startSeconds = 0;
  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  struct Upload {
    size_t position;  // primitives in the batch when it was queued
    GsTransferSetup transfer;
    GsTransferState progress;
    GsTransferCarry carry;
    std::vector<uint8_t> data;
    uint8_t* vram;
    GsVramWriteFn write;
  };
  std::vector<GsPrimitive> primitives;
  std::vector<Upload> uploads;
  std::vector<uint8_t> snapshot, bandResult;
  uint64_t primitivesVerified = 0, batches = 0, differingBatches = 0, uploadsVerified = 0;
};
