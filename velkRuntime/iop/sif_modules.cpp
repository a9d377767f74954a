// Loading and stopping IOP modules from the EE (SifLoadModule,
// SifStopModule), with the EE side's record of what the game loaded.
#include "sif_ee.h"

#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <vector>

using namespace velk::iop::sif;

namespace {

constexpr uint32_t kMaximumPathBytes = 260;
constexpr uint32_t kMaximumArgumentBytes = 0x1'0000;

}  // namespace

namespace ps2_syscalls {

// a0 path, a1 argument byte count, a2 argument bytes. v0 = the module id, -1
// when nothing was loaded.
void SifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t pathAddress = argument(ctx, 0), count = argument(ctx, 1), arguments = argument(ctx, 2);
  const std::string path = pathAddress == 0 ? std::string() : readGuestCString(rdram, pathAddress, kMaximumPathBytes);
  if (path.empty() || !runtime) return setResult(ctx, -1);
  std::vector<uint8_t> bytes;
  if (count != 0) {
    if (arguments == 0 || count > kMaximumArgumentBytes) return setResult(ctx, -1);
    bytes.resize(count);
    if (!eeRead(rdram, arguments, bytes.data(), count)) return setResult(ctx, -1);
  }
  const velk::iop::IopModuleLoadResult result =
      runtime->loadIopModule(path, bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(count));
  if (!result.handled || result.moduleId < 1) return setResult(ctx, -1);
  recordLoadedIopModule(path, result.moduleId);
  logSifModule("load-emulated", result.moduleId, path, 1);
  setResult(ctx, result.moduleId);
}

// a0 module id, a3 where the module's result goes (or 0). v0 = 0 when the IOP
// side or the EE's record knew the id, else -1.
void SifStopModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t id = static_cast<int32_t>(argument(ctx, 0));
  const uint32_t resultAddress = argument(ctx, 3);
  int32_t moduleResult = -1;
  const bool stopped = runtime && runtime->stopIopModule(id, &moduleResult);
  const IopModuleRelease released = releaseLoadedIopModule(id);
  if (resultAddress != 0 && eeValid(rdram, resultAddress))
    eeStoreWord(rdram, resultAddress, static_cast<uint32_t>(stopped ? moduleResult : released.known ? 0 : -1));
  if (!stopped && !released.known) return setResult(ctx, -1);
  logSifModule(stopped ? "stop-emulated" : "stop", id, released.path, released.remaining);
  setResult(ctx, 0);
}

}  // namespace ps2_syscalls
