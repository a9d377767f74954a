// The POSIX-style file calls that are not plain aliases of the fio handlers
// (open, read, write, lseek, close and their sce forms are bound to the fio
// rows by the name table), sceIoctl and the file-system service stubs.
//
// stat and fstat answer from the open-file table: -1 for a path that does not
// exist or a descriptor that is not open. The record they fill is 128 zero
// bytes, the guest's own layout of the C library's stat record being unknown
// here; callers that need sizes and modes use fioGetstat.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/ps2_runtime.h"
#include "core/repeated_warning.h"
#include "storage/open_file_table.h"

#include <algorithm>
#include <cstring>

namespace ps2_stubs {
namespace {

constexpr uint32_t kStatRecordBytes = 128;
// cvFsSetDefDev's trace line: the first eight calls, then none (no notice
// and no counts: the call is harmless however often it comes).
RepeatedWarning g_setDefDevTraces{"cvFsSetDefDev", 8, 0};

bool clearStatRecord(uint8_t* rdram, uint32_t address) {
  uint8_t* host = stubGuestPointer(rdram, address);
  if (!host) return false;
  std::memset(host, 0, std::min(kStatRecordBytes, guestRegionBytesLeft(address)));
  return true;
}

}  // namespace

void stat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t pathAddress = argWord(ctx, 0);
  const uint32_t buffer = argWord(ctx, 1);
  if (!stubGuestPointer(rdram, buffer) || !stubGuestPointer(rdram, pathAddress)) return setReturn(ctx, -1);
  const std::string path =
      readGuestCString(rdram, runtime, pathAddress, std::min<uint32_t>(1024, guestRegionBytesLeft(pathAddress)));
  velk::storage::GuestFileStat result;
  if (!runtime || !runtime->openFiles->stat(path, velk::storage::fileRoots(), runtime->romFiles.get(), result))
    return setReturn(ctx, -1);
  clearStatRecord(rdram, buffer);
  setReturn(ctx, 0);
}

void fstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t buffer = argWord(ctx, 1);
  if (!stubGuestPointer(rdram, buffer) || !runtime) return setReturn(ctx, -1);
  // A seek by 0 from the current position tells whether the descriptor is open
  // without moving it.
  if (runtime->openFiles->seek(argSigned(ctx, 0), 0, 1) < 0) return setReturn(ctx, -1);
  clearStatRecord(rdram, buffer);
  setReturn(ctx, 0);
}

void sceIoctl(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t request = argWord(ctx, 1);
  const uint32_t argument = argWord(ctx, 2);
  if (request == 1 && argument != 0) {
    GuestSpan span = stubGuestSpan(rdram, argument, 4);
    if (!span) return setReturn(ctx, -1);
    std::memset(span.data, 0, 4);  // request 1: the device is not busy
  }
  setReturn(ctx, 0);
}

void sceFsInit(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void sceFsReset(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

void cvFsSetDefDev(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  if (g_setDefDevTraces.take() != WarningTurn::Silent) traceStub("ps2_stub cvFsSetDefDev");
  setReturn(ctx, 0);
}

}  // namespace ps2_stubs
