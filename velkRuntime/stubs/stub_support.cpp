// Shared helpers of the library handlers.

#include "stub_support.h"

#include "core/runtime_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ps2_stubs {

// Copies floats in and out of the guest's float registers byte for byte, and holds the handlers'
// shared trace output and environment switch test.
float fpuFloat(const R5900Context* ctx, int reg) {
  float value;
  std::memcpy(&value, &ctx->fpr[reg], sizeof value);
  return value;
}

void setFpuFloat(R5900Context* ctx, int reg, float value) { std::memcpy(&ctx->fpr[reg], &value, sizeof value); }

void traceStub(const std::string& text) {
  if (text.empty()) {
    std::fflush(stdout);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  appendRuntimeLog(text);
}

bool environmentSwitchOn(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives null and counts as off, as does an empty value.
  return value && value[0] == '1';
}

}  // namespace ps2_stubs
