#pragma once
// GsBandRenderer: several threads ("GS banda n") draw the software backend's
// sprites and triangles at once, without locks on GS memory.
//
// Screen rows are cut into bands of 1 << shift rows; band b belongs to lane
// b mod L, and the bands left over after the last whole turn of a draw's
// scissor are shared out by columns (GsBandSplit in gs_band.h). The thread
// that drives GSCpuBackend is the only submitter: it writes jobs into a ring
// in GS order, and every lane walks the whole job sequence in that order,
// drawing only the rows of its own bands. The same rows of the same buffer
// always go to the same lane in job order, so two jobs writing the same
// pixels never race. What remains (a draw sampling a texture another lane
// still writes, memory last written in another layout, uploads run by one
// lane, display copies, the submitter's own reads and writes) is tracked per
// 8 KiB page and 256-byte block of GS memory and turned into the smallest
// wait on job stamps: all lanes past a job, or only the lane that ran an
// upload. A draw that reads what it writes, or whose rows share memory, runs
// on the submitter after everything queued has finished.
//
// Lanes and threads: the N band threads ("GS banda n") share L lanes
// (several per thread). A thread takes a lane that is behind the published
// head (the lane's holder word), walks its jobs for a short slice of time or
// until the lane reaches the head, lets it go and takes another: a thread
// that runs slower (a core shared with another thread, a slower core) simply
// walks fewer lanes, and no draw waits for one slow thread's fixed share.
// The submitter, when it waits for the lanes, walks lanes too.
// A lane whose next job waits for another lane is let go at that job when the
// other lane does not move (nobody holds it, or a short spin ran out), so no
// thread ever blocks while holding a lane: the lane furthest behind never
// waits for anybody, and it is always either held by a running thread or
// free to be taken.
//
// Job j has stamp j + 1; a lane's progress is the number of jobs it has
// finished or skipped, so lane l is done with j exactly when its progress is
// at least the stamp.
//
// Implemented in:
//   gs_band_renderer.cpp   construction, submitDraw, publication, waits, the worker loop
//   gs_band_tracking.cpp   page and block geometry, dependencies, uploads and copies
//   gs_band_stats.cpp      statistics line, wait log, the dependency check
//   gs_band_verify.cpp     the band check (batches replayed on the reference paths)
//   gs_block_coverage.cpp  the block-coverage self-test
//
// Threads: every member function but workerLoop runs on the submitter with the
// backend lock held; band threads only read published jobs and write the
// progress and counters (atomics) of the lanes they hold and the pixels of
// those lanes' rows.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_psm.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_transfer.h"

class GSCpuBackend;

// Why the submitter or a worker waited (names as the logs print them).
enum class GsWaitReason : uint8_t {
  Ring,           // "anillo": ring window full
  Palette,        // "paleta": palette slot reuse
  Texture,        // "textura": texture written by a pending job
  Format,         // "formato": page last written in another layout
  Read,           // "leida": other dependency of a draw
  Transfer,       // "transferencia"
  Clut,           // "clut"
  Clear,          // "borrado"
  Write,          // "escritura": single-pixel write
  Direct,         // "directo": drain before a direct operation
  Sequential,     // "secuencial": self-overlapping draw run inline
  Verify,         // "verificar": band check
};
inline constexpr uint32_t kGsWaitReasons = 12;
const char* gsWaitReasonName(GsWaitReason reason);

// 512 bits, one per 8 KiB page of GS memory.
struct GsPageMask {
  uint64_t words[8] = {};
  void set(uint32_t page) { words[(page >> 6) & 7] |= 1ull << (page & 63); }
  bool test(uint32_t page) const { return (words[(page >> 6) & 7] >> (page & 63)) & 1; }
  void setAll() {
    for (uint64_t& w : words) w = ~0ull;
  }
  bool any() const {
    uint64_t v = 0;
    for (uint64_t w : words) v |= w;
    return v != 0;
  }
  bool intersects(const GsPageMask& other) const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= words[i] & other.words[i];
    return v != 0;
  }
  void add(const GsPageMask& other) {
    for (int i = 0; i < 8; ++i) words[i] |= other.words[i];
  }
  bool full() const {
    for (uint64_t w : words)
      if (w != ~0ull) return false;
    return true;
  }
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (uint32_t i = 0; i < 8; ++i)
      for (uint64_t w = words[i]; w; w &= w - 1) visit(i * 64 + uint32_t(__builtin_ctzll(w)));
  }
};

