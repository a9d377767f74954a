// The kernel calls the game reaches as functions by library name (a jal to a
// kernel-library stub rather than a SYSCALL), each bound through
// asLibraryCall: ra is the resume point a blocking handler comes back to.
#include "core/handler_names.h"
#include "core/library_call.h"
#include "ee_kernel.h"

namespace ps2_syscalls {
namespace {

// Pairs the name of each kernel call with the function that answers it, and hands the pairs to the
// handler registry when installKernelCallHandlers runs. A single identifier supplies both halves
// of a pair, so the name and the handler cannot drift apart. The table is constant and registers
// nothing by itself: until the install call has run, none of these bindings takes effect.
struct Binding {
  const char* name;
  GuestFunction handler;
};

// VELK_BIND(WaitSema) expands to { "WaitSema", &asLibraryCall<WaitSema> }: the string is the
// argument as spelled, and the function is looked up in ps2_syscalls. A misspelled entry therefore
// stops the build instead of registering a name that has no handler.
#define VELK_BIND(name) \
  { #name, &asLibraryCall < &name> }

// A new call needs one line here and a declared handler of the same name. The forms with an i in
// front are separate names and need entries of their own; binding SignalSema does nothing for
// iSignalSema.
const Binding kBindings[] = {
    // Cache, memory mode, reset, heap
    VELK_BIND(FlushCache),
    VELK_BIND(iFlushCache),
    VELK_BIND(ResetEE),
    VELK_BIND(SetMemoryMode),
    VELK_BIND(SetSyscall),
    VELK_BIND(EnableCache),
    VELK_BIND(DisableCache),
    VELK_BIND(EndOfHeap),
    VELK_BIND(SetupThread),
    // System information
    VELK_BIND(GetMemorySize),
    VELK_BIND(InitTLB),
    VELK_BIND(QueryBootMode),
    VELK_BIND(Copy),
    VELK_BIND(GetEntryAddress),
    VELK_BIND(GetThreadTLS),
    VELK_BIND(GetOsdConfigParam),
    VELK_BIND(SetOsdConfigParam),
    VELK_BIND(GetOsdConfigParam2),
    VELK_BIND(SetOsdConfigParam2),
    // Threads
    VELK_BIND(InitThread),
    VELK_BIND(CreateThread),
    VELK_BIND(DeleteThread),
    VELK_BIND(StartThread),
    VELK_BIND(ExitThread),
    VELK_BIND(ExitDeleteThread),
    VELK_BIND(TerminateThread),
    VELK_BIND(SuspendThread),
    VELK_BIND(ResumeThread),
    VELK_BIND(GetThreadId),
    VELK_BIND(ReferThreadStatus),
    VELK_BIND(SleepThread),
    VELK_BIND(WakeupThread),
    VELK_BIND(iWakeupThread),
    VELK_BIND(CancelWakeupThread),
    VELK_BIND(iCancelWakeupThread),
    VELK_BIND(ChangeThreadPriority),
    VELK_BIND(iChangeThreadPriority),
    VELK_BIND(RotateThreadReadyQueue),
    VELK_BIND(iRotateThreadReadyQueue),
    VELK_BIND(ReleaseWaitThread),
    VELK_BIND(iReleaseWaitThread),
    VELK_BIND(RegisterExitHandler),
    // Semaphores
    VELK_BIND(CreateSema),
    VELK_BIND(DeleteSema),
    VELK_BIND(SignalSema),
    VELK_BIND(iSignalSema),
    VELK_BIND(WaitSema),
    VELK_BIND(PollSema),
    VELK_BIND(iPollSema),
    VELK_BIND(ReferSemaStatus),
    VELK_BIND(iReferSemaStatus),
    // Event flags
    VELK_BIND(CreateEventFlag),
    VELK_BIND(DeleteEventFlag),
    VELK_BIND(SetEventFlag),
    VELK_BIND(iSetEventFlag),
    VELK_BIND(ClearEventFlag),
    VELK_BIND(iClearEventFlag),
    VELK_BIND(WaitEventFlag),
    VELK_BIND(PollEventFlag),
    VELK_BIND(iPollEventFlag),
    VELK_BIND(ReferEventFlagStatus),
    // Alarms
    VELK_BIND(InitAlarm),
    VELK_BIND(SetAlarm),
    VELK_BIND(iSetAlarm),
    VELK_BIND(CancelAlarm),
    VELK_BIND(iCancelAlarm),
    VELK_BIND(ReleaseAlarm),
    VELK_BIND(iReleaseAlarm),
    // Interrupt handlers
    VELK_BIND(AddIntcHandler),
    VELK_BIND(AddIntcHandler2),
    VELK_BIND(RemoveIntcHandler),
    VELK_BIND(AddDmacHandler),
    VELK_BIND(AddDmacHandler2),
    VELK_BIND(RemoveDmacHandler),
    VELK_BIND(EnableIntc),
    VELK_BIND(iEnableIntc),
    VELK_BIND(DisableIntc),
    VELK_BIND(iDisableIntc),
    VELK_BIND(EnableDmac),
    VELK_BIND(iEnableDmac),
    VELK_BIND(DisableDmac),
    VELK_BIND(iDisableDmac),
    VELK_BIND(SetVSyncFlag),
    // GS
    VELK_BIND(GsSetCrt),
    VELK_BIND(GsGetIMR),
    VELK_BIND(GsPutIMR),
    VELK_BIND(GsSetVideoMode),
    // ELF parts and IOP modules
    VELK_BIND(SifLoadElfPart),
    VELK_BIND(sceSifLoadElf),
    VELK_BIND(sceSifLoadModuleBuffer),
};

#undef VELK_BIND

}  // namespace

// The result counts the bindings the registry accepted. A refused one is left out of the count and
// does not stop the loop, so a result below the size of kBindings means that some names were not
// installed.
size_t installKernelCallHandlers() {
  size_t installed = 0;
  for (const Binding& binding : kBindings)
    if (installHandlerImplementation(HandlerList::KernelCall, binding.name, binding.handler)) ++installed;
  return installed;
}

}  // namespace ps2_syscalls
