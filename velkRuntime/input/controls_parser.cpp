// The syntax of controles.ini. Line by line: "#" starts a comment; "[name]"
// starts a section (jugador1, jugador2, volante); "key = value" sets a
// parameter or replaces a control's list of inputs ("tecla:X, mando:A").
// Every bad line is reported with its number and skipped. Names are ASCII,
// compared after case folding; other bytes are taken as they are.

#include "input/input.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace velk::input {
namespace {

// The position is the control's number, used as the index into PlayerControls::bindings: "select"
// is 0, "cruz" is 14 and "stick_der_abajo" is 23. Reordering the names changes the number each
// control has for the rest of the program.
constexpr std::string_view kControlNames[kControlCount] = {
    "select", "l3", "r3", "start", "arriba", "derecha", "abajo", "izquierda",
    "l2", "r2", "l1", "r1", "triangulo", "circulo", "cruz", "cuadrado",
    "stick_izq_izquierda", "stick_izq_derecha", "stick_izq_arriba", "stick_izq_abajo",
    "stick_der_izquierda", "stick_der_derecha", "stick_der_arriba", "stick_der_abajo",
};

// The wheel buttons of the [volante] section, in WheelControls::buttons order.
constexpr std::string_view kWheelButtonNames[12] = {
    "cruz", "cuadrado", "circulo", "triangulo", "start", "select", "l1", "r1", "l2", "r2", "l3", "r3",
};

// The names of `tecla:` inputs that are not a single letter or digit.
struct KeyName {
  std::string_view name;
  host::Key key;
};
// Names are in capitals because parseInputName() folds the part after the colon to upper case
// before looking it up. The same holds for the gamepad and wheel tables below.
constexpr KeyName kKeyNames[] = {
    {"ARRIBA", host::Key::Up},           {"ABAJO", host::Key::Down},
    {"IZQUIERDA", host::Key::Left},      {"DERECHA", host::Key::Right},
    {"ESPACIO", host::Key::Space},       {"INTRO", host::Key::Enter},
    {"TAB", host::Key::Tab},             {"ESC", host::Key::Escape},
    {"RETROCESO", host::Key::Backspace}, {"MAYUS_IZQ", host::Key::LeftShift},
    {"MAYUS_DER", host::Key::RightShift}, {"CTRL_IZQ", host::Key::LeftCtrl},
    {"CTRL_DER", host::Key::RightCtrl},  {"ALT_IZQ", host::Key::LeftAlt},
    {"ALT_DER", host::Key::RightAlt},
};

// The `mando:` buttons, named as on an Xbox-style pad.
struct PadButtonName {
  std::string_view name;
  PadButton button;
};
constexpr PadButtonName kPadButtonNames[] = {
    {"A", PadButton::FaceDown},       {"B", PadButton::FaceRight},     {"X", PadButton::FaceLeft},
    {"Y", PadButton::FaceUp},         {"LB", PadButton::L1},           {"RB", PadButton::R1},
    {"LS", PadButton::L3},            {"RS", PadButton::R3},           {"BACK", PadButton::Back},
    {"START", PadButton::Start},      {"ARRIBA", PadButton::DpadUp},   {"ABAJO", PadButton::DpadDown},
    {"IZQUIERDA", PadButton::DpadLeft}, {"DERECHA", PadButton::DpadRight},
};

// For sticks and wheel axes the position in the table is what gets stored as the binding's code,
// so LX is 0 and RY is 3. RX and RY appear in both tables; the prefix, mando: or volante:, decides
// which one is searched.
constexpr std::string_view kPadStickNames[] = {"LX", "LY", "RX", "RY"};
constexpr std::string_view kWheelAxisNames[] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};

struct WheelHatName {
  std::string_view name;
  // Hundredths of a degree, clockwise from up: 9000 is a quarter turn to the right.
  int32_t angle;
};
constexpr WheelHatName kWheelHatNames[] = {
    {"POV_ARRIBA", 0}, {"POV_DERECHA", 9000}, {"POV_ABAJO", 18000}, {"POV_IZQUIERDA", 27000}};

// Returns a view into the same text, so it lives no longer than its source. The carriage return of
// a Windows line ending counts as space and goes too. The casts are needed because std::isspace is
// undefined for negative values, which bytes of accented letters can be where char is signed.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One message, cut at 511 characters.
void say(std::vector<std::string>& messages, const char* format, ...) {
  // Arguments for %s must end in a zero byte, which a string_view does not promise; that is why
  // callers copy their views into a std::string first.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages.emplace_back(text);
}

