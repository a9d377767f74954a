// Event flags: a 32-bit pattern that threads set and clear and wait on, for
// any (OR) or all (AND) bits of a pattern, optionally clearing on success.
// One release pass walks the waiters oldest first against the bits as they
// are at that moment, so a clear made for one waiter is seen by the next.
#include "kernel_call_support.h"

using namespace velk::kernel;

namespace {

// Creation reads three words: attr at 0, option at 4 and the initial bits at 8.
constexpr uint32_t kEventFlagParamBytes = 12;
constexpr uint32_t kEventFlagStatusBytes = 28;
constexpr uint32_t kModeOr = 0x01;
constexpr uint32_t kModeClearPattern = 0x10;
constexpr uint32_t kModeClearAll = 0x20;
// A mode with a bit outside this mask is refused. AND has no bit of its own: it is the absence of
// kModeOr, so mode 0 means wait for all bits and clear nothing.
constexpr uint32_t kModeBits = kModeOr | kModeClearPattern | kModeClearAll;
constexpr uint32_t kAttrMultipleWaiters = 0x2;

// With bits 0x5 and pattern 0x6 the shared bit is 0x4: OR mode succeeds because it is not zero,
// AND mode fails because it is not the whole of 0x6. A zero pattern would pass every AND test,
// which is why checkWait refuses it.
bool satisfied(uint32_t bits, uint32_t pattern, uint32_t mode) {
  return (mode & kModeOr) ? (bits & pattern) != 0 : (bits & pattern) == pattern;
}

// If both clear bits are set, clearing everything wins. Otherwise just the waited bits go: 0x3C
// with pattern 0x0F leaves 0x30. With neither bit set the flag keeps its value.
void clearByMode(EeEventFlag& flag, uint32_t pattern, uint32_t mode) {
  if (mode & kModeClearAll)
    flag.pattern = 0;
  else if (mode & kModeClearPattern)
    flag.pattern &= ~pattern;
}

// The result word takes the bits as they were before the clear; it is
// written through the guest record rule, so a scratchpad word is written too.
void storeResult(EeKernel& kernel, uint32_t address, uint32_t bits) {
  // Address 0 means the caller does not want the result word.
  if (address == 0) return;
  eeStoreWord(eeGuestRecord(kernel.runtime, kernel.ram, address, 4), 0, bits);
}

// The checks WaitEventFlag and PollEventFlag share, in their order; 0 when
// they pass (the kernel is then entered and `flag` set).
int32_t checkWait(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, EeEventFlag*& flag) {
  const uint32_t pattern = argument(ctx, 1);
  const uint32_t mode = argument(ctx, 2);
  const uint32_t resultAddress = argument(ctx, 3);
  // Mode and pattern are judged before the kernel is entered or the id looked up, so a bad mode is
  // reported even for a flag that does not exist.
  if (mode & ~kModeBits) return kEeErrorIllegalMode;
  if (pattern == 0) return kEeErrorEventZeroPattern;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  flag = eeFindEventFlag(kernel, signedArgument(ctx, 0));
  if (!flag) return kEeErrorUnknownEventFlag;
  // Without the multiple-waiters attribute a flag holds one waiter at most. Polling shares this
  // check, so a poll is refused while a thread is waiting, even if its bits are set.
  if (!(flag->attr & kAttrMultipleWaiters) && !flag->waiters.empty()) return kEeErrorEventMultiWait;
  // The result address is tested before any waiting starts, so a bad address is answered with an
  // error now and not found out when the thread is released.
  if (resultAddress != 0 && !eeGuestRecord(runtime, rdram, resultAddress, 4)) return kEeErrorGeneral;
  return 0;
}

}  // namespace

int32_t eeCreateEventFlag(EeKernel& kernel, uint32_t initialBits, uint32_t attr, uint32_t option) {
  const int32_t id = eeAllocateObjectId(kernel.nextEventFlagId, kernel.eventFlags);
  if (id == 0) return kEeErrorGeneral;
  EeEventFlag flag;
  flag.id = id;
  flag.attr = attr;
  flag.option = option;
  flag.initPattern = flag.pattern = initialBits;
  kernel.eventFlags.emplace(id, std::move(flag));
  eePublishSnapshot(kernel);
  return id;
}

