// GsBandRenderer: construction, draw submission, publication, the waits of
// the submitter, and the band threads taking and walking lanes.
#include "gs/raster/gs_band_renderer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/signal_stack.h"
#include "core/word_wait.h"
#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/core_placement.h"
#include "gs/gs_spin.h"
#include "gs/raster/gs_band.h"
#include "gs/raster/gs_band_tracking.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_texel.h"
#include "gs/raster/gs_transfer.h"

namespace {

int32_t experiment() { return abExperimentMode.load(std::memory_order_relaxed); }

uint64_t nowNanoseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Polls of a band thread looking for a lane with work, and of a lane's holder
// waiting for another lane's progress before it lets its lane go.
uint32_t workerIdlePolls() {
  const int32_t mode = experiment();
  return mode == 48 ? 0 : mode == 104 ? 64 : 8192;
}
uint32_t dependencyPolls() {
  const int32_t mode = experiment();
  return mode == 48 ? 0 : mode == 50 ? 200 : mode == 51 ? 1000 : 4000;
}
uint32_t submitterPolls() {
  const int32_t mode = experiment();
  return mode == 48 ? 0 : mode == 52 ? 1000 : 4000;
}

// Polls, then blocks until the lane's progress reaches the target. The wake
// is a system call, and a wake that comes before the target only sends the
// waiter back to sleep (on a full machine it also takes a core from a band
// thread), so a sleeper leaves in the slot the progress it waits for: wakeAt
// holds the lowest target of the slot's sleepers, and the lane's holder wakes
// them only when its progress reaches it (publishProgress).
//
// No wake is lost: the sleeper reads the wake sequence, then lowers wakeAt,
// then looks at the progress; the holder stores the progress, then reads
// wakeAt, and when it wakes, puts wakeAt back to "nobody" before it bumps the
// sequence. All of it is sequentially consistent, so either the sleeper sees
// the new progress or the worker sees the lowered wakeAt; and a target the
// reset wiped out was lowered before the bump, so the sequence the sleeper
// read is the old one and the kernel lets it through (the word changed) or
// the wake finds it asleep. Woken, every sleeper lowers wakeAt again.
void waitForProgress(const std::atomic<uint64_t>& progress, std::atomic<uint32_t>& wakeSequence,
                     std::atomic<uint64_t>& wakeAt, uint64_t target, uint32_t polls) {
  uint64_t seen = progress.load(std::memory_order_acquire);
  for (uint32_t i = 0; seen < target && i < polls; ++i) {
    gsSpinPause(i);
    seen = progress.load(std::memory_order_acquire);
  }
  while (seen < target) {
    const uint32_t sequence = wakeSequence.load(std::memory_order_seq_cst);
    uint64_t lowest = wakeAt.load(std::memory_order_relaxed);
    while (!wakeAt.compare_exchange_weak(lowest, lowest < target ? lowest : target, std::memory_order_seq_cst,
                                         std::memory_order_relaxed)) {
    }
    seen = progress.load(std::memory_order_seq_cst);
    if (seen < target) velk::waitWhileWordEquals(wakeSequence, sequence);
  }
}

}  // namespace

const char* gsWaitReasonName(GsWaitReason reason) {
  static const char* const kNames[kGsWaitReasons] = {"anillo",   "paleta",   "textura",    "formato",
                                                     "leida",    "transferencia", "clut", "borrado",
                                                     "escritura", "directo", "secuencial", "verificar"};
  return kNames[uint32_t(reason) % kGsWaitReasons];
}

// Three lanes per band thread, up to kMaxLanes. More lanes even out threads
// that run at different speeds (a core shared with another thread, a slower
// core) in smaller pieces, but every lane walks every job and a draw's rows
// are cut finer: with bands of 32 rows a 448-row screen has 14 bands, which
// four threads' 16 lanes could only share out by columns (the triangles of
// 4 threads ran about a fifth slower with 16 lanes than with 12).
uint32_t GsBandRenderer::lanesFor(uint32_t threads) {
  static_assert(kMaxLanes >= kMaxWorkers, "a lane for every thread");
  return threads * 3 < kMaxLanes ? threads * 3 : kMaxLanes;
}

GsBandRenderer::GsBandRenderer(GSCpuBackend& backend, uint32_t workers, int32_t bandShift)
    : m_backend(backend),
      m_workerCount(workers < 2 ? 2 : workers > kMaxWorkers ? kMaxWorkers : workers),
      m_laneCount(lanesFor(m_workerCount)),
      m_bandShift(bandShift < 1 ? 1 : bandShift > 8 ? 8 : bandShift),
      m_ring(std::make_unique<GsPrimitiveSetup[]>(kRingJobs)),
      m_payloads(std::make_unique<GsBandPayload[]>(kRingJobs)),
      m_slots(std::make_unique<LaneSlot[]>(m_laneCount)),
      m_threadSlots(std::make_unique<ThreadSlot[]>(m_workerCount + 1)),  // the last: the submitter
      m_triangles(std::make_unique<GsBandTriangle[]>(kRingJobs)),
      m_triangleFrames(std::make_unique<GsTriangleFrame[]>(kRingJobs)),
      m_workerSetups(std::make_unique<GsPrimitiveSetup[]>(m_laneCount)),
      m_workerParts(std::make_unique<GsPrimitiveSetup[]>(m_laneCount)),
      m_palettes(std::make_unique<uint32_t[]>(size_t(kPaletteSlots) * 256)),
      m_building(std::make_unique<GsPrimitiveSetup>()) {
  initTracking();
  m_periodStart = nowNanoseconds();
  for (uint32_t i = 0; i < m_workerCount; ++i) m_workers.emplace_back([this, i] { workerLoop(i); });
}

