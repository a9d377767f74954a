// VIF1 DIRECT and DIRECTHL: the command's quadwords go to the GIF as PATH2,
// straight from the block without a copy when they lie in it. A transfer cut
// by the end of a block goes on with the next one, and the GS still sees
// whole GIF packets: the quadwords of an IMAGE packet cut at the block end
// follow behind IMAGE tags of their own (NLOOP the quadwords of the piece,
// EOP on the last one), a cut PACKED or REGLIST packet is gathered and sent
// once complete.
//
// A DIRECT that ends before the IMAGE packet it started (its IMMEDIATE
// smaller than the packet) leaves the packet's missing quadwords owed: the
// stream's next quadwords complete it before any further command is read.
// A PACKED or REGLIST packet running past the end of its DIRECT goes as it is.

#include "vif_stream.h"

#include <velkRuntime/core/ps2_memory.h>

#include <algorithm>
#include <cstring>

namespace {

// GIFtag low word: NLOOP bits 0-14, EOP 15, FLG 58-59, NREG 60-63 (0: 16).
uint32_t packetDataQuadwords(uint64_t tag, uint32_t& flg) {
  const uint32_t nloop = static_cast<uint32_t>(tag & 0x7FFF);
  flg = static_cast<uint32_t>(tag >> 58) & 3;
  uint32_t nreg = static_cast<uint32_t>(tag >> 60);
  if (nreg == 0) nreg = 16;
  switch (flg) {
    case 0: return nreg * nloop;            // PACKED
    case 1: return (nreg * nloop + 1) / 2;  // REGLIST: 64-bit words, raised to a quadword
    default: return nloop;                  // IMAGE
  }
}

// Sends up to `quadwords` quadwords at `data` as the owed rest of an IMAGE
// packet, behind a tag of their own; returns how many it sent.
uint32_t sendImagePiece(PS2Memory& memory, VifStreams& streams, const uint8_t* data, uint32_t quadwords) {
  const uint32_t owed = memory.vif1DirectOwed();
  const bool hl = memory.vif1DirectOwedHl();
  const uint32_t k = std::min(quadwords, owed);
  if (k == 0) return 0;
  const uint64_t tag = k | (k == owed ? 0x8000ull : 0) | (2ull << 58);
  std::vector<uint8_t>& packet = streams.continuation;
  packet.assign(16 + 16 * static_cast<size_t>(k), 0);
  std::memcpy(packet.data(), &tag, 8);
  std::memcpy(packet.data() + 16, data, 16 * static_cast<size_t>(k));
  memory.sendGifPacket(2, packet.data(), static_cast<uint32_t>(packet.size()), true, hl);
  const uint32_t left = owed - k;
  memory.setVif1DirectOwed(left, left != 0 && hl);
  return k;
}

// `count` quadwords of the DIRECT's data, cut where the block (or the stash
// of a cut quadword) ends. `last`: they end the DIRECT.
void sendDirectQuadwords(PS2Memory& memory, VifStreams& streams, const uint8_t* q, uint32_t count, bool last) {
  Vif1DirectTransfer& direct = streams.direct;
  uint32_t at = 0;
  while (at < count) {
    if (memory.vif1DirectOwed()) {
      at += sendImagePiece(memory, streams, q + 16 * at, count - at);
      continue;
    }
    if (!direct.packet.empty()) {
      const uint32_t need = (direct.packetBytes - static_cast<uint32_t>(direct.packet.size())) / 16;
      const uint32_t k = std::min(need, count - at);
      direct.packet.insert(direct.packet.end(), q + 16 * at, q + 16 * (at + k));
      at += k;
      if (direct.packet.size() == direct.packetBytes) {
        memory.sendGifPacket(2, direct.packet.data(), direct.packetBytes, true, direct.hl);
        direct.packet.clear();
      }
      continue;
    }
    // Whole packets from here: sent in one piece up to the first cut one.
    uint32_t end = at;
    uint32_t owe = 0;
    uint32_t cutPacket = 0;
    while (end < count) {
      uint64_t tag;
      std::memcpy(&tag, q + 16 * end, 8);
      uint32_t flg;
      const uint32_t data = packetDataQuadwords(tag, flg);
      if (flg == 3) {  // no packet to follow: the rest goes as it is
        end = count;
        break;
      }
      if (count - end - 1 >= data) {
        end += 1 + data;
        continue;
      }
      if (flg == 2) {
        owe = data - (count - end - 1);
        end = count;
      } else if (last) {
        end = count;
      } else {
        cutPacket = 1 + data;
      }
      break;
    }
    if (end > at) memory.sendGifPacket(2, q + 16 * at, 16 * (end - at), true, direct.hl);
    if (owe) memory.setVif1DirectOwed(owe, direct.hl);
    if (cutPacket) {
      direct.packet.assign(q + 16 * end, q + 16 * count);
      direct.packetBytes = 16 * cutPacket;
    }
    at = count;
  }
  if (last && !direct.packet.empty()) {
    // The DIRECT ended inside the packet it gathered: what there is goes.
    memory.sendGifPacket(2, direct.packet.data(), static_cast<uint32_t>(direct.packet.size()), true, direct.hl);
    direct.packet.clear();
  }
}

void takeQuadwords(PS2Memory& memory, VifStreams& streams, const uint8_t* data, uint32_t count) {
  Vif1DirectTransfer& direct = streams.direct;
  direct.quadwordsLeft -= count;
  const bool last = direct.quadwordsLeft == 0;
  sendDirectQuadwords(memory, streams, data, count, last);
  if (last) direct.active = false;
}

}  // namespace

