// Development diagnostics of the scheduler: the ring of the last 64
// dispatches, the optional dispatch statistics by site (VELK_EE_DESPACHOS=1)
// and the scheduler's one-line status. They never change what the guest does.
#include "ee_kernel.h"

#include "core/ps2_memory.h"
#include "kernel_process_state.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using velk::kernel::processState;

namespace {

// Indexed by the EeStatsTable values, so the order must follow that enum.
constexpr const char* kTableNames[3] = {"despachos", "salidas", "aplazados"};
constexpr int64_t kStatsIntervalNs = 5'000'000'000;

// The pc takes bits 0 to 31, the tag 32 to 39 and the thread 40 to 55: pc 0x100000, tag 2, thread
// 3 give 0x30200100000. The 16-bit cast keeps the sign bits of a negative pseudo-thread id out of
// the upper bits; id -1 is later printed as 65535.
uint64_t siteKey(uint32_t pc, uint8_t tag, int32_t thread) {
  return pc | (static_cast<uint64_t>(tag) << 32) | (static_cast<uint64_t>(static_cast<uint16_t>(thread)) << 40);
}

void printTables() {
  auto& process = processState();
  const int64_t now = velk::kernel::steadyNowNs();
  // The lower bound keeps the rate's division away from zero.
  const double seconds = std::max(1e-9, static_cast<double>(now - process.statsTimeBase) / 1e9);
  for (int t = 0; t < 3; ++t) {
    auto& table = process.statsTables[t];
    std::vector<std::pair<uint64_t, uint64_t>> entries(table.begin(), table.end());
    // Busiest site first; equal counts fall back to the key, so the order does not depend on the
    // table's own.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // The rate covers every site, not just the ten printed: 12000 counts over 6 seconds show as
    // 2000/s.
    uint64_t sum = 0;
    for (const auto& e : entries) sum += e.second;
    std::fprintf(stderr, "[ee:%s] %.0f/s en %zu sitios:", kTableNames[t], static_cast<double>(sum) / seconds,
                 entries.size());
    for (size_t i = 0; i < entries.size() && i < 10; ++i) {
      const uint64_t key = entries[i].first;
      const uint32_t pc = static_cast<uint32_t>(key);
      const uint32_t tag = static_cast<uint32_t>((key >> 32) & 0xFF);
      const uint32_t thread = static_cast<uint32_t>((key >> 40) & 0xFFFF);
      char label[16] = "";
      // The tag's meaning depends on the table; the third table prints no label.
      if (t == 0) {
        if (tag == 255)
          std::snprintf(label, sizeof label, "h");
        else
          std::snprintf(label, sizeof label, "inv%u", tag);
      } else if (t == 1) {
        std::snprintf(label, sizeof label, "%s", tag == 0 ? "r" : "t");
      }
      std::fprintf(stderr, " pc=0x%x hilo=%u %s x%llu", pc, thread, label,
                   static_cast<unsigned long long>(entries[i].second));
    }
    std::fputc('\n', stderr);
    table.clear();
  }
  // Counts and time base restart together, or the next rates would mix two intervals.
  process.statsDispatches = 0;
  process.statsTimeBase = now;
}

}  // namespace

void eeTraceDispatch(const EeThread& thread, const R5900Context& context) {
  auto& process = processState();
  // The counter names the next slot to write, which is also the oldest once 64 dispatches have
  // passed.
  process.trace[process.traceCounter % 64] = {thread.id, static_cast<uint32_t>(thread.frames.size()), context.pc,
                                              context.gpr[kRegRa].u32[0], context.gpr[kRegSp].u32[0]};
  ++process.traceCounter;
}

void eePrintDispatchTrace() {
  const auto& process = processState();
  for (uint32_t j = 0; j < 64; ++j) {
    // Runs from oldest to newest: with the counter at 70 it starts at slot 6 and ends at slot 5,
    // the latest dispatch. Before 64 dispatches, the unused slots come first.
    const auto& e = process.trace[(process.traceCounter + j) % 64];
    std::fprintf(stderr, "[ee:despacho] hilo=%d inv=%u pc=0x%x ra=0x%x sp=0x%x\n", e.thread, e.frames, e.pc, e.ra,
                 e.sp);
  }
}

bool eeDispatchStatsEnabled() { return velk::kernel::envDispatchStats(); }

// Returns true only when this call printed the tables. Exits and deferrals are counted, but only a
// dispatch can trigger the printing.
bool eeDispatchStats(EeStatsTable table, uint32_t pc, uint8_t tag, int32_t thread) {
  auto& process = processState();
  if (process.statsTimeBase == 0) process.statsTimeBase = velk::kernel::steadyNowNs();
  ++process.statsTables[static_cast<size_t>(table)][siteKey(pc, tag, thread)];
  if (table != EeStatsTable::Dispatches) return false;
  ++process.statsDispatches;
  // The clock is read only at every 4096th dispatch. At 4096 dispatches per 2 seconds, the tables
  // print at the third test, after 6 seconds.
  if (process.statsDispatches % 4096 != 0) return false;
  if (velk::kernel::steadyNowNs() - process.statsTimeBase < kStatsIntervalNs) return false;
  printTables();
  return true;
}

void eePrintSchedulerStatus(EeKernel& kernel) {
  // The request and event lists can change from other threads, so the caller must not already hold
  // this lock.
  std::lock_guard<std::mutex> guard(kernel.lock);
  const int64_t now = eeGameClockNow();
  const uint64_t clock = kernel.cycleClock;
  std::fprintf(stderr,
               "[ee:planificador] ciclo=%llu siguiente=%lld pendiente=%d dmac=%d eventos=%zu invocaciones=%zu "
               "finRodaja=%lld plazos:",
               static_cast<unsigned long long>(clock),
               static_cast<long long>(kernel.nextEventCycle.load() - clock), kernel.checkRequested.load() ? 1 : 0,
               isInterruptPending() ? 1 : 0, kernel.requests.size(), kernel.pendingInvocations.size(),
               static_cast<long long>(kernel.sliceEnd - clock));
  // Lists at most eight events in stored order; the total follows in parentheses.
  for (size_t i = 0; i < kernel.timedEvents.size() && i < 8; ++i) {
    const EeTimedEvent& e = kernel.timedEvents[i];
    std::fprintf(stderr, " [tipo=%u id=%u ciclos=%lld ms=%.2f]", e.payload.type, e.payload.id,
                 static_cast<long long>(e.cycleDeadline - clock), static_cast<double>(e.hostDeadline - now) / 1e6);
  }
  std::fprintf(stderr, " (%zu)\n", kernel.timedEvents.size());
}
