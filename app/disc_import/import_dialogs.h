#pragma once
// The dialogs of the disc import: the message boxes, the disc chooser and the
// copy progress window, behind one small interface with two implementations:
//
//   SdlImportDialogs       drawn by the program itself: SDL message boxes
//                          with our own buttons, and the chooser and the
//                          progress window drawn with Dear ImGui in an SDL
//                          window of their own
//   ScriptedImportDialogs  answers read from VEXRA_DIALOGOS (answers
//                          separated by ';') or VEXRA_DIALOGOS_ARCHIVO (a file,
//                          one answer a line), for tests and for runs without a
//                          display; the answers are data, never run
//
// Answers of a script, in the order the dialogs appear:
//   si | no | cancelar | aceptar | reintentar   a message box's button
//   elegir=<path>                                the chooser's pick (elegir= picks nothing)
//   cancelar-copia[=N]                           consumed when the progress window
//                                                opens: the Nth update (default 1)
//                                                answers "cancel"
// A script that runs out, or an answer that does not fit the dialog shown,
// closes it: a box answers as its cancel (or only) button, the chooser picks
// nothing.
//
// Every dialog runs on the main thread and is modal. Texts are UTF-8.
//
// Contents, by implementing file:
//   import_dialogs.cpp           DialogBox table (buttons, icon), isSpanishUi,
//                                defaultImportDialogs
//   import_dialogs_scripted.cpp  ScriptedImportDialogs
//   import_dialogs_sdl.cpp       SdlImportDialogs (message boxes)
//   import_chooser_sdl.cpp       SdlImportDialogs::chooseDiscImage, the ImGui chooser
//   import_progress_sdl.cpp      SdlImportDialogs progress window

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk::disc {

// The message boxes of the import; each has fixed buttons and icon.
enum class DialogBox : int {
  proposal,       // a disc was found: Yes use it, No choose another, Cancel quit
  explanation,    // what is needed: OK go to the chooser, Cancel quit
  unusableDisc,   // the chosen disc is refused: Retry choose again, Cancel quit
  notWritable,    // no folder for "datos" can be written: OK
  copyFailed,     // the copy failed: Retry, Cancel
  copyCancelled,  // the copy was cancelled: Retry, Cancel (information icon)
  problem,        // a disc command's problem text: OK
};

enum class DialogAnswer : int { yes, no, cancel, ok, retry };
enum class DialogButtons : int { yesNoCancel, okCancel, retryCancel, ok };
enum class DialogIcon : int { question, information, warning, error };

struct DialogBoxStyle {
  DialogButtons buttons;
  DialogIcon icon;
  DialogAnswer closeAnswer;  // closing the box (window button, Escape)
};

class ImportDialogs {
 public:
  virtual ~ImportDialogs() = default;
  // Shows a box with the title "Vexra" in front of every other window.
  virtual DialogAnswer showMessage(DialogBox box, const std::string& text) = 0;
  // The proposal box: yes (use the disc), no (choose another) or cancel.
  DialogAnswer proposeDisc(const std::string& text) { return showMessage(DialogBox::proposal, text); }
  // The picked file (an image, or the SYSTEM.CNF of an extracted folder), or
  // an empty path when nothing was picked. In a window of its own, the first
  // file or folder dropped onto it is the pick, unchecked: the caller's disc
  // check judges it as any other pick.
  virtual std::filesystem::path chooseDiscImage(bool spanish, const std::filesystem::path& startFolder) = 0;
  // Opens the progress window unless it is shown.
  virtual void showCopyProgress(bool spanish) = 0;
  // False when the player asked to cancel. Without a window: true.
  virtual bool updateCopyProgress(uint64_t done, uint64_t total, const std::string& text) = 0;
  virtual void closeCopyProgress() = 0;
  virtual bool copyProgressShown() const = 0;
};

// --- import_dialogs.cpp ------------------------------------------------------------
DialogBoxStyle dialogBoxStyle(DialogBox box);
// Spanish when the first set of LANGUAGE, LC_ALL, LC_MESSAGES, LANG names a
// Spanish locale ("es", "es_MX.UTF-8", "es:en"...).
bool isSpanishUi();
// The process-wide dialogs: the scripted ones when VEXRA_DIALOGOS or
// VEXRA_DIALOGOS_ARCHIVO is set, else the SDL ones when a display is set
// (DISPLAY or WAYLAND_DISPLAY), else scripted ones with no answers.
ImportDialogs& defaultImportDialogs(bool spanish);

// Texts of the dialogs, Spanish or English.
struct DialogTexts {
  const char* progressTitle;
  const char* progressLine1;
  const char* progressCancelling;
  const char* chooserTitle;
  const char* filterImage;
  const char* filterSystemCnf;
  const char* chooserDropHint;
};
const DialogTexts& dialogTexts(bool spanish);
const char* buttonLabel(DialogAnswer answer, bool spanish);

// --- import_dialogs_scripted.cpp ------------------------------------------------
class ScriptedImportDialogs final : public ImportDialogs {
 public:
  explicit ScriptedImportDialogs(std::vector<std::string> answers);
  // From VEXRA_DIALOGOS, else VEXRA_DIALOGOS_ARCHIVO; nothing when neither is set.
  static std::unique_ptr<ScriptedImportDialogs> fromEnvironment();
  static std::vector<std::string> splitAnswers(const std::string& text, char separator);

  DialogAnswer showMessage(DialogBox box, const std::string& text) override;
  std::filesystem::path chooseDiscImage(bool spanish, const std::filesystem::path& startFolder) override;
  void showCopyProgress(bool spanish) override;
  bool updateCopyProgress(uint64_t done, uint64_t total, const std::string& text) override;
  void closeCopyProgress() override;
  bool copyProgressShown() const override { return m_progressShown; }

  // What was shown, a line per dialog: "caja <n>: <text>", "elegir <folder>",
  // "progreso abierto", "progreso <done>/<total> <text>", "progreso cerrado".
  const std::vector<std::string>& transcript() const { return m_transcript; }
  size_t answersLeft() const { return m_answers.size() - m_next; }

 private:
  std::optional<std::string> takeAnswer();

  std::vector<std::string> m_answers;
  size_t m_next = 0;
  std::vector<std::string> m_transcript;
  bool m_progressShown = false;
  int64_t m_cancelAtUpdate = 0;  // 0: never
  int64_t m_updates = 0;
  std::string m_lastLine;
};

// --- import_dialogs_sdl.cpp ---------------------------------------------------------
// Watches the chooser's and the progress window's frames (tests): called after
// each frame is drawn, before it is shown, with the window's back buffer
// readable (velk::host::readPixels). Returning false closes the window as if
// the player had closed it.
struct DialogFrame {
  const char* window;  // "elegir" or "progreso"
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // the frame, rows top to bottom
  // The chooser's state, set by the hook to act as the player would.
  std::filesystem::path* pickedPath = nullptr;  // set it to pick a file
  bool* confirm = nullptr;                      // set it to accept the pick
};
using DialogFrameHook = std::function<bool(DialogFrame& frame)>;

class SdlImportDialogs final : public ImportDialogs {
 public:
  explicit SdlImportDialogs(bool spanish);
  ~SdlImportDialogs() override;

  DialogAnswer showMessage(DialogBox box, const std::string& text) override;
  std::filesystem::path chooseDiscImage(bool spanish, const std::filesystem::path& startFolder) override;
  void showCopyProgress(bool spanish) override;
  bool updateCopyProgress(uint64_t done, uint64_t total, const std::string& text) override;
  void closeCopyProgress() override;
  bool copyProgressShown() const override;

  void setFrameHook(DialogFrameHook hook) { m_frameHook = std::move(hook); }

  struct ImGuiWindow;  // one SDL window with its GL context and ImGui context

 private:
  bool m_spanish;
  DialogFrameHook m_frameHook;
  // The progress window while it is shown: its line 2, its language, the
  // time of its last drawn frame, and whether the player asked to cancel.
  std::unique_ptr<ImGuiWindow> m_progress;
  std::string m_progressLine;
  bool m_progressSpanish = false;
  int64_t m_lastFrame = 0;
  bool m_cancelling = false;
};

}  // namespace velk::disc
