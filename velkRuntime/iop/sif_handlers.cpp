// Binds the EE-side SIF handlers to their rows of the library-name table.
// Kernel-call rows (the SIF RPC and module calls the game reaches as
// functions) resume the caller at ra (asLibraryCall), as the kernel's own
// bindings do, so a handler that leaves through a guest invocation comes back
// behind the call.
#include "iop.h"
#include "sif_ee.h"

#include "core/handler_names.h"
#include "core/library_call.h"
#include "kernel/ee_kernel.h"

namespace {

struct Binding {
  HandlerList list;
  const char* name;
  GuestFunction handler;
};

#define VELK_KERNEL_CALL(name) \
  { HandlerList::KernelCall, #name, &asLibraryCall<&ps2_syscalls::name> }
#define VELK_SIF(name) \
  { HandlerList::Library, #name, &ps2_stubs::name }
#define VELK_SIF_AS(name, handler) \
  { HandlerList::Library, #name, &ps2_stubs::handler }
// A library name whose handler is the kernel call's own (called plainly, as
// every library row is).
#define VELK_SIF_KERNEL(name, handler) \
  { HandlerList::Library, #name, &ps2_syscalls::handler }

const Binding kBindings[] = {
    // SIF RPC, RPC servers and module loading (kernel-call names)
    VELK_KERNEL_CALL(SifInitRpc),
    VELK_KERNEL_CALL(SifBindRpc),
    VELK_KERNEL_CALL(SifCallRpc),
    VELK_KERNEL_CALL(SifCheckStatRpc),
    VELK_KERNEL_CALL(SifRegisterRpc),
    VELK_KERNEL_CALL(SifSetRpcQueue),
    VELK_KERNEL_CALL(SifRemoveRpc),
    VELK_KERNEL_CALL(SifRemoveRpcQueue),
    VELK_KERNEL_CALL(sceRpcGetPacket),
    VELK_KERNEL_CALL(SifLoadModule),
    VELK_KERNEL_CALL(SifStopModule),
    VELK_KERNEL_CALL(sceSifSendCmd),
    // Commands and registers
    VELK_SIF_KERNEL(sceSifSendCmd, sceSifSendCmd),
    VELK_SIF(sceSifAddCmdHandler),
    VELK_SIF(sceSifRemoveCmdHandler),
    VELK_SIF(sceSifSetCmdBuffer),
    VELK_SIF(sceSifSetSysCmdBuffer),
    VELK_SIF(sceSifGetDataTable),
    VELK_SIF(sceSifInitCmd),
    VELK_SIF(sceSifExitCmd),
    VELK_SIF(sceSifSetReg),
    VELK_SIF(sceSifGetReg),
    VELK_SIF(sceSifSetSreg),
    VELK_SIF(sceSifGetSreg),
    // SIF DMA
    VELK_SIF(sceSifSetDma),
    VELK_SIF(sceSifDmaStat),
    VELK_SIF(sceSifSetDChain),
    VELK_SIF_AS(isceSifSetDChain, sceSifSetDChain),
    VELK_SIF(sceSifStopDma),
    VELK_SIF(sceSifGetOtherData),
    // IOP heap, addresses, liveness and reset
    VELK_SIF(sceSifAllocIopHeap),
    VELK_SIF(sceSifAllocSysMemory),
    VELK_SIF_AS(sceSifFreeIopHeap, sceSifFreeIopHeap),
    VELK_SIF_AS(sceSifFreeSysMemory, sceSifFreeIopHeap),
    VELK_SIF(sceSifLoadIopHeap),
    VELK_SIF_AS(sceSifInitIopHeap, sceSifLoadIopHeap),
    VELK_SIF(sceSifGetIopAddr),
    VELK_SIF(sceSifSetIopAddr),
    VELK_SIF(sceSifIsAliveIop),
    VELK_SIF(sceSifSyncIop),
    VELK_SIF(sceSifResetIop),
    VELK_SIF_AS(sceSifRebootIop, sceSifResetIop),
    VELK_SIF(sceSifLoadFileReset),
    VELK_SIF_AS(sceSifRpcLoop, sifAnswerZero),
    VELK_SIF_AS(sceSifExitRpc, sifAnswerZero),
    VELK_SIF_AS(sceSifExecRequest, sifAnswerZero),
    VELK_SIF_AS(sceSifGetNextRequest, sifAnswerZero),
    VELK_SIF_AS(sceSifWriteBackDCache, sifAnswerZero),
    // ELF and module loading (library names)
    VELK_SIF_KERNEL(sceSifLoadElf, sceSifLoadElf),
    VELK_SIF_KERNEL(sceSifLoadElfPart, sceSifLoadElfPart),
    VELK_SIF_KERNEL(sceSifLoadModule, SifLoadModule),
    VELK_SIF_KERNEL(sceSifLoadModuleBuffer, sceSifLoadModuleBuffer),
};

#undef VELK_KERNEL_CALL
#undef VELK_SIF
#undef VELK_SIF_AS
#undef VELK_SIF_KERNEL

}  // namespace

namespace velk::iop {

size_t installSifHandlers() {
  size_t installed = 0;
  for (const Binding& binding : kBindings)
    if (installHandlerImplementation(binding.list, binding.name, binding.handler)) ++installed;
  return installed;
}

}  // namespace velk::iop
