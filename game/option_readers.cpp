// The option readers: the options store first (the registered bridge), then
// the variable opciones.ini exported for the option. Evaluated at each call,
// so a change made in the menu counts at once.

#include "game/game_layer.h"

#include "core/neighbour_services.h"
#include "present/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velk::game {
namespace {

// Empty both when no bridge is registered and when the bridge does not give the option; the
// callers then turn to the variable.
std::optional<float> storeNumber(std::string_view key) {
  GameOptionsBridge* bridge = gameOptionsBridge();
  float number = 0;
  if (bridge && bridge->getOptionNumber(key, number)) return number;
  return std::nullopt;
}

const char* variable(const char* name) { return std::getenv(name); }

bool flagOption(std::string_view key, const char* name) {
  // A stored number settles it even when it means off, so the variable cannot switch the option
  // back on.
  if (const auto number = storeNumber(key)) return *number >= 0.5f;
  const char* text = variable(name);
  // Only the first character counts: "1" and "10" are on, while "true" or an unset variable is
  // off.
  return text && text[0] == '1';
}

int32_t integerOption(std::string_view key, const char* name, int32_t fallback) {
  if (const auto number = storeNumber(key)) return static_cast<int32_t>(std::lround(*number));
  const char* text = variable(name);
  // The fallback is for an unset variable only; text without a leading number gives 0.
  return text ? std::atoi(text) : fallback;
}

}  // namespace

bool readFastLoading() { return flagOption("cargas_rapidas", "VELK_CARGAS_RAPIDAS"); }
bool readSkipIntro() { return flagOption("saltar_intro", "VELK_SALTAR_INTRO"); }
int32_t readAiDifficulty() { return integerOption("dificultad_ia", "VELK_DIFICULTAD_IA", 0); }
int32_t readFovPercent() { return integerOption("fov", "VELK_FOV", 0); }

int32_t readCarDetail() {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  // The experiment modes come before both the store and the variable, so a comparison run is not
  // disturbed by the user's setting.
  if (mode == 181) return 2;
  if (mode == 182) return 3;
  return std::clamp(integerOption("detalle_coches", "VELK_DETALLE_COCHES", 1), 0, 3);
}

bool isCarDetailRaised() { return readCarDetail() > 0; }

float readTrackDistanceFactor() {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  if (mode == 183) return 1.5f;
  if (mode == 184) return 2.0f;
  // Clamped to 100..200 before the division: 150 gives 1.5, and 50 gives 1.0, so the option can
  // lengthen the distances but not shorten them.
  return static_cast<float>(std::clamp(integerOption("distancia_circuito", "VELK_DISTANCIA_CIRCUITO", 100), 100, 200)) /
         100.0f;
}

// Case does not matter, and a word other than these two gives mode 0.
int32_t parseHudMode(std::string_view text) {
  const std::string lowered = lowerCaseText(text);
  if (lowered == "minimo") return 1;
  if (lowered == "oculto") return 2;
  return 0;
}

int32_t readHudMode() {
  // Photo mode comes first and hides the HUD whatever the option says.
  if (isPhotoModeActive()) return 2;
  if (const auto number = storeNumber("hud")) {
    const long mode = std::lround(*number);
    // A stored number that does not round to 1 or 2 becomes 0 and does not fall through to the
    // variable.
    return mode == 1 || mode == 2 ? static_cast<int32_t>(mode) : 0;
  }
  const char* text = variable("VELK_HUD");
  return text ? parseHudMode(text) : 0;
}

float readPercentSwitch(const char* name) {
  const char* text = variable(name);
  const int value = text ? std::atoi(text) : 0;
  // Unset, zero, negative or non-numeric text leaves the factor at 1; "80" gives 0.8.
  return value > 0 ? static_cast<float>(value) / 100.0f : 1.0f;
}

}  // namespace velk::game
