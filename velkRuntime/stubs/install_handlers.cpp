// Binds the handlers of this unit to their rows of the library-name table.
// The table's rows for these names call the installed handler; names the
// table knows only as report-only rows stay with the reporter.

#include "ps2_stubs.h"

#include "core/handler_names.h"

#include <iterator>

namespace ps2_stubs {
namespace {

struct Installation {
  HandlerList list;
  const char* name;
  GuestFunction handler;
};

#define VELK_LIBRARY(name) {HandlerList::Library, #name, &ps2_stubs::name}
#define VELK_KERNEL(name) {HandlerList::KernelCall, #name, &ps2_stubs::name}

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
    VELK_LIBRARY(rand), VELK_LIBRARY(srand), VELK_LIBRARY(sceVu0ScaleVector),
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

size_t installLibraryHandlers() {
  size_t installed = 0;
  for (const Installation& entry : kInstallations)
    if (installHandlerImplementation(entry.list, entry.name, entry.handler)) ++installed;
  return installed;
}

std::vector<std::string_view> libraryHandlerNames() {
  std::vector<std::string_view> names;
  names.reserve(std::size(kInstallations));
  for (const Installation& entry : kInstallations) names.emplace_back(entry.name);
  return names;
}

}  // namespace ps2_stubs
