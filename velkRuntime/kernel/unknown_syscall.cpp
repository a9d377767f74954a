// The unknown-syscall policy: a number the table does not list, or a handler
// whose unit has not filled it in yet, is reported and answered in one way,
// decided here.
//
// The answer the game was seen to depend on is v0 = 0 (it goes on behind the
// call as if it had succeeded), so that stays the default; a run that should
// see such calls fail instead sets VELK_SYSCALL_DESCONOCIDA=error (v0 = -1).
#include "ee_kernel.h"

#include "kernel_process_state.h"

#include "core/repeated_warning.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using velk::kernel::processState;

UnknownSyscallPolicy unknownSyscallPolicy() {
  static const UnknownSyscallPolicy policy = [] {
    const char* v = std::getenv("VELK_SYSCALL_DESCONOCIDA");
    return v && std::strcmp(v, "error") == 0 ? UnknownSyscallPolicy::AnswerError : UnknownSyscallPolicy::AnswerZero;
  }();
  return policy;
}

uint64_t unlistedSyscallHits(int32_t number) {
  auto& process = processState();
  std::lock_guard<std::mutex> guard(process.unlistedMutex);
  auto it = process.unlistedSyscallHits.find(number);
  return it == process.unlistedSyscallHits.end() ? 0 : it->second;
}

// Per number: the report for the first eight calls, the eighth with a line
// that later ones are only counted, then the hit count at 5,000, 50,000,
// 500,000 ... calls, so a program that spins on an unknown call does not fill
// the log.
void answerUnknownSyscall(uint8_t* /*rdram*/, R5900Context* ctx, int32_t encoded, int32_t chosen) {
  constexpr uint32_t kShownCalls = 8;
  constexpr uint64_t kFirstCount = 5000;
  auto low = [&](uint32_t reg) { return ctx->gpr[reg].u32[0]; };
  const uint32_t e = static_cast<uint32_t>(encoded);
  const uint32_t c = static_cast<uint32_t>(chosen);
  uint64_t count;
  {
    auto& process = processState();
    std::lock_guard<std::mutex> guard(process.unlistedMutex);
    count = ++process.unlistedSyscallHits[chosen];
  }
  const WarningTurn turn = repeatedWarningTurn(count, kShownCalls, kFirstCount);
  if (turn == WarningTurn::Show || turn == WarningTurn::ShowLast) {
    std::fprintf(stderr, "[Syscall TODO] encoded=0x%x v1=0x%x v0=0x%x a0=0x%x a1=0x%x a2=0x%x a3=0x%x pc=0x%x\n", e,
                 low(kRegV1), low(kRegV0), low(kRegA0), low(kRegA1), low(kRegA2), low(kRegA3), ctx->pc);
    std::fprintf(stderr,
                 "Warning: Unimplemented PS2 syscall called. PC=0x%x, RA=0x%x, Encoded=0x%x, v0=0x%x, v1=0x%x, "
                 "Chosen=0x%x\n",
                 ctx->pc, low(kRegRa), e, low(kRegV0), low(kRegV1), c);
    std::fprintf(stderr, "  Args: $a0=0x%x, $a1=0x%x, $a2=0x%x, $a3=0x%x\n", low(kRegA0), low(kRegA1), low(kRegA2),
                 low(kRegA3));
  }
  if (count == 1 || turn == WarningTurn::Count)
    std::fprintf(stderr, "  -> Unknown syscallId=0x%x hits=%llu\n", c, static_cast<unsigned long long>(count));
  if (turn == WarningTurn::ShowLast)
    std::fprintf(stderr, "  -> Unknown syscallId=0x%x: later calls are only counted\n", c);
  ctx->gpr[kRegV0].u64[0] = unknownSyscallPolicy() == UnknownSyscallPolicy::AnswerError ? ~0ull : 0;
  ctx->gpr[kRegV0].u64[1] = 0;
}

bool handleUnknownSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* /*runtime*/, int32_t number) {
  const int32_t chosen = number != 0 ? number : static_cast<int32_t>(ctx->gpr[kRegV1].u32[0]);
  answerUnknownSyscall(rdram, ctx, number, chosen);
  return true;
}
