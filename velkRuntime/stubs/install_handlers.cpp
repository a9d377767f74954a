// Binds the handlers of this unit to their rows of the library-name table.
// The table's rows for these names call the installed handler; names the
// table knows only as report-only rows stay with the reporter.

#include "ps2_stubs.h"

#include "core/handler_names.h"

#include <iterator>

namespace ps2_stubs {
namespace {

// Ties handler functions to rows of the library-name table through one static array. Two macros
// turn a bare handler name into an array row holding the target list, the name as text and the
// function's address. installLibraryHandlers walks that array, offers the rows one by one to
// installHandlerImplementation and counts those it accepts, while libraryHandlerNames walks the
// same array to report the names without installing anything. Because both read one array, a row
// added there reaches both, and neither function needs the other to have run first.
struct Installation {
  // Goes to installHandlerImplementation together with the name, so a correctly spelled name under
  // the wrong list is still a different request.
  HandlerList list;
  // Points at a string literal made by the macros below, so the text lasts as long as the program
  // and nothing has to copy or free it. libraryHandlerNames relies on this when it hands out
  // views.
  const char* name;
  GuestFunction handler;
};

// One argument supplies both the text and the address, so the two cannot drift apart:
// VELK_LIBRARY(memset) becomes {HandlerList::Library, "memset", &ps2_stubs::memset}. The
// ps2_stubs:: qualifier matters because many names, such as malloc or sin, also exist in the host
// C library. With it, a handler that is not declared in this namespace stops the build instead of
// silently binding the host function.
#define VELK_LIBRARY(name) {HandlerList::Library, #name, &ps2_stubs::name}
// Same expansion with the other list: VELK_KERNEL(fioOpen) becomes {HandlerList::KernelCall,
// "fioOpen", &ps2_stubs::fioOpen}.
#define VELK_KERNEL(name) {HandlerList::KernelCall, #name, &ps2_stubs::name}

// The array takes its length from its rows, so adding a handler means adding one row and no count
// to update. A new handler must be declared in ps2_stubs before this point, and the macro must
// match the list that holds its name. Row order sets both the order of installation and the order
// of the names reported.
const Installation kInstallations[] = {
    // Memory and strings
    VELK_LIBRARY(memset), VELK_LIBRARY(memclr), VELK_LIBRARY(memcpy), VELK_LIBRARY(memmove),
    VELK_LIBRARY(memcmp), VELK_LIBRARY(memchr), VELK_LIBRARY(strlen), VELK_LIBRARY(strcpy),
    VELK_LIBRARY(strncpy), VELK_LIBRARY(strcat), VELK_LIBRARY(strncat), VELK_LIBRARY(strcmp),
    VELK_LIBRARY(strncmp), VELK_LIBRARY(strcasecmp), VELK_LIBRARY(strchr), VELK_LIBRARY(strrchr),
    VELK_LIBRARY(strstr),
    // Heap
    VELK_LIBRARY(malloc), VELK_LIBRARY(calloc), VELK_LIBRARY(realloc), VELK_LIBRARY(memalign), VELK_LIBRARY(free),
    // Formatted output and TTY
    VELK_LIBRARY(printf), VELK_LIBRARY(puts), VELK_LIBRARY(sprintf), VELK_LIBRARY(snprintf), VELK_LIBRARY(vsprintf),
    VELK_LIBRARY(scePrintf),
    // Maths
    VELK_LIBRARY(sin), VELK_LIBRARY(cos), VELK_LIBRARY(tan), VELK_LIBRARY(exp), VELK_LIBRARY(log),
    VELK_LIBRARY(log10), VELK_LIBRARY(floor), VELK_LIBRARY(ceil), VELK_LIBRARY(sqrt), VELK_LIBRARY(fabs),
    VELK_LIBRARY(atan2), VELK_LIBRARY(pow), VELK_LIBRARY(atan), VELK_LIBRARY(__kernel_cosf),
    VELK_LIBRARY(__kernel_sinf), VELK_LIBRARY(__ieee754_rem_pio2f), VELK_LIBRARY(abs), VELK_LIBRARY(__divdi3),
    VELK_LIBRARY(rand), VELK_LIBRARY(srand),
    // VU0 library
    VELK_LIBRARY(sceVu0ecossin), VELK_LIBRARY(sceVpu0Reset), VELK_LIBRARY(sceVu0AddVector),
    VELK_LIBRARY(sceVu0ApplyMatrix), VELK_LIBRARY(sceVu0CameraMatrix), VELK_LIBRARY(sceVu0ClampVector),
    VELK_LIBRARY(sceVu0ClipAll), VELK_LIBRARY(sceVu0ClipScreen), VELK_LIBRARY(sceVu0ClipScreen3),
    VELK_LIBRARY(sceVu0CopyMatrix), VELK_LIBRARY(sceVu0CopyVector), VELK_LIBRARY(sceVu0CopyVectorXYZ),
    VELK_LIBRARY(sceVu0DivVector), VELK_LIBRARY(sceVu0DivVectorXYZ), VELK_LIBRARY(sceVu0DropShadowMatrix),
    VELK_LIBRARY(sceVu0FTOI0Vector), VELK_LIBRARY(sceVu0FTOI4Vector), VELK_LIBRARY(sceVu0ITOF0Vector),
    VELK_LIBRARY(sceVu0ITOF12Vector), VELK_LIBRARY(sceVu0ITOF4Vector), VELK_LIBRARY(sceVu0InnerProduct),
    VELK_LIBRARY(sceVu0InterVector), VELK_LIBRARY(sceVu0InterVectorXYZ), VELK_LIBRARY(sceVu0InversMatrix),
    VELK_LIBRARY(sceVu0LightColorMatrix), VELK_LIBRARY(sceVu0MulMatrix), VELK_LIBRARY(sceVu0MulVector),
    VELK_LIBRARY(sceVu0NormalLightMatrix), VELK_LIBRARY(sceVu0Normalize), VELK_LIBRARY(sceVu0OuterProduct),
    VELK_LIBRARY(sceVu0RotMatrix), VELK_LIBRARY(sceVu0RotMatrixX), VELK_LIBRARY(sceVu0RotMatrixY),
    VELK_LIBRARY(sceVu0RotMatrixZ), VELK_LIBRARY(sceVu0RotTransPers), VELK_LIBRARY(sceVu0RotTransPersN),
    VELK_LIBRARY(sceVu0ScaleVector), VELK_LIBRARY(sceVu0ScaleVectorXYZ), VELK_LIBRARY(sceVu0SubVector),
    VELK_LIBRARY(sceVu0TransMatrix), VELK_LIBRARY(sceVu0TransposeMatrix), VELK_LIBRARY(sceVu0UnitMatrix),
    VELK_LIBRARY(sceVu0ViewScreenMatrix),
    // DMA library
    VELK_LIBRARY(DmaAddr), VELK_LIBRARY(sceDmaGetChan), VELK_LIBRARY(sceDmaReset), VELK_LIBRARY(sceDmaPutEnv),
    VELK_LIBRARY(sceDmaGetEnv), VELK_LIBRARY(sceDmaPutStallAddr), VELK_LIBRARY(sceDmaSend), VELK_LIBRARY(sceDmaSendI),
    VELK_LIBRARY(sceDmaSendM), VELK_LIBRARY(sceDmaSendN), VELK_LIBRARY(sceDmaSync), VELK_LIBRARY(sceDmaSyncN),
    // GIF and VIF1 packet libraries
    VELK_LIBRARY(sceGifPkInit), VELK_LIBRARY(sceGifPkReset), VELK_LIBRARY(sceGifPkCnt), VELK_LIBRARY(sceGifPkEnd),
    VELK_LIBRARY(sceGifPkRef), VELK_LIBRARY(sceGifPkOpenGifTag), VELK_LIBRARY(sceGifPkCloseGifTag),
    VELK_LIBRARY(sceGifPkAddGsData), VELK_LIBRARY(sceGifPkAddGsAD), VELK_LIBRARY(sceGifPkReserve),
    VELK_LIBRARY(sceGifPkTerminate), VELK_LIBRARY(sceGifPkRefLoadImage), VELK_LIBRARY(sceVif1PkInit),
    VELK_LIBRARY(sceVif1PkReset), VELK_LIBRARY(sceVif1PkCnt), VELK_LIBRARY(sceVif1PkEnd), VELK_LIBRARY(sceVif1PkCall),
    VELK_LIBRARY(sceVif1PkOpenDirectCode), VELK_LIBRARY(sceVif1PkCloseDirectCode), VELK_LIBRARY(sceVif1PkOpenGifTag),
    VELK_LIBRARY(sceVif1PkCloseGifTag), VELK_LIBRARY(sceVif1PkAddGsAD), VELK_LIBRARY(sceVif1PkAlign),
    VELK_LIBRARY(sceVif1PkReserve), VELK_LIBRARY(sceVif1PkTerminate),
    // GS library
    VELK_LIBRARY(sceGsResetGraph), VELK_LIBRARY(sceGsGetGParam), VELK_LIBRARY(sceGsSetDefDispEnv),
    VELK_LIBRARY(sceGsPutDispEnv), VELK_LIBRARY(sceGsSetDefDrawEnv), VELK_LIBRARY(sceGsSetDefDrawEnv2),
    VELK_LIBRARY(sceGsPutDrawEnv), VELK_LIBRARY(sceGszbufaddr), VELK_LIBRARY(sceGsSetDefDBuff),
    VELK_LIBRARY(sceGsSetDefDBuffDc), VELK_LIBRARY(sceGsSwapDBuff), VELK_LIBRARY(sceGsSwapDBuffDc), VELK_LIBRARY(Ps2SwapDBuff),
    VELK_LIBRARY(sceGsSetDefLoadImage), VELK_LIBRARY(sceGsSetDefStoreImage), VELK_LIBRARY(sceGsExecLoadImage),
    VELK_LIBRARY(sceGsExecStoreImage), VELK_LIBRARY(sceGsSetDefClear), VELK_LIBRARY(sceGsResetPath),
    VELK_LIBRARY(sceGsSyncPath), VELK_LIBRARY(sceGsSyncV), VELK_LIBRARY(sceGsSyncVCallback),
    // Font library
    VELK_LIBRARY(vornFontInit), VELK_LIBRARY(vornFontLoadFont), VELK_LIBRARY(vornFontClose),
    VELK_LIBRARY(vornFontSetColour), VELK_LIBRARY(vornFontSetFont), VELK_LIBRARY(vornFontSetMode),
    VELK_LIBRARY(vornFontSetScale), VELK_LIBRARY(vornFontGenerateString), VELK_LIBRARY(vornFontPrintfAt),
    VELK_LIBRARY(vornFontPrintfAt2),
    // Sound library
    VELK_LIBRARY(sceSdRemote), VELK_LIBRARY(sceSdRemoteInit), VELK_LIBRARY(sceSSyn_SetOutputMode),
    // Reentrant C library
    VELK_LIBRARY(malloc_r), VELK_LIBRARY(calloc_r), VELK_LIBRARY(realloc_r), VELK_LIBRARY(memalign_r),
    VELK_LIBRARY(free_r), VELK_LIBRARY(malloc_trim_r), VELK_LIBRARY(malloc_extend_top), VELK_LIBRARY(__malloc_lock),
    VELK_LIBRARY(__malloc_unlock), VELK_LIBRARY(mbtowc_r), VELK_LIBRARY(printf_r),
    // Small stubs
    VELK_LIBRARY(builtin_set_imask), VELK_LIBRARY(exit), VELK_LIBRARY(getpid), VELK_LIBRARY(sceDevVu0Reset),
    VELK_LIBRARY(sceDevVif0Reset), VELK_LIBRARY(sceIDC), VELK_LIBRARY(sceSDC), VELK_KERNEL(Deci2Call),
    // stdio
    VELK_LIBRARY(fopen), VELK_LIBRARY(fclose), VELK_LIBRARY(fflush), VELK_LIBRARY(fread), VELK_LIBRARY(fwrite),
    VELK_LIBRARY(fseek), VELK_LIBRARY(ftell), VELK_LIBRARY(fprintf), VELK_LIBRARY(vfprintf),
    // fio (the POSIX and sce names are aliases of these rows)
    VELK_KERNEL(fioOpen), VELK_KERNEL(fioClose), VELK_KERNEL(fioRead), VELK_KERNEL(fioWrite), VELK_KERNEL(fioLseek),
    VELK_KERNEL(fioGetstat), VELK_KERNEL(fioChdir), VELK_KERNEL(fioMkdir), VELK_KERNEL(fioRemove),
    VELK_KERNEL(fioRmdir), VELK_KERNEL(fioDopen), VELK_KERNEL(fioDread), VELK_KERNEL(fioDclose),
    // File stubs
    VELK_LIBRARY(stat), VELK_LIBRARY(fstat), VELK_LIBRARY(sceIoctl), VELK_LIBRARY(sceFsInit), VELK_LIBRARY(sceFsReset),
    VELK_LIBRARY(cvFsSetDefDev),
};

#undef VELK_LIBRARY
#undef VELK_KERNEL

}  // namespace

// Any program that installs these handlers also links this unit's reporter:
// the reference pulls its object out of the archive before the core's own
// fallback for the reporter could be chosen.
GuestFunction volatile g_reporterOfThisUnit = &reportUnknownStub;

// Returns the number of rows accepted. A refused row is left out of the count but does not stop
// the loop, so the rows after it are still offered. A caller can compare the result with the size
// of libraryHandlerNames() to learn whether some were refused, though not which ones.
size_t installLibraryHandlers() {
  size_t installed = 0;
  for (const Installation& entry : kInstallations)
    if (installHandlerImplementation(entry.list, entry.name, entry.handler)) ++installed;
  return installed;
}

// Lists the names in array order, whether or not they have been installed. The target list is
// dropped, so kernel-call rows such as Deci2Call and fioOpen appear among the library names. The
// views stay valid after the return because they refer to string literals, not to the vector's own
// storage.
std::vector<std::string_view> libraryHandlerNames() {
  std::vector<std::string_view> names;
  // The row count is known at compile time, so one allocation holds the whole result.
  names.reserve(std::size(kInstallations));
  for (const Installation& entry : kInstallations) names.emplace_back(entry.name);
  return names;
}

}  // namespace ps2_stubs
