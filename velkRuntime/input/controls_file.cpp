// Where controles.ini lives, its one load per run (the built-in text is
// written when the file is missing), the checks after parsing, and the
// one-time choice of the wheel.

#include "core/atomic_file.h"
#include "input/input_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace velk::input {
namespace {

namespace fs = std::filesystem;

detail::ControlsState& controls() { return detail::state().controls; }

void printMessages(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) std::fprintf(stderr, "[pad] %s\n", message.c_str());
}

// What reading the controls file found.
enum class ControlsRead : uint8_t {
  Read,        // its text
  Absent,      // nothing under the name: a first start
  Link,        // a link under the folder's own name, not followed
  Unreadable,  // something there that cannot be read (`why` says what)
};

// A file VELK_CONTROLES names is the player's choice and may be a link; the
// folder's own controles.ini is this program's and is never read through one.
enum class LinkRule : uint8_t { Follow, Refuse };

// Reads the whole file. O_NOFOLLOW refuses a link in the same call that
// opens the file, so one planted between a look and the open is refused too;
// O_NONBLOCK keeps a FIFO under the name from holding the start.
ControlsRead readControlsFile(const fs::path& path, LinkRule links, std::string& text, std::string& why) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkRule::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int code = errno;
    struct stat status {};
    if (code == ENOENT) return ControlsRead::Absent;
    if (code == ELOOP && links == LinkRule::Refuse && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
      return ControlsRead::Link;
    why = std::strerror(code);
    return ControlsRead::Unreadable;
  }
  struct stat status {};
  ControlsRead result = ControlsRead::Read;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    why = "no es un archivo";
    result = ControlsRead::Unreadable;
  }
  char buffer[4096];
  while (result == ControlsRead::Read) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::strerror(errno);
      result = ControlsRead::Unreadable;
    }
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (result != ControlsRead::Read) text.clear();
  return result;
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
  const bool named = std::getenv("VELK_CONTROLES") != nullptr;
  std::string text, why;
  switch (readControlsFile(path, named ? LinkRule::Follow : LinkRule::Refuse, text, why)) {
    case ControlsRead::Read: {
      std::vector<std::string> messages;
      parseControls(text, config, messages);
      printMessages(messages);
      std::fprintf(stderr, "[pad] controles: %s\n", pathText.c_str());
      break;
    }
    case ControlsRead::Absent: {
      // A named file is the player's to make. The folder's is written whole
      // or not at all: a start stopped while writing it leaves no cut file
      // for the next one to take for the player's bindings, and a file that
      // appears meanwhile is kept.
      if (named) break;
      std::string error;
      if (saveFileAtomically(path, defaultControlsText(), error, {.existing = ExistingFile::Keep}))
        std::fprintf(stderr, "[pad] controles: %s creado con los valores por defecto\n", pathText.c_str());
      else
        std::fprintf(stderr, "[pad] controles: %s no se pudo crear (%s); valores por defecto\n", pathText.c_str(),
                     error.c_str());
      break;
    }
    case ControlsRead::Link:
      // Left as it is: writing the defaults through it would change a file
      // elsewhere, and replacing it would lose the player's link.
      std::fprintf(stderr, "[pad] controles: %s es un enlace simbolico: no se sigue ni se toca; valores por defecto\n",
                   pathText.c_str());
      break;
    case ControlsRead::Unreadable:
      // The player's file, whatever is wrong with it: kept as it is.
      std::fprintf(stderr, "[pad] controles: %s no se pudo leer (%s); valores por defecto y el archivo no se toca\n",
                   pathText.c_str(), why.c_str());
      break;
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
