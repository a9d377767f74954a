// The bridge keys of the race laps, the race set-up, the opponent level, the
// window sizes and the values a page remembers, resets or restores. Each
// handler looks at its own keys only; the state they keep lives between calls
// in the order the pages make them ("vueltas_gp" before the other lap keys,
// "ventanas" before the sizes, "recordar" before "descartar").

#include "game/game_layer.h"
#include "game/page_state.h"

#include "options/options.h"
#include "present/present.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace velk::game {
namespace {

// Answers the game pages' requests, which carry a key and perhaps a number, by filling a
// BridgeAnswer. A handler returns false for a key that is not its own, so another can be tried,
// and true once it has dealt with the key, even when answer.found says there is no value. What one
// request leaves for a later one is kept in pageState(): the lap total, the window sizes and the
// remembered option texts. Options are read and changed through the current GameOptionsBridge, and
// a null bridge is treated as having no options.
constexpr uint32_t kCircuitTableBegin = 0x4A'1068, kCircuitTableEnd = 0x4A'106C;
constexpr uint32_t kCircuitLaps = 0x40;
constexpr uint32_t kRaceLogLines = 40;

// Halves round away from zero: 2.5 gives 3 and -0.5 gives -1.
int32_t rounded(float x) { return static_cast<int32_t>(std::lround(x)); }

// The Grand Prix lap count of circuit n (1-based), 0 when unknown.
int32_t grandPrixLaps(const uint8_t* rdram, int32_t n) {
  const uint32_t begin = guestRead32(rdram, kCircuitTableBegin) & 0x1FF'FFFF;
  const uint32_t end = guestRead32(rdram, kCircuitTableEnd) & 0x1FF'FFFF;
  // The table is a begin and end pair around 4-byte record pointers. An empty begin, a reversed or
  // uneven range, or more than 64 entries counts as no table.
  if (begin == 0 || end < begin || (end - begin) % 4 != 0 || (end - begin) / 4 > 64) return 0;
  if (n < 1 || static_cast<uint32_t>(n) > (end - begin) / 4) return 0;
  // Circuit 1 is the entry at begin, circuit 3 the one at begin + 8.
  const uint32_t record = guestRead32(rdram, begin + 4 * static_cast<uint32_t>(n - 1)) & 0x1FF'FFFF;
  if (record == 0) return 0;
  const int32_t laps = static_cast<int32_t>(guestRead32(rdram, record + kCircuitLaps));
  // A count outside 1 to 200 is taken as unknown, so the callers get 0 for it.
  return laps >= 1 && laps <= 200 ? laps : 0;
}

// Driver and note lines share this allowance of 40. The counter also rises on a refused line.
bool raceLogAllows() { return pageState().raceLogLines++ < kRaceLogLines; }

// The result is empty both for a missing option and for one whose text is empty; found tells the
// two apart.
std::string currentOption(GameOptionsBridge* bridge, const std::string& key, bool* found = nullptr) {
  std::string text;
  const bool ok = bridge && bridge->menuGetOption(key, text);
  if (found) *found = ok;
  return ok ? text : std::string();
}

}  // namespace

PageState& pageState() {
  static PageState state;
  return state;
}

// Gives the level b as a position on a 0 to 2 scale, refined by the fine difficulty c when c
// rounds to that level. With c = 60, level 1 gives 1.2 because (60 + 25) / 50 is 1, while level 2
// stays 2. A b outside 0 to 2 gives -1, negatives included, since they turn into large unsigned
// values.
float aiLevelBlend(int32_t c, int32_t b) {
  if (static_cast<uint32_t>(b) > 2) return -1;
  if (c >= 1 && c <= 100 && (c + 25) / 50 == b) return static_cast<float>(c) / 50.0f;
  return static_cast<float>(b);
}

