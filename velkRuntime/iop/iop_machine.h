#pragma once
// The emulated I/O processor as one object, IopEmulator::Impl: the memory
// bus, every host implementation of an IOP kernel library, the virtual CD/DVD
// drive, the module bookkeeping, the IOP clock and the queues of timed work.
// It is also the one IopGuestExecutor: host code runs guest IOP functions to
// their return through it.
//
// Contents, by implementing file:
//   iop_machine.cpp      construction, reset, guest calls, the CD drive's services
//   iop_run_loop.cpp     runCycles, traps, DMA/SPU2/callback polls, verify and profile modes, EE cycles
//   iop_time_slices.cpp  runTimeSlices (threads, timers, alarms, vblank between slices), the thread report
//   iop_imports.cpp      dispatchImport (the routing of import stubs), traceImport
//   iop_modules.cpp      loading IRX images, unloading modules
//
// Memory: the module arena 0x1'0000-0x9'FFFF, allocator blocks 0xA'0000-
// 0x1E'FFFF, the stacks of nested guest calls above 0x1F'0000, and two return
// traps outside RAM: 0x1FFF'FF00 (a thread's entry returned) and 0x1FFF'FF04
// (a host-started guest call returned).
//
// No lock: one host thread at a time is inside (the game thread, or the "IOP"
// host thread), every EE-side entry serialised by the host adapter.

#include "iop.h"
#include "iop_bus.h"
#include "iop_exports.h"
#include "iop_facade.h"
#include "iop_guest_executor.h"
#include "iop_kernel_libraries.h"
#include "iop_sif.h"
#include "iop_threads.h"
#include "iop_timers.h"
#include "irx_loader.h"
#include "r3000.h"

#include "storage/virtual_cdvd.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace velk::iop {

inline constexpr uint32_t kGuestCallReturnTrap = 0x1FFF'FF04;

// A guest callback due at a cycle (the CD drive's completions).
struct IopPendingCallback {
  uint32_t pc = 0;
  uint32_t gp = 0;
  uint32_t argument = 0;
};

// Who serves an import stub's call.
enum class ImportRoute : uint8_t { Host = 0, Guest = 1, Missing = 2 };

// What the CD drive needs of the IOP, over the machine's members.
class IopCdvdServices final : public CdvdServices {
 public:
  IopCdvdServices(IopHost& host, IopBus& bus, IopThreadManager& threads) : m_host(host), m_bus(bus), m_threads(threads) {}
  std::string hostPath(int32_t kind) override;
  uint64_t discImageOffset() override;
  uint64_t openFile(const std::string& path) override;
  bool readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length, uint64_t& bytesRead) override;
  void closeFile(uint64_t handle) override;
  bool isRamRange(uint32_t address, uint32_t bytes) override;
  bool copyIn(uint32_t address, const void* source, uint32_t bytes) override;
  std::string readString(uint32_t address, uint32_t maximum) override;
  uint8_t read8(uint32_t address) override;
  uint32_t read32(uint32_t address) override;
  void write32(uint32_t address, uint32_t value) override;
  int32_t createEventFlag(uint32_t attributes, uint32_t option, uint32_t initialBits) override;
  bool setEventFlagBits(int32_t id, uint32_t bits) override;

 private:
  IopHost& m_host;
  IopBus& m_bus;
  IopThreadManager& m_threads;
};

}  // namespace velk::iop

namespace velk::iop::detail {

class IopEmulator::Impl final : public IopGuestExecutor {
 public:
  explicit Impl(IopHost& host);
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // --- iop_machine.cpp --------------------------------------------------------------
  // Clock 0, memory cleared, no modules, threads or registrations; the next
  // physical module gets id 1 and is placed from the arena's start.
  void reset();
  uint32_t call(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp) override;
  uint32_t callWithBudget(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                          uint32_t budget) override;
  // Runs the guest function at pc on a fresh context (sp by call depth, ra
  // the return trap) and returns its v0. `returned` tells whether it came
  // back within the budget (a call cut at its budget is logged, boundedly).
  uint32_t callGuestFunction(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                             uint32_t budget, bool* returned = nullptr);
  uint32_t runGuestFrame(IopCpuContext& context, uint32_t budget);
  uint32_t loadedModuleCount() const { return static_cast<uint32_t>(modules.size()); }
  uint32_t threadCount() const { return static_cast<uint32_t>(threads.threads.size()); }

