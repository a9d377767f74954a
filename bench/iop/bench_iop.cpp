// The IOP: the interpreter's cost per instruction on ALU, load/store and
// branch loops (the run loop's inline step over RAM; items are
// instructions); host time per guest second of an IOP whose only thread is
// parked (the run loop's idle jumps); and the
// IOP half of a SIF RPC round trip to a module's server on an IOP thread,
// 64 B and 64 KB each way (EE bytes into the server buffer, the server run,
// the reply back into EE memory).
#include <velkRuntime/iop/iop_bus.h>
#include <velkRuntime/iop/iop_facade.h>
#include <velkRuntime/iop/r3000_step.h>
#include <velkRuntime/iop/host_adapter.h>
#include <velkRuntime/iop/iop.h>
#include <velkRuntime/iop/sif_ee.h>

#include <velkRuntime/core/ps2_runtime.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace velk::iop;

// clang-format off
constexpr uint32_t kAluLoop[] = {0x01094021, 0x01095026, 0x000a58c0, 0x018e6023, 0x1580fffb, 0x01686825};
constexpr uint32_t kMemoryLoop[] = {0x8c880000, 0xac880004, 0x90890009, 0xa489000c, 0x1500fffb, 0x8c8a0010};
constexpr uint32_t kBranchLoop[] = {0x10000001, 0x00000000, 0x140f0001, 0x00000000, 0x0401fffb, 0x00000000};
// clang-format on

