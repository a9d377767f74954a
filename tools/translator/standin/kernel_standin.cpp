/*
 * Runs translated guest functions in a dispatch loop, one per turn at the address in ctx.pc, and
 * answers the checkpoint, vblank and syscall hooks through state shared in this unit. A hook that
 * blocks throws EeDispatcherTransfer, which unwinds the guest's host frames back to the loop, and
 * the loop goes on from the pc in the context. Counters and exit code outlive a run, so
 * resetStandinKernel has to come between runs that should start from zero.
 */
#include "kernel_standin.h"

#include "core/guest_branch.h"
#include "core/ps2_runtime.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace velk::standin {
namespace {

// Game thread only, like the kernel state it stands in for.
uint64_t yieldEvery = 0;
uint64_t checkpoints = 0;
uint64_t blockingCalls = 0;
int32_t exitCode = -1;
bool blockedOnce = false;
// Set just before the blocking syscall throws. It lets the loop tell that unwinding from a vblank
// wait, which must leave v0 alone.
R5900Context* blockedContext = nullptr;
PS2Runtime* runningRuntime = nullptr;   // set while runGuest runs
R5900Context* runningContext = nullptr;

constexpr uint32_t kStackTop = 0x0200'0000 - 0x10;

}  // namespace

void setYieldEveryCheckpoints(uint64_t n) { yieldEvery = n; }
uint64_t checkpointCount() { return checkpoints; }
uint64_t blockingCallCount() { return blockingCalls; }
int32_t guestExitCode() { return exitCode; }
void resetStandinKernel() {
  yieldEvery = checkpoints = blockingCalls = 0;
  exitCode = -1;
  blockedOnce = false;
  blockedContext = nullptr;
}

uint64_t runGuest(PS2Runtime& runtime, R5900Context& ctx, uint64_t maxDispatches) {
  uint8_t* rdram = runtime.memory.getRDRAM();
  uint64_t dispatches = 0;
  runningRuntime = &runtime;
  runningContext = &ctx;
  // VEXRA_STANDIN_TRAZA=1 prints every dispatch (pc and ra) on standard error.
  const char* traceSwitch = std::getenv("VEXRA_STANDIN_TRAZA");
  const bool trace = traceSwitch && traceSwitch[0] == '1';
  while (!runtime.isStopRequested() && dispatches < maxDispatches && ctx.pc != 0) {
    const uint32_t pc = ctx.pc;
    // Tested before the dispatch is counted, so a missing target is not part of the returned
    // number.
    if (!runtime.hasGuestFunction(pc)) {
      runtime.handleMissingTarget(rdram, &ctx, pc, 0, IndirectJump, "EE scheduler");
      break;
    }
    const GuestFunction fn = runtime.lookupGuestFunction(pc);
    const uint64_t before = guestTransferCount();
    ++dispatches;
    runtime.lastGuestPc.store(pc);
    if (trace) std::fprintf(stderr, "[standin:despacho] pc=0x%x ra=0x%x\n", pc, ctx.gpr[kRegRa].u32[0]);
    try {
      fn(rdram, &ctx, &runtime);
    } catch (const EeDispatcherTransfer&) {
      // The blocking call is woken at once: its result goes into the saved
      // context and the thread resumes at the pc it left there.
      if (blockedContext == &ctx) {
        ctx.gpr[kRegV0].u64[0] = blockingCalls;
        blockedContext = nullptr;
      }
      // Skips the implicit-return test: a wait may leave the very pc just entered, which must then
      // be entered again and not replaced by ra.
      continue;
    }
    // An unchanged pc alone is ambiguous, since a function may also jump to its own start. Only
    // when the transfer count has not moved either does the loop go on at ra.
    if (ctx.pc == pc && guestTransferCount() == before) ctx.pc = ctx.gpr[kRegRa].u32[0];  // implicit return
  }
  // From here on a checkpoint no longer looks for a stop request and a vblank wait writes no
  // context.
  runningRuntime = nullptr;
  runningContext = nullptr;
  return dispatches;
}

