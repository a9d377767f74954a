#pragma once
// The vector units' run-time switches, read once per process. VELK_*
// switches select engine features (all on by default); VEXRA_* switches
// drive diagnostics (all off by default). The program reads ten of them
// before main with its other start-up switches (app/startup_switches.h) and
// hands them over here; the rest are read from the environment at first use.

#include <cstdint>
#include <string>

// The switches the program reads before main, handed over then and never
// changed afterwards. Without the program (a test) they keep these defaults.
struct VuStartupSwitches {
  uint32_t blockMax = 128;  // VELK_VU1_BLOQUE_MAX: pairs per block, 2..128
  bool countLower = false;  // VELK_VU1_CONTAR
  bool deadFlags = true;    // VELK_VU1_BANDERAS_MUERTAS
  bool viHistory = false;   // VEXRA_VU1_HISTORIAL_VI
  bool jit = true;          // VELK_VU1_JIT
  bool jitChaining = true;  // VELK_VU1_JIT_ENCADENAR
  bool jitFlags = true;     // VELK_VU1_JIT_BANDERAS
  bool jitFmac = true;      // VELK_VU1_JIT_FMAC
  bool jitLower = true;     // VELK_VU1_JIT_INFERIORES
  bool jitSticky = true;    // VELK_VU1_JIT_PEGAJOSAS
};
// Before main, before the vector units first run.
void setVuStartupSwitches(const VuStartupSwitches& switches);

// The start-up ones first, then the unit's own.
struct VuSwitches : VuStartupSwitches {
  // The block engine and the code generator.
  bool vu1Blocks = true;      // VELK_VU1_BLOQUES (also a condition for VU0)
  bool vu0Blocks = true;      // VELK_VU0_BLOQUES
  bool jitDead = true;        // VELK_VU1_JIT_MUERTAS
  bool jitLoops = true;       // VELK_VU1_JIT_BUCLES
  bool jitShadow = true;      // VELK_VU1_JIT_SOMBRA
  std::string jitMap;         // VELK_JIT_MAPA
  bool jitMapBytes = false;   // VELK_JIT_MAPA_BYTES
  // Diagnostics.
  bool matrixRepair = true;  // VEXRA_VU1_ARREGLO_MATRIZ: rebuild row 2 of a broken matrix (on unless set to 0)
  uint32_t dumpRun = 0;       // VEXRA_VU1_VOLCADO_N
  uint32_t dumpEvery = 0;     // VEXRA_VU1_VOLCADO_CADA
  uint32_t dumpMax = 64;      // VEXRA_VU1_VOLCADO_MAX
  double dumpFrom = 0;        // VEXRA_VU1_VOLCADO_DESDE (seconds)
  uint32_t traceRun = 0;      // VEXRA_VU1_TRAZA_N: the VU1 run whose pairs are printed
  uint32_t traceMax = 64;     // VEXRA_VU1_TRAZA_MAX
  uint32_t verifyVu0 = 0;     // VEXRA_VU0_VERIFICAR: runs to verify
  uint32_t verifyVu1 = 0;     // VEXRA_VU1_VERIFICAR
  double verifyFrom = 0;      // VEXRA_VU1_VERIFICAR_DESDE (seconds)
  int64_t tbp = -1;           // VEXRA_VU1_TBP: texture base whose drawing packets are reported; -2 the coordinate test
  double tbpFrom = 0;         // VEXRA_VU1_TBP_DESDE (seconds)
  uint32_t yMax = 23872;      // VEXRA_VU1_YMAX
  uint32_t zMin = 1000000;    // VEXRA_VU1_ZMIN
};

// The start-up values as given, the others from `lookup`.
VuSwitches parseVuSwitches(const char* (*lookup)(const char* name), const VuStartupSwitches& startup = {});
const VuSwitches& vuSwitches();
// Tests run the engine under other switches than the environment's.
void setVuSwitchesForTest(const VuSwitches* switches);
