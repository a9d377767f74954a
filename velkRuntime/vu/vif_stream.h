#pragma once
// What a VIF carries from one handed-over block to the next. A block is
// whatever reached the interpreter at once (a gathered DMA chain, a stretch
// of RAM or scratchpad, one 16-byte FIFO store, the bytes a stall held), so a
// command's data may run on into the next block: FIFO stores of 16 bytes,
// scratchpad transfers wrapping at 16 KiB, a DIRECT cut by the end of a
// normal-mode transfer. The command is then gathered until its data is
// complete and carried out as if it had arrived whole; a DIRECT instead
// streams, sending whole GIF packets as soon as they are there. One record
// per PS2Memory (vif_streams.cpp makes it); game thread only.

#include <velkRuntime/core/neighbour_services.h>

#include <algorithm>
#include <cstdint>
#include <vector>

class PS2Memory;

// A command whose data is not complete yet (STMASK, STROW, STCOL, MPG, UNPACK).
struct VifCarriedCommand {
  bool active = false;
  bool interrupt = false;  // its word had the interrupt bit: VIF1 stalls once it is carried out
  uint32_t code = 0;
  uint32_t needed = 0;         // its data bytes
  std::vector<uint8_t> bytes;  // gathered data, then a tail of up to 16 bytes that follow it
};

// A VIF1 DIRECT or DIRECTHL whose quadwords run on into later blocks. The
// quadwords go to PATH2 in whole GIF packets: an IMAGE packet cut by a block
// end goes on behind synthetic IMAGE tags (PS2Memory's owed quadwords), a cut
// PACKED or REGLIST packet is gathered until complete.
struct Vif1DirectTransfer {
  bool active = false;
  bool hl = false;
  bool interrupt = false;
  uint32_t quadwordsLeft = 0;
  uint8_t partialQuad[16] = {};  // a quadword cut by a block end
  uint32_t partialBytes = 0;
  std::vector<uint8_t> packet;  // a cut PACKED or REGLIST packet, gathered
  uint32_t packetBytes = 0;     // its whole size
};

struct VifStreams {
  VifCarriedCommand command[2];  // VIF0, VIF1
  Vif1DirectTransfer direct;
  std::vector<uint8_t> continuation;  // assembly space of IMAGE continuation packets
};

// Gathers the carried command's data from `block` at `position` (moved on).
// False while it is still incomplete; true once it has been carried out with
// `run` (data, data bytes, end of the readable bytes).
template <class Run>
bool continueCarriedCommand(VifCarriedCommand& command, const uint8_t* block, uint32_t length, uint64_t& position,
                            Run&& run);
// Starts carrying the command whose data begins at `position`; the rest of
// the block is gathered.
void startCarriedCommand(VifCarriedCommand& command, uint32_t code, uint32_t needed, bool interrupt,
                         const uint8_t* block, uint32_t length, uint64_t& position);

// VIF1 DIRECT/DIRECTHL (vif1_direct.cpp). Starts a DIRECT whose word ended
// at `position` and sends what the block holds of it; continueVif1Direct
// goes on with a later block. Both move `position` past the bytes used.
void startVif1Direct(PS2Memory& memory, VifStreams& streams, uint32_t code, bool interrupt, const uint8_t* block,
                     uint32_t length, uint64_t& position);
void continueVif1Direct(PS2Memory& memory, VifStreams& streams, const uint8_t* block, uint32_t length,
                        uint64_t& position);
// Sends the next quadwords of the block as the rest of an IMAGE packet a
// DIRECT cut short (owed by PS2Memory). False when no whole quadword is left.
bool sendVif1ImageContinuation(PS2Memory& memory, VifStreams& streams, const uint8_t* block, uint32_t length,
                               uint64_t& position);

template <class Run>
bool continueCarriedCommand(VifCarriedCommand& command, const uint8_t* block, uint32_t length, uint64_t& position,
                            Run&& run) {
  const uint64_t have = command.bytes.size();
  const uint64_t take = std::min<uint64_t>(command.needed - have, length - position);
  command.bytes.insert(command.bytes.end(), block + position, block + position + take);
  position += take;
  if (command.bytes.size() < command.needed) return false;
  // The bytes after the data stay in the stream; a copy lets a V3 vector read
  // its w from the next element as it would in one block.
  const uint64_t tail = std::min<uint64_t>(16, length - position);
  command.bytes.insert(command.bytes.end(), block + position, block + position + tail);
  command.active = false;
  run(command.code, command.bytes.data(), command.needed, command.bytes.data() + command.bytes.size());
  command.bytes.clear();
  return true;
}
