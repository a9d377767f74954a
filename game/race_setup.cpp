// The race set-up a tester gives in VEXRA_CARRERA_* variables, as far as the
// script bridge and the pre-race patch ask for it: the circuit (by name or
// number), the driver and the list of circuits and teams. The names the
// variables accept are the game's circuit names and their aliases.

#include "game/game_layer.h"

#include <cctype>
#include <cstdlib>
#include <iostream>

namespace velk::game {
namespace {

// Position n answers circuit n; position 0 has no name.
constexpr const char* kCircuitAliases[] = {
    "",
    "bahrain|sakhir",
    "sepang|malasia|malaysia",
    "melbourne|australia",
    "imola|sanmarino",
    "nurburgring|europa|europe",
    "catalunya|barcelona|espana|spain",
    "monaco|montecarlo",
    "silverstone|granbretana|britain",
    "montreal|canada",
    "indianapolis|usa",
    "magnycours|francia|france",
    "hockenheim|alemania|germany",
    "budapest|hungaroring|hungria|hungary",
    "istanbul|turquia|turkey",
    "monza|italia|italy",
    "shanghai|china",
    "suzuka|japon|japan",
    "interlagos|brasil|brazil",
};

bool listHasName(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t bar = list.find('|');
    if (list.substr(0, bar) == name) return true;
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return false;
}

// A variable by name in one of the lists (its position), else a number in C
// notation; -1 when unset or unreadable.
int32_t applyRaceSetting(const char* name, const char* const* lists, size_t count) {
  const char* text = std::getenv(name);
  if (!text || !*text) return -1;
  const std::string value = lowerCaseText(text);
  for (size_t i = 0; i < count; ++i)
    if (!value.empty() && listHasName(lists[i], value)) return static_cast<int32_t>(i);
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 0);
  if (end == value.c_str() || *end != '\0' || number < 0) {
    std::cout << "[vexra:carrera] " << name << '=' << text << ": valor desconocido, no se aplica\n";
    return -1;
  }
  return static_cast<int32_t>(number);
}

}  // namespace

std::string lowerCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

RaceSetup parseRaceSetupEnv() {
  RaceSetup setup;
  setup.circuit = applyRaceSetting("VEXRA_CARRERA_CIRCUITO", kCircuitAliases, std::size(kCircuitAliases));
  if (setup.circuit < 1 || setup.circuit > 18) setup.circuit = -1;
  if (const char* driver = std::getenv("VEXRA_CARRERA_PILOTO")) setup.driver = lowerCaseText(driver);
  if (const char* list = std::getenv("VEXRA_CARRERA_LISTA")) setup.list = std::strtol(list, nullptr, 0) != 0;
  if (setup.circuit > 0 || !setup.driver.empty() || setup.list)
    std::cout << "[vexra:carrera] circuito " << setup.circuit << " piloto '" << setup.driver << "' lista "
              << (setup.list ? 1 : 0) << '\n';
  return setup;
}

const RaceSetup& raceSetup() {
  static const RaceSetup setup = parseRaceSetupEnv();
  return setup;
}

}  // namespace velk::game
