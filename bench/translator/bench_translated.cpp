// Translated code against native code: the same C kernels (CRC-32, a float
// matrix multiply, a sort, string and copy work) built for the host at -O2,
// built for the host at -O2 without vectorisation, and built for the R5900
// then translated, timed side by side. Each benchmark reports the three times
// per call, speed_vs_native (native time / translated time; 1.0 = native
// speed) and speed_vs_scalar_native (the same against the build without
// vectorisation, which like the guest code handles one element at a time).
// BM_Translation reports the translator's time and output size per 1,000
// guest functions.
//
// `bench_translated --repeat=<kernel>,<build>,<calls>` (kernel: crc32, matrix,
// sort or strings; build: native, scalar or translated) only calls that build
// of the kernel so many times and prints the fastest and the median call: on a
// shared machine, whose speed wanders by tens of percent, the fastest of many
// calls compares two builds of the translator more steadily than a mean.
#include "core/guest_branch.h"
#include "core/ps2_runtime.h"
#include "elf_image.h"
#include "output.h"
#include "program.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
void bench_init(void);
uint32_t bench_crc32(void);
uint32_t bench_matrix(void);
uint32_t bench_sort(void);
uint32_t bench_strings(void);
// The build without vectorisation (renamed by bench/translator/CMakeLists.txt).
void scalar_bench_init(void);
uint32_t scalar_bench_crc32(void);
uint32_t scalar_bench_matrix(void);
uint32_t scalar_bench_sort(void);
uint32_t scalar_bench_strings(void);
}

namespace {

using Clock = std::chrono::steady_clock;

// Runs ctx from its pc until it returns to 0, entering functions through the
// table as the scheduler does. The runtime's EE kernel answers the
// checkpoints; with one context and no events it only counts cycles, and a
// yield (a slice end) just enters the resume point again.
void runUntilReturn(PS2Runtime& runtime, R5900Context& ctx) {
  uint8_t* ram = runtime.memory.getRDRAM();
  while (ctx.pc != 0) {
    const GuestFunction function = runtime.lookupGuestFunction(ctx.pc);
    const uint32_t entered = ctx.pc;
    const uint64_t transfers = guestTransferCount();
    function(ram, &ctx, &runtime);
    if (ctx.pc == entered && guestTransferCount() == transfers) ctx.pc = ctx.gpr[kRegRa].u32[0];
  }
}

// One loaded guest image; kernels are entered by address with ra = 0, so the
// loop ends when the kernel returns.
class Guest {
 public:
  Guest() : m_elf(velk::translator::ElfImage::load(BENCH_ELF)) {
    m_runtime = std::make_unique<PS2Runtime>();
    if (!m_runtime->memory.initialize() || !m_runtime->loadElfFile(BENCH_ELF)) std::abort();
    setGuestCheckpointBatch(kDefaultGuestCheckpointBatch);
    call("bench_init");
  }
  uint32_t call(const char* name) {
    R5900Context& ctx = m_runtime->mainContext;
    ctx.pc = address(name);
    ctx.gpr[kRegRa].u64[0] = 0;
    ctx.gpr[kRegSp].u64[0] = kStackAreaTop - 0x10;
    runUntilReturn(*m_runtime, ctx);
    return ctx.gpr[kRegV0].u32[0];
  }