GsBandRenderer::~GsBandRenderer() { stop(); }

void GsBandRenderer::stop() {
  // A test's stall or thread mask must not keep lanes behind for good.
  m_stallStamp.store(0);
  m_allowedThreads.store(~0u);
  m_stop.store(1);
  m_generation.fetch_add(1);
  velk::wakeWordWaiters(m_generation);
  for (std::thread& worker : m_workers)
    if (worker.joinable()) worker.join();
  m_workers.clear();
}

// --- publication and waits ------------------------------------------------------

void GsBandRenderer::publish() {
  if (m_holdForTest || m_head.load(std::memory_order_relaxed) == m_nextJob) return;
  m_head.exchange(m_nextJob);
  if (m_sleepers.load() != 0) {
    m_generation.fetch_add(1);
    velk::wakeWordWaiters(m_generation);
  }
}

uint64_t GsBandRenderer::updateMinProgress() {
  uint64_t low = ~0ull;
  for (uint32_t i = 0; i < m_laneCount; ++i) {
    const uint64_t p = m_slots[i].progress.load(std::memory_order_acquire);
    if (p < low) low = p;
  }
  m_minProgress = low;
  if (low >= m_nextJob) clearPendingMarks();
  return low;
}

bool GsBandRenderer::isDone(uint64_t stamp) { return stamp <= m_minProgress || updateMinProgress() >= stamp; }

void GsBandRenderer::waitForJobs(uint64_t stamp, GsWaitReason reason, uint64_t oneStamp, uint32_t oneWorker) {
  if (oneStamp <= stamp) oneStamp = 0;
  if (m_minProgress < stamp) updateMinProgress();
  if (m_minProgress >= stamp &&
      (oneStamp == 0 || m_slots[oneWorker % m_laneCount].progress.load(std::memory_order_acquire) >= oneStamp))
    return;
  const uint64_t begin = nowNanoseconds();
  if ((stamp > oneStamp ? stamp : oneStamp) > m_head.load(std::memory_order_relaxed)) publish();
  helpLanes(stamp, oneStamp, oneWorker % m_laneCount);
  const uint32_t polls = submitterPolls();
  for (uint32_t w = 0; w < m_laneCount; ++w) {
    const uint64_t target = (oneStamp && w == oneWorker % m_laneCount) ? oneStamp : stamp;
    LaneSlot& slot = m_slots[w];
    waitForProgress(slot.progress, slot.wakeSequence, slot.wakeAt, target, polls);
  }
  const uint64_t waited = nowNanoseconds() - begin;
  countWait(reason, waited);
  m_submitterWaitNanoseconds += waited;
  updateMinProgress();
}

// A waiting submitter has nothing else to do (and its core would otherwise
// spin): it walks lanes too, as band thread N (one more than the band
// threads). Of the lanes short of what it waits for, it takes the ready one
// furthest behind, walks it up to that point for one slice at most, and
// goes on until no such lane is ready; then it waits as the band threads
// finish the rest.
void GsBandRenderer::helpLanes(uint64_t stamp, uint64_t oneStamp, uint32_t oneLane) {
  const uint32_t self = m_workerCount;
  if (((m_allowedThreads.load(std::memory_order_acquire) >> (self & 31)) & 1) == 0) return;
  for (;;) {
    const uint64_t head = m_head.load(std::memory_order_acquire);
    int32_t behind = -1;
    uint64_t lowest = ~0ull, end = 0;
    for (uint32_t lane = 0; lane < m_laneCount; ++lane) {
      const uint64_t target = (oneStamp && lane == oneLane) ? oneStamp : stamp;
      const uint64_t progress = m_slots[lane].progress.load(std::memory_order_acquire);
      if (progress >= target || progress >= lowest || !laneReady(lane, head, false)) continue;
      lowest = progress;
      behind = int32_t(lane);
      end = target;
    }
    if (behind < 0) return;
    uint32_t nobody = 0;
    if (!m_slots[behind].holder.compare_exchange_strong(nobody, self + 1, std::memory_order_acquire,
                                                        std::memory_order_relaxed))
      continue;
    runLane(self, uint32_t(behind), end);
  }
}

uint32_t GsBandRenderer::ringWindow() const {
  switch (experiment()) {
    case 91: return 4096;
    case 92: return 2048;
    case 94: return 512;
    default: return 1024;
  }
}