// The comma-separated pieces of a value, trimmed, empty ones skipped.
template <class Visit>
void forEachPiece(std::string_view value, Visit visit) {
  // The last piece has no comma after it: find() gives npos, substr() then takes all that is left,
  // and the loop ends. "tecla:X, , mando:A" visits two pieces, and an empty value visits none.
  while (true) {
    const size_t comma = value.find(',');
    const std::string_view piece = trim(value.substr(0, comma));
    if (!piece.empty()) visit(piece);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

// Relies on the wheel kinds being consecutive, with the axis first; parseControlLine() also
// subtracts kBindWheelAxis to number them from 0.
bool isWheelKind(int32_t kind) { return kind >= kBindWheelAxis && kind <= kBindWheelHat; }

bool parsePadInput(const std::string& rest, PadBinding& binding) {
  for (const PadButtonName& entry : kPadButtonNames) {
    if (rest == entry.name) {
      binding.kind = kBindPadButton;
      binding.code = static_cast<int32_t>(entry.button);
      return true;
    }
  }
  if (rest == "LT" || rest == "RT") {
    binding.kind = kBindPadTrigger;
    binding.code = static_cast<int32_t>(rest == "LT" ? PadAxis::LeftTrigger : PadAxis::RightTrigger);
    return true;
  }
  // A stick input is half an axis, so the sign is required: "LX-" stores code 0 with mode '-',
  // while "LX" alone is refused.
  if (rest.size() == 3 && (rest[2] == '+' || rest[2] == '-')) {
    for (size_t code = 0; code < std::size(kPadStickNames); ++code) {
      if (rest.compare(0, 2, kPadStickNames[code]) == 0) {
        binding.kind = kBindPadAxis;
        binding.code = static_cast<int32_t>(code);
        binding.mode = rest[2];
        return true;
      }
    }
  }
  return false;
}

bool parseWheelInput(const std::string& rest, PadBinding& binding) {
  if (rest.size() >= 2 && rest[0] == 'B' && std::isdigit(static_cast<unsigned char>(rest[1]))) {
    const int number = std::atoi(rest.c_str() + 1);  // "B5X" is button 5
    // Buttons are numbered from 1 in the file and from 0 in the binding: B1 is stored as 0 and
    // B128 as 127.
    if (number < 1 || number > 128) return false;
    binding.kind = kBindWheelButton;
    binding.code = number - 1;
    return true;
  }
  for (const WheelHatName& entry : kWheelHatNames) {
    if (rest == entry.name) {
      binding.kind = kBindWheelHat;
      binding.code = entry.angle;
      return true;
    }
  }
  if (rest.empty()) return false;
  // Axis names have one or two characters, so the mode is taken from the end and the rest is the
  // name: "RZ~" becomes axis 5 with mode '~', and "X+" becomes axis 0 with mode '+'.
  const char mode = rest.back();
  if (mode != '+' && mode != '-' && mode != '~' && mode != '=') return false;
  const std::string_view axis = std::string_view(rest).substr(0, rest.size() - 1);
  for (size_t code = 0; code < std::size(kWheelAxisNames); ++code) {
    if (axis == kWheelAxisNames[code]) {
      binding.kind = kBindWheelAxis;
      binding.code = static_cast<int32_t>(code);
      binding.mode = mode;
      return true;
    }
  }
  return false;
}

// grados_volante and giro: the whole value a finite number above 0.
float degreesValue(std::string_view key, std::string_view value, float fallback, int line,
                   std::vector<std::string>& messages) {
  const std::string text(value);
  char* end = nullptr;
  const float number = text.empty() ? 0.0f : std::strtof(text.c_str(), &end);
  // `end` must have reached the end of the text, so "900x" is refused instead of read as 900. The
  // finite test catches "nan", "inf" and values too large for a float. A refused value sets the
  // fallback, even when an earlier line had given a good one.
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(number) || number <= 0.0f) {
    const std::string name(key);
    say(messages, "controles.ini:%d: %s no valido ('%s'): se usa %g", line, name.c_str(), text.c_str(),
        static_cast<double>(fallback));
    return fallback;
  }
  return number;
}

// A piece of a [volante] list: a wheel input, or the reason it is refused.
bool wheelPiece(std::string_view piece, int line, PadBinding& binding, std::vector<std::string>& messages) {
  const std::string text(piece);
  if (!parseInputName(piece, binding)) {
    say(messages, "controles.ini:%d: entrada desconocida '%s'", line, text.c_str());
    return false;
  }
  if (!isWheelKind(binding.kind)) {
    say(messages, "controles.ini:%d: [volante] solo admite entradas volante: ('%s')", line, text.c_str());
    return false;
  }
  return true;
}

void parsePlayerLine(const std::string& key, std::string_view value, int line, bool secondPlayer,
                     PlayerControls& player, std::vector<std::string>& messages) {
  const std::string valueText(value);
  // Reports and returns true only for player 2; for player 1 it is silent and returns false, so
  // the callers can use it directly as their condition.
  auto refusedInSecond = [&](std::string_view what) {
    if (!secondPlayer) return false;
    const std::string text(what);
    say(messages, "controles.ini:%d: el volante es del jugador 1: '%s' no vale en [jugador2]", line, text.c_str());
    return true;
  };
  if (key == "volante") {
    if (!refusedInSecond(key)) player.wheelChoice = valueText;
  } else if (key == "mando") {
    // atoi and atof give 0 for text that does not start with a number, and no message is made. In
    // the same way "vibracion = si" turns the vibration off.
    player.padIndex = std::atoi(valueText.c_str());
  } else if (key == "zona_muerta") {
    player.deadZone = static_cast<float>(std::atof(valueText.c_str()));
  } else if (key == "zona_muerta_volante") {
    if (!refusedInSecond(key)) player.wheelDeadZone = static_cast<float>(std::atof(valueText.c_str()));
  } else if (key == "sensibilidad_volante") {
    if (!refusedInSecond(key)) player.wheelSensitivity = static_cast<float>(std::atof(valueText.c_str()));
  } else if (key == "umbral_boton") {
    player.buttonThreshold = static_cast<float>(std::atof(valueText.c_str()));
  } else if (key == "vibracion") {
    player.vibration = std::atoi(valueText.c_str()) != 0;
  } else if (const int control = controlFromName(key); control >= 0) {
    std::vector<PadBinding>& list = player.bindings[static_cast<size_t>(control)];
    // Emptied before the pieces are read, so a line replaces the defaults instead of adding to
    // them, and "cruz =" leaves the control with no input. A bad piece costs only itself:
    // "tecla:X, foo, mando:A" gives two bindings and one message.
    list.clear();
    forEachPiece(value, [&](std::string_view piece) {
      PadBinding binding;
      if (!parseInputName(piece, binding)) {
        const std::string text(piece);
        say(messages, "controles.ini:%d: entrada desconocida '%s'", line, text.c_str());
      } else if (!(isWheelKind(binding.kind) && refusedInSecond(piece))) {
        list.push_back(std::move(binding));
      }
    });
  } else {
    say(messages, "controles.ini:%d: control desconocido '%s'", line, key.c_str());
  }
}

}  // namespace

