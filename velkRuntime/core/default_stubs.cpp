// Stand-in for the library unit's report of unimplemented calls until that
// unit replaces this file. It counts calls per name under a mutex, warns for
// the first eight and then falls silent; every call answers v0 = -1 and the
// guest goes on.

#include "neighbour_services.h"
#include "r5900_context.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

void reportUnimplementedStub(const char* name, uint8_t*, R5900Context* ctx, PS2Runtime*) {
  static std::mutex mutex;
  static std::unordered_map<std::string, uint32_t> calls;
  const char* shown = name ? name : "unknown";
  uint32_t count;
  {
    std::lock_guard<std::mutex> lock(mutex);
    count = ++calls[shown];
  }
  if (count <= 8) {
    std::fprintf(stderr,
                 "Warning: Unimplemented PS2 stub called. name=%s pc=0x%x ra=0x%x v0=0x%llx a0=0x%x a1=0x%x "
                 "a2=0x%x a3=0x%x\n",
                 shown, ctx->pc, ctx->gpr[kRegRa].u32[0], static_cast<unsigned long long>(ctx->gpr[kRegV0].u64[0]),
                 ctx->gpr[kRegA0].u32[0], ctx->gpr[kRegA1].u32[0], ctx->gpr[kRegA2].u32[0], ctx->gpr[kRegA3].u32[0]);
  } else if (count == 9) {
    std::fprintf(stderr, "Warning: Further calls to PS2 stub '%s' are suppressed after %d warnings\n", shown, 8);
  }
  ctx->gpr[kRegV0].u64[0] = ~0ull;
  ctx->gpr[kRegV0].u64[1] = 0;
}