uint64_t runGuestOnGameThread(PS2Runtime& runtime, R5900Context& ctx, uint64_t maxDispatches, size_t stackBytes) {
  struct Job {
    PS2Runtime* runtime;
    R5900Context* ctx;
    uint64_t maxDispatches;
    uint64_t result = 0;
    std::exception_ptr error;
  } job{&runtime, &ctx, maxDispatches, 0, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  auto body = [](void* argument) -> void* {
    Job& j = *static_cast<Job*>(argument);
    pthread_setname_np(pthread_self(), "GameThread");
    try {
      j.result = runGuest(*j.runtime, *j.ctx, j.maxDispatches);
    } catch (...) {
      // An exception leaving a thread's start function would end the process, so it is kept here
      // and thrown again on the calling thread after the join. The join also keeps job, a local of
      // the caller, alive while the thread uses it.
      j.error = std::current_exception();
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, body, &job) != 0) {
    pthread_attr_destroy(&attributes);
    throw std::runtime_error("cannot start the game thread");
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return job.result;
}

}  // namespace velk::standin

using namespace velk::standin;

bool eeCheckpoint(EeKernel& /*kernel*/, uint32_t /*cost*/) {
  ++checkpoints;
  if (runningRuntime && runningRuntime->isStopRequested()) return true;
  // With yieldEvery 3, checkpoints 3, 6 and 9 answer true. The zero test comes first because it
  // guards the modulo.
  return yieldEvery != 0 && checkpoints % yieldEvery == 0;
}

uint64_t eeVblankCount(EeKernel& /*kernel*/) { return 0; }

void eeWaitForVBlank(EeKernel& /*kernel*/, uint64_t /*target*/, int32_t /*mode*/, uint32_t resumePc) {
  // No vblanks here: the wait ends at once and the thread resumes at resumePc.
  if (runningContext) runningContext->pc = resumePc;
  throw EeDispatcherTransfer{};
}

bool dispatchSyscall(int32_t number, uint8_t* /*rdram*/, R5900Context* ctx, PS2Runtime* runtime) {
  uint64_t& v0 = ctx->gpr[kRegV0].u64[0];
  const uint32_t a0 = ctx->gpr[kRegA0].u32[0];
  const uint32_t a1 = ctx->gpr[kRegA1].u32[0];
  const uint32_t a2 = ctx->gpr[kRegA2].u32[0];
  switch (number) {
    case 4:  // Exit
      exitCode = static_cast<int32_t>(a0);
      runtime->requestStop();
      return true;
    case 60:  // SetupThread(gp, stack, size, args, root): the stack top
      // A stack of -1 asks for the default top. Otherwise the end is rounded down to 16 bytes:
      // 0x01F00000 + 0x10008 gives 0x01F10000.
      v0 = (a1 == 0xFFFF'FFFFu) ? kStackTop : ((a1 + a2) & ~0xFu);
      return true;
    case 61:  // SetupHeap(start, size)
      v0 = a0;
      return true;
    case 62:  // EndOfHeap
      // A fixed 1 MiB below the default stack top, 0x01EFFFF0, whatever SetupHeap was given.
      v0 = kStackTop - 0x10'0000;
      return true;
    case 64:
    case 100:  // FlushCache
      v0 = 0;
      return true;
    case kStandinBlockingSyscall:
      ++blockingCalls;
      blockedContext = ctx;
      throw EeDispatcherTransfer{};
    default:
      return false;
  }
}

bool handleUnknownSyscall(uint8_t* /*rdram*/, R5900Context* ctx, PS2Runtime* /*runtime*/, int32_t number) {
  // With number 0 the report takes v1, the register in which EE programs pass the syscall number.
  const int32_t reported = number != 0 ? number : static_cast<int32_t>(ctx->gpr[kRegV1].u32[0]);
  std::fprintf(stderr, "[Syscall TODO] number=%d\n", reported);
  std::fprintf(stderr, "Warning: Unimplemented PS2 syscall called. PC=0x%x a0=0x%x a1=0x%x\n", ctx->pc,
               ctx->gpr[kRegA0].u32[0], ctx->gpr[kRegA1].u32[0]);
  ctx->gpr[kRegV0].u64[0] = 0;
  return true;
}