std::string_view controlName(int control) {
  // A number out of range gives an empty view.
  return control >= 0 && control < kControlCount ? kControlNames[control] : std::string_view{};
}

int controlFromName(std::string_view name) {
  for (int control = 0; control < kControlCount; ++control)
    if (kControlNames[control] == name) return control;
  return -1;
}

host::Key keyCodeFromName(std::string_view name) {
  for (const KeyName& entry : kKeyNames)
    if (entry.name == name) return entry.key;
  if (name.size() == 1) {
    const char c = name[0];
    // Counts on the letters being consecutive in host::Key, so "C" is Key::A + 2. The digits do
    // the same from Digit1, "7" being Digit1 + 6; 0 has its own test because nothing here assumes
    // where it lies relative to 1.
    if (c >= 'A' && c <= 'Z') return static_cast<host::Key>(static_cast<int>(host::Key::A) + (c - 'A'));
    if (c == '0') return host::Key::Digit0;
    if (c >= '1' && c <= '9') return static_cast<host::Key>(static_cast<int>(host::Key::Digit1) + (c - '1'));
  }
  if (name.size() == 4 && name.substr(0, 3) == "NUM" && name[3] >= '0' && name[3] <= '9') {
    if (name[3] == '0') return host::Key::Keypad0;
    return static_cast<host::Key>(static_cast<int>(host::Key::Keypad1) + (name[3] - '1'));
  }
  return host::Key::Unknown;
}

bool parseInputName(std::string_view text, PadBinding& binding) {
  const size_t colon = text.find(':');
  if (text.empty() || colon == std::string_view::npos) return false;
  const std::string prefix = lower(text.substr(0, colon));
  const std::string rest = upper(text.substr(colon + 1));
  // Work happens on a local copy, so `binding` is untouched when the input is refused. The stored
  // text is the folded form, "Tecla:x" becoming "tecla:X", and validateControls() later cuts the
  // key name out of it. Spaces around the colon are not trimmed, so "tecla: X" is unknown.
  PadBinding parsed;
  parsed.text = prefix + ":" + rest;
  if (prefix == "tecla") {
    const host::Key key = keyCodeFromName(rest);
    if (key == host::Key::Unknown) return false;
    parsed.kind = kBindKey;
    parsed.code = static_cast<int32_t>(key);
  } else if (prefix == "mando") {
    if (!parsePadInput(rest, parsed)) return false;
  } else if (prefix == "volante") {
    if (!parseWheelInput(rest, parsed)) return false;
  } else {
    return false;
  }
  binding = std::move(parsed);
  return true;
}

