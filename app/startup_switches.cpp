#include "startup_switches.h"

#include "crash_filter.h"
#include "game/level_of_detail.h"

#include <cstdlib>

namespace velk {

bool switchDefaultOn(const char* value) { return !(value && value[0] == '0'); }
bool switchDefaultOff(const char* value) { return value && value[0] != '0'; }
bool switchNonEmpty(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }
bool switchOnlyOne(const char* value) { return value && value[0] == '1'; }
bool switchPresence(const char* value) { return value != nullptr; }

uint32_t vu1BlockMaxFrom(const char* value) {
  if (!value) return 128;
  // An unsigned conversion: a negative text wraps far above 128, as does a
  // number too large for it (which saturates).
  const unsigned long number = std::strtoul(value, nullptr, 10);
  return number < 2 ? 2 : number > 128 ? 128 : uint32_t(number);
}

StartupSwitches readStartupSwitches(EnvironmentReader read) {
  StartupSwitches s;
  s.gs.gifWorker = switchDefaultOn(read("VELK_GS_GIF_HILO"));
  s.gs.gifWaitStatistics = switchDefaultOff(read("VELK_GS_GIF_ESPERAS"));
  if (const char* request = read("VELK_CAPTURA_PETICION")) s.captureRequest = std::string(request);
  s.frameTrace = switchNonEmpty(read("VELK_TRAZA_FOTOGRAMAS"));
  s.lodDiagnostics = switchPresence(read("VEXRA_LOD_DIAG"));
  s.vu.blockMax = vu1BlockMaxFrom(read("VELK_VU1_BLOQUE_MAX"));
  s.vu.countLower = switchOnlyOne(read("VELK_VU1_CONTAR"));
  s.vu.deadFlags = switchDefaultOn(read("VELK_VU1_BANDERAS_MUERTAS"));
  s.vu.viHistory = switchPresence(read("VEXRA_VU1_HISTORIAL_VI"));
  s.vu.jit = switchDefaultOn(read("VELK_VU1_JIT"));
  s.vu.jitChaining = switchDefaultOn(read("VELK_VU1_JIT_ENCADENAR"));
  s.vu.jitFlags = switchDefaultOn(read("VELK_VU1_JIT_BANDERAS"));
  s.vu.jitFmac = switchDefaultOn(read("VELK_VU1_JIT_FMAC"));
  s.vu.jitLower = switchDefaultOn(read("VELK_VU1_JIT_INFERIORES"));
  s.vu.jitSticky = switchDefaultOn(read("VELK_VU1_JIT_PEGAJOSAS"));
  return s;
}

void handStartupSwitchesToUnits(const StartupSwitches& switches) {
  setGsStartupSwitches(switches.gs);
  setVuStartupSwitches(switches.vu);
  game::lodSwitches().diagnostics = switches.lodDiagnostics;
}

const StartupSwitches& startupSwitches() {
  // The crash filter goes in before the switches are read, as the first
  // construction of start-up. The units' records are constant-initialised,
  // so they are there to be written whatever order the static initialisers
  // of the program's files run in.
  static const StartupSwitches switches = [] {
    installCrashFilter();
    StartupSwitches read = readStartupSwitches([](const char* name) -> const char* { return std::getenv(name); });
    handStartupSwitchesToUnits(read);
    return read;
  }();
  return switches;
}

namespace {
// Reads the switches during static initialisation, before main.
[[maybe_unused]] const StartupSwitches& readBeforeMain = startupSwitches();
}  // namespace

}  // namespace velk