 private:
  uint32_t address(const char* name) const {
    for (const auto& symbol : m_elf.symbols())
      if (symbol.name == name) return symbol.address;
    std::fprintf(stderr, "no symbol %s in %s\n", name, BENCH_ELF);
    std::abort();
  }
  velk::translator::ElfImage m_elf;
  std::unique_ptr<PS2Runtime> m_runtime;
};

Guest& guest() {
  static Guest instance;
  return instance;
}

void sideBySide(benchmark::State& state, uint32_t (*native)(), uint32_t (*scalar)(), const char* guestName) {
  Guest& g = guest();
  static bool nativeReady = false;
  if (!nativeReady) {
    bench_init();
    scalar_bench_init();
    nativeReady = true;
  }
  const uint32_t expected = native();
  if (scalar() != expected) {
    state.SkipWithError("the two native builds differ");
    return;
  }
  if (g.call(guestName) != expected) {
    state.SkipWithError("translated result differs from native");
    return;
  }
  // Each build works on its own copy of the data (the guest's is in guest
  // RAM), and the three copies together overflow the L1 cache: every timed
  // call follows an untimed call of the same build, so that each is timed
  // with its data as warm as the others'.
  auto timed = [](auto&& call) {
    benchmark::DoNotOptimize(call());
    const auto start = Clock::now();
    benchmark::DoNotOptimize(call());
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double nativeSeconds = 0, scalarSeconds = 0, translatedSeconds = 0;
  for (auto _ : state) {
    nativeSeconds += timed(native);
    scalarSeconds += timed(scalar);
    translatedSeconds += timed([&] { return g.call(guestName); });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["native_us"] = 1e6 * nativeSeconds / n;
  state.counters["scalar_native_us"] = 1e6 * scalarSeconds / n;
  state.counters["translated_us"] = 1e6 * translatedSeconds / n;
  state.counters["speed_vs_native"] = nativeSeconds / translatedSeconds;
  state.counters["speed_vs_scalar_native"] = scalarSeconds / translatedSeconds;
}

void BM_Crc32(benchmark::State& state) { sideBySide(state, bench_crc32, scalar_bench_crc32, "bench_crc32"); }
void BM_MatrixMultiply(benchmark::State& state) {
  sideBySide(state, bench_matrix, scalar_bench_matrix, "bench_matrix");
}
void BM_Sort(benchmark::State& state) { sideBySide(state, bench_sort, scalar_bench_sort, "bench_sort"); }
void BM_Strings(benchmark::State& state) {
  sideBySide(state, bench_strings, scalar_bench_strings, "bench_strings");
}

void BM_Translation(benchmark::State& state) {
  const auto directory = std::filesystem::temp_directory_path() / "vexra-bench-translation";
  size_t functions = 0, bytes = 0, instructions = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const velk::translator::ElfImage elf = velk::translator::ElfImage::load(BENCH_ELF);
    const velk::translator::Program program(elf);
    velk::translator::OutputOptions options;
    options.directory = directory.string();
    options.sourceName = "bench";
    const auto summary = velk::translator::writeTranslation(program, options);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    functions = summary.functions;
    bytes = summary.bytes;
    instructions = summary.instructions;
  }
  const double perThousand = 1000.0 / static_cast<double>(functions);
  state.counters["functions"] = static_cast<double>(functions);
  state.counters["instructions"] = static_cast<double>(instructions);
  state.counters["cpp_bytes_per_1000_functions"] = perThousand * static_cast<double>(bytes);
  state.counters["seconds_per_1000_functions"] = perThousand * seconds / static_cast<double>(state.iterations());
  std::filesystem::remove_all(directory);
}

BENCHMARK(BM_Crc32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixMultiply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Strings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Translation)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

struct Kernel {
  const char* name;
  uint32_t (*native)();
  uint32_t (*scalar)();
};
constexpr Kernel kKernels[] = {{"crc32", bench_crc32, scalar_bench_crc32},
                               {"matrix", bench_matrix, scalar_bench_matrix},
                               {"sort", bench_sort, scalar_bench_sort},
                               {"strings", bench_strings, scalar_bench_strings}};

// --repeat=<kernel>,<build>,<calls>; 2 for a malformed request.
int repeatKernel(const std::string& request) {
  const size_t first = request.find(','), second = request.find(',', first + 1);
  if (first == std::string::npos || second == std::string::npos) {
    std::fprintf(stderr, "--repeat wants <kernel>,<build>,<calls>\n");
    return 2;
  }
  const std::string kernel = request.substr(0, first), build = request.substr(first + 1, second - first - 1);
  char* end = nullptr;
  const unsigned long calls = std::strtoul(request.c_str() + second + 1, &end, 10);
  const Kernel* chosen = nullptr;
  for (const Kernel& k : kKernels)
    if (kernel == k.name) chosen = &k;
  if (!chosen || *end != '\0' || (build != "native" && build != "scalar" && build != "translated")) {
    std::fprintf(stderr, "--repeat: kernel is crc32, matrix, sort or strings; build is native, scalar or translated\n");
    return 2;
  }
  std::vector<double> times;
  times.reserve(calls);
  uint32_t result = 0;
  auto timeCalls = [&](auto&& call) {
    for (unsigned long n = 0; n < calls; ++n) {
      const auto start = Clock::now();
      result = call();
      times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  };
  if (build == "translated") {
    Guest& g = guest();
    const std::string guestName = std::string("bench_") + chosen->name;
    timeCalls([&] { return g.call(guestName.c_str()); });
  } else if (build == "native") {
    bench_init();
    timeCalls(chosen->native);
  } else {
    scalar_bench_init();
    timeCalls(chosen->scalar);
  }
  std::sort(times.begin(), times.end());
  const double fastest = times.empty() ? 0 : times.front(), median = times.empty() ? 0 : times[times.size() / 2];
  std::printf("%s %s x%lu: result 0x%08x, fastest %.1f us, median %.1f us\n", chosen->name, build.c_str(), calls,
              result, fastest, median);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--repeat=", 0) == 0) return repeatKernel(argv[i] + 9);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
