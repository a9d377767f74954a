// The GPU backend's slots. Drawing needs none of them: the GS hands every GIF
// packet over raw (gifTransfer) and the bridge's renderer draws it. Reads of
// GS memory go through vramCopy, refreshed from the bridge when commands were
// queued since the last refresh; writes map the bridge's memory and run the
// software GS's own code on it, on the worker.
#include "gs/gpu_backend_impl.h"

#include "gs/raster/gs_texel.h"

#include <algorithm>
#include <cstring>

namespace {

// Bits one pixel takes in the transfer stream, used to size a read. The 24-bit formats travel as
// three bytes per pixel, so 64x32 pixels in format 1 make 2048 * 24 / 8 = 6144 bytes.
uint32_t transferBitsPerPixel(uint32_t psm) {
  switch (psm) {
    case 1:
    case 49:
      return 24;
    case 2:
    case 10:
    case 50:
    case 58:
      return 16;
    case 19:
      return 8;
    case 20:
      return 4;
    default:
      return 32;
  }
}

}  // namespace

// Returns false when the memory could not be mapped, in which case edit never ran. The result is
// read straight after runOnWorker, so this relies on the lambda having finished by the time that
// call returns.
bool GSGpuBackend::Impl::editVram(const std::function<void(GSCpuBackend&)>& edit) {
  bool mapped = false;
  runOnWorker([&] {
    uint8_t* memory = static_cast<uint8_t*>(api.pgs_map_vram_write(context, 0, PGS_VRAM_BYTES));
    if (!memory) return;
    mapped = true;
    GSCpuBackend view;
    view.Initialize(memory, PGS_VRAM_BYTES);
    edit(view);
    // The write is ended only after edit returns, and over the full range, because edit may touch
    // any address.
    api.pgs_end_vram_write(context, 0, PGS_VRAM_BYTES);
  });
  // Marks vramCopy as stale, so the next refreshCacheLocked copies again.
  vramGeneration.fetch_add(1);
  return mapped;
}

// The caller must hold vramCopyMutex, as ReadVram and CopyVram do.
void GSGpuBackend::Impl::refreshCacheLocked() {
  // Taken before the copy starts. If the counter rises during the copy, the older value is stored
  // below and the next read refreshes again.
  const uint64_t generation = vramGeneration.load();
  if (generation == vramCopyGeneration && !vramCopy.empty()) return;
  ++vramRefreshes;
  if (vramCopy.empty()) {
    vramCopy.assign(PGS_VRAM_BYTES, 0);
    // cpuView is set up once over this buffer, so vramCopy must keep its size and storage
    // afterwards.
    cpuView.Initialize(vramCopy.data(), PGS_VRAM_BYTES);
  }
  runOnWorker([&] {
    const uint8_t* memory = static_cast<const uint8_t*>(api.pgs_map_vram_read(context, 0, PGS_VRAM_BYTES));
    if (memory) std::memcpy(vramCopy.data(), memory, PGS_VRAM_BYTES);
  });
  vramCopyGeneration = generation;
}

void GSGpuBackend::Initialize(uint8_t* vram, uint32_t vramBytes) {
  if (!vram || vramBytes == 0) return;
  Impl& impl = *m_impl;
  impl.runOnWorker([&] {
    uint8_t* memory = static_cast<uint8_t*>(impl.api.pgs_map_vram_write(impl.context, 0, PGS_VRAM_BYTES));
    if (!memory) return;
    // A buffer shorter than the GS memory fills only its start, and a longer one is cut.
    std::memcpy(memory, vram, std::min<uint32_t>(vramBytes, PGS_VRAM_BYTES));
    impl.api.pgs_end_vram_write(impl.context, 0, PGS_VRAM_BYTES);
  });
  impl.vramGeneration.fetch_add(1);
}

// Clears only the transfer bookkeeping, not GS memory. localToHostFetched can stay as it is:
// ConsumeLocalToHostBytes returns before looking at it while no read is active, and BeginTransfer
// clears it.
void GSGpuBackend::Reset() {
  Impl& impl = *m_impl;
  impl.transferState = GsTransferState{};
  impl.transferState.xdir = kGsXdirNone;
  impl.localToHostActive = false;
  impl.localToHostBytes.clear();
  impl.localToHostReadPos = 0;
}

void GSGpuBackend::BeginTransfer(const GsTransferSetup& setup) {
  Impl& impl = *m_impl;
  impl.transferState = GsTransferState{};
  impl.transferState.totalPixels = uint32_t(setup.rrw) * setup.rrh;
  impl.transferState.xdir = setup.xdir;
  impl.localToHostFetched = false;
  impl.localToHostActive = setup.xdir == kGsXdirLocalToHost;
  impl.localToHostBytes.clear();
  impl.localToHostReadPos = 0;
  // The bridge carries out host-to-local and local-to-local transfers from
  // the GIF data itself; a local-to-host one is read out of its FIFO later.
  if (impl.localToHostActive) {
    // Widened to 64 bits before multiplying, so the bit count of a large transfer does not wrap
    // ahead of the division.
    impl.localToHostBytes.resize(uint64_t(transferBitsPerPixel(setup.spsm)) * impl.transferState.totalPixels / 8);
    impl.transferState.localToHostPending = impl.localToHostBytes.size();
  }
}

