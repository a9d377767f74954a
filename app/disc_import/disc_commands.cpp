// The disc commands of the program's command line:
//   --comprobar-iso <path>  says whether the image or folder is the release's disc
//   --extraer-iso <path>    checks it and copies it into "datos"
// with --ventana for the dialogs. Lines go to the stream, Spanish, each
// beginning with "[disco] "; problems also go to the window UI's message.
#include "disc_import.h"

#include "boot_target.h"
#include "import_dialogs.h"
#include "release_identity.h"

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

constexpr const char* kUsageLine =
    "[disco] uso: --extraer-iso <ruta.iso o carpeta del disco> [--ventana] | --comprobar-iso <ruta>";

void reportDiscMessage(const DiscProgressState& state, const std::string& text) {
  *state.out << "[disco] " << text << "\n";
  if (state.ui && state.ui->message) state.ui->message(text);
}

// What the line about the replaced copy says depends on what it was: a
// broken copy, or a complete one of another disc (a complete copy of this
// disc is never replaced).
std::string previousCopyLine(const DiscCopyResult& result) {
  const char* what = result.previousState == DataFolderState::usableCopy ? "completa, de otro disco" : "incompleta";
  return std::string("[disco] la carpeta datos anterior (") + what + ") queda en " + result.previousFolder.string() +
         " (solo se guarda una copia anterior)";
}

}  // namespace

bool discProgressStep(DiscProgressState& state, uint64_t done, uint64_t total, const std::string& text) {
  const int32_t tenth = total == 0 ? 10 : int32_t(done * 10 / total);
  if (tenth != state.lastTenth) {
    state.lastTenth = tenth;
    *state.out << "[disco] " << tenth * 10 << " % (" << (done >> 20) << " de " << (total >> 20) << " MB) " << text
               << "\n";
  }
  if (state.ui && state.ui->progress) return state.ui->progress(done, total, text);
  return true;
}

int runDiscCommand(const std::vector<std::string>& args, const fs::path& programFolder, const fs::path& localAppData,
                   std::ostream& out, const DiscCommandUi* ui, bool spanish) {
  if (args.empty()) return -1;
  const bool extract = args[0] == "--extraer-iso";
  if (!extract && args[0] != "--comprobar-iso") return -1;
  bool window = false;
  bool usage = args.size() < 2 || args[1].empty() || args[1].rfind("--", 0) == 0;
  for (size_t i = 2; i < args.size() && !usage; ++i) {
    if (args[i] == "--ventana")
      window = true;
    else
      usage = true;
  }
  if (usage) {
    out << kUsageLine << "\n";
    return 1;
  }
  DiscProgressState run{&out, window ? ui : nullptr, -1};
  const fs::path sourcePath(args[1]);

  const DiscInfo info = inspectDisc(sourcePath);
  out << "[disco] " << info.source.string() << ": " << (info.kind == DiscSourceKind::folder ? "carpeta" : "imagen")
      << ", " << info.files.size() << " archivos, " << info.totalBytes << " bytes, BOOT2 " << orDash(info.bootFile)
      << ", VMODE " << orDash(info.videoMode) << ", huella " << orDash(info.fingerprint) << "\n";
  if (info.status != DiscCheckStatus::ok) {
    reportDiscMessage(run, discCheckMessage(info, spanish));
    return 2;
  }
  if (!extract) {
    out << "[disco] valido: Vexra PAL (" << kReleaseSerial << ")\n";
    return 0;
  }

  const std::vector<fs::path> candidates = dataFolderCandidates(programFolder, localAppData);
  // What a killed copy left behind goes first, whatever this run ends with.
  for (const fs::path& stale : removeStaleStaging(candidates, info.source))
    out << "[disco] se borra una copia sin terminar: " << stale.string() << "\n";
  for (const fs::path& candidate : candidates) {
    const fs::path data = candidate / "datos";
    if (dataFolderCopyState(data) == DataFolderState::usableCopy && readManifestFingerprint(data) == info.fingerprint) {
      out << "[disco] " << data.string() << " ya tiene este disco: no se copia otra vez\n";
      return 0;
    }
  }
  const fs::path target = testDataWritable(candidates);
  if (target.empty()) {
    DiscCopyResult failure;
    failure.code = DiscCopyCode::writeFailed;
    failure.message = "no se puede escribir en " + programFolder.string();
    reportDiscMessage(run, reportCopyError(failure, spanish));
    return 3;
  }
  out << "[disco] copiando en " << (target / "datos").string() << " (pasa por datos.extrayendo)\n";
  const DiscCopyResult result = copyDiscToData(
      info, target, [&](uint64_t done, uint64_t total, const std::string& text) {
        return discProgressStep(run, done, total, text);
      });
  if (!result.previousFolder.empty()) out << previousCopyLine(result) << "\n";
  switch (result.code) {
    case DiscCopyCode::copied:
      out << "[disco] listo: " << info.files.size() << " archivos en " << result.dataFolder.string() << "\n";
      return 0;
    case DiscCopyCode::alreadyPresent:
      out << "[disco] " << result.dataFolder.string() << " ya tiene este disco\n";
      return 0;
    case DiscCopyCode::cancelled:
      reportDiscMessage(run, reportCopyError(result, spanish));
      return 4;
    case DiscCopyCode::refused:
      reportDiscMessage(run, reportCopyError(result, spanish));
      return 2;
    default:
      reportDiscMessage(run, reportCopyError(result, spanish));
      return 3;
  }
}

DiscCommandUi dialogDiscCommandUi(ImportDialogs& dialogs, bool spanish) {
  DiscCommandUi ui;
  ui.progress = [&dialogs, spanish](uint64_t done, uint64_t total, const std::string& text) {
    dialogs.showCopyProgress(spanish);
    const bool goOn = dialogs.updateCopyProgress(done, total, text);
    if (done < total && goOn) return true;
    dialogs.closeCopyProgress();  // at 100 % and on cancellation; a later call opens a new window
    return goOn;
  };
  ui.message = [&dialogs](const std::string& text) {
    if (dialogs.copyProgressShown()) dialogs.closeCopyProgress();
    dialogs.showMessage(DialogBox::problem, text);
  };
  return ui;
}

const DiscCommandUi* windowsDiscCommandUi() {
  static const DiscCommandUi ui = [] {
    const bool spanish = isSpanishUi();
    return dialogDiscCommandUi(defaultImportDialogs(spanish), spanish);
  }();
  return &ui;
}

}  // namespace velk::disc
