// The EE syscall table by number, the game's SetSyscall overrides (run as
// invocations) and the SetSyscall handler itself. Negative numbers are the
// interrupt-context variants; some reach their own i-handler, others the same
// handler as the positive number.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"
#include "iop/sif_ee.h"

#include <algorithm>
#include <unordered_map>

using namespace ps2_syscalls;
// The SIF syscalls are the IOP unit's SIF library handlers themselves
// (iop/sif_dma.cpp, sif_commands.cpp).
using ps2_stubs::sceSifDmaStat;
using ps2_stubs::sceSifGetReg;
using ps2_stubs::sceSifSetDChain;
using ps2_stubs::sceSifSetDma;
using ps2_stubs::sceSifSetReg;

namespace {

// Rows are in ascending order for reading only, because Index finds a row's slot from its number.
// A negative number is not always the mirror of its positive partner: 66 is SignalSema while its
// interrupt variant is -67, and 90 is Copy while -90 is iReferEventFlagStatus. Alarms sit under
// two pairs of numbers, 24/25 and 252/254. Every number must stay within -255..255, since Index
// writes its slot without a range check; if a number appears twice, the later row wins.
const std::vector<EeSyscallRow> kRows = {
    {-255, "iCancelAlarm", iCancelAlarm},
    {-253, "iSetAlarm", iSetAlarm},
    {-124, "Deci2Call", Deci2Call},
    {-122, "sceSifGetReg", sceSifGetReg},
    {-121, "sceSifSetReg", sceSifSetReg},
    {-120, "sceSifSetDChain", sceSifSetDChain},
    {-119, "sceSifSetDma", sceSifSetDma},
    {-118, "sceSifDmaStat", sceSifDmaStat},
    {-113, "iGsPutIMR", iGsPutIMR},
    {-112, "iGsGetIMR", iGsGetIMR},
    {-104, "iFlushCache", iFlushCache},
    {-95, "disableDmacHandlerEntry", disableDmacHandlerEntry},
    {-94, "enableDmacHandlerEntry", enableDmacHandlerEntry},
    {-93, "disableIntcHandlerEntry", disableIntcHandlerEntry},
    {-92, "enableIntcHandlerEntry", enableIntcHandlerEntry},
    {-90, "iReferEventFlagStatus", iReferEventFlagStatus},
    {-88, "iPollEventFlag", iPollEventFlag},
    {-85, "iClearEventFlag", iClearEventFlag},
    {-83, "iSetEventFlag", iSetEventFlag},
    {-73, "deleteSemaFromInterrupt", deleteSemaFromInterrupt},
    {-72, "iReferSemaStatus", iReferSemaStatus},
    {-70, "iPollSema", iPollSema},
    {-67, "iSignalSema", iSignalSema},
    {-58, "ResumeThread", ResumeThread},
    {-56, "SuspendThread", SuspendThread},
    {-54, "iCancelWakeupThread", iCancelWakeupThread},
    {-52, "iWakeupThread", iWakeupThread},
    {-49, "iReferThreadStatus", iReferThreadStatus},
    {-47, "GetThreadId", GetThreadId},
    {-46, "iReleaseWaitThread", iReleaseWaitThread},
    {-44, "iRotateThreadReadyQueue", iRotateThreadReadyQueue},
    {-42, "iChangeThreadPriority", iChangeThreadPriority},
    {-38, "TerminateThread", TerminateThread},
    {-31, "iCancelAlarm", iCancelAlarm},
    {-30, "iSetAlarm", iSetAlarm},
    {-29, "iDisableDmac", iDisableDmac},
    {-28, "iEnableDmac", iEnableDmac},
    {-27, "iDisableIntc", iDisableIntc},
    {-26, "iEnableIntc", iEnableIntc},
    {1, "ResetEE", ResetEE},
    {2, "GsSetCrt", GsSetCrt},
    {4, "Exit", Exit},
    {16, "AddIntcHandler", AddIntcHandler},
    {17, "RemoveIntcHandler", RemoveIntcHandler},
    {18, "AddDmacHandler", AddDmacHandler},
    {19, "RemoveDmacHandler", RemoveDmacHandler},
    {20, "EnableIntc", EnableIntc},
    {21, "DisableIntc", DisableIntc},
    {22, "EnableDmac", EnableDmac},
    {23, "DisableDmac", DisableDmac},
    {24, "SetAlarm", SetAlarm},
    {25, "CancelAlarm", CancelAlarm},
    {32, "CreateThread", CreateThread},
    {33, "DeleteThread", DeleteThread},
    {34, "StartThread", StartThread},
    {35, "ExitThread", ExitThread},
    {36, "ExitDeleteThread", ExitDeleteThread},
    {37, "TerminateThread", TerminateThread},
    {41, "ChangeThreadPriority", ChangeThreadPriority},
    {43, "RotateThreadReadyQueue", RotateThreadReadyQueue},
    {45, "ReleaseWaitThread", ReleaseWaitThread},
    {47, "GetThreadId", GetThreadId},
    {48, "ReferThreadStatus", ReferThreadStatus},
    {50, "SleepThread", SleepThread},
    {51, "WakeupThread", WakeupThread},
    {53, "CancelWakeupThread", CancelWakeupThread},
    {55, "SuspendThread", SuspendThread},
    {57, "ResumeThread", ResumeThread},
    {60, "SetupThread", SetupThread},
    {61, "SetupHeap", SetupHeap},
    {62, "EndOfHeap", EndOfHeap},
    {64, "CreateSema", CreateSema},
    {65, "DeleteSema", DeleteSema},
    {66, "SignalSema", SignalSema},
    {68, "WaitSema", WaitSema},
    {69, "PollSema", PollSema},
    {71, "ReferSemaStatus", ReferSemaStatus},
    {74, "SetOsdConfigParam", SetOsdConfigParam},
    {75, "GetOsdConfigParam", GetOsdConfigParam},
    {80, "CreateEventFlag", CreateEventFlag},
    {81, "DeleteEventFlag", DeleteEventFlag},
    {82, "SetEventFlag", SetEventFlag},
    {84, "ClearEventFlag", ClearEventFlag},
    {86, "WaitEventFlag", WaitEventFlag},
    {87, "PollEventFlag", PollEventFlag},
    {89, "ReferEventFlagStatus", ReferEventFlagStatus},
    {90, "Copy", Copy},
    {91, "GetEntryAddress", GetEntryAddress},
    {92, "enableIntcHandlerEntry", enableIntcHandlerEntry},
    {93, "disableIntcHandlerEntry", disableIntcHandlerEntry},
    {94, "enableDmacHandlerEntry", enableDmacHandlerEntry},
    {95, "disableDmacHandlerEntry", disableDmacHandlerEntry},
    {97, "EnableCache", EnableCache},
    {98, "DisableCache", DisableCache},
    {100, "FlushCache", FlushCache},
    {110, "SetOsdConfigParam2", SetOsdConfigParam2},
    {111, "GetOsdConfigParam2", GetOsdConfigParam2},
    {112, "GsGetIMR", GsGetIMR},
    {113, "GsPutIMR", GsPutIMR},
    {115, "SetVSyncFlag", SetVSyncFlag},
    {116, "SetSyscall", SetSyscall},
    {118, "sceSifDmaStat", sceSifDmaStat},
    {119, "sceSifSetDma", sceSifSetDma},
    {120, "sceSifSetDChain", sceSifSetDChain},
    {121, "sceSifSetReg", sceSifSetReg},
    {122, "sceSifGetReg", sceSifGetReg},
    {124, "Deci2Call", Deci2Call},
    {127, "GetMemorySize", GetMemorySize},
    {130, "InitTLB", InitTLB},
    {131, "findWordInRange", findWordInRange},
    {133, "SetMemoryMode", SetMemoryMode},
    {252, "SetAlarm", SetAlarm},
    {254, "CancelAlarm", CancelAlarm},
};

// Numbers -255..255 index one flat array: the table is looked up on every
// SYSCALL, so no hashing.
struct Index {
  // 511 slots cover -255..255 with 0 in the middle. Slots without a row stay null, which is how a
  // gap such as number 3 is reported as having no handler.
  GuestFunction slots[511] = {};
  Index() {
    // The offset of 255 moves the lowest number to slot 0: -255 goes to 0, 4 to 259 and 254 to
    // 509.
    for (const EeSyscallRow& row : kRows) slots[row.number + 255] = row.handler;
  }
};
// The array is built on the first call and kept for the life of the program; C++ makes that first
// construction happen once even if threads race. It copies from kRows, so the first lookup must
// come after this file's globals are initialised, or the array would stay empty for good.
const Index& index() {
  static const Index instance;
  return instance;
}

}  // namespace