// Hands a local-to-host read out in pieces. The first call fetches the whole transfer from the
// bridge and later calls only advance through it; 0 means bad arguments, no active read or nothing
// left.
uint32_t GSGpuBackend::ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) {
  Impl& impl = *m_impl;
  if (!dst || maxBytes == 0 || !impl.localToHostActive) return 0;
  const uint64_t size = impl.localToHostBytes.size();
  if (!impl.localToHostFetched) {
    impl.localToHostFetched = true;
    // The FIFO is read in whole quadwords: 100 bytes need (100 + 15) / 16 = 7 of them, or 112
    // bytes. That is more than localToHostBytes holds, hence the separate buffer.
    const uint32_t quadwords = uint32_t((size + 15) / 16);
    if (quadwords) {
      std::vector<uint8_t> read(uint64_t(quadwords) * 16, 0);
      impl.runOnWorker([&] { impl.api.pgs_read_transfer_fifo(impl.context, read.data(), quadwords); });
      std::memcpy(impl.localToHostBytes.data(), read.data(), size);
      ++impl.localToHostReads;
      impl.localToHostBytesRead += size;
    }
  }
  if (impl.localToHostReadPos >= size) return 0;
  const uint32_t n = uint32_t(std::min<uint64_t>(size - impl.localToHostReadPos, maxBytes));
  std::memcpy(dst, impl.localToHostBytes.data() + impl.localToHostReadPos, n);
  impl.localToHostReadPos += n;
  // All pixels count as done from the first piece on; localToHostPending is what tells how many
  // bytes are still to be collected.
  impl.transferState.pixelsDone = impl.transferState.totalPixels;
  impl.transferState.localToHostPending = size - impl.localToHostReadPos;
  return n;
}

bool GSGpuBackend::ClearFramebuffer(const GSContext& context, uint32_t colour) {
  bool cleared = false;
  const bool mapped = m_impl->editVram([&](GSCpuBackend& view) { cleared = view.ClearFramebuffer(context, colour); });
  return mapped && cleared;
}

uint32_t GSGpuBackend::ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  Impl& impl = *m_impl;
  // Held across the refresh and the read, since another reader could otherwise refresh vramCopy
  // under cpuView.
  std::lock_guard<std::mutex> lock(impl.vramCopyMutex);
  ++impl.vramReads;
  impl.refreshCacheLocked();
  return impl.cpuView.ReadVram(psm, bp, bw, x, y);
}

void GSGpuBackend::WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  m_impl->editVram([&](GSCpuBackend& view) { view.WriteVram(psm, bp, bw, x, y, value); });
}

void GSGpuBackend::CopyVram(std::vector<uint8_t>& out) {
  Impl& impl = *m_impl;
  std::lock_guard<std::mutex> lock(impl.vramCopyMutex);
  ++impl.vramSnapshots;
  impl.refreshCacheLocked();
  out = impl.vramCopy;
}

// Keeps the list of palette loads that still matter, oldest first, rather than loading anything
// here.
void GSGpuBackend::LoadClut(const GsTex0& tex0, const GsTexClut& texclut) {
  Impl& impl = *m_impl;
  if (!impl.clutControl.loads(tex0)) return;
  GsClutLoad load{tex0, texclut, clutLoadBlocks(tex0)};
  // CLD 4 and 5 load only if CBP differs from CBP0 or CBP1. That test has passed by now, so they
  // are stored as 2 and 3, the unconditional loads that set the same register.
  if (load.tex0.cld >= 4) load.tex0.cld -= 2;
  // An earlier load whose blocks this one writes over no longer shows,
  // unless it is the last to set CBP0 or CBP1 and this one does not.
  std::vector<GsClutLoad>& loads = impl.clutLoads;
  // An index of loads.size() means no load in the list sets that register, as i never reaches it.
  size_t lastSetter[2] = {loads.size(), loads.size()};
  for (size_t i = 0; i < loads.size(); ++i)
    if (loads[i].tex0.cld == 2 || loads[i].tex0.cld == 3) lastSetter[loads[i].tex0.cld - 2] = i;
  size_t kept = 0;
  for (size_t i = 0; i < loads.size(); ++i) {
    const GsClutLoad& earlier = loads[i];
    // One block left uncovered is enough to keep a load: blocks 0110 under a new 0010 leave 0100.
    const bool shows = (earlier.blocks & ~load.blocks) != 0;
    const bool setsCbp = (i == lastSetter[0] || i == lastSetter[1]) && earlier.tex0.cld != load.tex0.cld;
    // Compacts in place; kept never passes i, so no entry still to be examined is overwritten.
    if (shows || setsCbp) loads[kept++] = earlier;
  }
  loads.resize(kept);
  loads.push_back(load);
}

std::vector<GsClutLoad> GSGpuBackend::clutLoads() const { return m_impl->clutLoads; }

bool GSGpuBackend::deviceLost() const { return m_impl->deviceLost.load(); }

GsTransferState* GSGpuBackend::GetTransferState(GsTransferState* out) {
  *out = m_impl->transferState;
  out->x = 0;
  out->y = 0;
  return out;
}

void GSGpuBackend::gifTransfer(const uint8_t* data, uint32_t bytes) {
  if (!data || bytes < 16) return;
  Impl& impl = *m_impl;
  ++impl.gifPackets;
  impl.gifBytes += bytes;
  // Only whole quadwords are queued: 40 bytes become 32, and the last 8 are dropped.
  const uint32_t whole = bytes & ~15u;
  impl.queueCommand(kGpuCommandGif, whole, 0, data, whole);
}

void GSGpuBackend::forwardRegister(uint32_t reg, uint64_t value) {
  // Only the low byte counts: 0x142 goes on as 0x42, while 0x180 is dropped.
  if ((reg & 0xFF) >= 0x80) return;
  m_impl->queueCommand(kGpuCommandRegister, reg & 0xFF, value, nullptr, 0);
}