bool optionsRaceLaps(const uint8_t* rdram, const BridgeRequest& request, BridgeAnswer& answer) {
  PageState& state = pageState();
  const float x = request.number;
  if (request.key == "vueltas_gp") {
    int32_t total = 0;
    if (request.hasNumber && rdram) total = grandPrixLaps(rdram, rounded(x));
    // Stored even when it is 0, so an unknown circuit does not leave the previous circuit's total
    // for the other lap keys.
    state.lapTotal = total;
    answer.value = static_cast<float>(total);
    std::cout << "[opciones-juego] RACE OPTIONS: circuito " << x << ", " << total << " vueltas el Gran Premio\n";
  } else if (request.key == "vueltas_de") {
    // The fraction 0.05 stands for a fixed 3 laps. Others round up and stop at the total: 0.25 of
    // 57 laps is 14.25, so 15.
    answer.value =
        x == 0.05f
            ? 3.0f
            : static_cast<float>(std::min<double>(std::ceil(state.lapTotal * static_cast<double>(x)), state.lapTotal));
  } else if (request.key == "vueltas_distancia") {
    const int32_t n = std::max(rounded(x), 1), total = state.lapTotal;
    if (total == 0) {
      answer.value = 0;
    } else if (n >= total) {
      answer.value = 1;
    } else {
      // Aims half a lap below n, so that rounding up in "vueltas_de" gives n back: 15 of 57
      // becomes 14.5 / 57, which reads as 15.
      double d = (n - 0.5) / total;
      // Keeps clear of the fixed 3-lap fraction: 4 of 70 would be 3.5 / 70 = 0.05 and read back as
      // 3, so 3.6 / 70 is used, which rounds up to 4.
      if (std::fabs(d - 0.05) < 0.0001) d = (n - 0.4) / total;
      answer.value = static_cast<float>(d);
    }
    std::cout << "[opciones-juego] RACE OPTIONS: " << x << " vueltas = distancia " << answer.value << '\n';
  } else {
    return false;
  }
  answer.found = request.hasNumber && state.lapTotal > 0;
  return true;
}

bool optionsRaceRequest(const BridgeRequest& request, BridgeAnswer& answer) {
  const RaceSetup& setup = raceSetup();
  constexpr std::string_view kDriver = "carrera_piloto:", kNote = "carrera_nota:";
  if (request.key == "carrera_circuito") {
    answer.found = setup.circuit > 0;
    answer.value = static_cast<float>(setup.circuit);
  } else if (request.key == "carrera_lista") {
    answer.value = setup.list ? 1.0f : 0.0f;
  } else if (request.key.starts_with(kDriver)) {
    const std::string id = lowerCaseText(std::string_view(request.key).substr(kDriver.size()));
    const std::string& d = setup.driver;
    // The set-up's driver may be the whole id or its ending, if at least 3 characters long: "abc"
    // matches "team_abc", "bc" does not. The id is lowered first, the set-up's text is compared as
    // it stands.
    const bool matched = !d.empty() && (d == id || (d.size() >= 3 && d.size() < id.size() && id.ends_with(d)));
    answer.value = matched ? 1.0f : 0.0f;
    if (matched && raceLogAllows()) eventLine(std::cout, "carrera") << "piloto " << id << '\n';
  } else if (request.key.starts_with(kNote)) {
    // A note exists for its log line, so it is reported as not found though the key was handled.
    answer.found = false;
    if (raceLogAllows()) eventLine(std::cout, "carrera") << std::string_view(request.key).substr(kNote.size()) << '\n';
  } else {
    return false;
  }
  return true;
}

bool optionsOpponentAi(const BridgeRequest& request, BridgeAnswer& answer) {
  const int32_t n = request.hasNumber ? rounded(request.number) : -1;
  if (request.key == "ia_fila") {
    const float h = aiLevelBlend(readAiDifficulty(), n);
    // Turns the blend into a percentage in steps of ten: 1.2 gives 60, and a plain level 1 gives
    // 50.
    answer.value = h < 0 ? 0.0f : static_cast<float>(std::lround(h * 50.0f / 10.0f) * 10);
  } else if (request.key == "ia_elegir") {
    const int32_t e = std::clamp(n, 0, 100);
    // 60 gives level 1 with a fine value of 60. 0, 50 and 100 are exactly the levels 0, 1 and 2,
    // so their fine value is 0.
    const int32_t level = (e + 25) / 50, fine = e % 50 != 0 ? e : 0;
    bool saved = false;
    // An unchanged difficulty is neither set nor saved. The save follows a successful set, and the
    // log reads the difficulty afresh to show what is in force.
    if (GameOptionsBridge* bridge = gameOptionsBridge(); bridge && readAiDifficulty() != fine) {
      if (bridge->setOptionNumberFromGame("dificultad_ia", static_cast<float>(fine))) saved = bridge->menuSave();
    }
    answer.value = static_cast<float>(level);
    std::cout << "[opciones-juego] OPPONENT AI " << n << ": nivel del juego " << level
              << ", dificultad_ia = " << readAiDifficulty() << (saved ? " (guardada)" : "") << '\n';
  } else {
    return false;
  }
  answer.found = request.hasNumber;
  return true;
}

