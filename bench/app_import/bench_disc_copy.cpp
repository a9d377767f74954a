// The copy of a disc into "datos": bytes per second from a sparse image of
// several gigabytes (files of up to 1 GiB each, as a real disc's large
// archives are), through the 4 MiB buffer and the staging folder. The image
// and the copy live in the system's temporary folder; each run removes them.
#include "disc_import.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using namespace velk::disc;

namespace {

constexpr uint64_t kFileBytes = 1ull << 30;

uint64_t gigabytes() {
  const char* value = std::getenv("VEXRA_BENCH_COPIA_GB");
  const long parsed = value ? std::strtol(value, nullptr, 10) : 0;
  return parsed > 0 ? uint64_t(parsed) : 4;
}

// A disc of the release whose data files are sparse: what matters is the
// copy's path through the buffer and the writes, not the source's medium.
DiscInfo sparseDisc(const fs::path& folder, uint64_t totalBytes) {
  fs::create_directories(folder);
  DiscInfo disc;
  disc.status = DiscCheckStatus::ok;
  disc.kind = DiscSourceKind::image;
  disc.source = folder / "disc.iso";
  disc.bootFile = "SLES_913.57";
  disc.videoMode = "PAL";
  uint32_t sector = 32;
  for (uint64_t done = 0, index = 0; done < totalBytes; done += kFileBytes, ++index) {
    const uint64_t size = std::min(kFileBytes, totalBytes - done);
    disc.files.push_back({"DATA/PACK" + std::to_string(index) + ".BIN", sector, size});
    sector += uint32_t((size + 2047) / 2048);
  }
  { std::ofstream(disc.source, std::ios::binary); }
  fs::resize_file(disc.source, uint64_t(sector) * 2048);
  finalizeDiscInfo(disc);
  return disc;
}

void BM_CopySparseImage(benchmark::State& state) {
  const uint64_t total = gigabytes() << 30;
  const fs::path folder = fs::temp_directory_path() / ("vexra-bench-copy-" + std::to_string(::getpid()));
  const DiscInfo disc = sparseDisc(folder / "src", total);
  for (auto _ : state) {
    std::error_code ignored;
    fs::remove_all(folder / "base", ignored);
    const DiscCopyResult result = copyDiscToData(disc, folder / "base", nullptr);
    if (result.code != DiscCopyCode::copied) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    ::sync();  // the rate counts the data reaching the disk, not the page cache
  }
  state.SetBytesProcessed(int64_t(state.iterations() * total));
  state.counters["GB"] = double(total) / double(1ull << 30);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_CopySparseImage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
