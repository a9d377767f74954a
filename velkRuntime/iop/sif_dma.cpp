// SIF DMA on the EE: sceSifSetDma copies EE memory into IOP memory and
// raises the SIF0 channel's DMAC cause (5) when its list is done;
// sceSifGetOtherData copies IOP memory back into EE memory. Transfers are
// immediate copies and always count as finished.
#include "sif_ee.h"

#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <cstdio>
#include <mutex>
#include <vector>

using namespace velk::iop::sif;
using velk::iop::SifTransferNotice;

namespace {

constexpr uint32_t kMaximumTransfers = 32;
// 64 MiB, applied to each list element separately, not to the list as a whole.
constexpr uint32_t kMaximumTransferBytes = 0x400'0000;
constexpr uint32_t kSifDmaCause = 5;
constexpr uint32_t kOversizeLines = 32;

// Transfer ids: process-wide, never reset, never 0; guarded by dmaIdLock.
std::mutex dmaIdLock;
uint32_t nextSifDmaId = 1;
uint32_t oversizeLines = 0;  // game thread

uint32_t takeSifDmaId() {
  std::lock_guard<std::mutex> hold(dmaIdLock);
  // After 0xFFFFFFFF the counter wraps to 0. The next call draws that 0, hands out 1 instead and
  // leaves 2 for its successor, because sceSifSetDma returns 0 for failure.
  uint32_t id = nextSifDmaId++;
  if (id == 0) {
    id = 1;
    nextSifDmaId = 2;
  }
  return id;
}

// The range must lie wholly inside one window: 0x20 bytes from 0x3FFFFFF0 end at 0x4000000F and
// fail. The first window starts at 0, so only its end needs a test.
bool inRamWindows(uint64_t first, uint64_t last) {
  return last <= 0x3FFF'FFFFull || (first >= 0x8000'0000ull && last <= 0xBFFF'FFFFull);
}

}  // namespace

namespace ps2_stubs {

bool isEeRangeValid(uint8_t* rdram, uint32_t address, uint64_t length) {
  if (!rdram) return false;
  // An empty range is valid at whatever address; leaving here also keeps length - 1 below from
  // wrapping.
  if (length == 0) return true;
  const uint64_t last = uint64_t(address) + length - 1;
  if (last > 0xFFFF'FFFFull) return false;
  if (inRamWindows(address, last)) return true;
  return scratchpadBase && address >= 0x7000'0000u && last <= 0x7000'3FFFull;
}

// Works in two passes: the first validates the list and collects the transfers, the second copies
// them. Returns a nonzero transfer id, or 0 on failure.
void sceSifSetDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t list = argument(ctx, 0), count = argument(ctx, 1);
  if (list == 0 || count < 1 || count > kMaximumTransfers || !runtime) return setResult(ctx, 0);
  struct Transfer {
    uint32_t source, destination, size;
  };
  std::vector<Transfer> kept;
  // Every element is checked before anything is copied.
  for (uint32_t j = 0; j < count; ++j) {
    // Elements are 16 bytes apart: source at 0, destination at 4, size at 8; the last word is not
    // read. This check covers the three loads that follow.
    const GuestSpan element = eeSpan(rdram, list + 16 * j, 16);
    if (!element) return setResult(ctx, 0);
    const uint32_t source = eeLoadWord(rdram, list + 16 * j), destination = eeLoadWord(rdram, list + 16 * j + 4);
    const int32_t size = static_cast<int32_t>(eeLoadWord(rdram, list + 16 * j + 8));
    // The size is read as signed, so 0xFFFFFFFF is -1 and skipped like 0, without its addresses
    // being checked. A list of nothing but skipped elements still raises the interrupt and gets an
    // id.
    if (size <= 0) continue;
    if (static_cast<uint32_t>(size) > kMaximumTransferBytes || !isEeRangeValid(rdram, source, size) ||
        !runtime->isIopRangeValid(destination, static_cast<uint32_t>(size)))
      return setResult(ctx, 0);
    kept.push_back({source, destination, static_cast<uint32_t>(size)});
  }
  std::vector<uint8_t> bytes;
  for (const Transfer& t : kept) {
    runtime->notifyIopTransfer(rdram, SifTransferNotice{0, 0, t.source, t.destination, t.size});
    bytes.resize(t.size);
    // A failure at this point returns 0 with no interrupt and no id, but elements copied earlier
    // in the list stay copied.
    if (!isEeRangeValid(rdram, t.source, t.size) || !eeRead(rdram, t.source, bytes.data(), t.size) ||
        !runtime->writeIopMemory(t.destination, bytes.data(), t.size))
      return setResult(ctx, 0);
    runtime->notifyIopTransfer(rdram, SifTransferNotice{0, 1, t.source, t.destination, t.size});
  }
  // Raised once per list, after the last copy, so a handler finds all the data in place. Without a
  // kernel the call still succeeds.
  if (EeKernel* kernel = runtime->kernel()) raiseDmacInterrupt(*kernel, kSifDmaCause);
  setResultU32(ctx, takeSifDmaId());
}

void sceSifDmaStat(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, -1); }

void sceSifSetDChain(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

void sceSifStopDma(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

// a0 receive record, a1 IOP source, a2 EE destination, a3 size, t0 mode.
void sceSifGetOtherData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t record = argument(ctx, 0), source = argument(ctx, 1), destination = argument(ctx, 2);
  const int32_t size = static_cast<int32_t>(argument(ctx, 3));
  // Nothing to copy counts as success: no notice is sent and the receive record is not touched.
  if (size <= 0) return setResult(ctx, 0);
  if (static_cast<uint32_t>(size) > kMaximumTransferBytes) {
    // Only the message is limited to 32 lines; the refusal with -1 applies every time.
    if (oversizeLines < kOversizeLines) {
      ++oversizeLines;
      std::fprintf(stderr, "sceSifGetOtherData rejected oversized transfer size=0x%x\n", static_cast<uint32_t>(size));
    }
    return setResult(ctx, -1);
  }
  if (!runtime) return setResult(ctx, -1);
  const uint32_t length = static_cast<uint32_t>(size);
  runtime->notifyIopTransfer(rdram, SifTransferNotice{1, 0, source, destination, length});
  std::vector<uint8_t> bytes(length);
  // The order matters: both ranges are checked first, and eeWrite runs only after the IOP read has
  // succeeded, so a failed read leaves EE memory unchanged.
  if (!runtime->isIopRangeValid(source, length) || !isEeRangeValid(rdram, destination, length) ||
      !runtime->readIopMemory(source, bytes.data(), length) || !eeWrite(rdram, destination, bytes.data(), length))
    return setResult(ctx, -1);
  // The record gets source, destination and length at offsets 16, 20 and 24. If those 12 bytes are
  // not accessible they are skipped and the transfer still reports success.
  if (eeSpan(rdram, record + 16, 12)) {
    eeStoreWord(rdram, record + 16, source);
    eeStoreWord(rdram, record + 20, destination);
    eeStoreWord(rdram, record + 24, length);
  }
  runtime->notifyIopTransfer(rdram, SifTransferNotice{1, 1, source, destination, length});
  setResult(ctx, 0);
}

}  // namespace ps2_stubs