// The 256-byte blocks (bit b of mask: block b) of one page.
struct PageBlockMask {
  uint32_t page = 0;
  uint32_t mask = 0;
};
using GsBlockList = std::vector<PageBlockMask>;

// Pages and blocks a rectangle of a buffer touches (base in blocks, width in
// units of 64 pixels, PSM as written, inclusive pixel bounds; negative
// coordinates count as 0). A PSM without a layout touches everything.
void pageMaskOfRect(GsPageMask& out, uint32_t base, uint32_t width, uint32_t psm, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1);
void collectRectBlocks(GsBlockList& out, uint32_t base, uint32_t width, uint32_t psm, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1);

// Whether a draw's pixels may be drawn in any order, as the fast paths do
// (gs_band_tracking.cpp): no two rows of its frame or depth share memory, and
// frame, depth and texture share no page. Direct draws ask it; band jobs get
// the same answer from their tracking.
bool gsDrawPixelsIndependent(const GsPrimitiveSetup& job, const GsDrawState& state);

// The block-coverage self-test (gs_block_coverage.cpp): pseudo-random
// rectangles in the layout of one format, the blocks their pixels address
// through the swizzle table against collectRectBlocks of the same rectangle.
#define GS_DECLARE_COVERAGE_TEST(name)                                                                \
  void name(int32_t psm, int32_t bitsPerPixel, const uint16_t* table, uint32_t* rectangles, \
            uint64_t* missing, uint64_t* extra)
GS_DECLARE_COVERAGE_TEST(testBlockCoverageCT32);
GS_DECLARE_COVERAGE_TEST(testBlockCoverageZ32);
GS_DECLARE_COVERAGE_TEST(testBlockCoverageCT16);
GS_DECLARE_COVERAGE_TEST(testBlockCoverageCT16S);
GS_DECLARE_COVERAGE_TEST(testBlockCoverageZ16);
GS_DECLARE_COVERAGE_TEST(testBlockCoverageZ16S);
GS_DECLARE_COVERAGE_TEST(testBlockCoverageT8);
GS_DECLARE_COVERAGE_TEST(testBlockCoverageT4);
#undef GS_DECLARE_COVERAGE_TEST
struct GsBlockCoverageResult {
  uint32_t rectangles = 0;
  uint64_t missing = 0, extra = 0;
};
// All eight in their order, with one set of counters.
GsBlockCoverageResult runBlockCoverageSelfTest();

// What an upload or copy job carries besides its setup.
struct GsBandPayload {
  GsTransferSetup transfer;
  GsTransferState progress;
  GsTransferCarry carry;
  std::vector<uint8_t> data;  // reused from job to job
  uint8_t* vram = nullptr;
  GsVramWriteFn write = nullptr;
  const uint8_t* copySource = nullptr;
  uint8_t* copyDestination = nullptr;
  uint32_t copyBytes = 0;
};

// A queued triangle whose setup the band worker makes: its vertices and the
// job whose slot holds the drawing state it shares with the triangles before
// it (two cache lines).
struct alignas(64) GsBandTriangle {
  GsVertex vertices[3];
  uint64_t stateJob = 0;
};

class alignas(64) GsBandRenderer {
public:
  static constexpr uint32_t kRingJobs = 4096;
  static constexpr uint32_t kMaxWorkers = 16;  // band threads
  static constexpr uint32_t kMaxLanes = 16;
  static constexpr uint32_t kPaletteSlots = 256;
  static constexpr uint32_t kPublishGroup = 32;
  static constexpr int64_t kPublishPixels = 4096;  // a draw this large is published at once

