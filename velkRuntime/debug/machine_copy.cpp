// What the debugger shows of state that only the game thread may read: the
// main register context (the kernel copies thread 1's context into it) and
// the IO registers (their map grows on the game thread, and a read of a DMA
// channel's CHCR changes the stored word). The debugger asks; the game thread
// makes the copy when it next publishes its kernel snapshot, between guest
// slices, and the debugger shows the latest copy.
#include "diagnostics.h"

#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <mutex>

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace velk::debug {
namespace {

constexpr std::array<IoRegisterRow, 21> kIoRegisters = {{
    {"D_STAT", 0x1000'E010},    {"VIF0_STAT", 0x1000'3800},     {"VIF0_FBRST", 0x1000'3810},
    {"VIF0_ERR", 0x1000'3830},  {"VIF1_STAT", 0x1000'3C00},     {"VIF1_FBRST", 0x1000'3C10},
    {"VIF1_ERR", 0x1000'3C30},  {"VIF0_CHCR", 0x1000'8000},     {"VIF0_MADR", 0x1000'8010},
    {"VIF0_QWC", 0x1000'8020},  {"VIF0_TADR", 0x1000'8030},     {"VIF1_CHCR", 0x1000'9000},
    {"VIF1_MADR", 0x1000'9010}, {"VIF1_QWC", 0x1000'9020},      {"VIF1_TADR", 0x1000'9030},
    {"GIF_CHCR", 0x1000'A000},  {"GIF_MADR", 0x1000'A010},      {"GIF_QWC", 0x1000'A020},
    {"GIF_TADR", 0x1000'A030},  {"IPU_FROM_CHCR", 0x1000'B000}, {"IPU_TO_CHCR", 0x1000'B400},
}};

struct MachineCopies {
  std::atomic<bool> wanted{false};
  std::mutex lock;  // guards latest
  MachineCopy latest;
};
MachineCopies& copies() {
  static MachineCopies c;
  return c;
}

MachineCopy readMachineState(PS2Runtime& runtime) {
  MachineCopy copy;
  const R5900Context& context = runtime.mainContext;
  std::copy(std::begin(context.gpr), std::end(context.gpr), copy.gpr.begin());
  std::copy(std::begin(context.cop0), std::end(context.cop0), copy.cop0.begin());
  for (size_t i = 0; i < kIoRegisters.size(); ++i)
    copy.ioRegisters[i] = runtime.memory.peekIoRegister(kIoRegisters[i].address);
  return copy;
}

}  // namespace

GuestMemoryObservation::GuestMemoryObservation() {
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
}

GuestMemoryObservation::~GuestMemoryObservation() {
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}

const std::array<IoRegisterRow, 21>& debuggerIoRegisters() { return kIoRegisters; }

MachineCopy requestMachineCopy(PS2Runtime& runtime) {
  EeKernel* kernel = runtime.kernel();
  if (!kernel) {  // no game thread without a kernel
    MachineCopy copy = readMachineState(runtime);
    copy.sequence = 1;
    return copy;
  }
  kernel->snapshotObserver.store(copyMachineState);
  MachineCopies& c = copies();
  c.wanted.store(true);
  std::lock_guard hold(c.lock);
  return c.latest;
}

void copyMachineState(PS2Runtime& runtime) {
  MachineCopies& c = copies();
  if (!c.wanted.exchange(false)) return;
  MachineCopy copy = readMachineState(runtime);
  if (EeKernel* kernel = runtime.kernel()) copy.cycle = kernel->cycleClock;
  std::lock_guard hold(c.lock);
  copy.sequence = c.latest.sequence + 1;
  c.latest = copy;
}

}  // namespace velk::debug
