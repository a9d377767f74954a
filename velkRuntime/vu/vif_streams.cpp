// The per-memory stream record: made with each PS2Memory, dropped whole by a
// VIF reset and by PS2Memory::initialize.

#include "vif_stream.h"

// Keeps the state of a command cut by a block end: startCarriedCommand fills it,
// continueCarriedCommand in the header completes it, and resetVifStream abandons it.
template <>
void NeighbourDelete<VifStreams>::operator()(VifStreams* object) const noexcept {
  delete object;
}

Owned<VifStreams> makeVifStreams() { return Owned<VifStreams>(new VifStreams); }

void resetVifStream(VifStreams& streams, uint32_t unit) {
  VifCarriedCommand& command = streams.command[unit & 1];
  command.active = false;
  command.interrupt = false;
  command.bytes.clear();
  // The DIRECT state belongs to VIF1, so resetting VIF0 leaves a running transfer alone.
  if (unit == 1) {
    Vif1DirectTransfer& direct = streams.direct;
    direct.active = false;
    direct.interrupt = false;
    direct.quadwordsLeft = 0;
    direct.partialBytes = 0;
    direct.packet.clear();
    direct.packetBytes = 0;
  }
}

void startCarriedCommand(VifCarriedCommand& command, uint32_t code, uint32_t needed, bool interrupt,
                         const uint8_t* block, uint32_t length, uint64_t& position) {
  command.active = true;
  command.interrupt = interrupt;
  command.code = code;
  command.needed = needed;
  // Replaces earlier leftovers. needed must not be below this count, since the continuation
  // subtracts it unsigned.
  command.bytes.assign(block + position, block + length);
  position = length;
}