  // Starts the band threads. bandShift: log2 of the band height, 1 to 8.
  GsBandRenderer(GSCpuBackend& backend, uint32_t workers, int32_t bandShift);
  ~GsBandRenderer();
  GsBandRenderer(const GsBandRenderer&) = delete;
  GsBandRenderer& operator=(const GsBandRenderer&) = delete;

  uint32_t workerCount() const { return m_workerCount; }  // band threads
  uint32_t laneCount() const { return m_laneCount; }
  // The lanes for a number of band threads.
  static uint32_t lanesFor(uint32_t threads);
  uint64_t publishedJobs() const { return m_head.load(); }
  // The queued job with this stamp, for tests and diagnostics.
  const GsPrimitiveSetup& job(uint64_t stamp) const { return m_ring[(stamp - 1) % kRingJobs]; }
  int32_t bandShift() const { return m_bandShift; }
  uint64_t nextJob() const { return m_nextJob; }

  // Queues a sprite or triangle, or draws it at once on this thread.
  void submitDraw(const GsPrimitive& primitive, bool isSprite);
  // Returns when every lane has passed stamp and, when oneStamp is above it,
  // lane oneWorker has passed oneStamp.
  void waitForJobs(uint64_t stamp, GsWaitReason reason, uint64_t oneStamp = 0, uint32_t oneWorker = 0);
  void waitForAll(GsWaitReason reason) { waitForJobs(m_nextJob, reason); }
  // Hands every queued job to the workers.
  void publish();
  // Tests only: while held nothing is handed to the band threads (and nothing
  // may be waited for).
  void holdForTest(bool hold) {
    m_holdForTest = hold;
    if (!hold) publish();
  }
  uint64_t updateMinProgress();
  bool isDone(uint64_t stamp);
  // From any thread, without the submitter's state: every lane has passed stamp.
  bool passed(uint64_t stamp) const {
    for (uint32_t i = 0; i < m_laneCount; ++i)
      if (m_slots[i].progress.load(std::memory_order_acquire) < stamp) return false;
    return true;
  }
  bool idle() { return updateMinProgress() >= m_nextJob; }
  // From any thread: some lane has not reached the published head yet.
  bool drawing() const { return !passed(m_head.load(std::memory_order_acquire)); }

