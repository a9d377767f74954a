// UNPACK diagnostics of VIF1. VEXRA_VIF1_VERIFICAR runs the per-format
// routines on a scratch copy and the generic path, lane by lane, on the real
// memory, and reports every difference between the routines, the generic
// path's direct store, its combined 128-bit expression and the lane rule.
// VELK_VIF1_FORMATOS counts the vectors of each format, mode and write cycle
// and prints a ranking every 10 seconds. Both switches are read once, at the
// first UNPACK carried out; every line goes to standard error.

#include "vif_process_state.h"
#include "vif_unpack.h"
#include "vu.h"

#include <velkRuntime/core/neighbour_services.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// Checks the faster ways of writing an UNPACK against the lane rule, and counts the formats in
// use. For one UNPACK the order is fixed: beginVif1UnpackCheck runs the routines on copies of VU1
// memory and the row registers, the generic path writes the real ones and passes the vectors it
// merges to checkVif1UnpackVector, and endVif1UnpackCheck compares copy and result. The counters
// live in the process state and add up across commands; this handle just points at them.
struct VifUnpackCheck {
  Vif1UnpackCheckState* state;
};

namespace {

// Limits the printed lines of each kind of difference; the counters go on beyond it.
constexpr uint64_t kLinesPerKind = 20;

// Unset, empty or starting with 0 means off, so "01" is off while "no" is on.
bool switchOn(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] != '\0' && value[0] != '0';
}

Vif1UnpackCheckState& checkState() { return vifProcessState().unpackCheck; }

std::chrono::steady_clock::time_point now(const Vif1FormatCounter& counter) {
  return counter.clock ? counter.clock() : std::chrono::steady_clock::now();
}

// vl 3 prints as 5 for V4-5 and raw formats alike. The mask also strips the vn bits that key >> 36
// still carries above vl.
const char* elementWord(uint64_t vl) {
  static const char* const kWords[] = {"32", "16", "8", "5"};
  return kWords[vl & 3];
}

