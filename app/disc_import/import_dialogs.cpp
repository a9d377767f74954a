// What every implementation of the import dialogs shares: the buttons and
// icon of each box, the texts, the language test, and the choice of the
// process-wide dialogs.
#include "import_dialogs.h"

#include <cstdlib>
#include <string_view>

namespace velk::disc {

// Keeps the styles, texts and labels of the boxes in one place for the dialog implementations to
// share, and settles two questions from environment variables: whether the player's language is
// Spanish and which implementation shows the dialogs. Text lookups take the language on each call,
// while the dialogs object is built once, on first use.
DialogBoxStyle dialogBoxStyle(DialogBox box) {
  switch (box) {
    case DialogBox::proposal:
      return {DialogButtons::yesNoCancel, DialogIcon::question, DialogAnswer::cancel};
    case DialogBox::explanation:
      return {DialogButtons::okCancel, DialogIcon::information, DialogAnswer::cancel};
    case DialogBox::unusableDisc:
      return {DialogButtons::retryCancel, DialogIcon::warning, DialogAnswer::cancel};
    case DialogBox::notWritable:
      return {DialogButtons::ok, DialogIcon::error, DialogAnswer::ok};
    case DialogBox::copyFailed:
      return {DialogButtons::retryCancel, DialogIcon::error, DialogAnswer::cancel};
    case DialogBox::copyCancelled:
      return {DialogButtons::retryCancel, DialogIcon::information, DialogAnswer::cancel};
    case DialogBox::problem:
      return {DialogButtons::ok, DialogIcon::warning, DialogAnswer::ok};
  }
  // Reached only by a value outside the enumerators above, which is then styled like a problem
  // box.
  return {DialogButtons::ok, DialogIcon::warning, DialogAnswer::ok};
}

// Each set is built once and lives until the program ends, so callers may keep the reference. The
// strings match the members of DialogTexts by position.
const DialogTexts& dialogTexts(bool spanish) {
  static const DialogTexts kSpanish{"Vexra",
                                    "Copiando tu disco (solo la primera vez)...",
                                    "Cancelando...",
                                    "Elige tu copia de Vexra (ISO)",
                                    "Imagen de disco de PS2 (*.iso)",
                                    "Disco ya extraído en una carpeta (SYSTEM.CNF)",
                                    "También puedes arrastrar tu archivo .iso (o la carpeta del disco) a esta ventana."};
  static const DialogTexts kEnglish{"Vexra",
                                    "Copying your disc (first time only)...",
                                    "Cancelling...",
                                    "Choose your copy of Vexra (ISO)",
                                    "PS2 disc image (*.iso)",
                                    "Disc already extracted to a folder (SYSTEM.CNF)",
                                    "You can also drag your .iso file (or the disc's folder) onto this window."};
  return spanish ? kSpanish : kEnglish;
}

const char* buttonLabel(DialogAnswer answer, bool spanish) {
  switch (answer) {
    case DialogAnswer::yes:
      return spanish ? "Sí" : "Yes";
    case DialogAnswer::no:
      return "No";
    case DialogAnswer::cancel:
      return spanish ? "Cancelar" : "Cancel";
    case DialogAnswer::ok:
      return spanish ? "Aceptar" : "OK";
    case DialogAnswer::retry:
      return spanish ? "Reintentar" : "Retry";
  }
  return "";
}

// The first of these variables that is set and not empty decides alone: LANGUAGE=en with
// LANG=es_ES gives false.
bool isSpanishUi() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !value[0]) continue;
    const std::string_view text(value);
    // The language code must be exactly "es": "es_ES.UTF-8" passes on the '_' at index 2, "est"
    // fails on its 't', and a bare "es" is accepted before index 2 is read.
    return text.size() >= 2 && text.substr(0, 2) == "es" &&
           (text.size() == 2 || std::string_view("_.@:-").find(text[2]) != std::string_view::npos);
  }
  return false;
}

// The static is filled on the first call, so the spanish of later calls has no effect. Scripted
// dialogs from the environment win over a display; with DISPLAY and WAYLAND_DISPLAY both unset or
// empty, scripted dialogs with an empty list are used instead of a window.
ImportDialogs& defaultImportDialogs(bool spanish) {
  static std::unique_ptr<ImportDialogs> dialogs = [spanish]() -> std::unique_ptr<ImportDialogs> {
    if (auto scripted = ScriptedImportDialogs::fromEnvironment()) return scripted;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 && x11[0]) || (wayland && wayland[0])) return std::make_unique<SdlImportDialogs>(spanish);
    return std::make_unique<ScriptedImportDialogs>(std::vector<std::string>{});
  }();
  return *dialogs;
}

}  // namespace velk::disc