  // gs_band_tracking.cpp: the submitter's own VRAM accesses and band jobs
  // other than draws.
  void waitBeforeAccess(GsWaitReason reason, bool isWrite, uint32_t base, uint32_t width, uint32_t psm,
                        int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void waitForBlocks(const GsBlockList& list, bool isWrite, GsWaitReason reason);
  // The same by whole pages, from the per-page stamps alone (experiment 15).
  void waitForPages(const GsPageMask& mask, bool isWrite, GsWaitReason reason);
  // Before the submitter writes upload data itself: by the pages or the
  // blocks the data covers, as the tracking in force keeps them.
  void waitBeforeUploadWrite(const GsPageMask& pages, const GsBlockList& blocks);
  // Data for the open host-to-local transfer becomes an upload job when its
  // blocks have pending writers or readers (always with
  // VELK_GS_SUBIDAS_SIEMPRE); the caller's progress and carry then move on as
  // if the data had been written. False: the caller writes it directly.
  bool queueUpload(const GsTransferSetup& transfer, GsTransferState& progress, GsTransferCarry& carry,
                   const GsPageMask& pages, const GsBlockList& blocks, const uint8_t* data, uint32_t bytes,
                   uint8_t* vram, GsVramWriteFn write);
  // Copies bytes from source to destination on every lane (a share each),
  // after every queued job; returns its stamp.
  uint64_t queueCopy(const uint8_t* source, uint8_t* destination, uint32_t bytes);
  // gs_band_stats.cpp: the text the wait log prints for the waiting operation.
  void setLastAction(const char* text);
  static bool waitLogOn();

  // gs_band_verify.cpp: the band check.
  bool verificationActive();
  bool verificationPending() const;
  // Finishes a pending verification batch (GSCpuBackend::waitBands).
  void finishVerification();

  // Tests only. stallLaneForTest: lane `lane` is let go before its job with
  // this stamp and nobody takes it again until the stall is lifted (stamp 0),
  // as if that job waited for something that never comes. allowThreadsForTest:
  // only the band threads in the mask (bit n: "GS banda n"; bit N, one past
  // the last band thread: the submitter while it waits) take lanes.
  void stallLaneForTest(uint32_t lane, uint64_t stamp);
  void allowThreadsForTest(uint32_t mask);
  uint64_t laneProgress(uint32_t lane) const { return m_slots[lane % m_laneCount].progress.load(); }
  uint32_t lanesHeld() const {
    uint32_t held = 0;
    for (uint32_t i = 0; i < m_laneCount; ++i) held += m_slots[i].holder.load() != 0;
    return held;
  }

  // Counters for tests.
  struct Counters {
    uint64_t jobs = 0, inlineDraws = 0, deferred = 0, uploads = 0, copies = 0, sharedTriangles = 0;
    // Lanes let go before a job whose dependency was not met, and lanes
    // taken by a thread other than the one that let them go last.
    uint64_t laneReleasesAtWaits = 0, laneMoves = 0;
    uint64_t waits[kGsWaitReasons] = {};
    uint64_t checks = 0, checkFailures = 0;
    // Waits by whole pages, and textures whose writers came from page stamps
    // (experiments 15 and 19).
    uint64_t pageWaits = 0, pageTextureScans = 0;
    uint64_t verifiedPrimitives = 0, verifiedBatches = 0, differingBatches = 0;
  };
  Counters counters() const;

private:
  static constexpr uint64_t kNobodyAsleep = ~0ull;
  struct alignas(64) LaneSlot {
    std::atomic<uint64_t> progress{0};
    // Bumped when the lane's holder wakes the slot's sleepers; they block on
    // it, since the kernel's wait compares 32 bits and the progress word has
    // 64 (a wait on its low half alone would lean on how far one store may
    // move it).
    std::atomic<uint32_t> wakeSequence{0};
    // Who holds the lane: 0 nobody, else band thread + 1. Taken with an
    // exchange from 0, given back with a store; what the holder writes
    // (progress, stateJob, the lane's setups) reaches the next holder through
    // that pair.
    std::atomic<uint32_t> holder{0};
    // The lowest progress a thread asleep (or about to be) on wakeSequence
    // waits for, kNobodyAsleep when none.
    std::atomic<uint64_t> wakeAt{kNobodyAsleep};
    // Left when the lane was let go at a job that waits: the lane and the
    // progress it waits for (stamp 0: it was not). Threads looking for a lane
    // pass over it until that progress is reached.
    std::atomic<uint32_t> blockedOnLane{0};
    std::atomic<uint64_t> blockedOnStamp{0};
    std::atomic<uint64_t> ownWaits{0};
    std::atomic<uint64_t> ownWaitNanoseconds{0};
    // The holder's own: whose state part the lane's setup holds, and the
    // thread that held the lane last.
    uint64_t stateJob = ~0ull;
    uint32_t lastHolder = ~0u;
  };
  struct alignas(64) ThreadSlot {
    std::atomic<uint64_t> busyNanoseconds{0};
    std::atomic<int32_t> batches{0};
    std::atomic<int32_t> batchesOnEfficiency{0};
  };
  struct Tracking;
  struct Verification;

  void workerLoop(uint32_t thread);
  int32_t takeLane(uint32_t thread, uint32_t& cursor);
  bool laneReady(uint32_t lane, uint64_t head, bool exact) const;
  bool anyLaneReady(bool exact) const;
  bool waitForLanes(uint32_t thread);
  void runLane(uint32_t thread, uint32_t lane, uint64_t end = ~0ull);
  void helpLanes(uint64_t stamp, uint64_t oneStamp, uint32_t oneLane);
  void letLaneGo(uint32_t lane);
  void publishProgress(LaneSlot& slot, uint64_t progress);
  bool dependenciesMet(uint32_t lane, const GsPrimitiveSetup& job, uint32_t& waitedLane, uint64_t& waitedStamp);
  void drawOwnPart(uint32_t index, uint64_t job, const GsPrimitiveSetup& setup, uint64_t& stateJob);
  void stop();
  uint32_t ringWindow() const;
  void makeRoom();
  void prefetchSlot(uint64_t index) const;
  void storeJob(const GsPrimitiveSetup& job);
  bool sharesQueuedState(const GsPrimitive& primitive, int32_t shift) const;
  void submitSharedTriangle(const GsPrimitive& primitive);
  void drawInline(GsPrimitiveSetup& job);
  void finishQueuedDraw(GsPrimitiveSetup& job, const GsPrimitive& primitive, uint64_t stamp, GsWaitReason reason,
                        bool sharedTriangle);
  const GsPrimitiveSetup& workerTriangle(uint32_t index, uint64_t job, uint64_t& stateJob);
  // gs_band_tracking.cpp
  void initTracking();
  bool analyseDraw(GsPrimitiveSetup& job, const GsDrawState& state, GsWaitReason& reason);
  // A triangle with the state job's state (m_building, its box set).
  bool analyseRunTriangle(GsPrimitiveSetup& job, const GsDrawState& state, GsWaitReason& reason);
  void startRun(const GsPrimitiveSetup& job, const GsDrawState& state);
  // layoutSettled: no page of the draw can have a pending writer in another
  // layout or a pending upload (a run whose scissor had none).
  void addDrawDependencies(GsPrimitiveSetup& job, const GsDrawState& state, const GsPageMask* texture,
                           GsWaitReason& reason, bool layoutSettled = false);
  void layoutDependencies(GsPrimitiveSetup* job, const GsPageMask& pages, int64_t key, uint64_t& F);
  void noteDrawQueued(const GsPrimitiveSetup& job, const GsDrawState& state, uint64_t stamp);
  void addDependency(GsPrimitiveSetup& job, uint64_t stamp);
  // A pending writer joins the wait-one stamp (an upload, while every such
  // upload ran on one worker) or the wait-all stamp; others are left out.
  void addWriter(uint64_t stamp, uint64_t& all, uint64_t& one, uint32_t& oneWorker) const;
  bool pending(uint64_t stamp) const { return stamp > m_minProgress; }
  bool jobIsUpload(uint64_t stamp) const;
  uint32_t uploadWorker(uint64_t stamp) const;
  void finishAccessWait(const GsBlockList& list, bool isWrite, GsWaitReason reason, uint64_t all, uint64_t one,
                        uint32_t oneWorker, uint64_t logged, uint32_t page, uint64_t readers);
  uint64_t newestWriterOf(const GsBlockList& list, uint32_t& page) const;
  uint64_t newestReaderOf(const GsBlockList& list) const;
  // Of whole pages: the per-page texture reader stamps.
  uint64_t newestReaderOfPages(const GsPageMask& mask) const;
  const GsPageMask* trackTexture(const GsDrawState& state);
  void textureWritersFromBlocks();
  void textureWritersFromPages();
  void clearPendingMarks();
  void logDrawWrites(uint64_t stamp, const GsBlockList& written);
  void dropOldestLoggedDraw();
  void applyWriterLog();
  // gs_band_stats.cpp
  void recordJobBlocks(uint64_t stamp, const GsBlockList& written, const GsBlockList* read);
  void checkWait(const GsBlockList& list, bool isWrite, uint64_t waited, GsWaitReason reason);
  void fillCheckCounters(Counters& counters) const;
  void printStats();
  void logWait(GsWaitReason reason, uint32_t page, uint64_t stamp, bool readAsTexture);
  void countWait(GsWaitReason reason, uint64_t nanoseconds);
  // gs_band_verify.cpp
  void initVerification();
  void verifyAddPrimitive(const GsPrimitive& primitive);
  void verifyAddUpload(const GsTransferSetup& transfer, const GsTransferState& progress,
                       const GsTransferCarry& carry, const uint8_t* data, uint32_t bytes, uint8_t* vram,
                       GsVramWriteFn write);
  bool verificationBatchFull() const;
  bool verificationUploadsFull() const;
  void fillVerificationCounters(Counters& counters) const;

  // Read by the workers for every job: nothing here changes after construction.
  GSCpuBackend& m_backend;
  const uint32_t m_workerCount;  // band threads
  const uint32_t m_laneCount;
  const int32_t m_bandShift;
  std::unique_ptr<GsPrimitiveSetup[]> m_ring;
  std::unique_ptr<GsBandPayload[]> m_payloads;
  std::unique_ptr<LaneSlot[]> m_slots;
  std::unique_ptr<ThreadSlot[]> m_threadSlots;
  std::unique_ptr<GsBandTriangle[]> m_triangles;        // per ring slot
  std::unique_ptr<GsTriangleFrame[]> m_triangleFrames;  // per ring slot of a state job
  std::unique_ptr<GsPrimitiveSetup[]> m_workerSetups;   // one per lane, its own
  std::unique_ptr<GsPrimitiveSetup[]> m_workerParts;    // one per lane: a draw clipped to a piece
  std::vector<std::thread> m_workers;
  // The submitter's own per-job state, on lines no worker reads: a store to a
  // line the workers hold would wait for all of them to let go of it.
  alignas(64) uint64_t m_nextJob = 0;
  uint64_t m_minProgress = 0;
  int32_t m_lastJobShift = -1;
  bool m_holdForTest = false;
  alignas(64) std::atomic<uint64_t> m_head{0};
  std::atomic<int32_t> m_sleepers{0};
  std::atomic<uint32_t> m_generation{0};
  std::atomic<uint8_t> m_stop{0};
  std::atomic<uint64_t> m_stallStamp{0};  // stallLaneForTest
  std::atomic<uint32_t> m_stallLane{0};
  std::atomic<uint32_t> m_allowedThreads{~0u};  // allowThreadsForTest
  alignas(64) std::atomic<uint64_t> m_waitedFor[kMaxLanes] = {};  // written by waiting lanes' holders
  std::atomic<uint64_t> m_laneReleasesAtWaits{0}, m_laneMoves{0};

  // palette snapshots: queued jobs keep the palette they were queued with
  std::unique_ptr<uint32_t[]> m_palettes;  // 256 x 256 entries
  int32_t m_currentPalette = -1;
  uint64_t m_paletteGeneration = 0, m_paletteKey = 0;
  uint32_t m_nextPalette = 0;
  uint64_t m_paletteUser[kPaletteSlots] = {};
  std::unique_ptr<GsPrimitiveSetup> m_building;  // the draw being queued
  // The last triangle queued with its whole setup: later triangles with the
  // same drawing state share its slot's state part (while the ring cannot
  // have reused the slot) and m_building keeps that state for their tracking.
  uint64_t m_stateJob = ~0ull;
  int32_t m_stateShift = -1;
  GsDrawState m_stateDraw;
  uint64_t m_stateSerial = ~0ull;  // the backend's draw-state serial when m_stateDraw was taken

  std::unique_ptr<Tracking> m_tracking;
  std::unique_ptr<Verification> m_verification;

  // statistics (submitter)
  uint64_t m_periodStart = 0, m_jobsInPeriod = 0;
  std::atomic<uint64_t> m_waitCount[kGsWaitReasons] = {};
  std::atomic<uint64_t> m_waitNanoseconds[kGsWaitReasons] = {};
  uint64_t m_submitterWaitNanoseconds = 0;
  uint64_t m_deferredJobs = 0, m_uploadJobs = 0, m_copyJobs = 0;
  uint64_t m_totalJobs = 0, m_totalShared = 0, m_totalInline = 0, m_totalDeferred = 0, m_totalUploads = 0, m_totalCopies = 0;
  uint64_t m_totalWaits[kGsWaitReasons] = {};
  uint64_t m_totalPageWaits = 0, m_totalPageTextureScans = 0;
  char m_lastAction[160] = {};
};