// With the window full, the submitter waits until an eighth of it is free
// again: waiting for one slot at a time would read every worker's progress
// line (which the workers write after each job) once per queued job.
void GsBandRenderer::makeRoom() {
  const uint32_t window = ringWindow();
  if (m_nextJob - m_minProgress < window) return;
  if (m_nextJob - updateMinProgress() < window) return;
  waitForJobs(m_nextJob - window + window / 8, GsWaitReason::Ring);
}

// The slot a few jobs ahead is brought in for writing (PREFETCHW; a no-op
// on processors without it) while this one is filled: the workers read it
// last a whole ring ago, so its lines sit shared in their caches and each
// store would otherwise wait for the other cores to let go of them.
// While triangles share a queued state, a job writes only the band-job line
// of its slot and its two vertex lines: those are what is brought in (the
// rest of the slot stays in the workers' caches).
void GsBandRenderer::prefetchSlot(uint64_t index) const {
  const char* slot = reinterpret_cast<const char*>(&m_ring[index % kRingJobs]);
  if (m_stateJob != ~0ull) {
    const char* triangle = reinterpret_cast<const char*>(&m_triangles[index % kRingJobs]);
    asm volatile("prefetchw %0" : : "m"(*(slot + kGsSetupStateBytes)));
    asm volatile("prefetchw %0" : : "m"(*triangle));
    asm volatile("prefetchw %0" : : "m"(*(triangle + 64)));
    return;
  }
  for (size_t offset = 0; offset < sizeof(GsPrimitiveSetup); offset += 64)
    asm volatile("prefetchw %0" : : "m"(*(slot + offset)));
}

// --- draws ------------------------------------------------------------------------

// A finished job goes into its ring slot line by line, and a line that
// already holds the same bytes (the drawing state of the job a ring earlier,
// a sprite's unused triangle fields) is left alone: the workers have read
// every line of the slot, and each store to such a line waits until all of
// them have let go of it.
void GsBandRenderer::storeJob(const GsPrimitiveSetup& job) {
  static_assert(sizeof(GsPrimitiveSetup) % 64 == 0 && alignof(GsPrimitiveSetup) == 64);
  uint64_t* slot = reinterpret_cast<uint64_t*>(&m_ring[m_nextJob % kRingJobs]);
  const uint64_t* words = reinterpret_cast<const uint64_t*>(&job);
  for (size_t line = 0; line < sizeof(GsPrimitiveSetup) / 8; line += 8) {
    uint64_t differs = 0;
    for (size_t i = 0; i < 8; ++i) differs |= slot[line + i] ^ words[line + i];
    if (differs) std::memcpy(slot + line, words + line, 64);
  }
}

// A triangle drawn with the same state as the last triangle queued with its
// whole setup shares that job's slot for its state part, as long as the ring
// cannot have reused the slot: a slot is written again only when the job a
// ring later is queued, and the window keeps every job that may still read it
// fewer than kRingJobs - window jobs after it. (Experiment 96: every draw
// queued with its whole setup.)
bool GsBandRenderer::sharesQueuedState(const GsPrimitive& primitive, int32_t shift) const {
  if (m_stateJob == ~0ull || shift != m_stateShift || experiment() == 96) return false;
  if (m_nextJob - m_stateJob >= kRingJobs - ringWindow()) return false;
  // Only same-state primitives were drawn since the state job's: no need to
  // compare the whole state.
  if (m_stateSerial == m_backend.drawStateSerial()) return true;
  return primitive.state == m_stateDraw;
}

void GsBandRenderer::submitDraw(const GsPrimitive& primitive, bool isSprite) {
  makeRoom();
  prefetchSlot(m_nextJob + 8);
  int32_t shift = m_bandShift;
  const int32_t mode = experiment();
  if (mode == 53 && shift < 8) ++shift;
  if (mode == 54 && shift > 1) --shift;
  const bool shared = !isSprite && sharesQueuedState(primitive, shift);

  const GsDrawState& state = primitive.state;
  const uint32_t* clut = nullptr;
  if (state.tme && psmIsPalettised(state.context.tex0.psm)) {
    const uint32_t* backendClut = m_backend.fetchClut(state);
    uint64_t generation = 0, key = 0;
    m_backend.clutIdentity(generation, key);
    if (m_currentPalette < 0 || generation != m_paletteGeneration || key != m_paletteKey) {
      const uint32_t slot = m_nextPalette;
      m_nextPalette = (m_nextPalette + 1) % kPaletteSlots;
      waitForJobs(m_paletteUser[slot], GsWaitReason::Palette);
      std::memcpy(&m_palettes[size_t(slot) * 256], backendClut, 256 * sizeof(uint32_t));
      m_currentPalette = int32_t(slot);
      m_paletteGeneration = generation;
      m_paletteKey = key;
    }
    m_paletteUser[m_currentPalette] = m_nextJob + 1;
    clut = &m_palettes[size_t(m_currentPalette) * 256];
  }
  if (shared && clut == m_building->texSource.clut) {
    // Shared by the whole-state comparison: the backend's serial now names
    // the queued state, so the triangles after it skip the comparison.
    m_stateSerial = m_backend.drawStateSerial();
    submitSharedTriangle(primitive);
    return;
  }

  // Built on the submitter's own copy, then stored into the slot.
  GsPrimitiveSetup& job = *m_building;
  job = GsPrimitiveSetup{};
  m_stateJob = ~0ull;
  job.isSprite = isSprite ? 1 : 0;
  job.bandShift = uint32_t(shift);
  if (!(isSprite ? setupSprite(primitive, job) : setupTriangle(primitive, job))) return;
  buildPrimitiveSetup(job, state, m_backend.vram(), m_backend.pixelTables(), clut);
  // Depth test NEVER: no pixel is written, and the tracking gives the draw no
  // frame or depth pages. Drawn all the same, its destination reads (for a
  // blend or a destination alpha test, made before the depth test) would
  // race with other lanes' writes of those pixels.
  if (job.zTest == 0) return;
  // Experiment 97: the bands in turn only, also for the rows left over.
  if (mode != 97 && !gsFrameDrawnWhole(job.framePsm))
    job.split = gsBandSplitFor(job.scissorX1, job.scissorY1, job.frameWidth, uint32_t(shift), m_laneCount);

  const uint64_t stamp = m_nextJob + 1;
  GsWaitReason reason = GsWaitReason::Read;
  if (analyseDraw(job, state, reason)) {
    drawInline(job);
    return;
  }
  finishQueuedDraw(job, primitive, stamp, reason, false);
  if (!isSprite) {
    m_stateJob = stamp - 1;
    m_stateShift = shift;
    m_stateDraw = state;
    m_stateSerial = m_backend.drawStateSerial();
    m_triangleFrames[m_stateJob % kRingJobs] = triangleFrameOf(state);
  }
}

