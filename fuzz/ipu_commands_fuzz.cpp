// The IPU's commands on any bit stream: a program that drives the unit
// directly can hand it anything. The input is a count of commands, the
// command words (4 bytes each, little-endian) and the stream behind them;
// the stream goes into the input FIFO, then each command runs. Whatever the
// bits, every command ends, the output FIFO holds whole quadwords of
// macroblocks, the register counts stay in range, and a waiting CSC or PACK
// is the only thing that reads BUSY.
#include "fuzz_support.h"

#include "media/ipu.h"

#include <cstring>
#include <string>

using namespace velk::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t commands = std::min<size_t>(data[0] % 17, (size - 1) / 4);
  const uint8_t* stream = data + 1 + 4 * commands;
  const size_t length = size - 1 - 4 * commands;
  ipuWriteCtrl(kIpuCtrlRst);
  ipuReset();
  if (length != 0) ipuWriteInFifo(stream, static_cast<uint32_t>(length));
  for (size_t i = 0; i < commands; ++i) {
    uint32_t command;
    std::memcpy(&command, data + 1 + 4 * i, 4);
    // Stream parameters for the decoding commands come from IPU_CTRL.
    if ((command >> 28) == 1 || (command >> 28) == 2 || (command >> 28) == 3) ipuWriteCtrl(command & 0x07FF'0000u);
    ipuExecuteCommand(command);
    const uint32_t ctrl = ipuReadCtrl();
    FUZZ_CHECK((ctrl & 0xF) <= 8 && ((ctrl >> 4) & 0xF) <= 8, "IFC and OFC count at most 8 quadwords");
    FUZZ_CHECK((ctrl & (kIpuCtrlEcd | kIpuCtrlScd)) != (kIpuCtrlEcd | kIpuCtrlScd), "ECD and SCD exclude each other");
    const uint32_t code = command >> 28;
    FUZZ_CHECK(!(ctrl & kIpuBusy) || ((code == 7 || code == 8) && (command & 0x7FF) != 0),
               "only a CSC or PACK waits: " + std::to_string(command));
    FUZZ_CHECK(ipuOutFifoBytes() % 16 == 0, "the output is whole quadwords");
    uint8_t quadword[16];
    while (ipuReadOutFifo(quadword, sizeof quadword) != 0) {
    }
  }
  return 0;
}
