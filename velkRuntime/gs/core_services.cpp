// The GS device's side of the guest machine core's neighbour services
// (core/neighbour_services.h): the runtime's GS is made here, drawing with the
// threaded software backend (or the plain one, VELK_GS_THREAD=0), or with the
// GPU bridge when VELK_GS=gpu.
#include "core/neighbour_services.h"
#include "core/ps2_memory.h"
#include "gs/gpu_backend.h"
#include "gs/gs.h"
#include "gs/gs_gif_worker.h"
#include "gs/threaded_backend.h"

#include <atomic>
#include <memory>

namespace {

// The GS that guest memory's display-change notification and status reads
// reach: the one
// last bound to guest memory. Cleared when that GS is destroyed.
std::atomic<GS*> g_boundGs{nullptr};

}  // namespace

template <>
void NeighbourDelete<GS>::operator()(GS* object) const noexcept {
  GS* expected = object;
  g_boundGs.compare_exchange_strong(expected, nullptr);
  delete object;
}

Owned<GS> makeGsDevice() {
  // A backend replaced by none gets a new software backend too.
  setGsBackendFactory(&createGsRasterBackend);
  return Owned<GS>(new GS(createGsRasterBackend()));
}

void gsInitialize(GS& gs, uint8_t* vram, uint32_t vramSize, GsPrivilegedRegisters* privileged) {
  gs.initialize(vram, vramSize, privileged);
  // VELK_GS=gpu puts the GPU bridge in place of the software backend (which
  // stays when the bridge, its interface or Vulkan is missing). The GS hands
  // it the privileged block; no pointer to it is kept here, since a lost
  // device's hand-over deletes it on the GS's own threads.
  if (!gs.hasGpuBackend()) {
    if (std::unique_ptr<GSGpuBackend> chosen = createGsBackendFromEnvironment()) gs.setRasterBackend(std::move(chosen));
  }
  g_boundGs.store(&gs);
}

bool gsSubmitGifPacket(GS& gs, const uint8_t* data, uint32_t size) {
  gs.submitGifPacket(data, size);
  return true;
}

bool gsTakePresentedFrame(GS& gs, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
  gs.presentGsFrame();
  return gs.copyPresentedFrame(rgba, width, height);
}

GifNativeServices gsGifNativeServices(GS& gs) {
  GifNativeServices services;
  services.uploadImage = [&gs](uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                               const uint8_t* data, uint32_t size) {
    gs.uploadImageNative(bitbltbuf, trxpos, trxreg, trxdir, data, size);
  };
  services.processPackedPacket = [&gs](const uint8_t* data, uint32_t size) {
    return gs.processNativePackedGIFPacket(data, size);
  };
  return services;
}

void notifyDisplayChanged() {
  if (GS* gs = g_boundGs.load()) gs->notifyDisplayChanged();
}

void gsWaitForStatusRead() {
  if (GS* gs = g_boundGs.load()) gs->gifWorker().waitForStatusRead();
}

uint64_t recentGpuFrameNumber() {
  GS* gs = g_boundGs.load();
  return gs ? gs->recentGpuFrameNumber() : 0;
}
