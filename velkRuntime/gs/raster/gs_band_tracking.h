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
// ((PSM & 63) << 15 | (width & 63) << 9 | page of the base) + 1; 0 marks uploads.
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
// either share memory, or frame and depth share a page.
bool gsDrawTargetPages(const GsPrimitiveSetup& job, GsPageMask& frame, GsPageMask& z, bool& zUsed);

struct GsBandRenderer::Tracking {
  static constexpr uint32_t kPages = 512;
  static constexpr uint32_t kBlocks = kPages * 32;

  // Pages written, or read as texture, by jobs queued since the renderer was
  // last idle, with their block marks.
  GsPageMask pendingWrittenPages, pendingTexturePages;
  uint32_t pendingWrittenBlocks[kPages] = {};
  uint32_t pendingTextureBlocks[kPages] = {};
  // Per page: last writer, its layout key, last texture reader.
  uint64_t pageWriter[kPages] = {};
  int64_t pageKey[kPages] = {};
  uint64_t pageTexReader[kPages] = {};
  // Per block: last writer and last texture reader.
  uint64_t blockWriter[kBlocks] = {};
  uint64_t blockTexReader[kBlocks] = {};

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
