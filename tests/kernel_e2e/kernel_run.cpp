/*
 * Drives one translated program to its end and works out why it stopped. A runtime is loaded
 * first; the kernel then runs on a second thread while the calling thread polls it, and after the
 * join the flags left behind are turned into a single stop reason. The exit handler reports
 * through two process-wide atomics that a run resets at its start, so two runs must not overlap.
 */
#include "kernel_run.h"

#include "core/handler_names.h"
#include "core/registrar.h"
#include "kernel/ee_kernel.h"
#include "stubs/ps2_stubs.h"
#include "../support/card_folders.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace {

constexpr size_t kGameThreadStackBytes = size_t(256) << 20;

// The handler's signature has no room for a run's own state, so the status travels through
// globals: the game thread writes them, the polling thread reads them.
std::atomic<int32_t> exitStatus{-1};
std::atomic<bool> exitCalled{false};

// The C library's exit: the run ends at the scheduler's next check.
void recordExit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  // The status goes in before the flag, so whoever sees the flag set also finds the status.
  exitStatus.store(static_cast<int32_t>(ctx->gpr[kRegA0].u32[0]));
  exitCalled.store(true);
  if (runtime) runtime->requestStop();
  ctx->gpr[kRegV0].u64[0] = 0;
  ctx->gpr[kRegV0].u64[1] = 0;
}

// Shared by both threads but owned by runOnKernel's stack frame, so the frame must not be left
// before the join. The lock guards done; error is written before done is set and read only after
// the join.
struct GameThreadJob {
  PS2Runtime* runtime = nullptr;
  std::exception_ptr error;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
};

void* gameThreadBody(void* argument) {
  GameThreadJob& job = *static_cast<GameThreadJob*>(argument);
  pthread_setname_np(pthread_self(), "GameThread");
  try {
    PS2Runtime& runtime = *job.runtime;
    eeKernelReset(*runtime.eeKernel, runtime.memory.getRDRAM(), runtime.mainContext);
    eeDispatchLoop(*runtime.eeKernel);
  } catch (...) {
    // An exception leaving a thread's start routine would terminate the process, so it is carried
    // to the calling thread, which rethrows it after the join.
    job.error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> hold(job.lock);
    job.done = true;
  }
  job.finished.notify_all();
  return nullptr;
}

}  // namespace

void installKernelRunHandlers(bool libraryHandlers) {
  static const bool installed = [] {
    ps2_syscalls::installKernelCallHandlers();
    ps2_stubs::installLibraryHandlers();
    // Bound after the library handlers, so that nothing they install under the same name can
    // replace it.
    installHandlerImplementation(HandlerList::Library, "exit", recordExit);
    return true;
  }();
  (void)installed;
  if (libraryHandlers)
    bindReplacedGuestFunctions();
  else
    unbindReplacedGuestFunctions();  // the kit's own library code runs, and its exit ends thread 1
}

std::unique_ptr<PS2Runtime> loadKernelRunElf(const std::string& elfPath) {
  // The load resets the IOP, whose card server makes the card folders: in a
  // temporary folder of the process unless the test put the cards somewhere
  // of its own.
  if (test_support::cardsInTheWorkingFolder()) {
    // Being static, the folder is made by the first load that needs it and lasts until the process
    // ends, so later runtimes can use the same path.
    static const test_support::TempCardFolders cards("vexra-kernel-run-cards-");
    velk::storage::StoragePaths paths = velk::storage::storagePaths();
    paths.memoryCardRoot = cards.path() / "mc0";
    velk::storage::publishStoragePaths(paths);
  }
  auto runtime = std::make_unique<PS2Runtime>();
  if (!runtime->memory.initialize()) throw std::runtime_error("no guest memory");
  if (!runtime->loadElfFile(elfPath)) throw std::runtime_error("cannot load " + elfPath);
  if (uint8_t* rdram = runtime->memory.getRDRAM()) runtime->restoreSyscallTable(rdram);
  R5900Context& ctx = runtime->mainContext;
  for (int reg : {kRegA0, kRegA1}) ctx.gpr[reg] = GuestQuad{};
  ctx.gpr[kRegSp] = GuestQuad{};
  // 16 bytes below the end of 32 MB (0x0200'0000), which keeps the stack 16-byte aligned. The
  // upper half of the register was zeroed just above.
  ctx.gpr[kRegSp].u64[0] = 0x01FF'FFF0;
  return runtime;
}

