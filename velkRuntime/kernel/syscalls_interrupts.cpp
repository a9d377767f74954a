// Interrupt-handler syscalls: thin wrappers over the kernel's INTC and DMAC
// handler lists (interrupts.cpp), the two vblank words of SetVSyncFlag and
// the vblank wait of the graphics library.
#include <cstring>

#include "kernel_call_support.h"

using namespace velk::kernel;

namespace {

// Registers the handler with the caller's current gp and sp beside its own argument from a3. The
// third argument is reduced to zero or non-zero, so 1 and -1 mean the same. INTC and DMAC share
// this path and differ only in the list passed in.
void addHandler(uint32_t list, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeAddHandler(kernel, list, signedArgument(ctx, 0), argument(ctx, 1), argument(ctx, 2) != 0,
                              argument(ctx, 3), ctx->gpr[kRegGp].u32[0], ctx->gpr[kRegSp].u32[0]));
}

// The first argument picks the cause and the second the handler id on it; the kernel's answer goes
// to v0 unchanged.
void removeHandler(uint32_t list, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeRemoveHandler(kernel, list, signedArgument(ctx, 0), signedArgument(ctx, 1)));
}

// Switches a whole cause on or off, unlike setEntry, which addresses a single registered handler.
void setCause(uint32_t list, bool enabled, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeSetInterruptEnabled(kernel, list, argument(ctx, 0), enabled));
}

// The handler id is the second argument; the first is not read, so the id alone has to identify
// the entry within the list.
void setEntry(uint32_t list, bool enabled, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeSetHandlerEnabled(kernel, list, signedArgument(ctx, 1), enabled));
}

}  // namespace

// Writes 1 to the flag word and the vblank count to the 64-bit word. Each address is optional on
// its own, with 0 meaning not registered. Neither address is reset here, so a later call writes
// again as long as they stay set.
void eeWriteVSyncWords(EeKernel& kernel) {
  if (kernel.vsyncFlagAddress != 0)
    eeStoreWord(eeGuestRecord(kernel.runtime, kernel.ram, kernel.vsyncFlagAddress, 4, 4), 0, 1);
  if (kernel.vsyncCountAddress != 0) {
    // The counter is copied as eight raw bytes, so vblankCount must stay 64 bits wide. If the
    // address does not resolve to guest memory, the copy is skipped.
    const GuestSpan count = eeGuestRecord(kernel.runtime, kernel.ram, kernel.vsyncCountAddress, 8, 8);
    if (count) std::memcpy(count.data, &kernel.vblankCount, 8);
  }
}

namespace ps2_syscalls {

void AddIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  addHandler(kEeIntcList, rdram, ctx, runtime);
}
// Behaves exactly as AddIntcHandler, with the same argument order and the same list.
void AddIntcHandler2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  addHandler(kEeIntcList, rdram, ctx, runtime);
}
void AddDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  addHandler(kEeDmacList, rdram, ctx, runtime);
}
void AddDmacHandler2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  addHandler(kEeDmacList, rdram, ctx, runtime);
}
void RemoveIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  removeHandler(kEeIntcList, rdram, ctx, runtime);
}
void RemoveDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  removeHandler(kEeDmacList, rdram, ctx, runtime);
}

// The enable and disable calls differ only in the list and the flag given to setCause; the cause
// number is read there from a0.
void EnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setCause(kEeIntcList, true, rdram, ctx, runtime);
}
void DisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setCause(kEeIntcList, false, rdram, ctx, runtime);
}
void EnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setCause(kEeDmacList, true, rdram, ctx, runtime);
}
void DisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setCause(kEeDmacList, false, rdram, ctx, runtime);
}
// The interrupt variants forward to the plain calls, which is enough because switching a cause has
// no separate interrupt path in setCause.
void iEnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EnableIntc(rdram, ctx, runtime);
}
void iDisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  DisableIntc(rdram, ctx, runtime);
}
void iEnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EnableDmac(rdram, ctx, runtime);
}
void iDisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  DisableDmac(rdram, ctx, runtime);
}

// These four entry calls are listed in the syscall table under both signs, 92 to 95 and -92 to
// -95, so one handler serves thread and interrupt callers.
void enableIntcHandlerEntry(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setEntry(kEeIntcList, true, rdram, ctx, runtime);
}
void disableIntcHandlerEntry(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setEntry(kEeIntcList, false, rdram, ctx, runtime);
}
void enableDmacHandlerEntry(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setEntry(kEeDmacList, true, rdram, ctx, runtime);
}
void disableDmacHandlerEntry(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setEntry(kEeDmacList, false, rdram, ctx, runtime);
}

void SetVSyncFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  const uint32_t flagAddress = argument(ctx, 0);
  const uint32_t countAddress = argument(ctx, 1);
  // Address 0 leaves that word out. The flag needs four bytes and the count eight, and both are
  // resolved before anything is written.
  const GuestSpan flag = flagAddress != 0 ? eeGuestRecord(runtime, rdram, flagAddress, 4, 4) : GuestSpan{};
  const GuestSpan count = countAddress != 0 ? eeGuestRecord(runtime, rdram, countAddress, 8, 8) : GuestSpan{};
  // If either given address is bad the whole call fails: no word has been zeroed and the earlier
  // registration still stands.
  if ((flagAddress != 0 && !flag) || (countAddress != 0 && !count)) return setResult(ctx, kEeErrorGeneral);
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // Both words read 0 from now until the next vblank start; they are zeroed
  // through the same mapping as every record, the scratchpad included.
  if (flag) std::memset(flag.data, 0, 4);
  // An empty span here can only mean that the address was 0, since a bad address has already
  // returned.
  if (count) std::memset(count.data, 0, 8);
  // The addresses are registered after the zeroing, replacing the earlier pair; a 0 is passed on
  // for a word the caller does not want.
  eeSetVSyncFlag(kernel, flagAddress, countAddress);
  setResult(ctx, 0);
}

// Takes the current vblank count as the starting point, read only after the kernel is entered. It
// sets no result itself, and the null last argument means that no follow-up step is supplied for
// when the wait ends.
void eeWaitVSyncTick(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t mode) {
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  eeWaitForVBlankThen(kernel, kernel.vblankCount, mode, nullptr);
}

}  // namespace ps2_syscalls
