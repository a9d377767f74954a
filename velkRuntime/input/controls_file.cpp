// Where controles.ini lives, its one load per run (the built-in text is
// written when the file is missing), the checks after parsing, and the
// one-time choice of the wheel.

#include "input/input_state.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace velk::input {
namespace {

namespace fs = std::filesystem;

detail::ControlsState& controls() { return detail::state().controls; }

void printMessages(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) std::fprintf(stderr, "[pad] %s\n", message.c_str());
}

bool hasKeyInput(const PlayerControls& player, int32_t code) {
  for (const std::vector<PadBinding>& list : player.bindings)
    for (const PadBinding& binding : list)
      if (binding.kind == kBindKey && binding.code == code) return true;
  return false;
}

}  // namespace

void setControlsFolder(const fs::path& folder) {
  std::lock_guard lock(controls().folderMutex);
  controls().folder = folder;
}

std::string executableFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::string text = self.string();
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

fs::path controlsFilePath() {
  if (const char* named = std::getenv("VELK_CONTROLES")) return fs::path(named);
  fs::path folder;
  {
    std::lock_guard lock(controls().folderMutex);
    folder = controls().folder;
  }
  if (!folder.empty()) return folder / "controles.ini";
  return fs::path(executableFolder() + "controles.ini");
}

const ControlsConfig& controlsConfig() {
  detail::ControlsState& state = controls();
  std::call_once(state.loadOnce, [&] { loadControls(state.config); });
  return state.config;
}

const WheelControls& wheelControls() { return controlsConfig().players[0].wheel; }

void loadControls(ControlsConfig& config) {
  config = defaultControls();
  const fs::path path = controlsFilePath();
  const std::string pathText = path.string();
  std::ifstream in(path, std::ios::binary);
  if (in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> messages;
    parseControls(text, config, messages);
    printMessages(messages);
    std::fprintf(stderr, "[pad] controles: %s\n", pathText.c_str());
  } else if (!std::getenv("VELK_CONTROLES")) {
    std::ofstream out(path, std::ios::binary);
    const std::string_view text = defaultControlsText();
    if (out && out.write(text.data(), static_cast<std::streamsize>(text.size())) && out.flush())
      std::fprintf(stderr, "[pad] controles: %s creado con los valores por defecto\n", pathText.c_str());
  }

  const bool noPhysicalPads = detail::switchOn("VELK_SIN_MANDOS");
  std::vector<std::string> messages;
  validateControls(config, noPhysicalPads, messages);
  printMessages(messages);

  config.player2Summary = summarizePlayerBindings(config.players[1], config.hasPlayer2Section);
  if (config.hasPlayer2Section) {
    const PlayerBindingSummary& two = config.player2Summary;
    std::fprintf(stderr, "[pad] jugador 2: mando=%d, %d teclas, %d entradas de mando, vibracion=%d\n", two.padIndex,
                 two.keyInputs, two.padInputs, two.vibration ? 1 : 0);
  }
  if (noPhysicalPads) {
    enablePadRumble(false, true);
    std::fprintf(stderr, "[pad] VELK_SIN_MANDOS: sin mandos fisicos\n");
  } else {
    enablePadRumble(config.players[0].vibration, false);
  }
}

void validateControls(ControlsConfig& config, bool noPhysicalPads, std::vector<std::string>& messages) {
  PlayerControls& one = config.players[0];
  PlayerControls& two = config.players[1];
  WheelControls& wheel = one.wheel;
  wheel.deadZone = one.wheelDeadZone;
  if (wheel.lockDegrees > wheel.rangeDegrees) {
    const float lock = std::min(wheel.rangeDegrees, 200.0f);
    char text[512];
    std::snprintf(text, sizeof text, "controles.ini: giro = %g es mayor que grados_volante = %g: se usa giro = %g",
                  static_cast<double>(wheel.lockDegrees), static_cast<double>(wheel.rangeDegrees),
                  static_cast<double>(lock));
    messages.emplace_back(text);
    wheel.lockDegrees = lock;
  }
  if (config.hasPlayer2Section) {
    if (two.padIndex >= 0 && two.padIndex == one.padIndex) {
      char text[512];
      std::snprintf(text, sizeof text, "jugador2: el mando %d es del jugador 1; el jugador 2 se queda sin mando",
                    two.padIndex);
      messages.emplace_back(text);
      two.padIndex = -1;
    }
    std::set<int32_t> reported;
    for (const std::vector<PadBinding>& list : two.bindings) {
      for (const PadBinding& binding : list) {
        if (binding.kind != kBindKey || reported.count(binding.code) || !hasKeyInput(one, binding.code)) continue;
        reported.insert(binding.code);
        const std::string name = binding.text.substr(binding.text.find(':') + 1);
        char text[512];
        std::snprintf(text, sizeof text, "jugador2: la tecla %s tambien es del jugador 1 (la pulsan los dos)",
                      name.c_str());
        messages.emplace_back(text);
      }
    }
  } else {
    two.padIndex = -1;
    two.vibration = false;
  }
  if (noPhysicalPads) {
    for (PlayerControls& player : config.players) {
      player.padIndex = -1;
      player.wheelChoice = "ninguno";
      player.vibration = false;
      player.noPhysicalPads = true;
    }
  }
}

PlayerBindingSummary summarizePlayerBindings(const PlayerControls& player, bool present) {
  PlayerBindingSummary summary;
  summary.present = present;
  summary.padIndex = player.padIndex;
  summary.vibration = player.vibration;
  for (const std::vector<PadBinding>& list : player.bindings) {
    for (const PadBinding& binding : list) {
      if (binding.kind == kBindKey) ++summary.keyInputs;
      if (binding.kind >= kBindPadButton && binding.kind <= kBindPadTrigger) ++summary.padInputs;
    }
  }
  return summary;
}

void setupWheel(const ControlsConfig& config) {
  const PlayerControls& one = config.players[0];
  if (one.noPhysicalPads) return;
  for (const std::string& name : enumerateWheels()) std::fprintf(stderr, "[pad] SDL: %s\n", name.c_str());
  if (!initWheel(one.wheelChoice)) {
    std::fprintf(stderr, "[pad] sin volante (volante = %s)\n", one.wheelChoice.c_str());
    return;
  }
  const std::string name = wheelName();
  if (nativeWheelMode()) {
    std::fprintf(stderr, "[pad] volante nativo del juego: Driving Force Pro (%s)\n", name.c_str());
    const WheelControls& wheel = one.wheel;
    char text[128];
    std::snprintf(text, sizeof text, "giro = %g grados de tope a tope sobre grados_volante = %g (x%.2f)",
                  static_cast<double>(wheel.lockDegrees), static_cast<double>(wheel.rangeDegrees),
                  static_cast<double>(wheel.rangeDegrees / wheel.lockDegrees));
    std::fprintf(stderr, "[pad] volante nativo: %s\n", text);
  } else {
    std::fprintf(stderr, "[pad] volante: %s\n", name.c_str());
  }
}

}  // namespace velk::input
