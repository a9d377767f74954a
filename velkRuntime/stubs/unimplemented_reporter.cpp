// The reporter of library calls that have no host version. Every such name
// has a row of its own in the name table whose handler passes the name here.
//
// A call is reported, not fatal: the first eight calls of a name print what
// the guest asked (pc, ra, v0, a0-a3) and answer -1, the ninth says further
// calls are suppressed, later ones answer -1 with a count line at 1,000,
// 10,000, ... calls, and the game goes on.
// With VELK_STUBS_ESTRICTO=1 (read once) the first eight calls throw instead,
// which ends guest execution with "Unimplemented PS2 stub called: <name>" -
// the switch for finding what a run still lacks.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/r5900_context.h"
#include "core/repeated_warning.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

// The per-name call counts of the process, never cleared (but by tests); the mutex guards
// only the map, the output happens after it is released.
std::mutex g_reportMutex;
std::unordered_map<std::string, uint32_t>& reportCounts() {
  static std::unordered_map<std::string, uint32_t> counts;
  return counts;
}

// -1 until VELK_STUBS_ESTRICTO is read (at the first report), then 0 or 1.
std::atomic<int8_t> g_strict{-1};
bool strictReporting() {
  if (g_strict.load(std::memory_order_relaxed) < 0)
    g_strict.store(ps2_stubs::environmentSwitchOn("VELK_STUBS_ESTRICTO") ? 1 : 0, std::memory_order_relaxed);
  return g_strict.load(std::memory_order_relaxed) == 1;
}

}  // namespace

void reportUnimplementedStub(const char* name, uint8_t*, R5900Context* ctx, PS2Runtime*) {
  using ps2_stubs::hexText;
  const std::string shown = name ? name : "unknown";
  uint32_t count;
  {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    count = ++reportCounts()[shown];
  }
  constexpr uint32_t limit = ps2_stubs::kUnimplementedWarningLimit;
  if (count <= limit) {
    std::string lines = "Warning: Unimplemented PS2 stub called. name=" + shown + " PC=0x" + hexText(ctx->pc) +
                        ", RA=0x" + hexText(ctx->gpr[kRegRa].u32[0]) + ", Stub# guess (from $v0)=0x" +
                        hexText(ctx->gpr[kRegV0].u32[0]) + "\n";
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
    lines = "  Args: $a0=0x" + hexText(ctx->gpr[kRegA0].u32[0]) + ", $a1=0x" + hexText(ctx->gpr[kRegA1].u32[0]) +
            ", $a2=0x" + hexText(ctx->gpr[kRegA2].u32[0]) + ", $a3=0x" + hexText(ctx->gpr[kRegA3].u32[0]) + "\n";
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
    if (strictReporting()) throw std::runtime_error("Unimplemented PS2 stub called: " + shown);
  } else if (count == limit + 1) {
    const std::string line = "Warning: Further calls to PS2 stub '" + shown + "' are suppressed after " +
                             std::to_string(limit) + " warnings\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  } else if (repeatedWarningTurn(count, limit + 1, RepeatedWarning::kFirstCount) == WarningTurn::Count) {
    std::fputs(repeatedWarningCount(shown.c_str(), count).c_str(), stderr);
    std::fflush(stderr);
  }
  ps2_stubs::setReturn(ctx, -1);
}

void resetUnimplementedReports() {
  {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    reportCounts().clear();
  }
  g_strict.store(-1, std::memory_order_relaxed);
}

namespace ps2_stubs {

void reportUnknownStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("unknown", rdram, ctx, runtime);
}

}  // namespace ps2_stubs
