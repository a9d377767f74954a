// The event trace rings the game layer's hooks fill, the guest backtrace
// through the game's function prologues, the diagnostics' clock and two small
// helpers.
#include "diagnostics.h"

#include "input/input.h"

#include "host/process_clock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace velk::debug {
namespace {

// Game thread only (every VIF1 hook and its reader run there).
struct Vif1Traces {
  // The slot index is made by masking total with kVif1TraceSlots - 1, which reaches each slot in
  // turn only if that count is a power of two. total counts pushes and does not wrap with the
  // ring.
  std::array<Vif1TraceRecord, kVif1TraceSlots> ring{};
  uint64_t total = 0;
};
Vif1Traces& vif1Traces() {
  static Vif1Traces traces;
  return traces;
}

// The mask aligns the address down to a word and drops the upper bits, so 0x80100002 reads offset
// 0x00100000. memcpy avoids a misaligned or aliased access.
uint32_t read32(const uint8_t* rdram, uint32_t address) {
  uint32_t value;
  std::memcpy(&value, rdram + (address & 0x3FF'FFFCu), 4);
  return value;
}

constexpr uint32_t kCodeStart = kGameCodeStart;
constexpr uint32_t kCodeSpan = kGameCodeLast - kGameCodeStart;

}  // namespace

double secondsSinceStart() { return velk::host::secondsSinceStart(); }

void setDiagnosticClock(double (*now)()) { velk::host::setDiagnosticClock(now); }

GuestTraces& guestTraces() {
  static GuestTraces traces;
  return traces;
}

// Ring, total and pending commands are cleared under one lock, so a reader cannot see the old
// count with an empty ring.
void resetGuestTraces() {
  GuestTraces& traces = guestTraces();
  std::lock_guard lock(traces.lock);
  traces.ring = {};
  traces.total = 0;
  traces.pendingCommands.clear();
}

// The clock is read before the lock is taken, so records pushed by two threads may carry times
// slightly out of order. Surplus values are dropped and unused places are zero, since the slot may
// hold an older record.
void pushGuestTrace(char kind, uint32_t value, std::initializer_list<uint32_t> values) {
  const double now = secondsSinceStart();
  GuestTraces& traces = guestTraces();
  std::lock_guard lock(traces.lock);
  GuestTraceRecord& record = traces.ring[traces.total % kGuestTraceSlots];
  ++traces.total;
  record.time = now;
  record.kind = kind;
  record.value = value;
  record.values.fill(0);
  size_t i = 0;
  for (uint32_t v : values) {
    if (i == record.values.size()) break;
    record.values[i++] = v;
  }
}

std::vector<GuestTraceRecord> copyGuestTraces() {
  GuestTraces& traces = guestTraces();
  std::lock_guard lock(traces.lock);
  // Copies oldest first. With 8 slots and 10 pushes, i would run from 2 to 9, skipping the two
  // overwritten records.
  const uint64_t count = std::min<uint64_t>(traces.total, kGuestTraceSlots);
  std::vector<GuestTraceRecord> records;
  records.reserve(count);
  for (uint64_t i = traces.total - count; i < traces.total; ++i) records.push_back(traces.ring[i % kGuestTraceSlots]);
  return records;
}

void pushVif1Trace(char kind, const std::array<uint32_t, 7>& values) {
  Vif1Traces& traces = vif1Traces();
  Vif1TraceRecord& record = traces.ring[traces.total & (kVif1TraceSlots - 1)];
  ++traces.total;
  record.time = secondsSinceStart();
  record.kind = kind;
  record.values = values;
}

std::vector<Vif1TraceRecord> copyVif1Traces() {
  Vif1Traces& traces = vif1Traces();
  const uint64_t count = std::min<uint64_t>(traces.total, kVif1TraceSlots);
  std::vector<Vif1TraceRecord> records;
  for (uint64_t i = traces.total - count; i < traces.total; ++i)
    records.push_back(traces.ring[i & (kVif1TraceSlots - 1)]);
  return records;
}

// Walks up the callers by reading the guest's code, and appends a line per frame until depth is
// reached or a step cannot be resolved. A null rdram appends nothing.
void printGuestBacktrace(std::string& out, const uint8_t* rdram, uint32_t pc, uint32_t sp, int depth) {
  for (int i = 0; rdram && i < depth; ++i) {
    // The unsigned subtraction checks both ends at once: a pc below kCodeStart wraps to a huge
    // number and fails too.
    if (pc - kCodeStart > kCodeSpan) return;
    char line[48];
    std::snprintf(line, sizeof line, "    #%d 0x%x\n", i, pc);
    out += line;
    // The prologue: ADDIU sp, sp, -n (the upper 17 bits of 0x27BD8000).
    uint32_t prologue = 0;
    for (uint32_t at = pc - 4; at >= kCodeStart && pc - at < 0x8000; at -= 4) {
      if ((read32(rdram, at) & 0xFFFF'8000u) == 0x27BD'8000u) {
        prologue = at;
        break;
      }
    }
    if (!prologue) return;
    // The immediate is negative, so its sign is extended and then turned: 0x27BDFFE0 holds 0xFFE0,
    // which is -32, and the frame is 32 bytes.
    const uint32_t frameSize = uint32_t(-int32_t(int16_t(read32(rdram, prologue) & 0xFFFF)));
    int32_t offset = -1;
    // Looks for the save of ra in the first 16 words from the prologue. Without one there is no
    // return address to follow, and the walk ends.
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t word = read32(rdram, prologue + 4 * k);
      if ((word >> 16) == 0xFFBF || (word >> 16) == 0xAFBF) {  // SD / SW ra, n(sp)
        offset = int16_t(word & 0xFFFF);
        break;
      }
    }
    if (offset < 0) return;
    // The offset counts from the stack pointer as the prologue left it, so the return address must
    // be read before sp moves up to the caller's frame.
    pc = read32(rdram, sp + uint32_t(offset));
    sp += frameSize;
  }
}

// The wheel's force effects use it; one rule for both.
double sinDegreesExact(int32_t degrees) { return input::sineDegrees(degrees); }

// The bytes are wiped before clear(), which sets the size to 0 and would leave nothing to wipe.
void wipeString(std::string& text) {
  // explicit_bzero: the stores happen although nothing reads them after.
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace velk::debug
