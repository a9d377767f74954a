// The vector units' run-time switches and their parse rules.

#include "vu_switches.h"

#include <cstdlib>

namespace {

// On unless the value starts with '0'.
bool onUnlessZero(const char* v) { return !v || v[0] != '0'; }
// On only when set and not starting with '0'.
bool onWhenSetNotZero(const char* v) { return v && v[0] && v[0] != '0'; }
// Absent: on; else the C atoi value.
bool atoiFlag(const char* v) { return !v || std::atoi(v) != 0; }
uint32_t number(const char* v, uint32_t fallback) {
  return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}
double seconds(const char* v) { return v ? std::atof(v) : 0.0; }

const char* environmentLookup(const char* name) { return std::getenv(name); }

const VuSwitches* testSwitches = nullptr;  // game thread only; tests set it

// Written once before main by the program's start-up, read without a lock
// afterwards (no other thread exists when it is written).
constinit VuStartupSwitches startupSwitches;

}  // namespace

void setVuStartupSwitches(const VuStartupSwitches& switches) { startupSwitches = switches; }

VuSwitches parseVuSwitches(const char* (*lookup)(const char* name), const VuStartupSwitches& startup) {
  VuSwitches sw;
  static_cast<VuStartupSwitches&>(sw) = startup;
  sw.vu1Blocks = onUnlessZero(lookup("VELK_VU1_BLOQUES"));
  sw.vu0Blocks = onUnlessZero(lookup("VELK_VU0_BLOQUES"));
  sw.jitDead = onUnlessZero(lookup("VELK_VU1_JIT_MUERTAS"));
  sw.jitLoops = onUnlessZero(lookup("VELK_VU1_JIT_BUCLES"));
  sw.jitShadow = atoiFlag(lookup("VELK_VU1_JIT_SOMBRA"));
  if (const char* v = lookup("VELK_JIT_MAPA")) sw.jitMap = v;
  sw.jitMapBytes = onWhenSetNotZero(lookup("VELK_JIT_MAPA_BYTES"));
  if (const char* v = lookup("VEXRA_VU1_ARREGLO_MATRIZ")) sw.matrixRepair = std::atoi(v) != 0;
  sw.dumpRun = number(lookup("VEXRA_VU1_VOLCADO_N"), 0);
  sw.dumpEvery = number(lookup("VEXRA_VU1_VOLCADO_CADA"), 0);
  sw.dumpMax = number(lookup("VEXRA_VU1_VOLCADO_MAX"), 64);
  sw.dumpFrom = seconds(lookup("VEXRA_VU1_VOLCADO_DESDE"));
  sw.traceRun = number(lookup("VEXRA_VU1_TRAZA_N"), 0);
  sw.traceMax = number(lookup("VEXRA_VU1_TRAZA_MAX"), 64);
  sw.verifyVu0 = number(lookup("VEXRA_VU0_VERIFICAR"), 0);
  sw.verifyVu1 = number(lookup("VEXRA_VU1_VERIFICAR"), 0);
  sw.verifyFrom = seconds(lookup("VEXRA_VU1_VERIFICAR_DESDE"));
  if (const char* v = lookup("VEXRA_VU1_TBP")) sw.tbp = std::atoll(v);
  sw.tbpFrom = seconds(lookup("VEXRA_VU1_TBP_DESDE"));
  sw.yMax = number(lookup("VEXRA_VU1_YMAX"), 23872);
  sw.zMin = number(lookup("VEXRA_VU1_ZMIN"), 1000000);
  return sw;
}

const VuSwitches& vuSwitches() {
  static const VuSwitches switches = parseVuSwitches(environmentLookup, startupSwitches);
  return testSwitches ? *testSwitches : switches;
}

void setVuSwitchesForTest(const VuSwitches* switches) { testSwitches = switches; }
