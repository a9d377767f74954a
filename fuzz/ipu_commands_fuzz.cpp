// The IPU's commands on any bit stream: a program that drives the unit
// directly can hand it anything. The input is a first byte (the count of
// commands, modulo 17, and the size of the pieces below), the command words
// (4 bytes each, little-endian) and the stream behind them. The stream goes
// into the input FIFO whole, then each command runs. Whatever the bits,
// every command ends or waits for input, the output FIFO holds whole
// quadwords of macroblocks, the register counts stay in range, and only a
// command that reads the input waits. Then the same commands run with the
// stream fed in pieces each time a command waits: every command must answer
// what it answered with the whole stream there.
#include "fuzz_support.h"

#include "media/ipu.h"

#include <cstring>
#include <string>
#include <vector>

using namespace velk::media;

namespace {

// What one command left: its answer and the output it produced.
struct Step {
  uint32_t cmd = 0, status = 0;
  std::vector<uint8_t> output;
  bool operator==(const Step& o) const { return cmd == o.cmd && status == o.status && output == o.output; }
};

bool readsInput(uint32_t command) {
  const uint32_t code = command >> 28;
  if (code == 7 || code == 8) return (command & 0x7FF) != 0;  // CSC, PACK: MBC macroblocks
  return code >= 1 && code <= 6;
}

std::vector<Step> run(const uint8_t* words, size_t commands, const uint8_t* stream, size_t length, size_t piece) {
  ipuWriteCtrl(kIpuCtrlRst);
  ipuReset();
  size_t fed = piece == 0 ? length : 0;
  if (piece == 0 && length != 0) ipuWriteInFifo(stream, static_cast<uint32_t>(length));
  std::vector<Step> steps;
  for (size_t i = 0; i < commands; ++i) {
    uint32_t command;
    std::memcpy(&command, words + 4 * i, 4);
    // Stream parameters for the decoding commands come from IPU_CTRL.
    if ((command >> 28) == 1 || (command >> 28) == 2 || (command >> 28) == 3) ipuWriteCtrl(command & 0x07FF'0000u);
    ipuExecuteCommand(command);
    while (fed < length && (ipuReadCtrl() & kIpuBusy)) {
      const size_t n = std::min(piece, length - fed);
      ipuWriteInFifo(stream + fed, static_cast<uint32_t>(n));
      fed += n;
    }
    const uint32_t ctrl = ipuReadCtrl();
    FUZZ_CHECK((ctrl & 0xF) <= 8 && ((ctrl >> 4) & 0xF) <= 8, "IFC and OFC count at most 8 quadwords");
    FUZZ_CHECK((ctrl & (kIpuCtrlEcd | kIpuCtrlScd)) != (kIpuCtrlEcd | kIpuCtrlScd), "ECD and SCD exclude each other");
    FUZZ_CHECK(!(ctrl & kIpuBusy) || readsInput(command),
               "only a command that reads the input waits: " + std::to_string(command));
    FUZZ_CHECK(!(ctrl & kIpuBusy) || (ctrl & 0xF) == 0, "a waiting command has taken in the FIFO");
    FUZZ_CHECK(ipuOutFifoBytes() % 16 == 0, "the output is whole quadwords");
    Step step;
    step.cmd = ipuReadCmd();
    step.status = ctrl & (kIpuCtrlEcd | kIpuCtrlScd | kIpuBusy);
    step.output.resize(ipuOutFifoBytes());
    ipuReadOutFifo(step.output.data(), static_cast<uint32_t>(step.output.size()));
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t commands = std::min<size_t>(data[0] % 17, (size - 1) / 4);
  const size_t piece = size_t{1} << (data[0] / 17 % 8);  // 1 to 128 bytes
  const uint8_t* words = data + 1;
  const uint8_t* stream = data + 1 + 4 * commands;
  const size_t length = size - 1 - 4 * commands;
  const std::vector<Step> whole = run(words, commands, stream, length, 0);
  // BCLR empties whatever is in the FIFO, so a stream in pieces loses what
  // it has not been given yet: the comparison holds without it. A waiting
  // IDEC takes its macroblock again at every piece: long streams in small
  // pieces are left to the whole run.
  for (size_t i = 0; i < commands; ++i)
    if ((data[1 + 4 * i + 3] >> 4) == 0) return 0;
  if (length / piece > 1024) return 0;
  const std::vector<Step> pieces = run(words, commands, stream, length, piece);
  for (size_t i = 0; i < commands; ++i) {
    FUZZ_CHECK(pieces[i] == whole[i], "command " + std::to_string(i) + " in pieces of " + std::to_string(piece) +
                                          " answers as with the whole stream");
  }
  return 0;
}
