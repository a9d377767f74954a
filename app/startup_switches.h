#pragma once
// Diagnostic and tuning switches read once from the process environment
// before main runs (the options file, applied later, does not reach them),
// the rules by which their texts are read, and their hand-over to the units
// that act on them. This reader is their only one: the GS, the vector units
// and the game layer take the values handed to them here, the presentation
// gets the capture request and the frame trace with its boot services.

#include "gs/gs.h"
#include "vu/vu_switches.h"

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
  GsStartupSwitches gs;  // VELK_GS_GIF_HILO, VELK_GS_GIF_ESPERAS
  // VELK_VU1_BLOQUE_MAX, VELK_VU1_CONTAR, VELK_VU1_BANDERAS_MUERTAS,
  // VEXRA_VU1_HISTORIAL_VI, VELK_VU1_JIT and VELK_VU1_JIT_ENCADENAR,
  // _BANDERAS, _FMAC, _INFERIORES, _PEGAJOSAS.
  VuStartupSwitches vu;
  // VELK_CAPTURA_PETICION, a copy of its text: the environment may be
  // changed later in start-up (the options file exports its values).
  std::optional<std::string> captureRequest;
  bool frameTrace = false;      // VELK_TRAZA_FOTOGRAMAS
  bool lodDiagnostics = false;  // VEXRA_LOD_DIAG
};

using EnvironmentReader = const char* (*)(const char* name);
StartupSwitches readStartupSwitches(EnvironmentReader read);

// Gives the GS, the vector units and the game layer their values. Done
// before main with what was read then; tests hand other values.
void handStartupSwitchesToUnits(const StartupSwitches& switches);

// The values read before main. Written once during static initialisation,
// before any other thread exists; read without locks afterwards.
const StartupSwitches& startupSwitches();

}  // namespace velk
