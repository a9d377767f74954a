// Guest heap set-up: SetupThread (the main stack), SetupHeap and EndOfHeap,
// the host settings that move the runtime's own heap out of the game's way,
// the low-memory ranges for invocation stacks, and the kernel's zero fill.
//
// Guest RAM holds, from the top down: the main stack and the stacks carved
// below it (PS2Runtime::allocateGuestStack), then the game heap, with the
// runtime heap either inside the game heap (the default), carved from its top
// (a reserve) or in a fixed low range. Kernel-carved stacks never go below the
// game heap's end (eeGameHeapFloor): a stack there would silently share bytes
// with the game's own data.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"
#include "kernel_process_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using velk::kernel::processState;

namespace {

constexpr uint32_t kGameHeapLimit = 0x1F0'0000;
constexpr uint32_t kRamTop = 0x200'0000;

int32_t signedArg(const R5900Context* ctx, uint32_t reg) { return ctx->gpr[reg].s32[0]; }
uint32_t arg(const R5900Context* ctx, uint32_t reg) { return ctx->gpr[reg].u32[0]; }

}  // namespace

void setRuntimeHeapReserve(uint32_t size) { processState().runtimeHeapReserve = size & ~0xFu; }

void setRuntimeHeapRange(uint32_t low, uint32_t high) {
  auto& process = processState();
  process.fixedRuntimeHeapHigh = high & ~0xFu;
  process.fixedRuntimeHeapLow = static_cast<uint32_t>((static_cast<uint64_t>(low) + 15) & ~uint64_t{0xF});
  if (process.fixedRuntimeHeapLow >= process.fixedRuntimeHeapHigh)
    process.fixedRuntimeHeapLow = process.fixedRuntimeHeapHigh = 0;
}

void reserveGuestRange(uint32_t low, uint32_t high) {
  if (low >= high) return;
  auto& process = processState();
  std::lock_guard<std::mutex> guard(process.lowStackMutex);
  process.lowStackRanges.push_back(
      {static_cast<uint32_t>((static_cast<uint64_t>(low) + 15) & ~uint64_t{0xF}), high & ~0xFu});
}

uint32_t allocateLowStack(uint32_t size) {
  const uint64_t n = (static_cast<uint64_t>(size) + 15) & ~uint64_t{0xF};
  auto& process = processState();
  std::lock_guard<std::mutex> guard(process.lowStackMutex);
  for (auto& range : process.lowStackRanges) {
    if (range.low >= range.high || range.high - range.low < n) continue;
    const uint32_t oldHigh = range.high;
    range.high = static_cast<uint32_t>(oldHigh - n);
    if (velk::kernel::envMemoryTrace())
      std::fprintf(stderr, "[memoria] pila baja de 0x%x en 0x%x-0x%x\n", static_cast<uint32_t>(n), range.high,
                   oldHigh);
    return oldHigh - 16;
  }
  return 0;
}

bool hasLowStackRanges() {
  auto& process = processState();
  std::lock_guard<std::mutex> guard(process.lowStackMutex);
  return !process.lowStackRanges.empty();
}

void zeroGuestClamped(uint8_t* rdram, uint32_t address, uint64_t count) {
  if (!rdram || count == 0) return;
  // The clear covers the whole range asked for, bounded by the end of the one
  // region it starts in (a clear never wraps into another region).
  uint8_t* start = nullptr;
  uint64_t room = 0;
  if (const int64_t offset = PS2Memory::scratchpadOffset(address); offset >= 0) {
    start = guestPointer(rdram, address);
    room = kScratchpadSize - offset;
  } else if (address < 0x2000'0000u || (address >= 0x2000'0000u && address < 0x4000'0000u) ||
             (address >= 0x8000'0000u && address < 0xC000'0000u)) {
    const uint32_t physical = (address < 0x2000'0000u ? address : address & 0x1FFF'FFFFu) & 0x3FF'FFFFu;
    start = rdram + physical;
    room = 0x400'0000u - physical;
  }
  if (!start) return;
  const uint64_t n = std::min(count, room);
  if (n < count) {
    static uint32_t reports = 0;  // game thread only
    if (reports < 8) {
      ++reports;
      std::fprintf(stderr, "[memoria] borrado de 0x%llx bytes en 0x%x recortado a 0x%llx (fin de la region)\n",
                   static_cast<unsigned long long>(count), address, static_cast<unsigned long long>(n));
    }
  }
  std::memset(start, 0, n);
}

uint32_t eeGameHeapFloor(PS2Runtime* runtime) {
  const auto& process = processState();
  uint32_t floor = runtime ? runtime->guestHeapEnd() : kGameHeapLimit;
  if (process.fixedRangeActive) floor = std::max(floor, process.gameHeapEnd);
  return floor;
}

