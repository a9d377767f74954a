/*
 * Plans and carries out the transfer of files from an old base folder into the folders of a
 * PathLayout. planMigration lists just the steps whose source exists and whose target does not;
 * migrateOldFiles runs them through moveOrCopyPath and returns one log line per step. A failed
 * step is reported and the later ones still run.
 */
#include "path_layout.h"

namespace fs = std::filesystem;

namespace velk {

std::vector<MigrationStep> planMigration(const fs::path& base, const std::string& stem, const PathLayout& layout) {
  std::vector<MigrationStep> steps;
  if (layout.mode != PathMode::portable && layout.mode != PathMode::instalado) return steps;
  // With instalado the sources stay in place; with portable they may be moved.
  const bool copyOnly = layout.mode == PathMode::instalado;
  const MigrationStep candidates[] = {
      {MigrationKind::memoryCards, copyOnly, base / "mc0", layout.partidas / "mc0"},
      {MigrationKind::memoryCards, copyOnly, base / "mc1", layout.partidas / "mc1"},
      {MigrationKind::controls, copyOnly, base / "controles.ini", layout.config / "controles.ini"},
      {MigrationKind::logFile, copyOnly, base / (stem + ".log"), layout.registros / (stem + ".log")},
      {MigrationKind::logFile, copyOnly, base / (stem + ".anterior.log"),
       layout.registros / (stem + ".anterior.log")},
  };
  for (const MigrationStep& step : candidates) {
    std::error_code error;
    if (fs::exists(step.from, error) && !fs::exists(step.to, error)) steps.push_back(step);
  }
  return steps;
}

bool moveOrCopyPath(const fs::path& from, const fs::path& to, bool allowRename, std::error_code& error) {
  error.clear();
  // Neither rename nor copy creates missing parent folders, so this comes first.
  fs::create_directories(to.parent_path(), error);
  if (error) return false;
  if (allowRename) {
    std::error_code renameError;
    fs::rename(from, to, renameError);  // fails across file systems: copy then
    if (!renameError) return true;
  }
  fs::copy(from, to, fs::copy_options::recursive, error);
  return !error;
}

std::vector<std::string> migrateOldFiles(const std::vector<MigrationStep>& steps) {
  std::vector<std::string> lines;
  for (const MigrationStep& step : steps) {
    std::error_code error;
    // Checked again because the disk may have changed since planning; an existing target is
    // skipped, not overwritten.
    if (fs::exists(step.to, error)) {
      lines.push_back("[rutas] no se migra " + step.from.string() + ": ya existe " + step.to.string());
      continue;
    }
    if (moveOrCopyPath(step.from, step.to, !step.copyOnly, error)) {
      std::error_code existsError;
      // A permitted rename may still have ended as a copy, so the source's absence decides between
      // the two words.
      const bool moved = !step.copyOnly && !fs::exists(step.from, existsError);
      lines.push_back("[rutas] migrado " + step.from.string() + " -> " + step.to.string() +
                      (moved ? " (movido)" : " (copiado)"));
    } else {
      lines.push_back("[rutas] no se pudo migrar " + step.from.string() + " -> " + step.to.string() + ": " +
                      error.message());
    }
  }
  return lines;
}

}  // namespace velk
