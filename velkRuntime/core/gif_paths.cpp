// The one entry of the three GIF paths: PATH1 (VU1 XGKICK), PATH2 (VIF1
// DIRECT/DIRECTHL) and PATH3 (the GIF DMA channel), and the PATH3 mask.
//
// | path | sender                       | pass-through | flag           |
// |------|------------------------------|--------------|----------------|
// | 1    | VU1 XGKICK, per kicked packet | yes         | none           |
// | 2    | VIF1 DIRECT / DIRECTHL data  | yes          | set: DIRECTHL  |
// | 3    | processDmaQueues (GIF DMA)   | no           | none           |
//
// A PATH1 or PATH2 packet finding the queue empty goes straight to the GS; one
// finding PATH3 packets waiting joins them and the batch is ordered and
// replayed at once. PATH3 packets wait for the next PATH1/PATH2 packet or the
// end of processDmaQueues; while VIF1 masks PATH3 they are held here.

#include "gif_packet_queue.h"
#include "neighbour_services.h"
#include "ps2_memory.h"

namespace {

// Experiments 78, 79 and 174 send every packet through the queue.
bool passThroughAllowed() {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  return mode != 78 && mode != 79 && mode != 174;
}

}  // namespace

void PS2Memory::sendGifPacket(uint32_t path, const uint8_t* data, uint32_t size, bool passThrough, bool directHl) {
  if (!data || size < 16) return;
  if (path == 3) {
    if (path3Masked) {
      heldPath3Packets.emplace_back(data, data + size);
      return;
    }
    flushHeldPath3Packets(false);  // held packets go out ahead of this one
  }
  if (passThrough && attachedGifQueue && passThroughAllowed() && attachedGifQueue->passThrough(data, size)) return;
  if (attachedGifQueue) {
    attachedGifQueue->push(path, data, size, directHl);
  } else if (gifFallbackSink) {
    gifFallbackSink(data, size);
  }
  if (passThrough && attachedGifQueue) attachedGifQueue->flush();
}

void PS2Memory::flushHeldPath3Packets(bool flushQueue) {
  if (path3Masked || heldPath3Packets.empty()) return;
  for (const std::vector<uint8_t>& packet : heldPath3Packets) {
    if (packet.size() < 16) continue;
    const uint32_t size = static_cast<uint32_t>(packet.size());
    if (attachedGifQueue) {
      attachedGifQueue->push(3, packet.data(), size, false);
    } else if (gifFallbackSink) {
      gifFallbackSink(packet.data(), size);
    }
  }
  heldPath3Packets.clear();
  if (flushQueue && attachedGifQueue) attachedGifQueue->flush();
}

void PS2Memory::setPath3Mask(bool masked) {
  const bool wasMasked = path3Masked;
  path3Masked = masked;
  if (wasMasked && !masked) flushHeldPath3Packets(true);
}
