// The band renderer's diagnostics: the statistics line, the wait log and the
// check of its dependency waits (VELK_GS_COMPROBAR_ESPERAS).
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "gs/gs.h"
#include "gs/raster/gs_band_tracking.h"

namespace {

// The steady clock never steps back, so the unsigned differences taken from it cannot wrap. Its
// epoch is arbitrary, so only differences mean anything.
uint64_t nowNanoseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

constexpr uint64_t kStatisticsPeriod = 10'000'000'000ull;

// VELK_GS_ESPERAS: seconds after the first wait from which waits are logged;
// -1 (unset) logs nothing.
double waitLogDelay() {
  // Read once, on the first call; later changes to the environment have no effect. Text that is
  // not a number makes atof return 0, which logs from the first wait on.
  static const double delay = [] {
    const char* value = std::getenv("VELK_GS_ESPERAS");
    return value ? std::atof(value) : -1.0;
  }();
  return delay;
}

void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each call adds at most 255 characters and longer output is cut, so long lists are built up piece
// by piece.
void appendf(std::string& text, const char* format, ...) {
  char part[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(part, sizeof part, format, args);
  va_end(args);
  text += part;
}

}  // namespace

bool GsBandRenderer::waitLogOn() {
  return waitLogDelay() >= 0 || abExperimentMode.load(std::memory_order_relaxed) == 63;
}

// Copies the text, cut to the buffer, so callers may pass a local array. finishAccessWait empties
// it after its wait, so the next log line does not show an old action.
void GsBandRenderer::setLastAction(const char* text) {
  std::snprintf(m_lastAction, sizeof m_lastAction, "%s", text);
}

void GsBandRenderer::countWait(GsWaitReason reason, uint64_t nanoseconds) {
  // The modulo keeps the index inside the arrays for whatever value the reason holds.
  const uint32_t i = uint32_t(reason) % kGsWaitReasons;
  m_waitCount[i].fetch_add(1, std::memory_order_relaxed);
  m_waitNanoseconds[i].fetch_add(nanoseconds, std::memory_order_relaxed);
  // Unlike the two counters above, this total is not cleared by printStats.
  ++m_totalWaits[i];
}

void GsBandRenderer::logWait(GsWaitReason reason, uint32_t page, uint64_t stamp, bool readAsTexture) {
  const double delay = waitLogDelay();
  // Stamps start at 1, and 0 stands for no job; without this test, stamp - 1 would wrap.
  if (delay < 0 || stamp == 0) return;
  static uint64_t firstWait = 0;
  static uint32_t lines[kGsWaitReasons] = {};
  const uint64_t now = nowNanoseconds();
  if (firstWait == 0) firstWait = now;
  if (double(now - firstWait) * 1e-9 < delay) return;
  const uint32_t r = uint32_t(reason) % kGsWaitReasons;
  // The limit is kept per reason, so a frequent one cannot use up the lines of the others.
  if (lines[r] >= 40) return;
  ++lines[r];
  // Stamp 1 lives in slot 0. The slot describes this job only until the ring reuses it, so the
  // stamp should be that of a pending job.
  const GsPrimitiveSetup& slot = m_ring[(stamp - 1) % kRingJobs];
  // A shared-state triangle's drawing state is in its state job's slot.
  const GsPrimitiveSetup& job =
      slot.bandTriangle ? m_ring[m_triangles[(stamp - 1) % kRingJobs].stateJob % kRingJobs] : slot;
  // The box comes from the job's own slot, the buffers from the slot holding the state. The shift
  // by 5 turns 256-byte block addresses into 8 KiB pages: block 0x40 is page 2.
  std::fprintf(stderr,
               "[gs:espera] %s pagina=%u %s | trabajo %llu (pendientes %llu) %s fbp=0x%x fbw=%u fpsm=0x%x "
               "zbp=0x%x zpsm=0x%x caja=(%d,%d)-(%d,%d) tex=0x%x tbw=%u tpsm=0x%x %s\n",
               gsWaitReasonName(reason), page, m_lastAction, static_cast<unsigned long long>(stamp),
               static_cast<unsigned long long>(m_nextJob - m_minProgress), job.isSprite ? "sprite" : "triangulo",
               job.frameBlock >> 5, job.frameWidth, job.framePsm, job.zBlock >> 5, job.zPsm, slot.boundsX0,
               slot.boundsY0, slot.boundsX1, slot.boundsY1, job.texSource.tbp, job.texSource.tbw, job.texSource.psm,
               readAsTexture ? "(la lee como textura)" : "(la escribe)");
  if (slot.singleWorker || slot.allWorkers)
    std::fprintf(stderr, "[gs:espera]   ... es %s (banda %u), %llu trabajos antes del ultimo preparado\n",
                 slot.singleWorker ? "una subida" : "una copia", uint32_t(slot.workerIndex),
                 static_cast<unsigned long long>(m_nextJob - stamp));
}

void GsBandRenderer::printStats() {
  const uint64_t now = nowNanoseconds();
  if (now - m_periodStart < kStatisticsPeriod) return;
  const double seconds = double(now - m_periodStart) * 1e-9;
  std::string text;
  appendf(text, "[gs:bandas] trabajos/s=%.0f ocupados=", double(m_jobsInPeriod) / seconds);
  // exchange reads and clears in one step, so time a worker adds meanwhile goes to the next
  // period. The factor 1e-7 is 1e-9 times 100: 5e9 ns busy in 10 seconds gives 50%.
  for (uint32_t w = 0; w < m_workerCount && text.size() < 900; ++w)
    appendf(text, "%s%.0f%%", w ? "/" : "", double(m_threadSlots[w].busyNanoseconds.exchange(0)) * 1e-7 / seconds);
  text += " esperas:";
  for (uint32_t r = 0; r < kGsWaitReasons && text.size() < 980; ++r) {
    const uint64_t count = m_waitCount[r].exchange(0);
    const uint64_t ns = m_waitNanoseconds[r].exchange(0);
    if (count)
      appendf(text, " %s=%llu/%.0fms", gsWaitReasonName(GsWaitReason(r)), static_cast<unsigned long long>(count),
              double(ns) * 1e-6);
  }
  appendf(text, " (coordinador esperando %.0f%%)", double(m_submitterWaitNanoseconds) * 1e-9 * 100.0 / seconds);
  m_submitterWaitNanoseconds = 0;
  std::string braking;
  uint64_t bandWaits = 0, bandWaitNs = 0;
  for (uint32_t w = 0; w < m_laneCount; ++w) {
    const uint64_t own = m_slots[w].ownWaits.exchange(0), ownNs = m_slots[w].ownWaitNanoseconds.exchange(0);
    // Lanes from kMaxLanes on have no entry in m_waitedFor and show 0.
    const uint64_t others = w < kMaxLanes ? m_waitedFor[w].exchange(0) : 0;
    bandWaits += own;
    bandWaitNs += ownNs;
    std::string part;
    appendf(part, "%s%.0f>%.0f", w ? "/" : "", double(ownNs) * 1e-6, double(others) * 1e-6);
    // A pair that does not fit is left out of the text, though its waits are already in the
    // totals. The limit also keeps the list within appendf's buffer.
    if (braking.size() + part.size() <= 120) braking += part;
  }
  appendf(text, " esperaBanda>frena=%s", braking.c_str());
  appendf(text, " diferidos=%llu subidas=%llu copias=%llu esperasBandas=%llu/%.0fms nucleosE=",
          static_cast<unsigned long long>(m_deferredJobs), static_cast<unsigned long long>(m_uploadJobs),
          static_cast<unsigned long long>(m_copyJobs), static_cast<unsigned long long>(bandWaits),
          double(bandWaitNs) * 1e-6);
  for (uint32_t w = 0; w < m_workerCount && text.size() < 1300; ++w) {
    const int32_t batches = m_threadSlots[w].batches.exchange(0),
                  efficient = m_threadSlots[w].batchesOnEfficiency.exchange(0);
    // Integer division rounds down: 3 of 8 batches print 37%. A thread without batches prints 0
    // instead of dividing by zero.
    appendf(text, "%s%u%%", w ? "/" : "", batches > 0 ? uint32_t(efficient * 100 / batches) : 0u);
  }
  text += "\n";
  std::fputs(text.c_str(), stderr);
  m_deferredJobs = m_uploadJobs = m_copyJobs = 0;
  // These two counts run on from period to period; they are not reset below.
  if (m_tracking->check)
    std::fprintf(stderr, "[gs:bandas] comprobar: %llu esperas comprobadas, %llu fallos\n",
                 static_cast<unsigned long long>(m_tracking->checks),
                 static_cast<unsigned long long>(m_tracking->checkFailures));
  m_periodStart = now;
  m_jobsInPeriod = 0;
}

// --- the dependency check --------------------------------------------------------------

void GsBandRenderer::recordJobBlocks(uint64_t stamp, const GsBlockList& written, const GsBlockList* read) {
  Tracking& t = *m_tracking;
  // Allocated when the first job is recorded, so a run without the check does not pay for it.
  if (t.checkWritten.empty()) {
    t.checkWritten.resize(kRingJobs);
    t.checkRead.resize(kRingJobs);
    t.checkMarks.assign(Tracking::kBlocks, 0);
  }
  const uint32_t slot = uint32_t((stamp - 1) % kRingJobs);
  t.checkWritten[slot] = written;
  // The slot may still hold the reads of the job that used it a whole ring earlier, so a job
  // without reads must clear them.
  if (read)
    t.checkRead[slot] = *read;
  else
    t.checkRead[slot].clear();
}

void GsBandRenderer::checkWait(const GsBlockList& list, bool isWrite, uint64_t waited, GsWaitReason reason) {
  Tracking& t = *m_tracking;
  // No job has been recorded yet, so there is nothing to compare with.
  if (t.checkWritten.empty()) return;
  // m &= m - 1 drops the lowest set bit, so each turn handles one block. Page 2 with mask 0b1010
  // marks entries 65 and 67.
  for (const PageBlockMask& e : list)
    for (uint32_t m = e.mask; m; m &= m - 1) t.checkMarks[e.page * 32 + uint32_t(__builtin_ctz(m))] = 1;
  auto touches = [&](const GsBlockList& blocks) {
    for (const PageBlockMask& e : blocks)
      for (uint32_t m = e.mask; m; m &= m - 1)
        if (t.checkMarks[e.page * 32 + uint32_t(__builtin_ctz(m))]) return true;
    return false;
  };
  ++t.checks;
  // Every job still to run after the waited one must stay off these blocks:
  // none may write them, and for a write none may read them either.
  for (uint64_t stamp = std::max(waited, m_minProgress) + 1; stamp <= m_nextJob; ++stamp) {
    // With waited 10, m_minProgress 12 and m_nextJob 15, the loop visits stamps 13 to 15.
    const uint32_t slot = uint32_t((stamp - 1) % kRingJobs);
    const bool writes = touches(t.checkWritten[slot]);
    const bool reads = isWrite && touches(t.checkRead[slot]);
    if (!writes && !reads) continue;
    // Every failure is counted but only the first 20 are printed. A job that both writes and reads
    // the blocks is reported as writing.
    if (++t.checkFailures <= 20)
      std::fprintf(stderr, "[gs:bandas] comprobar: FALLO %s: el trabajo %llu, pendiente, %s lo pedido (se espero hasta %llu)\n",
                   gsWaitReasonName(reason), static_cast<unsigned long long>(stamp), writes ? "escribe" : "lee",
                   static_cast<unsigned long long>(waited));
  }
  // Undoes exactly the marks set above, which is cheaper than wiping the whole array. The next
  // check relies on finding all marks at zero.
  for (const PageBlockMask& e : list)
    for (uint32_t m = e.mask; m; m &= m - 1) t.checkMarks[e.page * 32 + uint32_t(__builtin_ctz(m))] = 0;
}

void GsBandRenderer::fillCheckCounters(Counters& c) const {
  c.checks = m_tracking->checks;
  c.checkFailures = m_tracking->checkFailures;
  fillVerificationCounters(c);
}
