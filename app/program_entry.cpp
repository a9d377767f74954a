#include "program_entry.h"

#include "gs/gpu_backend.h"
#include "options/options.h"
#include "storage/disc_names.h"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace velk {

fs::path executablePath(const char* argv0) {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) {
    if (!argv0 || !argv0[0]) return {};
    path = argv0;
  }
  const fs::path absolute = fs::absolute(path, error);
  if (error) return {};
  return absolute.lexically_normal();
}

PathLayout configurePaths(const fs::path& programPath, bool development, std::vector<std::string>& messages) {
  std::error_code error;
  const fs::path base = programPath.empty() ? fs::current_path(error) : programPath.parent_path();
  const PathMode mode = detectPathMode(development, base);
  const UserFolders user = mode == PathMode::instalado ? userFolders() : UserFolders{};
  const PathLayout layout = buildPathLayout(mode, base, user);
  messages.push_back(logPathLayout(layout));

  const char* cards = std::getenv("VELK_TARJETAS");
  const char* controls = std::getenv("VELK_CONTROLES");
  std::vector<MigrationStep> steps = planMigration(base, programPath.stem().string(), layout);
  std::erase_if(steps, [&](const MigrationStep& step) {
    return (step.kind == MigrationKind::memoryCards && cards && cards[0]) ||
           (step.kind == MigrationKind::controls && controls && controls[0]);
  });
  for (std::string& line : migrateOldFiles(steps)) messages.push_back(std::move(line));

  ensureLayoutFolders(layout);
  setConfigFolder(layout.config);
  setCacheFolder(layout.cache);
  setGpuCacheFolder(layout.cache.string());
  setCapturesFolder(layout.capturas);
  // The options file exports its values to their VELK_* variables before the
  // log file is set up (it reads VELK_LOG) and before any unit reads them.
  applyOptionsFile(layout.config / "opciones.ini", messages, layout.mode == PathMode::desarrollo);
  // The file's gs = gpu means the graphics card; a Vulkan device that is the
  // CPU itself is used only when VELK_GS asks for it in the environment.
  refuseCpuGpuDevice(optionsFileState().overrides.count("gs") == 0);
  if (cards && cards[0]) messages.push_back(std::string("[rutas] VELK_TARJETAS manda: ") + cards);
  if (controls && controls[0]) messages.push_back(std::string("[rutas] VELK_CONTROLES manda: ") + controls);
  return layout;
}

std::string windowTitle(const std::string& bootName, PathMode mode, const GameTitleTable& titles) {
  const std::string id = gameIdFromBootName(bootName);
  const char* title = findGameTitle(titles, id.c_str());
  if (mode != PathMode::desarrollo) {
    if (title && std::string_view(title).rfind("Vexra", 0) == 0) return title;
    return "Vexra";
  }
  std::string text = "Tessaro | ";
  if (title) text += std::string(title) + " | ";
  return text + bootName;
}

}  // namespace velk