// Reads what it writes, or its rows share memory: after everything queued,
// on this thread, without the reordering fast paths.
void GsBandRenderer::drawInline(GsPrimitiveSetup& job) {
  finishVerification();
  waitForAll(GsWaitReason::Sequential);
  job.fastPathAllowed = 0;
  renderBand(&job, 0, 1, 0);
  ++m_totalInline;
}

// The submitter works out only what the tracking needs, the bounding box; the
// band workers set the triangle up from its vertices (workerTriangle).
void GsBandRenderer::submitSharedTriangle(const GsPrimitive& primitive) {
  GsPrimitiveSetup& job = *m_building;  // still the state job's setup
  int32_t box[4];
  if (!triangleBounds(primitive.vertices, m_triangleFrames[m_stateJob % kRingJobs], box)) return;
  job.boundsX0 = box[0];
  job.boundsX1 = box[1];
  job.boundsY0 = box[2];
  job.boundsY1 = box[3];
  job.syncAllBands = 0;
  job.waitSequence = job.waitWorkerSequence = 0;
  job.waitWorkerIndex = 0;
  const uint64_t stamp = m_nextJob + 1;
  GsWaitReason reason = GsWaitReason::Read;
  if (analyseRunTriangle(job, primitive.state, reason)) {
    setupTriangle(primitive, job);
    drawInline(job);
    return;
  }
  finishQueuedDraw(job, primitive, stamp, reason, true);
}

void GsBandRenderer::finishQueuedDraw(GsPrimitiveSetup& job, const GsPrimitive& primitive, uint64_t stamp,
                                      GsWaitReason reason, bool sharedTriangle) {
  const int32_t mode = experiment();
  job.fastPathAllowed = 1;
  if (mode == 36 || mode == 40) {
    waitForJobs(job.waitSequence, reason, job.waitWorkerSequence, job.waitWorkerIndex);
    job.waitSequence = job.waitWorkerSequence = 0;
  } else if (job.waitSequence || job.waitWorkerSequence) {
    ++m_deferredJobs;
    ++m_totalDeferred;
  }
  const int32_t previousShift = m_lastJobShift, shift = int32_t(job.bandShift);
  m_lastJobShift = shift;
  if (previousShift >= 0 && previousShift != shift && !idle()) {
    // Rows change hands with the band height: every earlier job first.
    job.syncAllBands = 1;
    job.waitSequence = m_nextJob;
  }
  if (verificationActive()) verifyAddPrimitive(primitive);
  job.drawingLanes = uint16_t(gsBandWorkersOf(job.split, job.bandShift, m_laneCount, job.boundsX0, job.boundsX1,
                                              job.boundsY0, job.boundsY1));
  if (sharedTriangle) {
    // Three lines: the band-job line of the slot and the vertices.
    job.bandTriangle = 1;
    std::memcpy(&m_ring[m_nextJob % kRingJobs].boundsX0, &job.boundsX0, 64);
    job.bandTriangle = 0;
    GsBandTriangle& triangle = m_triangles[m_nextJob % kRingJobs];
    for (int i = 0; i < 3; ++i) triangle.vertices[i] = primitive.vertices[i];
    triangle.stateJob = m_stateJob;
    ++m_totalShared;
  } else {
    storeJob(job);
  }
  m_nextJob = stamp;
  ++m_totalJobs;
  // A large draw goes to the workers at once: they would otherwise wait
  // while the submitter sets up the rest of its group (for full-screen
  // sprites, a good part of the time they take to draw).
  const int64_t area = (int64_t(job.boundsX1) - job.boundsX0 + 1) * (int64_t(job.boundsY1) - job.boundsY0 + 1);
  if (m_nextJob - m_head.load(std::memory_order_relaxed) >= kPublishGroup || area >= kPublishPixels) publish();
  // The tracking is the submitter's own: noted after publication, so that a
  // large draw's workers start while its pages and blocks are marked (for a
  // full-screen draw about half of what the submitter spends on it).
  noteDrawQueued(job, primitive.state, stamp);
  if (verificationBatchFull()) finishVerification();
  if (++m_jobsInPeriod % 1024 == 0) printStats();
}