// Ends each wait on the flag with kEeErrorWaitDeleted, so a released thread can tell deletion from
// success.
int32_t eeDeleteEventFlag(EeKernel& kernel, int32_t id, bool fromInterrupt) {
  EeEventFlag* flag = eeFindEventFlag(kernel, id);
  if (!flag) return kEeErrorUnknownEventFlag;
  // The waiter list is moved out because erasing the flag destroys its own list. The flag is gone
  // before the first thread is released, so its id can no longer be found from then on.
  const std::deque<int32_t> waiters = std::move(flag->waiters);
  kernel.eventFlags.erase(id);
  for (int32_t waiter : waiters)
    if (EeThread* thread = eeFindThread(kernel, waiter))
      eeReleaseWait(kernel, *thread, kEeErrorWaitDeleted, fromInterrupt);
  eePublishSnapshot(kernel);
  return 0;
}

// Say the flag is 0 and 0x3 is set. Waiter A wants 0x1 with clear-pattern: it gets result 0x3 and
// leaves 0x2. Waiter B, also wanting 0x1, stays queued. Waiter C wants 0x2: it gets result 0x2 and
// is released.
int32_t eeSetEventFlag(EeKernel& kernel, int32_t id, uint32_t bits, bool fromInterrupt) {
  EeEventFlag* flag = eeFindEventFlag(kernel, id);
  if (!flag) return kEeErrorUnknownEventFlag;
  flag->pattern |= bits;
  for (auto it = flag->waiters.begin(); it != flag->waiters.end();) {
    EeThread* thread = eeFindThread(kernel, *it);
    // An id whose thread is gone or is no longer in an event wait is dropped. The type test must
    // come before the std::get below, which throws if the payload holds another kind of wait.
    if (!thread || thread->wait.type != EeWaitType::EVENT) {
      it = flag->waiters.erase(it);
      continue;
    }
    const EeEventFlagWait wait = std::get<EeEventFlagWait>(thread->wait.payload);
    if (!satisfied(flag->pattern, wait.pattern, wait.mode)) {
      ++it;
      continue;
    }
    storeResult(kernel, wait.resultAddress, flag->pattern);
    clearByMode(*flag, wait.pattern, wait.mode);
    // The entry leaves the queue before the thread is released. The loop goes on from the iterator
    // that erase returns, since erasing from a deque invalidates the old one.
    it = flag->waiters.erase(it);
    eeReleaseWait(kernel, *thread, 0, fromInterrupt);
  }
  eePublishSnapshot(kernel);
  return 0;
}

int32_t eeClearEventFlag(EeKernel& kernel, int32_t id, uint32_t bits) {
  EeEventFlag* flag = eeFindEventFlag(kernel, id);
  if (!flag) return kEeErrorUnknownEventFlag;
  // The argument is a mask of the bits to keep: 0xFFFFFFFE clears bit 0, and 0 clears all. Waiters
  // need no pass here, because removing bits cannot satisfy a wait.
  flag->pattern &= bits;
  eePublishSnapshot(kernel);
  return 0;
}

namespace ps2_syscalls {

void CreateEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  const uint32_t address = argument(ctx, 0);
  const GuestSpan record = address != 0 ? eeGuestRecord(runtime, rdram, address, kEventFlagParamBytes) : GuestSpan{};
  if (!record) return setResult(ctx, kEeErrorGeneral);
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // The record's order differs from the parameters: the initial bits come from offset 8, attr from
  // 0 and option from 4.
  setResult(ctx, eeCreateEventFlag(kernel, eeLoadWord(record, 8), eeLoadWord(record, 0), eeLoadWord(record, 4)));
}

void DeleteEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeDeleteEventFlag(kernel, signedArgument(ctx, 0), false));
  // The result is in v0 before this point, so the caller's answer is already in place if another
  // thread gets to run.
  eeYieldIfRequested(kernel, false);
}

void SetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeSetEventFlag(kernel, signedArgument(ctx, 0), argument(ctx, 1), false));
  eeYieldIfRequested(kernel, false);
}

void iSetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // Passes true for the interrupt case and, unlike SetEventFlag, makes no yield request
  // afterwards.
  setResult(ctx, eeSetEventFlag(kernel, signedArgument(ctx, 0), argument(ctx, 1), true));
}

void ClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeClearEventFlag(kernel, signedArgument(ctx, 0), argument(ctx, 1)));
}

void iClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  ClearEventFlag(rdram, ctx, runtime);
}

void WaitEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeEventFlag* flag = nullptr;
  if (const int32_t refused = checkWait(rdram, ctx, runtime, flag)) return setResult(ctx, refused);
  EeKernel& kernel = *runtime->kernel();
  const uint32_t pattern = argument(ctx, 1);
  const uint32_t mode = argument(ctx, 2);
  const uint32_t resultAddress = argument(ctx, 3);
  // When the bits are already there the call succeeds without queueing. The result word is stored
  // before the clear, so it shows the bits that satisfied the wait.
  if (satisfied(flag->pattern, pattern, mode)) {
    storeResult(kernel, resultAddress, flag->pattern);
    clearByMode(*flag, pattern, mode);
    setResult(ctx, 0);
    eePublishSnapshot(kernel);
    return;
  }
  // Outside any guest thread nobody can wait.
  if (!eeFindThread(kernel, kernel.currentThreadId)) return setResult(ctx, kEeErrorGeneral);
  // The id joins at the back, which gives the oldest-first order of the release pass. Pattern,
  // mode and result address go into the wait record because eeSetEventFlag finishes the job later
  // from that record alone.
  flag->waiters.push_back(kernel.currentThreadId);
  EeWait wait;
  wait.type = EeWaitType::EVENT;
  wait.payload = EeEventFlagWait{flag->id, pattern, mode, resultAddress};
  eeBlockCurrent(kernel, std::move(wait));
}

void PollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeEventFlag* flag = nullptr;
  if (const int32_t refused = checkWait(rdram, ctx, runtime, flag)) return setResult(ctx, refused);
  const uint32_t pattern = argument(ctx, 1);
  const uint32_t mode = argument(ctx, 2);
  if (!satisfied(flag->pattern, pattern, mode)) return setResult(ctx, kEeErrorEventCondition);
  // The bits are saved first because the clear comes before the result word is written.
  const uint32_t kept = flag->pattern;
  clearByMode(*flag, pattern, mode);
  eePublishSnapshot(*runtime->kernel());
  storeResult(*runtime->kernel(), argument(ctx, 3), kept);
  setResult(ctx, 0);
}

void iPollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  PollEventFlag(rdram, ctx, runtime);
}

void ReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  const EeEventFlag* flag = eeFindEventFlag(kernel, signedArgument(ctx, 0));
  if (!flag) return setResult(ctx, kEeErrorUnknownEventFlag);
  const GuestSpan record = eeGuestRecord(runtime, rdram, argument(ctx, 1), kEventFlagStatusBytes);
  if (!record) return setResult(ctx, kEeErrorGeneral);
  eeStoreWord(record, 0, flag->attr);
  eeStoreWord(record, 4, flag->option);
  eeStoreWord(record, 8, flag->initPattern);
  eeStoreWord(record, 12, flag->pattern);
  // The waiter count is taken live from the queue; the last two words of the 28-byte record are
  // written as 0.
  eeStoreWord(record, 16, static_cast<uint32_t>(flag->waiters.size()));
  eeStoreWord(record, 20, 0);
  eeStoreWord(record, 24, 0);
  setResult(ctx, 0);
}

void iReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  ReferEventFlagStatus(rdram, ctx, runtime);
}

}  // namespace ps2_syscalls
