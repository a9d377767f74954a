// The IOP run loop: one context executed for a budget of instructions, the
// fast step inline for plain RAM and the trap handling for everything else
// (the return traps, execution outside RAM, pc off a word boundary, and
// every jr ra, which is how import stubs are found); between instructions the
// DMA interrupts, the SPU2 and the due callbacks are served. Also the
// variant loop of experiment mode 107, the conversion of EE cycles, and the
// verify (VEXRA_IOP_VERIFICAR) and profile (VEXRA_IOP_PERFIL) modes.
//
// Every instruction costs one cycle, whatever it is; an import served by the
// host counts as one instruction too. Timers, alarms and thread switches wait
// for the end of the run (iop_time_slices.cpp keeps runs to 256 cycles).
#include "iop_machine.h"
#include "r3000_step.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velk::iop::detail {
namespace {

struct RunSwitches {
  bool verify = false;   // VEXRA_IOP_VERIFICAR: a non-zero number
  bool profile = false;  // VEXRA_IOP_PERFIL: set at all
  bool trace = false;    // VEXRA_IOP_TRAZA: set at all
};

// The environment is read on the first call and kept for the life of the process, so a variable
// changed later has no effect and the run loop pays for no getenv.
const RunSwitches& runSwitches() {
  static const RunSwitches switches = [] {
    RunSwitches s;
    const char* verify = std::getenv("VEXRA_IOP_VERIFICAR");
    s.verify = verify && std::atoi(verify) != 0;
    s.profile = std::getenv("VEXRA_IOP_PERFIL") != nullptr;
    s.trace = std::getenv("VEXRA_IOP_TRAZA") != nullptr;
    return s;
  }();
  return switches;
}

// A steady clock, so a change of the host's wall clock cannot make a measured interval negative.
int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The two low Status bits must read exactly 1: interrupts enabled and kernel mode. A value of 3
// (enabled, user mode) takes none. A line must also be both raised and unmasked: iStat 0x4 with
// iMask 0x8 gives nothing.
bool interruptDue(const IopCpuContext& c, const IopBus& bus) {
  return (c.cop0[kCop0Status] & 3) == 1 && bus.iCtrl != 0 && (bus.iStat & bus.iMask) != 0;
}

// Clears a guard however the poll ends, a host exception included.
struct GuardFlag {
  bool& flag;
  explicit GuardFlag(bool& f) : flag(f) { flag = true; }
  ~GuardFlag() { flag = false; }
};

}  // namespace

bool IopEmulator::Impl::checkInterrupt(IopCpuContext& c) {
  if (!interruptDue(c, bus)) return false;
  c.cop0[kCop0Cause] |= kCauseIp2;
  // The delay-slot state goes along with pc because an exception taken in a delay slot has to
  // resume at the branch; resuming at the slot would lose the jump.
  raiseException(c, IopException::Interrupt, c.pc, c.branchDelayPending);
  return true;
}

// Returns the instructions executed, taken from the shared counter: whatever a nested run adds to
// it counts against this budget too. The previous context is put back at the end, so a run started
// from inside another leaves currentContext as it found it.
uint32_t IopEmulator::Impl::runCycles(IopCpuContext& c, uint32_t budget) {
  const RunSwitches& switches = runSwitches();
  IopCpuContext* const saved = currentContext;
  currentContext = &c;
  const uint64_t start = instructions;
  const uint8_t* const ram = bus.ram();
  // Kept as a pointer and read again on each pass, since the next event can move while the loop
  // runs.
  const uint64_t* const spu2Next = bus.spu2NextEventCycle();
  if (!c.halted) {
    for (;;) {
      if (c.yieldRequested || instructions - start >= budget) break;
      const uint32_t pc = c.pc;
      const uint32_t p = iopPhysical(pc);
      uint32_t word = 0;
      const bool plainRam = p < kIopRamBytes && !(pc & 3);
      if (plainRam) std::memcpy(&word, ram + p, 4);
      bool result = true;
      // A jr ra goes to handleTrap even when it is an ordinary return; only there can a stub be
      // told from a function's end.
      if (!plainRam || word == kJrRa) {
        result = handleTrap(c);
        if (bus.hasDmaCompletion()) recordDmaCompletion();
      } else if (interruptDue(c, bus)) {
        // Taking the interrupt uses up this pass without executing the word or counting an
        // instruction; the next pass fetches from wherever the exception left pc.
        checkInterrupt(c);
      } else {
        // One sample every 256 instructions, keyed by pc. Words that go through handleTrap are not
        // sampled here.
        if (switches.profile && (instructions & 0xFF) == 0) ++profileSamples[pc];
        result = switches.verify ? referenceStep(c, word) : interpretStep(c, word, fastMemory);
        // Recorded before the cycle counter moves, so the delay runs from the instruction that
        // started the transfer: at cycle 1000 with a delay of 50 the interrupt is due at 1050.
        if (bus.hasDmaCompletion()) recordDmaCompletion();
        ++cycles;
        ++instructions;
      }
      if (!result) break;
      // The in-delivery flags keep a handler's own nested run from starting the same delivery
      // again. The deadlines hold the earliest pending cycle, so an idle pass costs only a
      // comparison.
      if (!inDmaDelivery && cycles >= nextDmaDeadline) deliverDueDmaInterrupts();
      if (cycles >= *spu2Next) pollSpu2();
      if (!inCallbackRun && cycles >= nextCallbackDeadline) runDueCallbacks();
      if (bus.iCtrl && intrman.hasHeldLines()) intrman.deliverHeld(*this);
      if (c.halted) break;
    }
  }
  currentContext = saved;
  return static_cast<uint32_t>(instructions - start);
}

