// The first start without game data: explain what is needed, look for the
// disc near the player's usual folders, let the player confirm it or pick
// one, check it, copy it into "datos" behind a progress window. Every step
// writes one Spanish "[disco] " line to the stream.
#include "disc_import.h"

#include "boot_target.h"
#include "import_dialogs.h"
#include "path_layout.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

// Turns a start without usable data into a copied disc or a reason to stop. The short
// runFirstRunSetup gathers language, dialogs and folders for the long one, which searches first
// and then loops over choice, inspection, write test and copy until a branch returns an outcome.
// Two variables carry the disc through a pass: a proposal still to be confirmed, and the path
// chosen. A retry after an unusable disc leads to the chooser, while a retry after a failed copy
// proposes the same disc again.
struct SetupTexts {
  const char* introduction;
  const char* incompletePrefix;
  const char* foundHeader;
  const char* useItQuestion;
  const char* chooseHint;
  const char* otherFileQuestion;
  const char* retryQuestion;
  const char* notWritableBefore;
  const char* notWritableAfter;
};

// The strings match SetupTexts by position alone, and as all members are const char* a swapped
// pair would still compile. Leading line breaks separate a fragment from the text it is appended
// to.
const SetupTexts kSpanish{
    "Para jugar hace falta tu copia de Vexra de PS2 (versión europea PAL, SLES-91357).\n\nSolo se lee una vez: sus "
    "archivos se copian en la carpeta datos (unos 4,2 GB) y después el juego arranca directamente.",
    "La carpeta datos está incompleta.\n\n",
    "\n\nSe ha encontrado tu copia:\n\n",
    "\n\n¿Usarla?\nSí: usar esta.   No: elegir otra.   Cancelar: salir.",
    "\n\nElige el archivo .iso de tu copia en la ventana siguiente. ¿Ya tienes el disco extraído en una carpeta? "
    "Elige su SYSTEM.CNF.",
    "\n\n¿Elegir otro archivo?",
    "\n\n¿Probar otra vez?",
    "No se puede escribir la carpeta datos junto al juego (",
    "). Mueve el juego a una carpeta tuya o ábrelo como administrador una vez.",
};

const SetupTexts kEnglish{
    "To play you need your copy of Vexra for PS2 (European PAL version, SLES-91357).\n\nIt is read only once: its "
    "files are copied to the datos folder (about 4.2 GB) and from then on the game starts directly.",
    "The datos folder is incomplete.\n\n",
    "\n\nYour copy was found:\n\n",
    "\n\nUse it?\nYes: use this one.   No: choose another.   Cancel: quit.",
    "\n\nChoose the .iso file of your copy in the next window. Already have the disc extracted to a folder? Choose "
    "its SYSTEM.CNF.",
    "\n\nChoose another file?",
    "\n\nTry again?",
    "The datos folder cannot be written next to the game (",
    "). Move the game to one of your folders or run it once as administrator.",
};

}  // namespace

// Gathers image files from the roots before opening any, then inspects them in the order found and
// returns the first that passes, so the order of the roots decides which copy is proposed. The
// listing limit is shared: a first root with many subfolders leaves less for the next.
std::optional<DiscInfo> findDiscNearProgram(const std::vector<fs::path>& roots, std::ostream& out) {
  int listings = 0;
  std::vector<fs::path> candidates;
  for (const fs::path& root : roots) {
    if (root.empty()) continue;
    std::vector<fs::path> queue{root};
    // The queue grows while it is walked, hence the index. A root with 3 subfolders makes a queue
    // of 4 and costs 4 listings; a folder that cannot be opened counts too, since continue still
    // runs both increments.
    for (size_t position = 0; position < queue.size() && listings < kSearchListings; ++position, ++listings) {
      std::error_code error;
      fs::directory_iterator it(queue[position], fs::directory_options::skip_permission_denied, error);
      if (error) continue;
      for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        if (statusError) continue;
        // Only the root's own folders are queued: the root and its direct subfolders are searched.
        if (position == 0 && fs::is_directory(status)) {
          queue.push_back(it->path());
        } else if (fs::is_regular_file(status) && hasIsoExtension(it->path())) {
          candidates.push_back(it->path());
        }
      }
      if (error) continue;
    }
  }
  // Images past this limit are not opened, so a good copy late in the order goes unproposed and
  // has to be picked by hand.
  const size_t count = std::min(candidates.size(), kSearchCandidates);
  for (size_t i = 0; i < count; ++i) {
    DiscInfo info = inspectDisc(candidates[i]);
    out << "[disco] buscado " << candidates[i].string() << ": "
        << (info.status == DiscCheckStatus::ok ? "Vexra PAL" : "no vale") << "\n";
    if (info.status == DiscCheckStatus::ok) return info;
  }
  return std::nullopt;
}

std::string notWritableText(const fs::path& programFolder, bool spanish) {
  const SetupTexts& texts = spanish ? kSpanish : kEnglish;
  return std::string(texts.notWritableBefore) + programFolder.string() + texts.notWritableAfter;
}

const char* retryQuestion(bool spanish) { return (spanish ? kSpanish : kEnglish).retryQuestion; }

// Brackets the copy with the progress window, which is closed before the caller shows any result
// box. The callback hands the dialog's answer back to the copier at each report, and the result is
// returned unchanged for the caller to judge.
DiscCopyResult copyBehindProgress(const DiscInfo& disc, const fs::path& target, ImportDialogs& dialogs, bool spanish,
                                  std::ostream& out) {
  dialogs.showCopyProgress(spanish);
  const DiscCopyResult result =
      copyDiscToData(disc, target, [&](uint64_t done, uint64_t total, const std::string& text) {
        return dialogs.updateCopyProgress(done, total, text);
      });
  dialogs.closeCopyProgress();
  const bool done = result.code == DiscCopyCode::copied || result.code == DiscCopyCode::alreadyPresent;
  out << "[disco] copia en " << result.dataFolder.string() << ": " << (done ? std::string("lista") : result.message)
      << "\n";
  if (!result.previousFolder.empty())
    out << "[disco] la carpeta datos anterior queda en " << result.previousFolder.string()
        << " (solo se guarda una copia anterior)\n";
  return result;
}

