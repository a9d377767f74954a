#pragma once
// The guest library replacements: host handlers, in namespace ps2_stubs, that
// answer the game's calls into its C library, printf family, stdio, fio and
// TTY libraries, the DMA, packet, GS, VU0, font and sound libraries, a few
// kernel-side stubs, and the reporter of library calls that have no host
// version.
//
// Every handler is a GuestFunction (rdram, ctx, runtime). Arguments are the
// low 32 bits of a0-a3 and t0-t3 (slots 0-7), further arguments lie on the
// guest stack from sp + 16 in 4-byte words; a 32-bit result is sign-extended
// into the low half of v0 with the high half 0; float arguments come in f12
// upward and a float result goes to f0. Handlers reach guest memory only
// through the checked routines of guest_memory.cpp: an address outside guest
// memory, or a length that leaves the region holding its start, makes the
// call fail as the library does (-1 or null), never touching host memory.
//
// installLibraryHandlers() (install_handlers.cpp) binds them to the rows of
// the library-name table; call it once at start-up before guest code runs.
//
// The file handlers reach guest files through the runtime's open-file table
// (storage/open_file_table.h) with the roots that boot publishes.

#include "core/guest_types.h"
#include "core/ps2_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class PS2Runtime;
struct R5900Context;

// --- unimplemented_reporter.cpp -------------------------------------------------
// Counts calls per name. Calls 1-8 of a name print two warning lines on
// standard error and answer -1; the 9th prints the suppression line; later
// calls answer -1 with a count line at 1,000, 10,000, ... calls. With VELK_STUBS_ESTRICTO=1 calls 1-8 throw
// std::runtime_error("Unimplemented PS2 stub called: " + name) instead, which
// ends guest execution. A null name reports as "unknown".
void reportUnimplementedStub(const char* name, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Tests: no name reported yet, and VELK_STUBS_ESTRICTO read again.
void resetUnimplementedReports();

namespace ps2_stubs {

inline constexpr uint32_t kUnimplementedWarningLimit = 8;

// --- install_handlers.cpp ---------------------------------------------------------
// Installs every handler of this unit behind its rows of the name table.
// Returns the number of names installed.
size_t installLibraryHandlers();
// The names installLibraryHandlers binds, in the table's own spelling: what a
// loader binds to a program's symbols of those names.
std::vector<std::string_view> libraryHandlerNames();

// --- unimplemented_reporter.cpp ---------------------------------------------------
void reportUnknownStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- guest_memory.cpp: the checked view of guest memory -----------------------------
// Guest memory as the library sees it: the 16 KB scratchpad (0x7000'0000 and
// its alias 0xF000'0000), the 64 MB of RAM (0x0000'0000-0x0FFF'FFFF as is,
// 0x2000'0000-0x3FFF'FFFF and 0x8000'0000-0x8FFF'FFFF, 0xA000'0000-0xAFFF'FFFF
// with their segment bits cleared, offsets wrapping at 64 MB) and, through
// the runtime's memory only, the VU memories of the window 0x1100'0000-
// 0x1100'FFFF (also seen at 0x9100'0000 and 0xB100'0000). Every other address
// (the rest of the register space, the unmapped segments) is outside guest
// memory: it has no host pointer and no bytes left.
inline constexpr uint32_t kGuestRamBytes = 0x0400'0000;

// Host pointer of one guest byte in RAM or the scratchpad, or null (no
// rdram, a VU memory, outside guest memory, or the scratchpad while there is
// no scratchpad buffer).
uint8_t* stubGuestPointer(uint8_t* rdram, uint32_t address);
// Bytes from the address to the end of its region (RAM or the scratchpad),
// 0 for every other address.
uint32_t guestRegionBytesLeft(uint32_t address);
// The checked accessor: the host view of [address, address + length), which
// must lie inside one region (RAM or the scratchpad); an empty span otherwise.
GuestSpan stubGuestSpan(uint8_t* rdram, uint32_t address, uint32_t length);

// One run of guest bytes inside one memory, VU memories included: what the
// block handlers fill, copy and compare a chunk at a time. `data` is the read
// view of min(wanted, bytes to the end of that memory) bytes; stores go
// through storeGuestRun and fillGuestRun, which take a VU micro memory's own
// store path (its code generation moves). Empty outside guest memory, and
// for a VU address without a runtime.
struct GuestRun {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  PS2Memory* micro = nullptr;  // set for VU micro memory only
  uint32_t microUnit = 0;
  uint32_t microOffset = 0;
  explicit operator bool() const { return data != nullptr; }
};
GuestRun guestRun(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint32_t wanted);
void storeVuMicro(const GuestRun& run, const uint8_t* bytes, uint32_t count);
void fillVuMicro(const GuestRun& run, uint8_t value, uint32_t count);
// Stores count (at most run.length) bytes at the start of the run; the bytes
// may overlap it.
inline void storeGuestRun(const GuestRun& run, const uint8_t* bytes, uint32_t count) {
  if (!run.micro) [[likely]] {
    std::memmove(run.data, bytes, count);
    return;
  }
  storeVuMicro(run, bytes, count);
}
inline void fillGuestRun(const GuestRun& run, uint8_t value, uint32_t count) {
  if (!run.micro) [[likely]] {
    std::memset(run.data, value, count);
    return;
  }
  fillVuMicro(run, value, count);
}
// Sizes above 64 MB become 64 MB; the first 16 clamps of a name are reported.
uint32_t clampGuestSize(uint32_t size, const char* name);
// Tests: no clamp of any name reported yet, as in a fresh process.
void resetGuestSizeClamps();
// The RAM offset of a host pointer into rdram; 0 (after a warning) otherwise.
uint32_t hostPtrToPs2Addr(uint8_t* rdram, const void* pointer);

// Byte and word reads: through the host view, else (registers, VU memories,
// the TLB) through the machine's own load path when there is a runtime.
bool readGuestByte(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint8_t& value);
bool readGuestWord(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint32_t& value);
// Bytes up to a NUL, an unreadable byte, maxBytes bytes or the top of the
// address space; the NUL is not included.
std::string readGuestCString(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, size_t maxBytes);
// Stores count bytes at address (RAM wraps at 64 MB, VU memories are
// written as such); a block that leaves the memories goes byte by byte
// through the machine's own store path. False when a byte cannot be stored.
// Null bytes store nothing and give true.
bool writeGuestBytes(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, const uint8_t* bytes, size_t count);

// --- guest_printf.cpp: the one printf engine -------------------------------------
// Arguments of formatGuestPrintf: slots 0-7 are a0-a3, t0-t3; slot n >= 8 is
// the word at sp + 16 + 4 (n - 8). A double or 64-bit value takes two slots,
// starting at an even one.
struct GuestArgCursor {
  uint8_t* rdram = nullptr;
  R5900Context* ctx = nullptr;
  PS2Runtime* runtime = nullptr;
  int32_t firstSlot = 0;
  uint32_t stackBase = 0;  // sp + 16
  int32_t nextSlot = 0;
};
GuestArgCursor makeGuestArgCursor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t firstSlot);

// Arguments of formatGuestVprintf: a guest va_list, 4-byte words; a double
// or 64-bit value sits at the next multiple of 8.
struct GuestVaCursor {
  uint8_t* rdram = nullptr;
  PS2Runtime* runtime = nullptr;
  uint32_t address = 0;
};

struct GuestStringReader {
  uint8_t* rdram = nullptr;
  PS2Runtime* runtime = nullptr;
};

// Formats `format` (host text already read from the guest) into `out`.
std::string& formatGuestPrintf(std::string& out, uint8_t* rdram, const char* format, GuestArgCursor& cursor,
                               const GuestStringReader& reader);
std::string& formatGuestVprintf(std::string& out, uint8_t* rdram, const char* format, GuestVaCursor& cursor,
                                const GuestStringReader& reader);

// --- c_memory.cpp ---------------------------------------------------------------
void memset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memclr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memmove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- c_strings.cpp ----------------------------------------------------------------
void strlen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strncpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strcat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strncat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strncmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strcasecmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strrchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strstr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- c_heap.cpp: the guest heap of the runtime -------------------------------------
void malloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void calloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void realloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memalign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void free(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Moves a heap that would overlap a loaded program image above the image's
// end (blocks in use are kept); every heap handler calls it first.
void keepHeapAboveLoadedImages(PS2Runtime* runtime);

// --- c_formatted_output.cpp ----------------------------------------------------------
void printf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void puts(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void snprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vsprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// sprintf calls into the game's main stack traced so far in this process
// (at most 64 a process; game thread only).
uint32_t sprintfWatchLinesWritten();

// --- tty.cpp -------------------------------------------------------------------------
void scePrintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- c_math.cpp ------------------------------------------------------------------------
void sin(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void cos(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void tan(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void exp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void log(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void log10(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void floor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ceil(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sqrt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fabs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void atan2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void pow(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// atan takes its argument from f12, or its bits from a0 where the call passes
// it there (callArgumentRegister); the result goes to f0 and, as its bits, v0.
void atan(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __kernel_cosf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __kernel_sinf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __ieee754_rem_pio2f(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void abs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __divdi3(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void rand(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void srand(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- call_form.cpp: the register a call passed its float argument in ----------------------
// For the library functions reached in two forms (the float in an FPU
// register, or its bits in an integer argument register): the form of the
// call that led to the running handler, read from the caller's code before
// the call (the return address in ra). The first write to either register,
// walking back from the call's delay slot through the caller's straight-line
// code, decides; Float when none is found.
enum class ArgumentRegister { Float, Integer };
ArgumentRegister callArgumentRegister(uint8_t* rdram, const R5900Context* ctx, int floatRegister, int integerRegister);

// --- vu0_library.cpp: the VU0 maths library -----------------------------------------------
// Vectors (16 bytes) and matrices (64 bytes) in guest memory, single
// precision; nothing is written when an operand or the destination cannot
// be reached; v0 is 0 unless said otherwise.
void sceVpu0Reset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0AddVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0SubVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0MulVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The scale in f12, or its bits in a2 where the call passes it there.
void sceVu0ScaleVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ScaleVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DivVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DivVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InterVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InterVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// f0 and v0 (its bits).
void sceVu0InnerProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0OuterProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0Normalize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClampVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0FTOI0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0FTOI4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF12Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ecossin(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0UnitMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0TransposeMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0TransMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0MulMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ApplyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InversMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrixX(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrixY(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrixZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0LightColorMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0NormalLightMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CameraMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ViewScreenMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DropShadowMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotTransPers(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotTransPersN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Clip bits in v0: 1 x > 4096, 2 x < -4096, 4 y > 4096, 8 y < -4096.
void sceVu0ClipScreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClipScreen3(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClipAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- packet_library.cpp: the GIF and VIF1 packet libraries ----------------------------------
// a0 is the packet record in guest memory (16 bytes for GIF, 24 for VIF1);
// the open chain tag's QWC follows every append.
void sceGifPkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkRef(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkAddGsData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkRefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkOpenDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkCloseDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- dma_library.cpp: the DMA library --------------------------------------------------------
// A channel handle is its register base; a send runs the transfer at once and
// raises the interrupts its completion produced.
void DmaAddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaGetChan(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaPutEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaGetEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaPutStallAddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSendI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSendM(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSendN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSyncN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Sends traced so far in this process: the first 64 of the process are.
uint32_t dmaSendsTraced();

// --- gs_library.cpp, gs_library_images.cpp: the GS library ---------------------------------
void sceGsResetGraph(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The graph parameters (four 16-bit fields: interlace, output mode,
// field/frame, version) in a block of the guest heap.
void sceGsGetGParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsPutDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDrawEnv2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsPutDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGszbufaddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Double buffers: the second frame buffer right after the first, the Z
// buffer after both.
void sceGsSetDefDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSwapDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSwapDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsExecLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsExecStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefClear(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsResetPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSyncPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Blocks until the next vblank (leaves through the kernel's dispatcher transfer).
void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSyncVCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Not in the library-name table: for a game layer that binds it by address.
void Ps2SwapDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- font_library.cpp: the game developer's font library ----------------------------------
// State words at the caller's gp, font slots at 0x17'6148 + 36n. The three
// text handlers set pc to ra themselves, so they can stand in for the whole
// guest function.
void vornFontInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontLoadFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontSetColour(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontSetFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontSetMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontSetScale(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontGenerateString(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontPrintfAt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vornFontPrintfAt2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- sound_library.cpp: the sound library's remote calls -----------------------------------
// The host's model of the IOP sound library's voice and block transfers.
void sceSdRemote(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSdRemoteInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SetOutputMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- reentrant.cpp ----------------------------------------------------------------------
void malloc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void calloc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void realloc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memalign_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void free_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void malloc_trim_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void malloc_extend_top(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __malloc_lock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __malloc_unlock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mbtowc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void printf_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ret0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ret1(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void reta0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- small_stubs.cpp ----------------------------------------------------------------------
void builtin_set_imask(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void exit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void getpid(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDevVu0Reset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDevVif0Reset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceIDC(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSDC(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void Deci2Call(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- c_stdio.cpp: stdio over host files under the host root ---------------------------------
void fopen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Tests: every stream closed and the handles numbered from 1 again.
void resetGuestStdioFiles();
void fclose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fflush(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fwrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ftell(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vfprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- fio.cpp ---------------------------------------------------------------------------------
void fioOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioLseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioGetstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioRemove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioRmdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Directory listing; fioDread fills a 300-byte entry (stat record, name[256],
// one reserved word) and answers 1 per entry, 0 after the last.
inline constexpr uint32_t kFioDirectoryEntryBytes = 300;
void fioDopen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioDread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioDclose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The 8-byte PS2 date of host seconds since 1970 (local time).
void toPs2DateTime(int64_t seconds, uint8_t out[8]);

// --- file_aliases.cpp ------------------------------------------------------------------------
void stat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceIoctl(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceFsInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceFsReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void cvFsSetDefDev(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