// Returns false when the run must end, with the context halted or the slow step refusing to go on.
// The order matters: the return traps are recognised before the RAM check, which would otherwise
// report a normal return as an error.
bool IopEmulator::Impl::handleTrap(IopCpuContext& c) {
  if (c.halted) return false;
  if (c.pc == kThreadExitTrap || c.pc == kGuestCallReturnTrap) {
    c.halted = true;
    return false;
  }
  if (iopPhysical(c.pc) >= kIopRamBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "[IOP] execution outside RAM pc=0x%x", c.pc);
    host.log(IopLogLevel::Error, text);
    c.halted = true;
    return false;
  }
  // The fast loop sends jr ra here without testing for interrupts, so the test is made here. It
  // comes before the stub is served: the call has not happened yet and is met again when the
  // handler returns.
  if (checkInterrupt(c)) return true;
  const IopImportStub stub = exports.resolveImportStub(c.pc);
  if (!stub.valid) {
    const bool result = slowStep(bus, c);
    recordDmaCompletion();
    ++cycles;
    ++instructions;
    return result;
  }
  // The stub's jr ra is the instruction after the call's delay slot, so a
  // load made in that slot (an argument, typically) has landed by the time
  // the library reads its arguments.
  if (c.loadDelayPending) {
    // Register 0 is skipped because it must go on reading as zero.
    if (c.loadDelayRegister != 0) c.gpr[c.loadDelayRegister] = c.loadDelayValue;
    c.loadDelayPending = false;
  }
  const uint32_t stubPc = c.pc;
  // With tracing on the cache is bypassed, so that each call reaches traceImport.
  if (!runSwitches().trace) {
    const auto bound = stubCache.find(stubPc);
    if (bound != stubCache.end()) {
      ++cycles;
      ++instructions;
      // The jump leaves ra alone, so the library function's own jr ra returns straight to the
      // stub's caller.
      c.pc = bound->second;
      c.branchDelayPending = false;
      return true;
    }
  }
  const ImportRoute route = traceImport(stub, c);
  ++cycles;
  ++instructions;
  if (route == ImportRoute::Guest) {
    // Only imports that land in guest code are remembered, as the address traceImport left in pc.
    // Loading or unloading a module clears the cache, because the target may then be different or
    // gone.
    stubCache[stubPc] = c.pc;
    return true;
  }
  // The host has done the work, so the stub's jr ra is carried out here by hand.
  c.pc = c.gpr[kIopRa];
  c.branchDelayPending = false;
  return !c.halted;
}

// The same contract as runCycles, but each instruction goes through handleTrap and so through the
// bus. It looks for non-empty queues instead of deadlines; the delivery methods themselves sort
// out what is due.
uint32_t IopEmulator::Impl::runSlowCycles(IopCpuContext& c, uint32_t budget) {
  IopCpuContext* const saved = currentContext;
  currentContext = &c;
  const uint64_t start = instructions;
  if (!c.halted) {
    while (!c.yieldRequested && instructions - start < budget && handleTrap(c)) {
      if (!inDmaDelivery && !pendingDmaInterrupts.empty()) deliverDueDmaInterrupts();
      if (cycles >= *bus.spu2NextEventCycle()) pollSpu2();
      if (!inCallbackRun && !pendingCallbacks.empty()) runDueCallbacks();
      if (bus.iCtrl && intrman.hasHeldLines()) intrman.deliverHeld(*this);
      if (c.halted) break;
    }
  }
  currentContext = saved;
  return static_cast<uint32_t>(instructions - start);
}

