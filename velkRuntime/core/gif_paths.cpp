// GIF packet intake from the three paths. Packets go to the runtime's queue,
// or to the fallback sink when no queue is attached. Path ordering and the
// PATH3 mask hold arrive with the GIF path model.

#include "gif_packet_queue.h"
#include "ps2_memory.h"

void PS2Memory::sendGifPacket(uint32_t path, const uint8_t* data, uint32_t size, bool /*passThrough*/,
                              bool /*directHl*/) {
  if (!data || size == 0) return;
  if (attachedGifQueue) {
    attachedGifQueue->push(path, data, size);
  } else if (gifFallbackSink) {
    gifFallbackSink(data, size);
  }
}
