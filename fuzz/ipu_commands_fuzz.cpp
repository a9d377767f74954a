// The IPU's commands on any bit stream: a program that drives the unit
// directly can hand it anything. The input is a first byte (the count of
// commands, modulo 17), the command words (4 bytes each, little-endian) and
// the stream behind them. The stream goes into the input FIFO whole, then
// each command runs. Every command runs to its end inside its write, on what
// the FIFO holds (bits past the end read as zero), so whatever the bits: BUSY
// never reads 1 after a write, the output FIFO holds whole quadwords of
// macroblocks, and the register counts stay in range. Then the same commands
// run again after a reset: the reset leaves nothing of the first run behind,
// so every command answers what it answered the first time.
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

std::vector<Step> run(const uint8_t* words, size_t commands, const uint8_t* stream, size_t length) {
  ipuWriteCtrl(kIpuCtrlRst);
  ipuReset();
  if (length != 0) ipuWriteInFifo(stream, static_cast<uint32_t>(length));
  std::vector<Step> steps;
  for (size_t i = 0; i < commands; ++i) {
    uint32_t command;
    std::memcpy(&command, words + 4 * i, 4);
    // CSC and PACK convert up to 2,047 macroblocks, of zeros once the stream
    // has ended: at most 63 here, so that the fuzzer gets through more inputs.
    if ((command >> 28) == 7 || (command >> 28) == 8) command &= ~0x7C0u;
    // Stream parameters for the decoding commands come from IPU_CTRL.
    if ((command >> 28) == 1 || (command >> 28) == 2 || (command >> 28) == 3) ipuWriteCtrl(command & 0x07FF'0000u);
    ipuExecuteCommand(command);
    const uint32_t ctrl = ipuReadCtrl();
    FUZZ_CHECK((ctrl & 0xF) <= 8 && ((ctrl >> 4) & 0xF) <= 8, "IFC and OFC count at most 8 quadwords");
    FUZZ_CHECK((ctrl & (kIpuCtrlEcd | kIpuCtrlScd)) != (kIpuCtrlEcd | kIpuCtrlScd), "ECD and SCD exclude each other");
    FUZZ_CHECK(!(ctrl & kIpuBusy), "every command ends inside its write: " + std::to_string(command));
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
  const uint8_t* words = data + 1;
  const uint8_t* stream = data + 1 + 4 * commands;
  const size_t length = size - 1 - 4 * commands;
  const std::vector<Step> first = run(words, commands, stream, length);
  const std::vector<Step> again = run(words, commands, stream, length);
  for (size_t i = 0; i < commands; ++i)
    FUZZ_CHECK(again[i] == first[i], "command " + std::to_string(i) + " answers after a reset as it did before");
  return 0;
}
