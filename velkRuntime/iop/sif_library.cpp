// The SIF library calls that need little: the IOP heap, IOP addresses, IOP
// liveness and reset, and the calls with nothing to do on the host.
#include "sif_ee.h"

#include "core/ps2_runtime.h"

using namespace velk::iop::sif;

namespace {

constexpr uint32_t kIopHeapAlignment = 64;

}  // namespace

namespace ps2_stubs {

void sceSifAllocIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setResultU32(ctx, runtime ? runtime->allocIopMemory(argument(ctx, 0), kIopHeapAlignment) : 0);
}

// a0 type and a2 address are not used.
void sceSifAllocSysMemory(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setResultU32(ctx, runtime ? runtime->allocIopMemory(argument(ctx, 1), kIopHeapAlignment) : 0);
}

void sceSifFreeIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setResult(ctx, runtime && runtime->freeIopMemory(argument(ctx, 0)) ? 0 : -1);
}

void sceSifLoadIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

void sceSifGetIopAddr(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultU32(ctx, argument(ctx, 0)); }

void sceSifSetIopAddr(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultU32(ctx, argument(ctx, 1)); }

void sceSifIsAliveIop(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 1); }

void sceSifSyncIop(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 1); }

void sceSifResetIop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime) runtime->resetIop();
  setResult(ctx, 1);
}

void sceSifLoadFileReset(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

void sifAnswerZero(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

}  // namespace ps2_stubs