void continueVif1Direct(PS2Memory& memory, VifStreams& streams, const uint8_t* block, uint32_t length,
                        uint64_t& position) {
  Vif1DirectTransfer& direct = streams.direct;
  if (direct.partialBytes) {
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(16 - direct.partialBytes, length - position));
    std::memcpy(direct.partialQuad + direct.partialBytes, block + position, take);
    position += take;
    direct.partialBytes += take;
    if (direct.partialBytes < 16) return;
    direct.partialBytes = 0;
    takeQuadwords(memory, streams, direct.partialQuad, 1);
    if (!direct.active) return;
  }
  const uint32_t whole = static_cast<uint32_t>(std::min<uint64_t>(direct.quadwordsLeft, (length - position) / 16));
  if (whole) {
    takeQuadwords(memory, streams, block + position, whole);
    position += 16ull * whole;
  }
  if (direct.active && position < length) {
    // The next quadword starts here and ends in a later block.
    direct.partialBytes = static_cast<uint32_t>(length - position);
    std::memcpy(direct.partialQuad, block + position, direct.partialBytes);
    position = length;
  }
}

void startVif1Direct(PS2Memory& memory, VifStreams& streams, uint32_t code, bool interrupt, const uint8_t* block,
                     uint32_t length, uint64_t& position) {
  Vif1DirectTransfer& direct = streams.direct;
  const uint32_t immediate = code & 0xFFFF;
  direct.active = true;
  direct.hl = ((code >> 24) & 0x7F) == 0x51;
  direct.interrupt = interrupt;
  direct.quadwordsLeft = immediate == 0 ? 0x1'0000 : immediate;
  direct.partialBytes = 0;
  direct.packet.clear();
  continueVif1Direct(memory, streams, block, length, position);
}

bool sendVif1ImageContinuation(PS2Memory& memory, VifStreams& streams, const uint8_t* block, uint32_t length,
                               uint64_t& position) {
  const uint32_t whole = static_cast<uint32_t>(std::min<uint64_t>((length - position) / 16, 0xFFFF'FFFFu));
  const uint32_t sent = sendImagePiece(memory, streams, block + position, whole);
  position += 16ull * sent;
  return sent != 0;
}