const std::vector<EeSyscallRow>& eeSyscallTable() { return kRows; }

// Returns null both for a number outside the table and for a gap inside it, so callers need a
// single test.
GuestFunction eeFindSyscallHandler(int32_t number) {
  // The bounds must match the slot array: 256 would give index 511, one past the end.
  if (number < -255 || number > 255) return nullptr;
  return index().slots[number + 255];
}

// A true result means the call was dealt with, false that neither an override nor a built-in
// handler took it and the caller must answer.
bool dispatchSyscall(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The override is asked first and does no range check on the number, so a game handler
  // registered for a number outside -255..255 can still be reached.
  if (ps2_syscalls::dispatchSyscallOverride(number, rdram, ctx, runtime)) return true;
  const GuestFunction handler = eeFindSyscallHandler(number);
  if (!handler) return false;
  handler(rdram, ctx, runtime);
  return true;
}

namespace ps2_syscalls {

bool dispatchSyscallOverride(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime || !ctx || !runtime->kernel()) return false;
  uint32_t handler = 0;
  // A recorded handler address of 0 counts as no override, so the built-in handler runs.
  if (!runtime->findSyscallHandler(number, handler) || handler == 0) return false;
  EeKernel& kernel = *runtime->kernel();
  eeEnterKernel(kernel, ctx, rdram);
  // The game's handler issuing the very syscall it replaces reaches the
  // built-in handler.
  const uint64_t key = static_cast<uint32_t>(number);
  // The key is the number as an unsigned 32-bit value, so 67 becomes 0x43 and -67 becomes
  // 0xFFFFFFBD. The two variants therefore never block each other here; only an invocation with
  // the same number sends the call on to the built-in handler.
  if (eeFindInvocation(kernel, EeInvocationKind::SyscallOverride, key)) return false;
  // An override address with no guest function behind it fails the call: the low 64 bits of v0
  // become all ones, the high 64 bits zero. Returning true keeps the built-in handler from running
  // afterwards.
  if (!runtime->hasGuestFunction(handler)) {
    ctx->gpr[kRegV0].u64[0] = ~0ull;
    ctx->gpr[kRegV0].u64[1] = 0;
    return true;
  }
  EeInvocation invocation;
  invocation.kind = EeInvocationKind::SyscallOverride;
  invocation.key = key;
  // The whole caller context is copied, so the game's handler finds the syscall arguments in the
  // same registers; only pc, sp and ra are then replaced.
  invocation.context = *ctx;
  invocation.context.pc = handler;
  // The stack address is sign-extended to 64 bits, as the EE holds 32-bit values in its registers:
  // 0x80001000 would become 0xFFFFFFFF80001000.
  invocation.context.gpr[kRegSp].s64[0] = static_cast<int32_t>(eeInvocationStack(kernel));
  invocation.context.gpr[kRegRa].u64[0] = 0;
  // Only v0, with all its 128 bits, passes from the finished handler to the resumed caller; this
  // callback carries over no other register the handler changed.
  invocation.completion = [](const R5900Context& finished, R5900Context& resumed) {
    resumed.gpr[kRegV0] = finished.gpr[kRegV0];
  };
  eePushInvocation(kernel, std::move(invocation));
}

// Takes the number as signed from a0, so interrupt variants can be replaced too, and the new
// handler address from a1. It answers 0 whether or not a runtime is there to record the change.
void SetSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime)
    runtime->setSyscallHandler(rdram, static_cast<int32_t>(ctx->gpr[kRegA0].u32[0]), ctx->gpr[kRegA1].u32[0]);
  eeSetRegister(*ctx, kRegV0, 0);
}

}  // namespace ps2_syscalls