void parseControlLine(std::string_view key, std::string_view value, int line, WheelControls& wheel,
                      std::vector<std::string>& messages) {
  if (key == "grados_volante") {
    wheel.rangeDegrees = degreesValue(key, value, 900.0f, line, messages);
    return;
  }
  if (key == "giro") {
    wheel.lockDegrees = degreesValue(key, value, 200.0f, line, messages);
    return;
  }
  WheelBinding* axis = key == "direccion"    ? &wheel.steering
                       : key == "acelerador" ? &wheel.throttle
                       : key == "freno"      ? &wheel.brake
                                             : nullptr;
  if (axis) {
    // Each valid piece overwrites the axis, so the last one wins: "volante:X+, volante:Z+" ends as
    // Z+. Unlike the button lists below, nothing is cleared first, and a line with no valid axis
    // keeps the earlier one.
    forEachPiece(value, [&](std::string_view piece) {
      PadBinding binding;
      if (!wheelPiece(piece, line, binding, messages)) return;
      if (binding.kind != kBindWheelAxis) {
        const std::string name(key), text(piece);
        say(messages, "controles.ini:%d: %s necesita un eje del volante ('%s')", line, name.c_str(), text.c_str());
        return;
      }
      *axis = {WheelBinding::kAxis, binding.code, binding.mode};
    });
    return;
  }
  for (size_t button = 0; button < std::size(kWheelButtonNames); ++button) {
    if (key != kWheelButtonNames[button]) continue;
    std::vector<WheelBinding>& list = wheel.buttons[button];
    list.clear();
    forEachPiece(value, [&](std::string_view piece) {
      PadBinding binding;
      if (!wheelPiece(piece, line, binding, messages)) return;
      list.push_back({static_cast<uint8_t>(binding.kind - kBindWheelAxis), binding.code, binding.mode});
    });
    return;
  }
  const std::string name(key);
  say(messages, "controles.ini:%d: control desconocido '%s'", line, name.c_str());
}

// Changes only what the text mentions and never resets `config`, so the caller decides the
// starting values; loadControls() passes the defaults. Messages are added to those already in the
// list.
void parseControls(std::string_view text, ControlsConfig& config, std::vector<std::string>& messages) {
  enum class Section { Player, Wheel, Unknown };
  // Lines before the first header belong to player 1, which is why the file needs no [jugador1].
  Section section = Section::Player;
  int player = 0;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const size_t end = text.find('\n');
    std::string_view content = text.substr(0, end);
    // Each round removes at least one character, so the loop ends; a last line without a newline
    // takes all that remains.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The comment is cut before anything else is looked at, so a # inside a value ends that value.
    content = trim(content.substr(0, content.find('#')));
    if (content.empty()) continue;
    if (content.front() == '[') {
      // For "[jugador2]" the bracket is at 9, so 8 characters are taken from position 1. Without a
      // closing bracket the count is huge and substr() stops at the end of the line, so "[volante"
      // still works. Text after the bracket is ignored.
      const std::string name = lower(trim(content.substr(1, content.find(']') - 1)));
      if (name == "jugador1" || name == "jugador2") {
        section = Section::Player;
        player = name == "jugador2" ? 1 : 0;
        // The header alone is enough, even with no lines under it: it makes validateControls()
        // keep player 2's default gamepad.
        if (player == 1) config.hasPlayer2Section = true;
      } else if (name == "volante") {
        section = Section::Wheel;
      } else {
        section = Section::Unknown;
        const std::string whole(content);
        say(messages, "controles.ini:%d: seccion desconocida '%s' (sus lineas no cuentan)", line, whole.c_str());
      }
      continue;
    }
    // The first '=' splits the line, so a later one stays in the value: "freno = volante:RZ="
    // gives the key "freno" and the input "volante:RZ=", whose final '=' is the axis mode.
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos || section == Section::Unknown) continue;
    // Only the key is folded here. The value keeps its case because the wheel's name is stored as
    // written, and parseInputName() folds inputs itself.
    const std::string key = lower(trim(content.substr(0, equals)));
    const std::string_view value = trim(content.substr(equals + 1));
    if (section == Section::Wheel) {
      // The wheel is player 1's, so this section writes to players[0] even when it follows
      // [jugador2].
      parseControlLine(key, value, line, config.players[0].wheel, messages);
    } else {
      parsePlayerLine(key, value, line, player == 1, config.players[static_cast<size_t>(player)], messages);
    }
  }
}

}  // namespace velk::input