// A shared-state triangle on a lane: the state part copied from its state
// job's slot when that changes, then the triangle set up from its vertices,
// into the lane's own setup.
const GsPrimitiveSetup& GsBandRenderer::workerTriangle(uint32_t lane, uint64_t j, uint64_t& stateJob) {
  GsPrimitiveSetup& setup = m_workerSetups[lane];
  const GsBandTriangle& triangle = m_triangles[j % kRingJobs];
  if (triangle.stateJob != stateJob) {
    std::memcpy(static_cast<void*>(&setup), &m_ring[triangle.stateJob % kRingJobs], kGsSetupStateBytes);
    stateJob = triangle.stateJob;
  }
  const GsPrimitiveSetup& job = m_ring[j % kRingJobs];
  setup.fastPathAllowed = job.fastPathAllowed;
  setup.bandShift = job.bandShift;
  setup.isSprite = 0;
  setupTriangleGeometry(triangle.vertices, m_triangleFrames[triangle.stateJob % kRingJobs], setup);
  return setup;
}

// --- lanes ------------------------------------------------------------------------

namespace {

// A box with columns wholly above or below the bands shared by columns: its
// pieces are the bands in turn of the whole box (most small draws; every
// lane asks this of every job).
bool onlyBandsInTurn(const GsPrimitiveSetup& job) {
  if (job.boundsX1 < job.boundsX0) return false;
  if (job.split.bands == 0) return true;
  const int64_t splitTop = int64_t(job.split.firstBand) << (job.bandShift & 31);
  const int64_t splitEnd = splitTop + (int64_t(job.split.bands) << (job.bandShift & 31));
  return job.boundsY1 < splitTop || job.boundsY0 >= splitEnd;
}

// How long a thread walks one lane before it lets the lane go and takes the
// next one that is behind. A lane's rows stay in the core's second-level
// cache while it walks the queued draws over them: with full-screen sprites
// the rows of one lane are about 160 KiB of colour and depth, and a thread
// that changed lanes every 15 us (two or three draws) fetched them again
// from the shared cache each time, which took a sixth off four threads'
// fill rate and a quarter off two threads'. Short enough still that a lane
// a slow thread holds at a drain is let go within a small part of a frame.
constexpr uint64_t kLaneSliceNanoseconds = 60'000;

// How far ahead of its job a lane asks for the lines it will read. The
// submitter wrote them on another core a moment ago, so each first read is a
// transfer from that core's cache (a small triangle's vertices waited for
// that took a tenth of a band thread's time): the band-job line of the slot
// 16 jobs ahead, and 8 ahead, once that line is in, a shared triangle's
// vertices when the lane has pixels of it.
constexpr uint64_t kAheadJobLine = 16, kAheadVertices = 8;

}  // namespace

// The lane's pixels of a draw: its bands in turn, and with a split
// partition its columns of the leftover bands, each piece drawn from a copy
// of the setup clipped to it (the renderers measure everything from the
// primitive's own edges, so a narrower clip draws exactly those pixels).
void GsBandRenderer::drawOwnPart(uint32_t lane, uint64_t j, const GsPrimitiveSetup& job, uint64_t& stateJob) {
  if (((job.drawingLanes >> lane) & 1) == 0) return;
  if (onlyBandsInTurn(job)) {
    renderBand(job.bandTriangle ? &workerTriangle(lane, j, stateJob) : &job, job.bandShift, m_laneCount, lane);
    return;
  }
  GsBandPiece pieces[kGsMaxBandPieces];
  const uint32_t count = gsBandPieces(job.split, job.bandShift, m_laneCount, lane, job.boundsX0, job.boundsX1,
                                      job.boundsY0, job.boundsY1, pieces);
  if (count == 0) return;
  const GsPrimitiveSetup& setup = job.bandTriangle ? workerTriangle(lane, j, stateJob) : job;
  for (uint32_t i = 0; i < count; ++i) {
    const GsBandPiece& piece = pieces[i];
    const uint32_t bands = piece.inTurn ? m_laneCount : 1, own = piece.inTurn ? lane : 0;
    if (piece.x0 == job.boundsX0 && piece.x1 == job.boundsX1 && piece.y0 == job.boundsY0 &&
        piece.y1 == job.boundsY1) {
      renderBand(&setup, job.bandShift, bands, own);
      continue;
    }
    GsPrimitiveSetup& part = m_workerParts[lane];
    part = setup;
    if (part.isSprite) {
      part.spriteClipX0 = piece.x0;
      part.spriteClipX1 = piece.x1;
      part.spriteClipY0 = piece.y0;
      part.spriteClipY1 = piece.y1;
    } else {
      part.triMinX = piece.x0;
      part.triMaxX = piece.x1;
      part.triMinY = piece.y0;
      part.triMaxY = piece.y1;
    }
    part.boundsX0 = piece.x0;
    part.boundsX1 = piece.x1;
    part.boundsY0 = piece.y0;
    part.boundsY1 = piece.y1;
    renderBand(&part, job.bandShift, bands, own);
  }
}

