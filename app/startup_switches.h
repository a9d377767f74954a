#pragma once
// Diagnostic and tuning switches read once from the process environment
// before main runs (the options file, applied later, does not reach them),
// and the rules by which their texts are read.

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// Parse rules. `value` is null for an unset variable.
bool switchDefaultOn(const char* value);   // off only when set and starting with '0'
bool switchDefaultOff(const char* value);  // on when set and not starting with '0'
bool switchNonEmpty(const char* value);    // on when set, non-empty, not starting with '0'
bool switchOnlyOne(const char* value);     // on only when starting with '1'
bool switchPresence(const char* value);    // on when set at all
uint32_t vu1BlockMaxFrom(const char* value);  // decimal, clamped to 2..128; unset gives 128

struct StartupSwitches {
  bool gsGifThread = true;          // VELK_GS_GIF_HILO
  bool gsGifWaits = false;          // VELK_GS_GIF_ESPERAS
  std::optional<std::string> captureRequest;  // VELK_CAPTURA_PETICION, a copy of its text
  bool frameTrace = false;          // VELK_TRAZA_FOTOGRAMAS
  bool lodDiagnostics = false;      // VEXRA_LOD_DIAG
  uint32_t vu1BlockMax = 128;       // VELK_VU1_BLOQUE_MAX
  bool vu1Count = false;            // VELK_VU1_CONTAR
  bool vu1DeadFlags = true;         // VELK_VU1_BANDERAS_MUERTAS
  bool vu1ViHistory = false;        // VEXRA_VU1_HISTORIAL_VI
  bool vu1Jit = true;               // VELK_VU1_JIT
  bool vu1JitChain = true;          // VELK_VU1_JIT_ENCADENAR
  bool vu1JitFlags = true;          // VELK_VU1_JIT_BANDERAS
  bool vu1JitFmac = true;           // VELK_VU1_JIT_FMAC
  bool vu1JitLower = true;          // VELK_VU1_JIT_INFERIORES
  bool vu1JitSticky = true;         // VELK_VU1_JIT_PEGAJOSAS
};

using EnvironmentReader = const char* (*)(const char* name);
StartupSwitches readStartupSwitches(EnvironmentReader read);

// The values read before main. Written once during static initialisation,
// before any other thread exists; read without locks afterwards.
const StartupSwitches& startupSwitches();

}  // namespace velk
