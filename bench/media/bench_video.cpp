// The video half's two costs: a 720x480 movie picture from elementary stream
// to the game's buffer (FFmpeg's MPEG-2 decode and RGBA conversion, then the
// macroblock write), in seconds per picture; and the IPU, in macroblocks per
// second: IDEC over every slice of a 720x480 I-frame, the same slices as a
// port's decoder reads them with VDEC, FDEC and BDEC into RAW16, and CSC of
// a picture's RAW8 macroblocks into RGB32. Both movies are encoded by the
// ffmpeg command at build time.

#include <velkRuntime/media/ipu.h>
#include <velkRuntime/media/mpeg_state.h>
#include <velkRuntime/media/video.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace velk::media;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void pictureToGuestBuffer(benchmark::State& state) {
  const Bytes stream = readFile(VEXRA_BENCH_MOVIE);
  if (stream.empty()) return state.SkipWithError("no movie");
  std::vector<uint8_t> ram(0x400'0000, 0);
  int64_t pictures = 0;
  for (auto _ : state) {
    MpegHandleState handle(0);
    handle.pss.ended = true;  // the whole stream at once: flushed at its end
    mpegSubmitVideo(handle, stream.data(), static_cast<uint32_t>(stream.size()), -1, -1, {0, 20000});
    for (const MpegPicture& picture : handle.pictures) mpegWriteMacroblocks(ram.data(), 0x10'0000, picture, 0);
    pictures += static_cast<int64_t>(handle.pictures.size());
    benchmark::DoNotOptimize(ram.data());
  }
  state.counters["seconds_per_picture"] =
      benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(pictureToGuestBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slices of an I-frame: bytes from each slice start code and the bits
// before its first macroblock_type (start code, quantiser_scale_code 5,
// extra_bit_slice 1, the first address increment 1).
struct Slice {
  Bytes bytes;
  uint32_t command;
};

std::vector<Slice> slicesOf(const Bytes& stream) {
  std::vector<Slice> slices;
  std::vector<size_t> codes;
  for (size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) codes.push_back(i);
  for (size_t k = 0; k < codes.size(); ++k) {
    const uint8_t id = stream[codes[k] + 3];
    if (id < 0x01 || id > 0xAF) continue;
    const size_t end = k + 1 < codes.size() ? codes[k + 1] : stream.size();
    Slice slice;
    slice.bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(codes[k]),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
    // Whole quadwords and one more of zeros: the slice's end is known by the
    // bits after it, as the next start code would tell it.
    slice.bytes.resize((slice.bytes.size() + 15) / 16 * 16 + 16, 0);
    const uint32_t qsc = stream[codes[k] + 4] >> 3;
    slice.command = 0x1000'0000u | (qsc << 16) | 39u;
    slices.push_back(std::move(slice));
  }
  return slices;
}

// IDEC over every slice, each fed whole before its command, or (piece > 0)
// after it in pieces of that many bytes, as a program storing quadwords to
// the FIFO itself does: each piece lets the waiting command take the
// macroblock it stopped in again.
void runIdec(benchmark::State& state, size_t piece) {
  const std::vector<Slice> slices = slicesOf(readFile(VEXRA_BENCH_IFRAME));
  if (slices.empty()) return state.SkipWithError("no I-frame");
  ipuWriteCtrl(kIpuCtrlRst);
  ipuReset();
  std::vector<uint8_t> out(45 * 1024);
  int64_t macroblocks = 0;
  for (auto _ : state) {
    for (const Slice& slice : slices) {
      ipuExecuteCommand(0);
      if (piece == 0) {
        ipuWriteInFifo(slice.bytes.data(), static_cast<uint32_t>(slice.bytes.size()));
        ipuExecuteCommand(slice.command);
      } else {
        ipuExecuteCommand(slice.command);
        for (size_t at = 0; at < slice.bytes.size(); at += piece)
          ipuWriteInFifo(slice.bytes.data() + at, static_cast<uint32_t>(std::min(piece, slice.bytes.size() - at)));
      }
      const uint32_t bytes = ipuOutFifoBytes();
      macroblocks += bytes / 1024;
      while (ipuReadOutFifo(out.data(), static_cast<uint32_t>(out.size())) != 0) {
      }
    }
  }
  state.counters["macroblocks_per_s"] =
      benchmark::Counter(static_cast<double>(macroblocks), benchmark::Counter::kIsRate);
}

void idecMacroblocks(benchmark::State& state) { runIdec(state, 0); }
BENCHMARK(idecMacroblocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void idecMacroblocksFedByQuadword(benchmark::State& state) { runIdec(state, 16); }
BENCHMARK(idecMacroblocksFedByQuadword)->Unit(benchmark::kMillisecond)->UseRealTime();

void bdecMacroblocks(benchmark::State& state) {
  const std::vector<Slice> slices = slicesOf(readFile(VEXRA_BENCH_IFRAME));
  if (slices.empty()) return state.SkipWithError("no I-frame");
  ipuWriteCtrl(kIpuCtrlRst);
  ipuReset();
  ipuWriteCtrl(1u << kIpuCtrlPctShift);  // an I picture
  std::vector<uint8_t> out(45 * kIpuRaw16Bytes);
  int64_t macroblocks = 0;
  for (auto _ : state) {
    for (const Slice& slice : slices) {
      ipuExecuteCommand(0);
      ipuWriteInFifo(slice.bytes.data(), static_cast<uint32_t>(slice.bytes.size()));
      uint32_t skip = slice.command & 0x3F, qsc = (slice.command >> 16) & 0x1F;
      for (bool first = true;; first = false) {
        if (!first) {
          ipuExecuteCommand(0x3000'0000u);  // VDEC: the address increment
          if (ipuReadCtrl() & (kIpuCtrlScd | kIpuCtrlEcd)) break;
        }
        ipuExecuteCommand(0x3400'0000u | skip);  // VDEC: the macroblock type
        skip = 0;
        if (ipuReadCmd() & kIpuMbQuant) {
          ipuExecuteCommand(0x4000'0000u);  // FDEC
          qsc = ipuReadCmd() >> 27;
          skip = 5;
        }
        ipuExecuteCommand(0x2800'0000u | (first ? 1u << 26 : 0) | (qsc << 16) | skip);
        skip = 0;
        if (ipuReadCtrl() & kIpuCtrlEcd) break;
        ++macroblocks;
      }
      while (ipuReadOutFifo(out.data(), static_cast<uint32_t>(out.size())) != 0) {
      }
    }
  }
  state.counters["macroblocks_per_s"] =
      benchmark::Counter(static_cast<double>(macroblocks), benchmark::Counter::kIsRate);
}
BENCHMARK(bdecMacroblocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void cscMacroblocks(benchmark::State& state) {
  constexpr uint32_t kPicture = 45 * 30;  // 720x480
  std::vector<uint8_t> raw8(kPicture * kIpuRaw8Bytes);
  for (size_t i = 0; i < raw8.size(); ++i) raw8[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
  ipuWriteCtrl(kIpuCtrlRst);
  ipuReset();
  std::vector<uint8_t> out(kPicture * kIpuRgb32Bytes);
  int64_t macroblocks = 0;
  for (auto _ : state) {
    ipuExecuteCommand(0);
    ipuWriteInFifo(raw8.data(), static_cast<uint32_t>(raw8.size()));
    ipuExecuteCommand(0x7000'0000u | kPicture);
    macroblocks += ipuReadOutFifo(out.data(), static_cast<uint32_t>(out.size())) / kIpuRgb32Bytes;
  }
  state.counters["macroblocks_per_s"] =
      benchmark::Counter(static_cast<double>(macroblocks), benchmark::Counter::kIsRate);
}
BENCHMARK(cscMacroblocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
