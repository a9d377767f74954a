// The reentrant C library (names ending in _r, a0 the library's per-thread
// state, ignored: the guest heap is shared and locked by the runtime), the
// heap lock hooks and the three tiny returners.

#include "ps2_stubs.h"
#include "stub_support.h"
#include "core/repeated_warning.h"

#include "core/ps2_runtime.h"

#include <cstdio>
#include <string>

namespace ps2_stubs {

void malloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestMalloc(argWord(ctx, 1), 16));
}

void calloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestCalloc(argWord(ctx, 1), argWord(ctx, 2), 16));
}

void realloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestRealloc(argWord(ctx, 1), argWord(ctx, 2), 16));
}

void memalign_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestMalloc(argWord(ctx, 2), argWord(ctx, 1)));
}

void free_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime && argWord(ctx, 1) != 0) runtime->guestFree(argWord(ctx, 1));
}

void malloc_trim_r(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void malloc_extend_top(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
// Every heap operation takes the runtime's heap mutex itself.
void __malloc_lock(uint8_t*, R5900Context*, PS2Runtime*) {}
void __malloc_unlock(uint8_t*, R5900Context*, PS2Runtime*) {}

// A single-byte conversion: the library's C locale has no multi-byte forms.
void mbtowc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t pwc = argWord(ctx, 1);
  const uint32_t s = argWord(ctx, 2);
  const int32_t n = argSigned(ctx, 3);
  if (n <= 0 || s == 0) return setReturn(ctx, 0);
  const uint8_t* source = stubGuestPointer(rdram, s);
  if (!source) return setReturn(ctx, -1);
  const uint32_t c = *source;
  if (pwc != 0 && rdram) {
    if (GuestSpan span = stubGuestSpan(rdram, pwc, 4)) {
      for (int i = 0; i < 4; ++i) span.data[i] = static_cast<uint8_t>(c >> (8 * i));
    }
  }
  setReturn(ctx, c != 0 ? 1 : 0);
}

void printf_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t formatAddress = argWord(ctx, 1);
  const std::string format = readGuestCString(rdram, runtime, formatAddress, 1024);
  if (formatAddress == 0) {
    VELK_WARN_LIMITED("printf_r", "printf_r error: Invalid format string address provided: 0x%x\n", formatAddress);
    return setReturn(ctx, -1);
  }
  GuestArgCursor cursor = makeGuestArgCursor(rdram, ctx, runtime, 2);
  std::string text;
  formatGuestPrintf(text, rdram, format.c_str(), cursor, GuestStringReader{rdram, runtime});
  setReturnU32(ctx, static_cast<uint32_t>(text.size() > 2048 ? 2048 : text.size()));
}

// The returners stand in for a whole guest function, so they return to the
// caller themselves.
void ret0(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setReturn(ctx, 0);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

void ret1(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setReturn(ctx, 1);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

void reta0(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setReturn(ctx, argSigned(ctx, 0));
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

}  // namespace ps2_stubs
