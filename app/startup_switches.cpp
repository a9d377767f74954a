#include "startup_switches.h"

#include "crash_filter.h"

#include <cstdlib>

namespace velk {

bool switchDefaultOn(const char* value) { return !(value && value[0] == '0'); }
bool switchDefaultOff(const char* value) { return value && value[0] != '0'; }
bool switchNonEmpty(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }
bool switchOnlyOne(const char* value) { return value && value[0] == '1'; }
bool switchPresence(const char* value) { return value != nullptr; }

uint32_t vu1BlockMaxFrom(const char* value) {
  if (!value) return 128;
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '-') return 128;  // a negative text wraps above 128 in an unsigned conversion
  uint64_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + uint64_t(*p - '0');
    if (number > 128) return 128;
  }
  return number < 2 ? 2 : uint32_t(number);
}

StartupSwitches readStartupSwitches(EnvironmentReader read) {
  StartupSwitches s;
  s.gsGifThread = switchDefaultOn(read("VELK_GS_GIF_HILO"));
  s.gsGifWaits = switchDefaultOff(read("VELK_GS_GIF_ESPERAS"));
  if (const char* request = read("VELK_CAPTURA_PETICION")) s.captureRequest = std::string(request);
  s.frameTrace = switchNonEmpty(read("VELK_TRAZA_FOTOGRAMAS"));
  s.lodDiagnostics = switchPresence(read("VEXRA_LOD_DIAG"));
  s.vu1BlockMax = vu1BlockMaxFrom(read("VELK_VU1_BLOQUE_MAX"));
  s.vu1Count = switchOnlyOne(read("VELK_VU1_CONTAR"));
  s.vu1DeadFlags = switchDefaultOn(read("VELK_VU1_BANDERAS_MUERTAS"));
  s.vu1ViHistory = switchPresence(read("VEXRA_VU1_HISTORIAL_VI"));
  s.vu1Jit = switchDefaultOn(read("VELK_VU1_JIT"));
  s.vu1JitChain = switchDefaultOn(read("VELK_VU1_JIT_ENCADENAR"));
  s.vu1JitFlags = switchDefaultOn(read("VELK_VU1_JIT_BANDERAS"));
  s.vu1JitFmac = switchDefaultOn(read("VELK_VU1_JIT_FMAC"));
  s.vu1JitLower = switchDefaultOn(read("VELK_VU1_JIT_INFERIORES"));
  s.vu1JitSticky = switchDefaultOn(read("VELK_VU1_JIT_PEGAJOSAS"));
  return s;
}

const StartupSwitches& startupSwitches() {
  // The crash filter goes in before the switches are read, as the first
  // construction of start-up.
  static const StartupSwitches switches = (installCrashFilter(), readStartupSwitches([](const char* name) -> const char* { return std::getenv(name); }));
  return switches;
}

namespace {
// Reads the switches during static initialisation, before main.
[[maybe_unused]] const StartupSwitches& readBeforeMain = startupSwitches();
}  // namespace

}  // namespace velk
