// Library and kernel-side calls the host answers with a constant, ignores or
// turns into a request to stop: interrupt-mask and device-reset calls, exit,
// getpid and the debug agent's Deci2Call.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/ps2_runtime.h"
#include "core/repeated_warning.h"

namespace ps2_stubs {
namespace {
// Eight trace lines, then none (no notice and no counts).
RepeatedWarning g_setImaskTraces{"builtin_set_imask", 8, 0};
}  // namespace

// The interrupt mask is the EE kernel's business; the call is traced for its
// first eight uses so a run shows that the game asked.
void builtin_set_imask(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  if (g_setImaskTraces.take() != WarningTurn::Silent) traceStub("ps2_stub builtin_set_imask");
  setReturn(ctx, 0);
}

// Asks the runtime to stop; the game thread leaves its run loop at its next
// check. The exit status is not used.
void exit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime) runtime->requestStop();
  setReturn(ctx, 0);
}

void getpid(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 1); }
void sceDevVu0Reset(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void sceDevVif0Reset(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void sceIDC(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void sceSDC(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

// No debug agent is attached: the call changes nothing, v0 included.
void Deci2Call(uint8_t*, R5900Context*, PS2Runtime*) {}

}  // namespace ps2_stubs