SetupOutcome runFirstRunSetup(const fs::path& programFolder, const fs::path& localAppData, std::ostream& out) {
  FirstRunEnvironment environment;
  environment.spanish = isSpanishUi();
  environment.dialogs = &defaultImportDialogs(environment.spanish);
  environment.downloads = knownFolderPath("DOWNLOAD", "Downloads");
  environment.desktop = knownFolderPath("DESKTOP", "Desktop");
  return runFirstRunSetup(programFolder, localAppData, out, environment);
}

// environment.dialogs must be set, as it is dereferenced at once. Returns Ready when the data is
// in place, Declined when the player backs out, and Failed when no folder can be written or a
// failed copy is not retried.
SetupOutcome runFirstRunSetup(const fs::path& programFolder, const fs::path& localAppData, std::ostream& out,
                              const FirstRunEnvironment& environment) {
  const bool spanish = environment.spanish;
  const SetupTexts& texts = spanish ? kSpanish : kEnglish;
  ImportDialogs& dialogs = *environment.dialogs;

  const std::vector<fs::path> candidates = dataFolderCandidates(programFolder, localAppData);
  for (const fs::path& stale : removeStaleStaging(candidates))
    out << "[disco] se borra una copia sin terminar: " << stale.string() << "\n";
  // One unusable folder among the candidates is enough to set this. It changes only the log line
  // and the opening of the messages; the disc is asked for either way.
  bool incompleteData = false;
  for (const fs::path& candidate : candidates) {
    if (dataFolderCopyState(candidate / "datos") == DataFolderState::notUsable) {
      incompleteData = true;
      break;
    }
  }
  out << "[disco] primer arranque: no hay datos" << (incompleteData ? " completos" : "") << "; se pide el disco\n";
  const std::string prefix = incompleteData ? texts.incompletePrefix : "";

  std::optional<DiscInfo> proposed =
      findDiscNearProgram({environment.downloads, environment.desktop, programFolder}, out);
  // A proposal carries the introduction itself, so it counts as the explanation, and a player who
  // answers No goes straight to the chooser.
  bool explanationShown = false;
  for (;;) {
    fs::path chosen;
    if (proposed) {
      explanationShown = true;
      const DialogAnswer answer = dialogs.proposeDisc(prefix + texts.introduction + texts.foundHeader +
                                                      proposed->source.string() + texts.useItQuestion);
      // Copied out before the reset below destroys the DiscInfo that holds it.
      const fs::path source = proposed->source;
      proposed.reset();  // each proposal is made once
      if (answer == DialogAnswer::cancel) return SetupOutcome::Declined;
      // A No leaves chosen empty, and that is what opens the chooser further down.
      if (answer == DialogAnswer::yes) chosen = source;
    } else if (!explanationShown) {
      explanationShown = true;
      if (dialogs.showMessage(DialogBox::explanation, prefix + texts.introduction + texts.chooseHint) !=
          DialogAnswer::ok)
        return SetupOutcome::Declined;
    }
    if (chosen.empty()) {
      chosen = dialogs.chooseDiscImage(spanish, environment.downloads);
      if (chosen.empty()) {
        out << "[disco] no se eligio ningun disco\n";
        return SetupOutcome::Declined;
      }
    }

    // A proposed disc has passed this check before, but its file may have changed while the
    // question was open, so it is inspected again like a picked one.
    const DiscInfo disc = inspectDisc(chosen);
    out << "[disco] elegido " << chosen.string() << ": " << discSummary(disc) << "\n";
    if (disc.status != DiscCheckStatus::ok) {
      // The log stays Spanish whatever the player's language, hence true here and spanish for the
      // box.
      out << "[disco] no vale: " << discCheckMessage(disc, true) << "\n";
      if (dialogs.showMessage(DialogBox::unusableDisc, discCheckMessage(disc, spanish) + texts.otherFileQuestion) ==
          DialogAnswer::retry)
        continue;
      return SetupOutcome::Declined;
    }

    // Tested only once a good disc is at hand. An empty path ends the setup without a retry, since
    // another disc would not help.
    const fs::path target = testDataWritable(candidates);
    if (target.empty()) {
      out << "[disco] no se puede escribir en " << programFolder.string() << "\n";
      dialogs.showMessage(DialogBox::notWritable, notWritableText(programFolder, spanish));
      return SetupOutcome::Failed;
    }

    const DiscCopyResult result = copyBehindProgress(disc, target, dialogs, spanish, out);
    const bool done = result.code == DiscCopyCode::copied || result.code == DiscCopyCode::alreadyPresent;
    if (done) return SetupOutcome::Ready;

    const bool wasCancelled = result.code == DiscCopyCode::cancelled;
    if (dialogs.showMessage(wasCancelled ? DialogBox::copyCancelled : DialogBox::copyFailed,
                            reportCopyError(result, spanish) + texts.retryQuestion) == DialogAnswer::retry) {
      // Puts the disc back as a proposal, so the next pass asks about it again: Yes repeats the
      // copy without browsing, No opens the chooser.
      proposed = disc;
      continue;
    }
    return wasCancelled ? SetupOutcome::Declined : SetupOutcome::Failed;
  }
}

}  // namespace velk::disc