  // --- iop_run_loop.cpp -----------------------------------------------------------
  // The IOP runs for the IOP cycles of these EE cycles (eight EE cycles per
  // IOP cycle, the remainder carried).
  void advanceByEeCycles(uint64_t eeCycles);
  uint32_t runCycles(IopCpuContext& context, uint32_t budget);
  uint32_t runSlowCycles(IopCpuContext& context, uint32_t budget);
  bool handleTrap(IopCpuContext& context);
  bool checkInterrupt(IopCpuContext& context);
  bool referenceStep(IopCpuContext& context, uint32_t word);
  void recordDmaCompletion();
  void deliverDueDmaInterrupts();
  void runDueCallbacks();
  void pollSpu2();
  void reportRate();

  // --- iop_time_slices.cpp ---------------------------------------------------------
  void runTimeSlices(uint64_t cycles);

  // --- iop_imports.cpp ---------------------------------------------------------------
  ImportRoute dispatchImport(const IopImportStub& stub, IopCpuContext& context);
  ImportRoute traceImport(const IopImportStub& stub, IopCpuContext& context);

  // --- iop_modules.cpp ------------------------------------------------------------
  IopModuleLoadResult loadIrxImage(std::string_view name, const std::vector<uint8_t>& image, const uint8_t* arguments,
                                   int32_t length);
  IopModuleLoadResult loadIrxFile(std::string_view path, const uint8_t* arguments, int32_t length);
  IopModuleLoadResult loadIrxBuffer(uint32_t eeAddress, const uint8_t* arguments, int32_t length);
  bool unloadModule(int32_t id, int32_t* stopResult);

  // Members, in construction order.
  IopHost& host;
  IopBus bus;
  IopSysmem sysmem;
  IopThreadManager threads;
  IopCdvdServices cdvdServices;
  std::unique_ptr<VirtualCdvd> cdvd;
  IopVblank vblank;
  IopSif sif;
  IopSysclib sysclib;
  IopStdio stdio;
  IopIntrman intrman;
  IopRootCounters rootCounters;
  IopIoman ioman;
  IopExportRegistry exports;
  IopLoadcore loadcore;
  std::map<int32_t, IrxModuleRecord> modules;
  std::map<int32_t, uint64_t> pendingDmaInterrupts;  // interrupt line -> deadline
  uint64_t nextDmaDeadline = ~uint64_t{0};
  // VEXRA_IOP_PERFIL and VEXRA_IOP_VERIFICAR bookkeeping (kept across resets).
  std::unordered_map<uint32_t, uint32_t> profileSamples;
  int64_t rateStartNs = 0;
  bool rateStarted = false;
  uint64_t rateStartInstructions = 0;
  uint64_t rateStartCycles = 0;
  std::array<uint64_t, 2> modeHostNs{};
  std::array<uint64_t, 2> modeInstructions{};
  uint64_t verifiedSteps = 0;
  uint64_t verifyMismatches = 0;
  uint64_t unverifiedSteps = 0;
  std::unordered_map<uint32_t, uint32_t> stubCache;  // import stub -> the guest export it is bound to
  std::multimap<uint64_t, IopPendingCallback> pendingCallbacks;
  uint32_t nextModuleId = 1;
  uint32_t moduleArenaCursor = kModuleArenaBase;
  // The cycles a module's entry may take before its load fails (the fuzz
  // target of module images shortens it: a broken entry runs to this end).
  uint32_t moduleEntryBudget = kGuestCallBudget;
  uint64_t cycles = 0;        // 36,864,000 per second: one per instruction or trap, plus idle jumps
  uint64_t instructions = 0;  // executed instructions and traps; budgets count these
  uint64_t eeCycleCarry = 0;  // EE cycles not yet a whole IOP cycle (0-7)
  IopCpuContext* currentContext = nullptr;
  bool inDmaDelivery = false;
  bool inCallbackRun = false;
  bool inSpu2Poll = false;
  uint32_t callDepth = 0;
  struct ModuleCallback {
    uint32_t function = 0;
    uint32_t gp = 0;
  };
  std::array<ModuleCallback, 3> moduleCallbacks{};  // secrman 4 and 5, modload 13
  // The earliest deadline of pendingCallbacks, all ones when empty.
  uint64_t nextCallbackDeadline = ~uint64_t{0};
  IopFastMemory fastMemory;
  // VEXRA_IOP_HILOS: the thread report's interval and last time.
  int64_t threadReportNs = 0;
};

}  // namespace velk::iop::detail
