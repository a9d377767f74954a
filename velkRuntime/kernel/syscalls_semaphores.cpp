// Counting semaphores: a signal hands the count to the oldest waiter (arrival
// order, not priority), else raises the count up to its maximum.
#include <cstdio>
#include <cstdlib>

#include "kernel_call_support.h"
#include "core/repeated_warning.h"
#include "kernel_process_state.h"

using namespace velk::kernel;

namespace {

// Runs the guest's semaphore calls in two layers. The handlers at the end read arguments and
// records from the guest, call an operation on the kernel's semaphore map, and put its answer into
// the result register. Waiters are kept as thread ids, so a signal or delete must look the thread
// up again before releasing it. Changes to a count or to the map end in eePublishSnapshot. The
// variants for interrupts tell the operation so through fromInterrupt and leave out the yield that
// lets a woken thread run at once.
constexpr uint32_t kSemaParamBytes = 24;

// VELK_SEMA_ESTRICTA (read once, on the first CreateSema): a nonzero value
// refuses semaphores whose maximum is not positive or below the start count.
bool strictSemaphores() {
  // The cached setting has three values: negative means not read yet, 0 off, 1 on. Two threads
  // that both find it unread store the same answer, so relaxed ordering is enough.
  std::atomic<int8_t>& strict = velk::kernel::processState().strictSemaphores;
  if (strict.load(std::memory_order_relaxed) < 0) {
    const char* value = std::getenv("VELK_SEMA_ESTRICTA");
    // atoi gives 0 for text that does not start with a number, so "yes" leaves strict mode off
    // just as an unset variable does.
    strict.store(value && std::atoi(value) != 0 ? 1 : 0, std::memory_order_relaxed);
  }
  return strict.load(std::memory_order_relaxed) == 1;
}

}  // namespace

int32_t eeCreateSema(EeKernel& kernel, int32_t initCount, int32_t maxCount, uint32_t attr, uint32_t option) {
  const bool strict = strictSemaphores();
  // A negative start count is refused in both modes. A start of 3 with a maximum of 2 is refused
  // only in strict mode and otherwise goes on to the warning below.
  if (initCount < 0) return kEeErrorGeneral;
  if (strict && (maxCount <= 0 || initCount > maxCount)) return kEeErrorGeneral;
  const int32_t id = eeAllocateObjectId(kernel.nextSemaId, kernel.semaphores);
  if (id == 0) return kEeErrorGeneral;
  if (maxCount < 1 || initCount > maxCount)
    VELK_WARN_LIMITED("ee:sema", "[ee:sema] id=%d init=%d max=%d aceptado (antes del 0106 se rechazaba)\n", id,
                      initCount, maxCount);
  EeSemaphore sema;
  sema.id = id;
  sema.count = sema.initCount = initCount;
  sema.maxCount = maxCount;
  sema.attr = attr;
  sema.option = option;
  kernel.semaphores.emplace(id, std::move(sema));
  eePublishSnapshot(kernel);
  return id;
}

int32_t eeDeleteSema(EeKernel& kernel, int32_t id, bool fromInterrupt) {
  EeSemaphore* sema = eeFindSemaphore(kernel, id);
  if (!sema) return kEeErrorUnknownSemaphore;
  // The waiters are moved out first because erasing the record destroys its queue and leaves sema
  // dangling. By the time the threads are released the id no longer finds a semaphore.
  const std::deque<int32_t> waiters = std::move(sema->waiters);
  kernel.semaphores.erase(id);
  for (int32_t waiter : waiters)
    if (EeThread* thread = eeFindThread(kernel, waiter))
      eeReleaseWait(kernel, *thread, kEeErrorWaitDeleted, fromInterrupt);
  eePublishSnapshot(kernel);
  return id;
}

int32_t eeSignalSema(EeKernel& kernel, int32_t id, bool fromInterrupt) {
  EeSemaphore* sema = eeFindSemaphore(kernel, id);
  if (!sema) return kEeErrorUnknownSemaphore;
  bool handedOver = false;
  // Ids whose thread no longer exists are dropped until one can be released. With waiters 5 and 7
  // and thread 5 gone, 5 is discarded and 7 gets the signal. The count stays as it was on a
  // handover, so no later caller can take the same signal again.
  while (!sema->waiters.empty() && !handedOver) {
    const int32_t waiter = sema->waiters.front();
    sema->waiters.pop_front();
    if (EeThread* thread = eeFindThread(kernel, waiter)) {
      eeReleaseWait(kernel, *thread, id, fromInterrupt);
      handedOver = true;
    }
  }
  if (!handedOver) {
    // A semaphore created with its count above its maximum (accepted outside
    // strict mode) must not keep climbing: the count never passes the limit.
    if (sema->count >= sema->maxCount) return kEeErrorSemaOverflow;
    ++sema->count;
  }
  eePublishSnapshot(kernel);
  return id;
}