KernelRunResult runOnKernel(PS2Runtime& runtime, double maxSeconds, bool libraryHandlers) {
  installKernelRunHandlers(libraryHandlers);
  KernelRunResult result;
  if (!runtime.eeKernel) {
    result.error = "the runtime has no EE kernel";
    return result;
  }
  // Reset before the thread starts; otherwise the exit of an earlier run would count as this
  // one's.
  exitStatus.store(-1);
  exitCalled.store(false);

  GameThreadJob job;
  job.runtime = &runtime;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kGameThreadStackBytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, gameThreadBody, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    result.error = "cannot start the game thread";
    return result;
  }

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(maxSeconds));
  bool timedOut = false;
  bool mainThreadEnded = false;
  {
    std::unique_lock<std::mutex> hold(job.lock);
    // Thread 1 is watched through the kernel's snapshot. The reset makes it
    // running, so once it shows dormant it has ended and nothing of the
    // program is left to wait for.
    while (!job.finished.wait_for(hold, std::chrono::milliseconds(5), [&] { return job.done; })) {
      // Reached only when 5 ms went by without done being set.
      const EeKernelSnapshot snapshot = eeCopySnapshot(*runtime.eeKernel);
      for (const EeThreadSnapshot& thread : snapshot.threads)
        if (thread.id == 1 && thread.status == EeThreadStatus::DORMANT) mainThreadEnded = true;
      if (mainThreadEnded || std::chrono::steady_clock::now() >= deadline) {
        // An exit already recorded when the bound passes is not a timeout: the scheduler just has
        // not returned yet.
        timedOut = !mainThreadEnded && !exitCalled.load();
        hold.unlock();
        runtime.requestStop();
        break;
      }
    }
  }
  pthread_join(thread, nullptr);
  // A stripped program's Exit ends the run itself once nothing is left to
  // run: the scheduler returns with thread 1 dormant.
  if (!mainThreadEnded && !timedOut && !exitCalled.load()) {
    // The loop takes no snapshot once done is set, so a thread 1 that ended since the last poll is
    // noticed only here.
    const EeKernelSnapshot snapshot = eeCopySnapshot(*runtime.eeKernel);
    for (const EeThreadSnapshot& thread : snapshot.threads)
      if (thread.id == 1 && thread.status == EeThreadStatus::DORMANT) mainThreadEnded = true;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The order of the tests is the priority: an exception hides everything else, and an exit
  // recorded while a timed-out run was being stopped still counts as a guest exit.
  if (job.error) {
    result.stop = KernelRunStop::Error;
    try {
      std::rethrow_exception(job.error);
    } catch (const std::exception& error) {
      result.error = error.what();
    } catch (...) {
      result.error = "unknown exception";
    }
  } else if (exitCalled.load()) {
    result.stop = KernelRunStop::GuestExit;
  } else if (mainThreadEnded) {
    result.stop = KernelRunStop::MainThreadEnded;
    // No exit handler ran here, so exitStatus is still -1 and the code comes from a0 in the main
    // context.
    result.exitCode = static_cast<int32_t>(runtime.mainContext.gpr[kRegA0].u32[0]);
    return result;
  } else if (timedOut) {
    result.stop = KernelRunStop::TimedOut;
  } else if (runtime.kernel() && runtime.kernel()->stopRequested.load() && !runtime.isStopRequested()) {
    result.stop = KernelRunStop::KernelStopped;
  } else {
    result.stop = KernelRunStop::Error;
    result.error = "the scheduler returned without an exit";
  }
  result.exitCode = exitStatus.load();
  return result;
}

const char* kernelRunStopName(KernelRunStop stop) {
  switch (stop) {
    case KernelRunStop::GuestExit:
      return "guest exit";
    case KernelRunStop::MainThreadEnded:
      return "main thread ended";
    case KernelRunStop::TimedOut:
      return "timed out";
    case KernelRunStop::KernelStopped:
      return "kernel stopped";
    case KernelRunStop::Error:
      return "error";
  }
  return "?";
}

uint32_t guestWord(const PS2Runtime& runtime, uint32_t address) {
  uint32_t value;
  // The mask wraps the address into 32 MB and rounds it down to a word: 0x2000'0006 reads the word
  // at 0x4.
  std::memcpy(&value, runtime.memory.getRDRAM() + (address & 0x1FF'FFFCu), 4);
  return value;
}

// Each address is masked on its own, so a range past the end wraps: two words from 0x01FF'FFFC are
// the last word and then the one at 0.
std::vector<uint32_t> guestWords(const PS2Runtime& runtime, uint32_t address, size_t count) {
  std::vector<uint32_t> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(guestWord(runtime, address + static_cast<uint32_t>(4 * i)));
  return out;
}
