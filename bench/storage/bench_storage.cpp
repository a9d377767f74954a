// sceCdRead throughput from a data folder's file (bytes per second; the drive
// streams 2700 x 2048 B/s, about 5.5 MB/s, which a read must beat by far),
// and sceMcGetDir of a card folder of 1,000 files (each call lists, sorts and
// filters the whole folder again).

#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/storage/cd_library.h>
#include <velkRuntime/storage/memory_card.h>
#include <velkRuntime/storage/storage_paths.h>
#include <velkRuntime/stubs/ps2_stubs.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Calls storage handlers directly, the way guest code would: words in registers from a0 on, paths
// and results in guest RAM. Each benchmark builds its own machine over a fresh temporary folder,
// fills that folder with host files, puts a guest path at 0x1000 and then times repeated calls.
// The folder roots are published before the runtime is created, and the tree is deleted with the
// machine.
struct StorageMachine {
  StorageMachine() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/vexra-bench-storage-XXXXXX";
    root = ::mkdtemp(pattern);
    velk::storage::publishFileRoots(root / "host", root / "cd", root / "cards" / "mc0");
    runtime = std::make_unique<PS2Runtime>();
    runtime->memory.initialize();
    rdram = runtime->memory.getRDRAM();
    resetR5900Context(ctx);
  }
  ~StorageMachine() { fs::remove_all(root); }
  void call(GuestFunction handler, std::initializer_list<uint32_t> words) {
    int slot = 0;
    // Word i goes to register a0 + i, so a fifth and sixth word land in the two registers after
    // a3, as sceMcGetDir below needs.
    for (uint32_t word : words) ctx.gpr[kRegA0 + slot++].u64[0] = word;
    handler(rdram, &ctx, runtime.get());
  }
  fs::path root;
  std::unique_ptr<PS2Runtime> runtime;
  R5900Context ctx{};
  uint8_t* rdram = nullptr;
};

void BM_CdReadLooseFile(benchmark::State& state) {
  StorageMachine m;
  const uint32_t sectors = static_cast<uint32_t>(state.range(0));
  fs::create_directories(m.root / "cd");
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // the search.
  std::ofstream(m.root / "cd" / "MOVIE.PSS", std::ios::binary) << std::string(size_t(sectors) * 2048, 'm');
  std::strcpy(reinterpret_cast<char*>(m.rdram + 0x1000), "MOVIE.PSS");
  m.call(ps2_stubs::sceCdSearchFile, {0x2000, 0x1000});
  uint32_t lbn;
  // The search result at 0x2000 begins with the file's first sector, which the reads below start
  // from.
  std::memcpy(&lbn, m.rdram + 0x2000, 4);
  for (auto _ : state) {
    // The largest read, 256 * 2048 = 0x80000 bytes, ends at 0x180000, well clear of the name and
    // the search result.
    m.call(ps2_stubs::sceCdRead, {lbn, sectors, 0x10'0000});
    benchmark::DoNotOptimize(m.rdram[0x10'0000]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * sectors * 2048);
}
BENCHMARK(BM_CdReadLooseFile)->Arg(16)->Arg(256);

void BM_McGetDirThousandFiles(benchmark::State& state) {
  StorageMachine m;
  const fs::path folder = m.root / "cards" / "mc0" / "SAVES";
  fs::create_directories(folder);
  for (int i = 0; i < 1000; ++i) std::ofstream(folder / ("save" + std::to_string(i) + ".dat")) << "x";
  std::strcpy(reinterpret_cast<char*>(m.rdram + 0x1000), "/SAVES/*");
  for (auto _ : state) {
    m.call(ps2_stubs::sceMcGetDir, {0, 0, 0x1000, 0, 1000, 0x10'0000});
    int32_t command, result;
    // The listing's outcome is collected here: the command goes to 0x2000 and the result, an entry
    // count, to 0x2004.
    m.call(ps2_stubs::sceMcSync, {0, 0x2000, 0x2004});
    std::memcpy(&command, m.rdram + 0x2000, 4);
    std::memcpy(&result, m.rdram + 0x2004, 4);
    // A short listing would be less work and flatter the figure, so it ends the run with an error.
    if (result != 1000) state.SkipWithError("listing incomplete");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_McGetDirThousandFiles);

}  // namespace

BENCHMARK_MAIN();