// Whether every other lane has passed what the job waits for. A lane that is
// behind but held moves on under its holder, so that is waited for with a
// short spin; a lane nobody holds does not move at all until some thread
// takes it, so the holder gives up at once (and the lane it waits for is the
// first it tries to take). False: waitedLane and waitedStamp name the unmet
// part.
bool GsBandRenderer::dependenciesMet(uint32_t lane, const GsPrimitiveSetup& job, uint32_t& waitedLane,
                                     uint64_t& waitedStamp) {
  uint64_t begin = 0;
  bool met = true;
  const uint32_t polls = dependencyPolls();
  for (uint32_t w = 0; w < m_laneCount && met; ++w) {
    if (w == lane) continue;
    const uint64_t target = (w == job.waitWorkerIndex && job.waitWorkerSequence > job.waitSequence)
                                ? job.waitWorkerSequence
                                : job.waitSequence;
    LaneSlot& other = m_slots[w];
    if (target == 0 || other.progress.load(std::memory_order_acquire) >= target) continue;
    const uint64_t start = nowNanoseconds();
    if (begin == 0) begin = start;
    uint32_t poll = 0;
    while (other.progress.load(std::memory_order_acquire) < target && poll < polls &&
           other.holder.load(std::memory_order_acquire) != 0)
      gsSpinPause(poll++);
    // Let go after the lane was: its last progress is in by then.
    if (other.progress.load(std::memory_order_acquire) < target) {
      met = false;
      waitedLane = w;
      waitedStamp = target;
    }
    if (w < kMaxLanes) m_waitedFor[w].fetch_add(nowNanoseconds() - start, std::memory_order_relaxed);
  }
  if (begin) {
    LaneSlot& slot = m_slots[lane];
    slot.ownWaits.fetch_add(1, std::memory_order_relaxed);
    slot.ownWaitNanoseconds.fetch_add(nowNanoseconds() - begin, std::memory_order_relaxed);
  }
  return met;
}