HeapSetupView heapSetupView() {
  const auto& p = processState();
  return {p.runtimeHeapReserve, p.fixedRuntimeHeapLow, p.fixedRuntimeHeapHigh, p.fixedRangeActive,
          p.gameHeapEnd,        p.reserveCarved,       p.mainStackBottom};
}

namespace ps2_syscalls {

void SetupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  if (kernel) eeEnterKernel(*kernel, ctx, rdram);
  const uint32_t gp = arg(ctx, kRegA0);
  const uint32_t stack = arg(ctx, kRegA1);
  const int32_t requested = signedArg(ctx, kRegA2);
  if (gp != 0) ctx->gpr[kRegGp].s64[0] = static_cast<int32_t>(gp);
  const uint32_t size = requested > 0 ? static_cast<uint32_t>(requested) : 0;
  uint32_t top = 0;
  uint32_t low = 0;
  if (stack == 0xFFFF'FFFFu) {
    top = kRamTop;
    if (requested > 0 && size < kRamTop) {
      const uint32_t carved = runtime ? runtime->allocateGuestStack(size, 16) : kRamTop - 16;
      if (carved == 0) {
        // Placing the stack at the end of RAM anyway would lay it over the
        // stacks already carved there: stop instead of corrupting them.
        std::fprintf(stderr, "[ee:pilas] ERROR: SetupThread no encuentra sitio para una pila de 0x%x bytes\n", size);
        throw std::runtime_error("SetupThread: no room left for the main stack at the end of guest RAM");
      }
      top = (carved + 16) & ~0xFu;
    }
    low = size != 0 && size <= top ? top - size : top;
    processState().mainStackBottom = low & ~0xFu;
  } else if (stack != 0) {
    top = static_cast<uint32_t>((requested > 0 ? stack + size : stack)) & ~0xFu;
    low = stack;
  } else {
    top = arg(ctx, kRegSp) & ~0xFu;
    low = 0;
  }
  if (kernel) eeSetThreadStackInfo(*kernel, low, static_cast<int32_t>(size), arg(ctx, kRegGp));
  eeSetRegister(*ctx, kRegV0, static_cast<int32_t>(top));
}

void SetupHeap(uint8_t* /*rdram*/, R5900Context* ctx, PS2Runtime* runtime) {
  auto& process = processState();
  const uint32_t a0 = arg(ctx, kRegA0);
  const uint32_t a1 = arg(ctx, kRegA1);
  uint32_t start = static_cast<uint32_t>((static_cast<uint64_t>(a0) + 15) & ~uint64_t{0xF});
  const bool toLimit = a1 == 0 || a1 == 0xFFFF'FFFFu;
  uint64_t end = toLimit ? kGameHeapLimit : std::min<uint64_t>(static_cast<uint64_t>(start) + a1, kGameHeapLimit);
  if (end <= start) end = kGameHeapLimit;

  if (runtime && process.fixedRuntimeHeapHigh != 0) {
    if (toLimit && process.mainStackBottom > start) end = process.mainStackBottom;
    runtime->setupGuestHeap(process.fixedRuntimeHeapLow, process.fixedRuntimeHeapHigh);
    process.fixedRangeActive = true;
    process.gameHeapEnd = static_cast<uint32_t>(end);
    if (velk::kernel::envMemoryTrace())
      std::fprintf(stderr, "[memoria] SetupHeap: juego 0x%x-0x%x, runtime 0x%x-0x%x\n", start,
                   static_cast<uint32_t>(end), process.fixedRuntimeHeapLow, process.fixedRuntimeHeapHigh);
    eeSetRegister(*ctx, kRegV0, static_cast<int32_t>(start));
    return;
  }
  process.fixedRangeActive = false;
  const uint32_t reserve = process.runtimeHeapReserve;
  const bool carve = reserve != 0 && static_cast<uint64_t>(start) + reserve < end;
  const uint32_t runtimeStart = carve ? static_cast<uint32_t>(end - reserve) : start;
  if (runtime) {
    runtime->setupGuestHeap(runtimeStart, static_cast<uint32_t>(end));
    process.reserveCarved = carve;
    if (!carve) start = runtime->guestHeapBase();
  }
  eeSetRegister(*ctx, kRegV0, static_cast<int32_t>(start));
}

void EndOfHeap(uint8_t* /*rdram*/, R5900Context* ctx, PS2Runtime* runtime) {
  const auto& process = processState();
  uint32_t result = runtime ? runtime->guestHeapEnd() : kGameHeapLimit;
  if (process.fixedRangeActive) {
    result = process.gameHeapEnd;
  } else if (runtime && process.reserveCarved) {
    const uint32_t base = runtime->guestHeapBase();
    if (base < result) result = base;
  }
  eeSetRegister(*ctx, kRegV0, static_cast<int32_t>(result));
}

}  // namespace ps2_syscalls
