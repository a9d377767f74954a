// The report of a library or kernel call that has no host behaviour, in the
// form the kernel's scheduler can live with until the library unit brings its
// own: the call is reported (the first 8 times per name, then one line saying
// the rest are suppressed) and answered with v0 = -1, and the guest goes on.
// It never throws: any exception other than the dispatcher transfer would end
// the scheduler, so the first call of a report-only name would end the game.
//
// Strict mode (VELK_STUBS_ESTRICTO beginning with '1') is for finding such
// calls: the first one stops the run with a message naming it.
#include "core/neighbour_services.h"
#include "core/r5900_context.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

constexpr uint32_t kReportedCalls = 8;

// Calls per name; guarded by callsMutex.
std::mutex callsMutex;
std::unordered_map<std::string, uint32_t> calls;

bool strictMode() {
  static const bool value = [] {
    const char* v = std::getenv("VELK_STUBS_ESTRICTO");
    return v && v[0] == '1';
  }();
  return value;
}

}  // namespace

void reportUnimplementedStub(const char* name, uint8_t* /*rdram*/, R5900Context* ctx, PS2Runtime* /*runtime*/) {
  const std::string shown = name ? name : "unknown";
  uint32_t count;
  {
    std::lock_guard<std::mutex> guard(callsMutex);
    count = ++calls[shown];
  }
  auto low = [&](uint32_t reg) { return ctx->gpr[reg].u32[0]; };
  if (count <= kReportedCalls) {
    std::fprintf(stderr, "Warning: Unimplemented PS2 stub called. name=%s PC=0x%x, RA=0x%x, Stub# guess (from $v0)=0x%x\n",
                 shown.c_str(), ctx->pc, low(kRegRa), low(kRegV0));
    std::fprintf(stderr, "  Args: $a0=0x%x, $a1=0x%x, $a2=0x%x, $a3=0x%x\n", low(kRegA0), low(kRegA1), low(kRegA2),
                 low(kRegA3));
  } else if (count == kReportedCalls + 1) {
    std::fprintf(stderr, "Warning: Further calls to PS2 stub '%s' are suppressed after %u warnings\n", shown.c_str(),
                 kReportedCalls);
  }
  if (strictMode()) {
    std::fprintf(stderr, "[stubs] modo estricto (VELK_STUBS_ESTRICTO): llamada sin implementar a %s; se detiene\n",
                 shown.c_str());
    throw std::runtime_error("Unimplemented PS2 stub called: " + shown);
  }
  ctx->gpr[kRegV0].u64[0] = ~0ull;
  ctx->gpr[kRegV0].u64[1] = 0;
}
