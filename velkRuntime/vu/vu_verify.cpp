// Verification and fault reports. VEXRA_VU0_VERIFICAR / VEXRA_VU1_VERIFICAR
// run the next programs of a unit twice, on the block engine (its packets
// captured, not sent) and on the reference path (captured and sent), and
// print every difference; the reference run's state is the one kept. The
// fault reporter prints the reserved word or broken packet that stopped a
// program, after the last pairs VU1 ran.

#include "vu_runner.h"
#include "vu_block_runner.h"

#include <velkRuntime/core/runtime_log.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Checks the block engine against the reference path and reports faults. vuVerificationDue decides
// whether the next run is to be checked; verifyVuRun then runs it twice from the same registers
// and data, compares the outcomes and keeps the second. reportVuFault is separate: it stops the
// unit and prints what led there. All of them share one process-wide diagnostics record, so counts
// and print limits carry over from one program to the next.
struct VerifyUnit {
  bool loaded = false;
  // Runs still to verify, loaded from the switches once and then counted down by verifyVuRun.
  uint32_t remaining = 0;
  uint64_t equal = 0, differing = 0;
};

// The vector units' diagnostics, process-wide (both units run on the game
// thread only, so nothing here is locked).
struct VuDiagnostics {
  VerifyUnit units[2];
  bool clockStarted = false;
  std::chrono::steady_clock::time_point firstRun{};
  bool vu0Dumped = false;
  // Counts the pair traces reportVuFault has printed; it stops at three.
  uint32_t tracesPrinted = 0;
};

VuDiagnostics& diagnostics() {
  static VuDiagnostics d;
  return d;
}

}  // namespace

// Clearing `loaded` makes the next vuVerificationDue read the run counts from the switches again.
// The clock, the dump flag and the trace count stay as they are.
void resetVuVerificationForTest() {
  for (VerifyUnit& u : diagnostics().units) u = {};
}

namespace {

// What the second run needs to start where the first did. Pipeline contents are not held, which is
// why vuVerificationDue refuses a busy unit.
struct Snapshot {
  VuRegisterBlock regs;
  std::vector<uint8_t> data;
  uint64_t cycle;
};

// Compares bits, not floats: a NaN equals itself, and +0 differs from -0.
bool sameVector(const VuVector& a, const VuVector& b) { return std::memcmp(&a, &b, 16) == 0; }

}  // namespace

bool vuVerificationDue(VuState& vu) {
  VuDiagnostics& d = diagnostics();
  const VuSwitches& sw = vuSwitches();
  // The clock starts at the first call for either unit, even when no verification is wanted, and
  // verifyFrom counts from there.
  if (!d.clockStarted) {
    d.clockStarted = true;
    d.firstRun = std::chrono::steady_clock::now();
  }
  VerifyUnit& u = d.units[vu.unit & 1];
  if (!u.loaded) {
    u.loaded = true;
    u.remaining = vu.unit == 1 ? sw.verifyVu1 : sw.verifyVu0;
  }
  if (u.remaining == 0 || vu.pipelineBusy()) return false;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - d.firstRun).count();
  return elapsed >= sw.verifyFrom;
}