bool optionsWindowAndPages(const BridgeRequest& request, BridgeAnswer& answer) {
  PageState& state = pageState();
  GameOptionsBridge* bridge = gameOptionsBridge();
  const int32_t i = request.hasNumber ? rounded(request.number) : -1;
  // Indices refer to the list taken by the last "ventanas" request; before one the list is empty
  // and no index is valid.
  const bool validIndex = request.hasNumber && i >= 0 && static_cast<size_t>(i) < state.windowSizes.size();
  const std::string& key = request.key;
  if (key == "ventanas") {
    state.windowSizes = bridge ? bridge->menuWindowSizes() : std::vector<std::string>{};
    answer.value = static_cast<float>(state.windowSizes.size());
  } else if (key == "ventana_ancho" || key == "ventana_alto") {
    int32_t width = 0, height = 0;
    answer.found = validIndex && parseWindowSize(state.windowSizes[static_cast<size_t>(i)], width, height);
    answer.value = answer.found ? static_cast<float>(key == "ventana_ancho" ? width : height) : 0.0f;
  } else if (key == "tamano_ventana") {
    if (request.hasNumber) {
      const bool ok = validIndex && bridge &&
                      bridge->setOptionTextFromGame("tamano_ventana", state.windowSizes[static_cast<size_t>(i)]);
      std::cout << "[opciones-juego] tamano_ventana = ";
      if (validIndex) {
        std::cout << state.windowSizes[static_cast<size_t>(i)];
      } else {
        std::cout << i;
      }
      std::cout << (ok ? "" : " (no se puede)") << '\n';
    }
    // Read back after the attempt to set it, so a refused change answers with the size still in
    // force. A size not in the list gives found = false and the list's length as value.
    const std::string current = currentOption(bridge, "tamano_ventana");
    const auto at = std::find(state.windowSizes.begin(), state.windowSizes.end(), current);
    answer.found = at != state.windowSizes.end();
    answer.value = static_cast<float>(at - state.windowSizes.begin());
  } else if (key == "gs_en_uso") {
    answer.value = bridge && bridge->menuGsBackendName() == "gpu" ? 1.0f : 0.0f;
  } else if (key == "recordar") {
    state.remembered.clear();
    for (const std::string& option : optionGroups(currentPcPage())) {
      bool found = false;
      const std::string text = currentOption(bridge, option, &found);
      // Options that cannot be read are left out, so "descartar" will not write to them.
      if (found) state.remembered[option] = text;
    }
    answer.value = 1;
  } else if (key == "descartar") {
    std::vector<std::string> failed;
    for (const auto& [option, text] : state.remembered) {
      bool found = false;
      const std::string now = currentOption(bridge, option, &found);
      // Writes back just the options whose text has changed. A missing bridge or a refused write
      // puts the option on the failed list, and the rest are still tried.
      if (found && now != text && !(bridge && bridge->setOptionTextFromGame(option, text))) failed.push_back(option);
    }
    std::cout << "[opciones-juego] " << pcPageTitle(currentPcPage()) << ": vuelve a lo de antes de abrirla";
    if (!failed.empty()) {
      std::cout << " (no se puede: ";
      for (size_t k = 0; k < failed.size(); ++k) std::cout << (k ? ", " : "") << failed[k];
      std::cout << ')';
    }
    std::cout << '\n';
    answer.value = 1;
  } else if (key == "por_defecto") {
    const std::vector<std::string>& group = optionGroups(currentPcPage());
    if (bridge) bridge->menuResetOptionsToDefaults(group);
    // Printed after the reset, so the texts shown are the ones now in force.
    std::cout << "[opciones-juego] " << pcPageTitle(currentPcPage()) << ": valores por defecto (";
    for (size_t k = 0; k < group.size(); ++k)
      std::cout << (k ? ", " : "") << group[k] << " = " << currentOption(bridge, group[k]);
    std::cout << ")\n";
    answer.value = 1;
  } else {
    return false;
  }
  return true;
}

}  // namespace velk::game
