// The two small texts of menu scripts: the script itself, timed commands
// separated by commas ("1.5:abrir, 3:cerrar"), and the pad chord of its pad
// command ("l1+r1:1": the buttons to hold and for how many seconds).

#include "options.h"
#include "option_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace velk {
namespace {

using option_text::trim;

// The whole text must be the number.
bool readWholeDouble(std::string_view text, double& value) {
  if (text.empty()) return false;
  const std::string copy(text);
  char* end = nullptr;
  const double parsed = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return false;
  value = parsed;
  return true;
}

}  // namespace

const std::array<const char*, 16>& padChordButtonNames() {
  // Bit n is button n of the pad's digital buttons word.
  static constexpr std::array<const char*, 16> names = {
      "select", "l3", "r3", "start", "arriba",    "derecha", "abajo", "izquierda",
      "l2",     "r2", "l1", "r1",    "triangulo", "circulo", "cruz",  "cuadrado",
  };
  return names;
}

std::vector<MenuScriptStep> parseMenuScript(std::string_view text) {
  std::vector<MenuScriptStep> steps;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view piece =
        trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      double seconds = 0;
      const std::string_view command = trim(piece.substr(colon + 1));
      if (readWholeDouble(trim(piece.substr(0, colon)), seconds) && !command.empty()) {
        steps.push_back({seconds, std::string(command)});
      }
    }
    if (comma == std::string_view::npos) return steps;
    start = comma + 1;
  }
}

bool parsePadChord(std::string_view text, uint16_t& mask, double& seconds) {
  text = trim(text);
  double hold = 0.2;
  std::string_view buttons = text;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    if (!readWholeDouble(trim(text.substr(colon + 1)), hold) || !std::isfinite(hold) || hold < 0) return false;
    buttons = text.substr(0, colon);
  }
  uint16_t bits = 0;
  size_t start = 0;
  while (true) {
    const size_t plus = buttons.find('+', start);
    const std::string_view name =
        trim(buttons.substr(start, plus == std::string_view::npos ? buttons.npos : plus - start));
    bool found = false;
    for (size_t bit = 0; bit < padChordButtonNames().size(); ++bit) {
      if (name == padChordButtonNames()[bit]) {
        bits = static_cast<uint16_t>(bits | (1u << bit));
        found = true;
      }
    }
    if (!found) return false;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  mask = bits;
  seconds = hold;
  return true;
}

}  // namespace velk