// Sleepers on this slot are woken when the progress reaches the lowest of
// their targets (waitForProgress); on every other job this is one load of a
// line only the lane's holder writes but for them. Only the holder stores the
// sequence (holders follow each other through the holder word), so it needs
// no read-modify-write.
void GsBandRenderer::publishProgress(LaneSlot& slot, uint64_t progress) {
  slot.progress.exchange(progress, std::memory_order_seq_cst);
  if (slot.wakeAt.load(std::memory_order_seq_cst) > progress) return;
  slot.wakeAt.store(kNobodyAsleep, std::memory_order_seq_cst);
  slot.wakeSequence.store(slot.wakeSequence.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
  velk::wakeWordWaiters(slot.wakeSequence);
}

// A lane some thread may take now: behind the head, held by nobody, not
// stalled by a test, and not let go at a job whose wait is still unmet.
// exact: sequentially consistent loads, for a thread about to sleep.
bool GsBandRenderer::laneReady(uint32_t lane, uint64_t head, bool exact) const {
  const std::memory_order order = exact ? std::memory_order_seq_cst : std::memory_order_acquire;
  const LaneSlot& slot = m_slots[lane];
  if (slot.holder.load(order) != 0) return false;
  const uint64_t progress = slot.progress.load(order);
  if (progress >= head) return false;
  const uint64_t stall = m_stallStamp.load(order);
  if (stall != 0 && lane == m_stallLane.load(order) && progress + 1 >= stall) return false;
  const uint64_t blocked = slot.blockedOnStamp.load(order);
  if (blocked != 0 && m_slots[slot.blockedOnLane.load(order) % m_laneCount].progress.load(order) < blocked)
    return false;
  return true;
}

bool GsBandRenderer::anyLaneReady(bool exact) const {
  const uint64_t head = m_head.load(exact ? std::memory_order_seq_cst : std::memory_order_acquire);
  for (uint32_t lane = 0; lane < m_laneCount; ++lane)
    if (laneReady(lane, head, exact)) return true;
  return false;
}

// The lane a thread takes: one of its own lanes (lane l is thread l mod N's:
// the rows the thread draws when every thread keeps up, which stay in its
// core's caches from draw to draw), in turn from the cursor on; when none of
// them is ready, the ready lane of another thread that is furthest behind.
// -1 when no lane is ready.
int32_t GsBandRenderer::takeLane(uint32_t thread, uint32_t& cursor) {
  if (((m_allowedThreads.load(std::memory_order_acquire) >> (thread & 31)) & 1) == 0) return -1;
  const uint64_t head = m_head.load(std::memory_order_acquire);
  auto take = [&](uint32_t lane) {
    uint32_t nobody = 0;
    return m_slots[lane].holder.compare_exchange_strong(nobody, thread + 1, std::memory_order_acquire,
                                                        std::memory_order_relaxed);
  };
  const uint32_t own = (m_laneCount - thread + m_workerCount - 1) / m_workerCount;
  for (uint32_t k = 0; k < own; ++k) {
    const uint32_t turn = (cursor + k) % own, lane = thread + turn * m_workerCount;
    if (laneReady(lane, head, false) && take(lane)) {
      cursor = turn + 1;
      return int32_t(lane);
    }
  }
  for (;;) {
    int32_t behind = -1;
    uint64_t lowest = ~0ull;
    for (uint32_t lane = 0; lane < m_laneCount; ++lane) {
      if (lane % m_workerCount == thread || !laneReady(lane, head, false)) continue;
      const uint64_t progress = m_slots[lane].progress.load(std::memory_order_relaxed);
      if (progress < lowest) {
        lowest = progress;
        behind = int32_t(lane);
      }
    }
    if (behind < 0) return -1;
    if (take(uint32_t(behind))) return behind;
  }
}

// Gives the lane back. A sleeping thread is woken when some lane is ready
// now (this one, if it still has work, or one that waited for this one's
// progress), or when the renderer stops: the sleepers looked before this
// store, so they could not have seen it.
void GsBandRenderer::letLaneGo(uint32_t lane) {
  m_slots[lane].holder.store(0, std::memory_order_seq_cst);
  if (m_sleepers.load(std::memory_order_seq_cst) == 0) return;
  if (m_stop.load(std::memory_order_seq_cst) == 0 && !anyLaneReady(true)) return;
  m_generation.fetch_add(1);
  velk::wakeWordWaiters(m_generation);
}

// The lane's jobs from its progress on, as the lane's one holder: up to the
// head read now (or end, when lower), for one slice of time, or up to a job
// whose wait is unmet.
void GsBandRenderer::runLane(uint32_t thread, uint32_t lane, uint64_t end) {
  LaneSlot& slot = m_slots[lane];
  if (slot.lastHolder != thread) {
    if (slot.lastHolder != ~0u) m_laneMoves.fetch_add(1, std::memory_order_relaxed);
    slot.lastHolder = thread;
  }
  const uint64_t head = std::min(m_head.load(std::memory_order_acquire), end);
  const uint64_t stall = m_stallStamp.load(std::memory_order_acquire);
  const bool stalled = stall != 0 && lane == m_stallLane.load(std::memory_order_acquire);
  const int32_t mode = experiment();
  const uint64_t start = nowNanoseconds();
  uint64_t blockedStamp = 0;
  uint32_t blockedLane = 0, smallSinceClock = 0;
  uint64_t j = slot.progress.load(std::memory_order_relaxed);
  while (j < head) {
    if (stalled && j + 1 >= stall) break;
    if (j + kAheadJobLine < head) __builtin_prefetch(&m_ring[(j + kAheadJobLine) % kRingJobs].boundsX0);
    if (j + kAheadVertices < head) {
      const GsPrimitiveSetup& ahead = m_ring[(j + kAheadVertices) % kRingJobs];
      if (ahead.bandTriangle && ((ahead.drawingLanes >> lane) & 1) != 0) {
        const char* triangle = reinterpret_cast<const char*>(&m_triangles[(j + kAheadVertices) % kRingJobs]);
        __builtin_prefetch(triangle);
        __builtin_prefetch(triangle + 64);
      }
    }
    const GsPrimitiveSetup& job = m_ring[j % kRingJobs];
    const bool skip = mode != 85 && (job.singleWorker ? job.workerIndex != lane
                                     : !job.allWorkers && !job.syncAllBands && ((job.drawingLanes >> lane) & 1) == 0);
    if (skip) {
      ++j;
      continue;
    }
    // Skipped jobs count as done before this one waits for anybody.
    if (slot.progress.load(std::memory_order_relaxed) < j) publishProgress(slot, j);
    if ((job.waitSequence || job.waitWorkerSequence) && !dependenciesMet(lane, job, blockedLane, blockedStamp))
      break;
    GsBandPayload& payload = m_payloads[j % kRingJobs];
    if (job.singleWorker) {
      GsTransferState progress = payload.progress;
      GsTransferCarry carry = payload.carry;
      writeTransferPixels(payload.transfer, progress, payload.data.data(), uint32_t(payload.data.size()),
                          payload.vram, payload.write, &carry);
    } else if (job.allWorkers) {
      uint64_t chunk = (uint64_t(payload.copyBytes) + m_laneCount - 1) / m_laneCount;
      chunk = (chunk + 63) & ~uint64_t(63);
      const uint64_t first = std::min<uint64_t>(lane * chunk, payload.copyBytes);
      const uint64_t last = std::min<uint64_t>(lane * chunk + chunk, payload.copyBytes);
      if (last > first) std::memcpy(payload.copyDestination + first, payload.copySource + first, last - first);
    } else {
      drawOwnPart(lane, j, job, slot.stateJob);
    }
    // The clock is read after every large job and every 8th small one (a
    // small triangle takes about a microsecond, the clock a tenth of that).
    // Measured before the progress is published: past it the submitter may
    // fill the slot again (with a ring window as long as the ring).
    const bool large = (int64_t(job.boundsX1) - job.boundsX0 + 1) * (int64_t(job.boundsY1) - job.boundsY0 + 1) >=
                       kPublishPixels;
    publishProgress(slot, ++j);
    if (j < head && (large || ++smallSinceClock == 8)) {
      smallSinceClock = 0;
      if (nowNanoseconds() - start >= kLaneSliceNanoseconds) break;
    }
  }
  if (slot.progress.load(std::memory_order_relaxed) < j) publishProgress(slot, j);
  slot.blockedOnLane.store(blockedLane, std::memory_order_relaxed);
  slot.blockedOnStamp.store(blockedStamp, std::memory_order_relaxed);
  if (blockedStamp) m_laneReleasesAtWaits.fetch_add(1, std::memory_order_relaxed);
  letLaneGo(lane);
  m_threadSlots[thread].busyNanoseconds.fetch_add(nowNanoseconds() - start, std::memory_order_relaxed);
}

// Spins a while for a ready lane, then sleeps on the generation. False when
// the renderer stops and every lane has reached the head.
bool GsBandRenderer::waitForLanes(uint32_t thread) {
  auto allowed = [&] { return ((m_allowedThreads.load() >> (thread & 31)) & 1) != 0; };
  const uint32_t polls = workerIdlePolls();
  uint64_t head = m_head.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < polls && m_stop.load(std::memory_order_relaxed) == 0; ++i) {
    gsSpinPause(i);
    const uint64_t now = m_head.load(std::memory_order_acquire);
    // The head is one line; the lanes are read on every 8th poll.
    if ((now != head || (i & 7) == 7) && allowed() && anyLaneReady(false)) return true;
    head = now;
  }
  for (;;) {
    const uint32_t generation = m_generation.load();
    m_sleepers.fetch_add(1);
    const bool ready = allowed() && anyLaneReady(true);
    if (!ready && m_stop.load() != 0) {
      bool done = true;
      const uint64_t last = m_head.load();
      for (uint32_t lane = 0; lane < m_laneCount; ++lane)
        done = done && m_slots[lane].progress.load() >= last && m_slots[lane].holder.load() == 0;
      if (done) {
        m_sleepers.fetch_sub(1);
        return false;
      }
    }
    if (!ready) velk::waitWhileWordEquals(m_generation, generation);
    m_sleepers.fetch_sub(1);
    if (ready || (allowed() && anyLaneReady(false))) return true;
  }
}