void IopEmulator::Impl::recordDmaCompletion() {
  const auto [completion, pending] = bus.takeDmaCompletion();
  if (!pending) return;
  const uint64_t deadline = cycles + completion.delay;
  pendingDmaInterrupts[completion.interruptLine] = deadline;
  nextDmaDeadline = std::min(nextDmaDeadline, deadline);
}

void IopEmulator::Impl::deliverDueDmaInterrupts() {
  if (inDmaDelivery || pendingDmaInterrupts.empty()) return;
  GuardFlag guard(inDmaDelivery);
  // Reset first, then rebuilt from the entries that stay. Handlers run after that, so a completion
  // they record can still lower it.
  nextDmaDeadline = ~uint64_t{0};
  std::vector<int32_t> due;
  for (auto it = pendingDmaInterrupts.begin(); it != pendingDmaInterrupts.end();) {
    if (it->second > cycles) {
      nextDmaDeadline = std::min(nextDmaDeadline, it->second);
      ++it;
    } else {
      due.push_back(it->first);
      it = pendingDmaInterrupts.erase(it);
    }
  }
  // Raised only once the map has been walked: a guest handler may start another transfer, which
  // would change the map under the iterator.
  for (int32_t line : due) intrman.raiseInterrupt(line, *this);
}

void IopEmulator::Impl::runDueCallbacks() {
  if (inCallbackRun || pendingCallbacks.empty()) return;
  std::vector<IopPendingCallback> due;
  while (!pendingCallbacks.empty() && pendingCallbacks.begin()->first <= cycles) {
    due.push_back(pendingCallbacks.begin()->second);
    pendingCallbacks.erase(pendingCallbacks.begin());
  }
  // Set before any callback runs, so a deadline brought forward by a callback is not overwritten
  // afterwards.
  nextCallbackDeadline = pendingCallbacks.empty() ? ~uint64_t{0} : pendingCallbacks.begin()->first;
  if (due.empty()) return;
  GuardFlag guard(inCallbackRun);
  for (const IopPendingCallback& callback : due)
    if (callback.pc) callGuestFunction(callback.pc, callback.argument, 0, 0, 0, callback.gp, kHandlerBudget);
}

void IopEmulator::Impl::pollSpu2() {
  if (inSpu2Poll) return;
  GuardFlag guard(inSpu2Poll);
  if (spu2PollInterrupts(bus.spu2())) intrman.raiseInterrupt(9, *this);
}

// Eight EE cycles make one IOP cycle, and the remainder is carried so that none is lost. With a
// carry of 5 and 30 new cycles the sum is 35: 4 IOP cycles run and 3 are carried.
void IopEmulator::Impl::advanceByEeCycles(uint64_t eeCycles) {
  const uint64_t sum = eeCycleCarry + eeCycles;
  eeCycleCarry = sum & 7;
  const uint64_t n = sum >> 3;
  if (n == 0) return;
  if (!runSwitches().profile) {
    runTimeSlices(n);
    return;
  }
  // Read before the slices run, so the whole stretch is billed to the mode it began in. Slot 1 is
  // mode 107 and slot 0 is any other.
  const int mode = abExperimentMode.load(std::memory_order_relaxed) == 107 ? 1 : 0;
  const int64_t startNs = monotonicNs();
  const uint64_t startInstructions = instructions;
  runTimeSlices(n);
  modeHostNs[mode] += static_cast<uint64_t>(monotonicNs() - startNs);
  modeInstructions[mode] += instructions - startInstructions;
}