void printRanking(Vif1FormatCounter& counter) {
  std::vector<std::pair<uint64_t, uint64_t>> ranked(counter.vectors.begin(), counter.vectors.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > 12) ranked.resize(12);
  std::string line = "[vif1:formatos]";
  char piece[96];
  for (const auto& [key, count] : ranked) {
    // Takes the key apart with the shifts that built it. For vn 3, vl 1, masked, MODE 0, CL 4, WL
    // 4 and 5,000 vectors it prints "V4-16m modo0 cl4wl4 x500/s".
    std::snprintf(piece, sizeof piece, " V%u-%s%s modo%u cl%uwl%u x%llu/s", static_cast<unsigned>(((key >> 40) & 3) + 1),
                  elementWord(key >> 36), (key >> 35) & 1 ? "m" : "", static_cast<unsigned>((key >> 32) & 3),
                  static_cast<unsigned>((key >> 8) & 0xFF), static_cast<unsigned>(key & 0xFF),
                  static_cast<unsigned long long>(count / 10));
    line += piece;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

bool vif1UnpackVerifying() {
  Vif1UnpackCheckState& state = checkState();
  // A negative value means the switch has not been read yet; afterwards it is 0 or 1 and the
  // environment is left alone.
  if (state.enabled < 0) state.enabled = switchOn("VEXRA_VIF1_VERIFICAR") ? 1 : 0;
  return state.enabled == 1;
}

void countVif1UnpackFormat(const VifUnpackShape& shape, uint32_t mode) {
  Vif1FormatCounter& counter = vifProcessState().formats;
  if (counter.enabled < 0) counter.enabled = switchOn("VELK_VIF1_FORMATOS") ? 1 : 0;
  if (counter.enabled != 1) return;
  const auto at = now(counter);
  // The first counted UNPACK opens the period, so time before it does not count.
  if (!counter.periodStarted) {
    counter.periodStarted = true;
    counter.periodStart = at;
  }
  // WL takes bits 0-7, CL 8-15, the mode 32-33, the mask flag 35, vl 36-37 and vn 40-41. CL and WL
  // are at most 255, so no field runs into another; printRanking relies on this layout.
  const uint64_t key = shape.wl | (shape.cl << 8) | (static_cast<uint64_t>(mode & 3) << 32) |
                       (static_cast<uint64_t>(shape.masked) << 35) | (static_cast<uint64_t>(shape.vl) << 36) |
                       (static_cast<uint64_t>(shape.vn) << 40);
  counter.vectors[key] += shape.num;
  // Time is looked at only when an UNPACK arrives, so the ranking comes with the first one at or
  // after ten seconds and includes its vectors.
  if (at - counter.periodStart < std::chrono::seconds(10)) return;
  counter.periodStart = at;
  printRanking(counter);
  counter.vectors.clear();
}

void setVif1FormatClock(std::function<std::chrono::steady_clock::time_point()> clock) {
  vifProcessState().formats.clock = std::move(clock);
}

VifUnpackCheck* beginVif1UnpackCheck(const VifUnpackJob& job, const VifMaskTables& tables, bool routinesChosen,
                                     bool forcePerVector) {
  // One static handle serves every UNPACK, so checks cannot nest and the caller does not free it.
  static VifUnpackCheck check;
  Vif1UnpackCheckState& state = checkState();
  check.state = &state;
  // Tells endVif1UnpackCheck whether the scratch copy holds a result to compare.
  state.routinesChosen = routinesChosen;
  state.routineVectors = 0;
  if (!routinesChosen) return &check;
  state.scratchMemory.resize(kVu1DataSize);
  // Both runs need the same starting memory and row: kept lanes and unwritten quadwords carry old
  // contents into the comparison.
  std::memcpy(state.scratchMemory.data(), job.memory, kVu1DataSize);
  std::memcpy(state.scratchRow, job.row, 16);
  VifCyclePosition cycle;
  state.routineVectors =
      runVif1UnpackRoutine(job, tables, state.scratchMemory.data(), state.scratchRow, cycle, forcePerVector);
  return &check;
}

void checkVif1UnpackVector(VifUnpackCheck* check, const VifUnpackJob& job, bool fill, bool plainData, uint32_t c,
                           const uint32_t lanes[4], const uint32_t rowAfter[4], const uint32_t direct[4],
                           const uint32_t expression[4], const uint32_t expressionRow[4]) {
  Vif1UnpackCheckState& state = *check->state;
  const VifUnpackShape& s = job.shape;
  // The decoded vector equals the stored quadword only when no mask, addition or fill comes
  // between them, so other vectors skip this comparison.
  if (plainData) {
    ++state.plainCompared;
    // A match never reaches the increment, and a difference is counted before the limit is tested:
    // the 20th is printed, the 21st just counted.
    if (std::memcmp(direct, lanes, 16) != 0 && ++state.plainDiffering <= kLinesPerKind)
      std::fprintf(stderr, "[vif1:verificar] DISTINTO vl=%u vn=%u cl=%u wl=%u\n", s.vl, s.vn, s.cl, s.wl);
    if (state.plainCompared % 1'000'000 == 0)
      std::fprintf(stderr, "[vif1:verificar] %llu vectores, %llu distintos\n",
                   static_cast<unsigned long long>(state.plainCompared),
                   static_cast<unsigned long long>(state.plainDiffering));
  }
  ++state.expressionCompared;
  // The row is compared as well, since a wrong MODE 2 sum would otherwise show up only in a later
  // vector.
  if ((std::memcmp(expression, lanes, 16) != 0 || std::memcmp(expressionRow, rowAfter, 16) != 0) &&
      ++state.expressionDiffering <= kLinesPerKind)
    std::fprintf(stderr, "[vif1:verificar] SSE DISTINTO vl=%u vn=%u modo=%u mascara=0x%x ciclo=%u fuente=%u\n", s.vl,
                 s.vn, job.mode, job.mask, c, fill ? 0u : 1u);
  if (state.expressionCompared % 1'000'000 == 0)
    std::fprintf(stderr, "[vif1:verificar] SSE %llu vectores, %llu distintos\n",
                 static_cast<unsigned long long>(state.expressionCompared),
                 static_cast<unsigned long long>(state.expressionDiffering));
}

void endVif1UnpackCheck(VifUnpackCheck* check, const VifUnpackJob& job) {
  Vif1UnpackCheckState& state = *check->state;
  if (!state.routinesChosen) return;
  const VifUnpackShape& s = job.shape;
  // A routine that stopped early left the last vectors out of the scratch copy. Comparing it would
  // report a false difference, so such commands are counted apart.
  if (state.routineVectors < s.num) {
    ++state.unpacksPartial;
    return;
  }
  ++state.unpacksCompared;
  // All of VU1 memory is compared, not just the targets, so a write to a wrong quadword shows up
  // too.
  const bool differs = std::memcmp(state.scratchMemory.data(), job.memory, kVu1DataSize) != 0 ||
                       std::memcmp(state.scratchRow, job.row, 16) != 0;
  if (differs && ++state.unpacksDiffering <= kLinesPerKind)
    std::fprintf(stderr, "[vif1:verificar] formato DISTINTO vl=%u vn=%u mascara=%u modo=%u cl=%u wl=%u num=%u\n", s.vl,
                 s.vn, s.masked ? 1u : 0u, job.mode, s.cl, s.wl, s.num);
  if (state.unpacksCompared % 100'000 == 0)
    std::fprintf(stderr, "[vif1:verificar] formato: %llu UNPACK enteros comparados (%llu a medias), %llu distintos\n",
                 static_cast<unsigned long long>(state.unpacksCompared),
                 static_cast<unsigned long long>(state.unpacksPartial),
                 static_cast<unsigned long long>(state.unpacksDiffering));
}