// Takes one count without ever blocking: at zero the caller gets kEeErrorSemaZero and is not
// queued.
int32_t eePollSema(EeKernel& kernel, int32_t id) {
  EeSemaphore* sema = eeFindSemaphore(kernel, id);
  if (!sema) return kEeErrorUnknownSemaphore;
  if (sema->count <= 0) return kEeErrorSemaZero;
  --sema->count;
  eePublishSnapshot(kernel);
  return id;
}

namespace ps2_syscalls {

void CreateSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  const uint32_t address = argument(ctx, 0);
  // Address zero is turned into an empty span here, so it gets the same refusal as a record the
  // guest memory accessor rejects.
  const GuestSpan record = address != 0 ? eeGuestRecord(runtime, rdram, address, kSemaParamBytes) : GuestSpan{};
  if (!record) return setResult(ctx, kEeErrorGeneral);
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // The record holds the maximum at offset 4 and the start count at 8, while eeCreateSema takes
  // the start count first. Offsets 0 and 12 are not read; ReferSemaStatus fills them with the
  // current count and the number of waiters.
  setResult(ctx,
            eeCreateSema(kernel, static_cast<int32_t>(eeLoadWord(record, 8)),
                         static_cast<int32_t>(eeLoadWord(record, 4)), eeLoadWord(record, 16), eeLoadWord(record, 20)));
}

void DeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // The result is stored before the yield, because the yield may let a thread just released run
  // ahead of this one.
  setResult(ctx, eeDeleteSema(kernel, signedArgument(ctx, 0), false));
  eeYieldIfRequested(kernel, false);
}

void deleteSemaFromInterrupt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeDeleteSema(kernel, signedArgument(ctx, 0), true));
}

void SignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeSignalSema(kernel, signedArgument(ctx, 0), false));
  eeYieldIfRequested(kernel, false);
}

void iSignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeSignalSema(kernel, signedArgument(ctx, 0), true));
}

void WaitSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  const int32_t id = signedArgument(ctx, 0);
  EeSemaphore* sema = eeFindSemaphore(kernel, id);
  if (!sema) return setResult(ctx, kEeErrorUnknownSemaphore);
  // A free count is taken on the spot and the call answers the id, the same value that
  // eeSignalSema passes to a waiter it releases.
  if (sema->count > 0) {
    --sema->count;
    setResult(ctx, id);
    eePublishSnapshot(kernel);
    return;
  }
  // Outside any guest thread nobody can wait.
  if (!eeFindThread(kernel, kernel.currentThreadId)) return setResult(ctx, kEeErrorGeneral);
  // From here the caller's result comes from whoever ends the wait: the id from a signal,
  // kEeErrorWaitDeleted from a delete, kEeErrorReleaseWait from ReleaseWaitThread. The id must be
  // queued before blocking, or no signal would find the thread.
  sema->waiters.push_back(kernel.currentThreadId);
  EeWait wait;
  wait.type = EeWaitType::SEMA;
  wait.payload = EeSemaphoreWait{id};
  eeBlockCurrent(kernel, std::move(wait));
}

void PollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eePollSema(kernel, signedArgument(ctx, 0)));
}

void iPollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  PollSema(rdram, ctx, runtime);
}

void ReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // The semaphore is looked up before the record, so an unknown id is reported even when the
  // address is bad too. Success answers 0 here, not the id.
  const EeSemaphore* sema = eeFindSemaphore(kernel, signedArgument(ctx, 0));
  if (!sema) return setResult(ctx, kEeErrorUnknownSemaphore);
  const GuestSpan record = eeGuestRecord(runtime, rdram, argument(ctx, 1), kSemaParamBytes);
  if (!record) return setResult(ctx, kEeErrorGeneral);
  eeStoreWord(record, 0, static_cast<uint32_t>(sema->count));
  eeStoreWord(record, 4, static_cast<uint32_t>(sema->maxCount));
  eeStoreWord(record, 8, static_cast<uint32_t>(sema->initCount));
  eeStoreWord(record, 12, static_cast<uint32_t>(sema->waiters.size()));
  eeStoreWord(record, 16, sema->attr);
  eeStoreWord(record, 20, sema->option);
  setResult(ctx, 0);
}

void iReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  ReferSemaStatus(rdram, ctx, runtime);
}

}  // namespace ps2_syscalls