// The fast step checked against the bus-level step: both run (the reference
// first, on a copy of the context), the states are compared, and the run
// always goes on with the reference's.
bool IopEmulator::Impl::referenceStep(IopCpuContext& c, uint32_t word) {
  const uint32_t opcode = word >> 26;
  // Opcodes 32 to 46 are the CPU's loads and stores. One whose word does not lie wholly in RAM
  // runs only through the fast step, and is counted as unverified.
  if (opcode >= 32 && opcode <= 46) {
    const uint32_t address = c.gpr[r3000::fieldRs(word)] + r3000::signedImmediate(word);
    if ((iopPhysical(address) & ~3u) + 4 > kIopRamBytes) {
      ++unverifiedSteps;  // a device register is read or written once
      return interpretStep(c, word, fastMemory);
    }
  }
  // The copy is taken before either step, so both start from the same registers. Both also touch
  // the same RAM, where storing the same value twice leaves what one store would.
  IopCpuContext reference = c;
  const bool referenceResult = r3000::step(reference, word, BusMemory{bus});
  const bool fastResult = interpretStep(c, word, fastMemory);
  ++verifiedSteps;
  const bool same = referenceResult == fastResult && c.gpr == reference.gpr && c.hi == reference.hi &&
                    c.lo == reference.lo && c.pc == reference.pc && c.cop0 == reference.cop0 &&
                    c.loadDelayPending == reference.loadDelayPending &&
                    c.loadDelayRegister == reference.loadDelayRegister &&
                    c.loadDelayValue == reference.loadDelayValue &&
                    c.branchDelayPending == reference.branchDelayPending &&
                    c.branchTarget == reference.branchTarget && c.halted == reference.halted &&
                    c.yieldRequested == reference.yieldRequested && c.exceptionRaised == reference.exceptionRaised;
  if (same) return fastResult;
  // Only the first 20 mismatches are printed, but the count goes on and appears in the rate
  // report.
  if (++verifyMismatches <= 20) {
    std::fprintf(stderr,
                 "[iop:verificar] DISTINTA instr=%08x -> pc %08x/%08x rama %d/%d %08x/%08x carga %d/%d r%u/r%u "
                 "%08x/%08x exc %d/%d hi %08x/%08x lo %08x/%08x\n",
                 word, c.pc, reference.pc, c.branchDelayPending, reference.branchDelayPending, c.branchTarget,
                 reference.branchTarget, c.loadDelayPending, reference.loadDelayPending, c.loadDelayRegister,
                 reference.loadDelayRegister, c.loadDelayValue, reference.loadDelayValue, c.exceptionRaised,
                 reference.exceptionRaised, c.hi, reference.hi, c.lo, reference.lo);
    for (unsigned r = 0; r < 32; ++r)
      if (c.gpr[r] != reference.gpr[r])
        std::fprintf(stderr, "[iop:verificar]   r%u %08x/%08x\n", r, c.gpr[r], reference.gpr[r]);
  }
  // Carrying on from the reference keeps one wrong fast step from causing a trail of later
  // mismatches.
  c = reference;
  return referenceResult;
}

// The first call only notes the starting point; after that a report comes out at the first call
// made at least ten seconds later, and a new window opens. The verification counts are not reset,
// so they are totals since the start.
void IopEmulator::Impl::reportRate() {
  if (!runSwitches().profile) return;
  const int64_t now = monotonicNs();
  if (!rateStarted) {
    rateStarted = true;
    rateStartNs = now;
    rateStartInstructions = instructions;
    rateStartCycles = cycles;
    return;
  }
  if (now - rateStartNs < 10'000'000'000) return;
  const double s = static_cast<double>(now - rateStartNs) / 1e9;
  uint64_t samples = 0;
  for (const auto& [pc, count] : profileSamples) samples += count;
  std::fprintf(stderr,
               "[iop:ritmo] instr/s=%.0f ciclos/s=%.0f muestras=%llu verificadas=%llu distintas=%llu "
               "sinVerificar=%llu\n",
               static_cast<double>(instructions - rateStartInstructions) / s,
               static_cast<double>(cycles - rateStartCycles) / s, static_cast<unsigned long long>(samples),
               static_cast<unsigned long long>(verifiedSteps), static_cast<unsigned long long>(verifyMismatches),
               static_cast<unsigned long long>(unverifiedSteps));
  const char* labels[2] = {"0", "107"};
  // A mode that ran no instructions is left out, which also avoids a division by zero.
  for (int k = 0; k < 2; ++k)
    if (modeInstructions[k])
      std::fprintf(stderr, "[iop:ritmo]   modo %s: %.1f ms/s en runCycles, %.2f ns/instr (%llu instr)\n", labels[k],
                   static_cast<double>(modeHostNs[k]) / 1e6 / s,
                   static_cast<double>(modeHostNs[k]) / static_cast<double>(modeInstructions[k]),
                   static_cast<unsigned long long>(modeInstructions[k]));
  modeHostNs = {};
  modeInstructions = {};
  std::vector<std::pair<uint32_t, uint32_t>> ranked(profileSamples.begin(), profileSamples.end());
  // Most sampled first. The percentage is a share of this window's samples: 3 out of 12 prints as
  // 25 %.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (size_t i = 0; i < ranked.size() && i < 25; ++i)
    std::fprintf(stderr, "[iop:ritmo]   pc=%08x %5.2f %%\n", ranked[i].first,
                 samples ? static_cast<double>(ranked[i].second) * 100.0 / static_cast<double>(samples) : 0.0);
  profileSamples.clear();
  rateStartNs = now;
  rateStartInstructions = instructions;
  rateStartCycles = cycles;
}

}  // namespace velk::iop::detail
