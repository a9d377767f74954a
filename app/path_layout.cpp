/*
 * Decides where each kind of user file lives and creates part of those folders. The mode is
 * detected first and then turned into a PathLayout, which the report line and the folder creation
 * read. An empty partidas or mods path means that the mode has no separate folder for it, and both
 * readers test for that.
 */
#include "path_layout.h"

namespace fs = std::filesystem;

namespace velk {

bool UserFolders::complete() const {
  return !config.empty() && !data.empty() && !state.empty() && !cache.empty() && !pictures.empty();
}

PathMode detectPathMode(bool development, const fs::path& baseFolder) {
  if (development) return PathMode::desarrollo;
  std::error_code error;
  // With the error overload, a marker that cannot be examined counts as absent, so the result is
  // instalado instead of an exception.
  return fs::exists(baseFolder / "portable.txt", error) ? PathMode::portable : PathMode::instalado;
}

PathLayout buildPathLayout(PathMode mode, const fs::path& base, const UserFolders& user) {
  PathLayout layout;
  layout.mode = mode;
  // One unnamed user folder is enough to fall back to portable, because an empty base would make
  // user.config / "vexra" relative to the working directory. layout.mode changes too, so the log
  // and later callers see the mode really used.
  if (mode == PathMode::instalado && !user.complete()) mode = layout.mode = PathMode::portable;
  switch (mode) {
    case PathMode::desarrollo:
      layout.config = base;
      layout.registros = base;
      layout.cache = base / "cache";
      layout.capturas = base / "capturas";
      break;
    case PathMode::portable:
      layout.config = base / "config";
      layout.partidas = base / "partidas";
      layout.registros = base / "registros";
      layout.mods = base / "mods";
      layout.cache = base / "cache";
      layout.capturas = base / "capturas";
      break;
    case PathMode::instalado:
      layout.config = user.config / "vexra";
      layout.partidas = user.data / "vexra" / "partidas";
      layout.registros = user.state / "vexra" / "registros";
      layout.mods = user.data / "vexra" / "mods";
      layout.cache = user.cache / "vexra";
      layout.capturas = user.pictures / "Vexra";
      break;
    default:
      break;  // an unknown mode: every folder empty
  }
  return layout;
}

std::string logPathLayout(const PathLayout& layout) {
  const char* name = layout.mode == PathMode::portable    ? "portable"
                     : layout.mode == PathMode::instalado ? "instalado"
                                                          : "desarrollo";
  std::string line = "[rutas] modo ";
  line += name;
  line += ": config=" + layout.config.string();
  line += " partidas=" + (layout.partidas.empty() ? std::string("(junto al ELF)") : layout.partidas.string());
  line += " registros=" + layout.registros.string();
  line += " mods=" + (layout.mods.empty() ? std::string("(ninguna)") : layout.mods.string());
  return line;
}

void ensureLayoutFolders(const PathLayout& layout) {
  std::error_code error;  // failures are the writers' to report
  for (const fs::path* folder : {&layout.config, &layout.registros, &layout.mods})
    if (!folder->empty()) fs::create_directories(*folder, error);
  if (!layout.partidas.empty()) {
    // create_directories also makes missing parents, so partidas needs no step of its own.
    fs::create_directories(layout.partidas / "mc0", error);
    fs::create_directories(layout.partidas / "mc1", error);
  }
}

}  // namespace velk