void GsBandRenderer::workerLoop(uint32_t thread) {
  char name[16];
  std::snprintf(name, sizeof name, "GS banda %u", thread);
  pthread_setname_np(pthread_self(), name);
  velk::installThreadSignalStack();  // so that a fault here still reaches the crash report
  ThreadSlot& own = m_threadSlots[thread];
  int32_t placementClass = 0;
  uint32_t cursor = 0;  // which of its own lanes the thread tries first
  bool busy = false;
  for (;;) {
    const int32_t lane = takeLane(thread, cursor);
    if (lane < 0) {
      busy = false;
      if (!waitForLanes(thread)) return;
      continue;
    }
    if (!busy) {
      uint32_t batches = 0, efficient = 0;
      applyGsCoreSelection(placementClass, batches, efficient, true);
      own.batches.fetch_add(int32_t(batches), std::memory_order_relaxed);
      own.batchesOnEfficiency.fetch_add(int32_t(efficient), std::memory_order_relaxed);
      busy = true;
    }
    runLane(thread, uint32_t(lane));
  }
}

void GsBandRenderer::stallLaneForTest(uint32_t lane, uint64_t stamp) {
  m_stallLane.store(lane % m_laneCount);
  m_stallStamp.store(stamp);
  m_generation.fetch_add(1);
  velk::wakeWordWaiters(m_generation);
}

void GsBandRenderer::allowThreadsForTest(uint32_t mask) {
  m_allowedThreads.store(mask);
  m_generation.fetch_add(1);
  velk::wakeWordWaiters(m_generation);
}

GsBandRenderer::Counters GsBandRenderer::counters() const {
  Counters c;
  c.jobs = m_totalJobs;
  c.inlineDraws = m_totalInline;
  c.sharedTriangles = m_totalShared;
  c.deferred = m_totalDeferred;
  c.uploads = m_totalUploads;
  c.copies = m_totalCopies;
  c.laneReleasesAtWaits = m_laneReleasesAtWaits.load(std::memory_order_relaxed);
  c.laneMoves = m_laneMoves.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < kGsWaitReasons; ++i) c.waits[i] = m_totalWaits[i];
  c.pageWaits = m_totalPageWaits;
  c.pageTextureScans = m_totalPageTextureScans;
  fillCheckCounters(c);
  return c;
}