// Call only after vuVerificationDue returned true: the countdown is unsigned and would wrap from
// 0.
VuRunEnd verifyVuRun(VuState& vu, const VuRunMemories& run, uint32_t budget,
                     VuRunEnd (*runCore)(VuState&, const VuRunMemories&, uint32_t)) {
  VuDiagnostics& d = diagnostics();
  VerifyUnit& u = d.units[vu.unit & 1];
  --u.remaining;
  const char* label = vu.unit == 1 ? "vu1" : "vu0";
  Snapshot before{vu.regs, std::vector<uint8_t>(run.data, run.data + (run.data ? run.dataSize : 0)), vu.cycle};
  const uint32_t start = vu.regs.tpc;

  std::vector<std::vector<uint8_t>> blockPackets, referencePackets;
  vu.kickCapture = &blockPackets;
  // Packets of this run are only recorded; the reference run sends its own, so the GS gets each
  // packet once.
  vu.kickCaptureOnly = true;
  runCore(vu, run, budget);
  VuRegisterBlock blockRegs = vu.regs;
  const std::vector<uint8_t> blockData(run.data, run.data + (run.data ? run.dataSize : 0));
  // Saved now because the second run works on the same state.
  const uint8_t blockStop = vu.stopRequested;
  const uint64_t blockCycles = vu.cycle - before.cycle;

  // Registers, data memory, cycle count and pipeline all go back before the second run, or
  // differences left by the first would be taken for engine errors.
  vu.regs = before.regs;
  if (run.data) std::memcpy(run.data, before.data.data(), before.data.size());
  vu.cycle = before.cycle;
  vu.clearPipeline();
  vu.kickCapture = &referencePackets;
  vu.kickCaptureOnly = false;
  vu.referenceOnly = true;
  const VuRunEnd end = runCore(vu, run, budget);
  vu.referenceOnly = false;
  // The capture list is a local of this function, so the pointer must not outlive it.
  vu.kickCapture = nullptr;

  const VuRegisterBlock& r = vu.regs;
  // The flag-tracking variant keeps only I, D and their sticky bits of the
  // status flag exact (and no MAC): the rest is not compared.
  if (vuDeadFlagVariantAllowed(vu, run)) {
    blockRegs.macFlag = r.macFlag;
    blockRegs.statusFlag = (r.statusFlag & ~0xC30u) | (blockRegs.statusFlag & 0xC30u);
  }
  const bool regsDiffer = std::memcmp(&r, &blockRegs, kVuRegisterBlockBytes) != 0;
  const bool dataDiffer = std::memcmp(run.data, blockData.data(), blockData.size()) != 0;
  const bool packetsDiffer = blockPackets != referencePackets;
  if (regsDiffer || dataDiffer || packetsDiffer || blockStop != vu.stopRequested) {
    ++u.differing;
    // Each unit prints its first 20 differences; later ones are only counted.
    if (u.differing <= 20) {
      std::string line = std::string("[") + label + ":verificar] DISTINTO: programa en ";
      char text[160];
      std::snprintf(text, sizeof text, "0x%04x, ciclos %llu (bloques %llu), paquetes %zu (bloques %zu)",
                    start & vu.addressMask(), static_cast<unsigned long long>(vu.cycle - before.cycle),
                    static_cast<unsigned long long>(blockCycles), referencePackets.size(), blockPackets.size());
      line += text;
      for (unsigned n = 0; n < 32; ++n)
        if (!sameVector(r.vf[n], blockRegs.vf[n])) line += " vf" + std::to_string(n);
      for (unsigned n = 0; n < 16; ++n)
        if (r.vi[n] != blockRegs.vi[n]) line += " vi" + std::to_string(n);
      if (!sameVector(r.acc, blockRegs.acc)) line += " acc";
      if (r.macFlag != blockRegs.macFlag || r.statusFlag != blockRegs.statusFlag || r.clipFlag != blockRegs.clipFlag)
        line += " banderas";
      if (r.q != blockRegs.q || r.p != blockRegs.p) line += " q/p";
      if (dataDiffer) line += " datos";
      if (packetsDiffer) line += " paquetes";
      std::snprintf(text, sizeof text, " pc=0x%04x (bloques 0x%04x)\n", r.tpc, blockRegs.tpc);
      line += text;
      std::fputs(line.c_str(), stderr);
    }
    // The first VU0 difference also saves micro memory and the data and registers from before the
    // run, enough to repeat it.
    if (vu.unit == 0 && !d.vu0Dumped) {
      d.vu0Dumped = true;
      if (FILE* f = std::fopen("logs/vu0_verificar.bin", "wb")) {
        if (run.micro) std::fwrite(run.micro, 1, run.microSize, f);
        std::fwrite(before.data.data(), 1, before.data.size(), f);
        std::fwrite(&before.regs, 1, kVuRegisterBlockBytes, f);
        std::fclose(f);
      }
    }
  } else {
    ++u.equal;
  }
  // A tally every 5000 runs and after the last: 12000 runs print at 5000, 10000 and 12000.
  if ((u.equal + u.differing) % 5000 == 0 || u.remaining == 0)
    std::fprintf(stderr, "[%s:verificar] %llu iguales, %llu distintos\n", label,
                 static_cast<unsigned long long>(u.equal), static_cast<unsigned long long>(u.differing));
  return end;
}

void reportVuFault(VuState& vu, int side, uint32_t word) {
  // Set before the early return, so a repeated fault still stops the program although it prints
  // nothing.
  vu.stopRequested = 1;
  if (vu.faultReported) return;
  vu.faultReported = true;
  VuDiagnostics& d = diagnostics();
  if (vu.unit == 1 && d.tracesPrinted < 3) {
    ++d.tracesPrinted;
    std::string trace = "[vu1:traza] ultimos pares antes de la instruccion reservada:\n";
    const bool withVi = vuSwitches().viHistory;
    for (unsigned k = 0; k < 64; ++k) {
      // Starts at traceNext and wraps round: with traceNext 5 it reads slots 5 to 63, then 0 to 4.
      const VuTraceEntry& t = vu.traceRing[(vu.traceNext + k) % 64];
      char text[96];
      std::snprintf(text, sizeof text, "[vu1:traza] pc=0x%04x up=%08x lo=%08x", t.pc, t.upper, t.lower);
      trace += text;
      if (withVi) {
        trace += " vi1-15=";
        for (unsigned n = 0; n < 15; ++n) {
          // Entry 0 is VI1, as VI0 is not recorded. The mask keeps a negative value to 16 bits: -1
          // prints as ffff.
          std::snprintf(text, sizeof text, n ? ",%x" : "%x", static_cast<unsigned>(t.vi[n]) & 0xFFFF);
          trace += text;
        }
        trace += "\n";
      } else {
        trace += " (VI con VEXRA_VU1_HISTORIAL_VI=1)\n";
      }
    }
    std::fputs(trace.c_str(), stderr);
  }
  char line[128];
  // `word` may also be a vufault code, as from stepXgkick or a full flag table, not just an
  // instruction.
  std::snprintf(line, sizeof line, "[VU%u reserved %s] cycle=%llu pc=0x%x instruction=0x%x\n", vu.unit,
                side ? "upper" : "lower", static_cast<unsigned long long>(vu.cycle), vu.regs.tpc, word);
  std::fputs(line, stderr);
  appendRuntimeLog(line);
}