template <size_t N>
void runLoop(benchmark::State& state, const uint32_t (&loop)[N]) {
  IopBus bus;
  bus.copyIn(0x1000, loop, sizeof loop);
  bus.write32(0x8000, 0x1234'5678);
  IopCpuContext context;
  context.pc = 0x1000;
  context.gpr[kIopA0] = 0x8000;
  context.gpr[12] = 1;  // t4: the ALU loop never counts down (t6 = 0)
  const IopFastMemory memory{bus.ram(), bus.writtenMap(), &bus};
  constexpr int kBatch = 4096;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      uint32_t word;
      std::memcpy(&word, memory.ram + iopPhysical(context.pc), 4);
      interpretStep(context, word, memory);
    }
    benchmark::DoNotOptimize(context.gpr.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_IopInterpreterAlu(benchmark::State& state) { runLoop(state, kAluLoop); }
void BM_IopInterpreterLoadStore(benchmark::State& state) { runLoop(state, kMemoryLoop); }
void BM_IopInterpreterBranch(benchmark::State& state) { runLoop(state, kBranchLoop); }
BENCHMARK(BM_IopInterpreterAlu);
BENCHMARK(BM_IopInterpreterLoadStore);
BENCHMARK(BM_IopInterpreterBranch);

// A host with EE memory and one file, "host0:echo.irx".
struct BenchHost : IopHost {
  static constexpr uint32_t kBase = 0x10'0000;
  std::vector<uint8_t> ee = std::vector<uint8_t>(0x4'0000, 0);
  std::vector<uint8_t> module;
  uint8_t* at(uint32_t address, uint64_t length) {
    if (address < kBase || address - kBase > ee.size() || length > ee.size() - (address - kBase)) return nullptr;
    return ee.data() + (address - kBase);
  }
  bool readEeMemory(uint32_t address, void* destination, uint64_t length) override {
    uint8_t* p = at(address, length);
    if (p && length) std::memcpy(destination, p, length);
    return p != nullptr;
  }
  bool writeEeMemory(uint32_t address, const void* source, uint64_t length) override {
    uint8_t* p = at(address, length);
    if (p && length) std::memcpy(p, source, length);
    return p != nullptr;
  }
  bool zeroEeMemory(uint32_t address, uint64_t length) override {
    uint8_t* p = at(address, length);
    if (p) std::memset(p, 0, length);
    return p != nullptr;
  }
  bool translateEeAddress(uint32_t, uint32_t& offset) override {
    offset = 0;
    return false;
  }
  uint32_t allocEeScratch(int32_t) override { return 0; }
  uint32_t allocEeHeap(uint32_t, uint32_t) override { return 0; }
  void freeEeHeap(uint32_t) override {}
  void onSoundRemoteCall(uint32_t, uint32_t, EeBufferRange, EeBufferRange) override {}
  std::string hostPath(HostPathKind) override { return {}; }
  std::string resolveHostPath(std::string_view path) override { return std::string(path); }
  uint64_t openFile(std::string_view path) override { return path == "host0:echo.irx" ? 1 : 0; }
  bool fileSize(uint64_t, uint64_t& size) override {
    size = module.size();
    return true;
  }
  bool readFile(uint64_t, uint64_t offset, void* destination, uint64_t length, uint64_t& bytesRead) override {
    bytesRead = offset < module.size() ? std::min<uint64_t>(length, module.size() - offset) : 0;
    std::memcpy(destination, module.data() + offset, bytesRead);
    return true;
  }
  void closeFile(uint64_t) override {}
  int32_t memoryCardCommand(const McCommandRequest&) override { return 0; }
  bool hasEeFunction(uint32_t) override { return false; }
  bool reservedCall(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t* value) override {
    if (value) *value = 0;
    return false;
  }
  void log(IopLogLevel, std::string_view) override {}
};

bool loadEchoModule(BenchHost& host, IopFacade& iop) {
  std::ifstream in(ECHO_IRX, std::ios::binary);
  host.module.assign(std::istreambuf_iterator<char>(in), {});
  return iop.loadModule("host0:echo.irx", nullptr, 0).moduleId > 0;
}

// The EE hands the IOP its time in small slices (ten a frame here); the
// module's server thread stays parked the whole second.
void BM_IopIdleGuestSecond(benchmark::State& state) {
  BenchHost host;
  IopFacade iop(host);
  if (!loadEchoModule(host, iop)) {
    state.SkipWithError("the echo module did not load");
    return;
  }
  constexpr uint64_t kEeCyclesPerSecond = 294'912'000;
  constexpr int kSlices = 600;
  for (auto _ : state)
    for (int i = 0; i < kSlices; ++i) iop.advance(kEeCyclesPerSecond / kSlices);
  state.SetLabel("time per guest second, 600 slices");
}
BENCHMARK(BM_IopIdleGuestSecond)->Unit(benchmark::kMillisecond);

void BM_IopRpcRoundTrip(benchmark::State& state) {
  BenchHost host;
  IopFacade iop(host);
  if (!loadEchoModule(host, iop)) {
    state.SkipWithError("the echo module did not load");
    return;
  }
  iop.advance(1'000'000);  // its server thread registers and parks
  const uint32_t bytes = static_cast<uint32_t>(state.range(0));
  IopRpcRequest call;
  call.sid = 0xEC00;
  call.sendAddress = BenchHost::kBase;
  call.sendSize = bytes;
  call.receiveAddress = BenchHost::kBase + 0x2'0000;
  call.receiveSize = bytes;
  for (auto _ : state) {
    if (!iop.callRpc(call).handled) {
      state.SkipWithError("the echo server did not answer");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * 2 * int64_t{bytes});
}
BENCHMARK(BM_IopRpcRoundTrip)->Arg(64)->Arg(64 * 1024);

// EE addresses of the round trip: the client record, a stack with its fifth
// argument word, the module image, the send and receive buffers.
constexpr uint32_t kEeClient = 0x10'0000, kEeStack = 0x10'1000, kEeModule = 0x20'0000;
constexpr uint32_t kEeSend = 0x40'0000, kEeReceive = 0x50'0000;

void eeArgument(R5900Context& context, int reg, uint32_t value) {
  context.gpr[reg].s64[0] = static_cast<int32_t>(value);
}

// Argument 0: bytes each way; argument 1: 1 = the IOP host thread, 0 = inline.
void BM_EeSifCallRpcRoundTrip(benchmark::State& state) {
  PS2Runtime runtime;
  if (!runtime.memory.initialize()) {
    state.SkipWithError("no guest memory");
    return;
  }
  uint8_t* rdram = runtime.memory.getRDRAM();
  std::ifstream in(ECHO_IRX, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
  std::memcpy(rdram + kEeModule, image.data(), image.size());
  if (runtime.loadIopModuleBuffer(kEeModule, nullptr, 0).moduleId <= 0) {
    state.SkipWithError("the echo module did not load");
    return;
  }
  runtime.advanceIop(8'000'000);  // its server thread registers and parks
  const bool threaded = state.range(1) != 0;
  constexpr uint64_t kSliceEeCycles = 8'000;
  const auto slice = [&] {
    if (threaded)
      runtime.iopHost->startIopSlice(*runtime.iop, kSliceEeCycles);
    else
      runtime.advanceIop(kSliceEeCycles);
  };

  R5900Context context{};
  eeArgument(context, kRegA0, kEeClient);
  eeArgument(context, kRegA0 + 1, 0xEC00);
  ps2_syscalls::SifBindRpc(rdram, &context, &runtime);
  if (context.gpr[kRegV0].s32[0] < 0) {
    state.SkipWithError("SifBindRpc refused the client");
    return;
  }
  const uint32_t bytes = static_cast<uint32_t>(state.range(0));
  for (uint32_t i = 0; i < bytes; ++i) rdram[kEeSend + i] = static_cast<uint8_t>(i * 7 + 1);
  for (auto _ : state) {
    slice();
    context = R5900Context{};
    eeArgument(context, kRegA0, kEeClient);
    eeArgument(context, kRegA0 + 1, 1);
    eeArgument(context, kRegA0 + 2, 0);
    eeArgument(context, kRegA0 + 3, kEeSend);
    eeArgument(context, 8, bytes);  // t0-t3: send size, receive address and size, end function
    eeArgument(context, 9, kEeReceive);
    eeArgument(context, 10, bytes);
    eeArgument(context, 11, 0);
    eeArgument(context, kRegSp, kEeStack);
    ps2_syscalls::SifCallRpc(rdram, &context, &runtime);
  }
  runtime.iopHost->stopIopThread();
  if (std::memcmp(rdram + kEeSend, rdram + kEeReceive, bytes) != 0) state.SkipWithError("the reply is not the echo");
  state.SetBytesProcessed(state.iterations() * 2 * int64_t{bytes});
  state.SetLabel(threaded ? "IOP host thread" : "IOP inline");
}
BENCHMARK(BM_EeSifCallRpcRoundTrip)->ArgsProduct({{64, 64 * 1024}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
