// The import dialogs drawn by the program itself: SDL message boxes with our
// own buttons, and the ImGui windows (chooser, progress) on the host layer's
// window. SDL has no question icon; the proposal box shows the information one.
#include "import_dialogs.h"
#include "import_imgui_window.h"

#include <SDL.h>

namespace velk::disc {

SdlImportDialogs::SdlImportDialogs(bool spanish) : m_spanish(spanish) {}
SdlImportDialogs::~SdlImportDialogs() { closeCopyProgress(); }

DialogAnswer SdlImportDialogs::showMessage(DialogBox box, const std::string& text) {
  closeCopyProgress();  // a box never sits behind the progress window
  const DialogBoxStyle style = dialogBoxStyle(box);
  std::vector<DialogAnswer> answers;
  switch (style.buttons) {
    case DialogButtons::yesNoCancel:
      answers = {DialogAnswer::yes, DialogAnswer::no, DialogAnswer::cancel};
      break;
    case DialogButtons::okCancel:
      answers = {DialogAnswer::ok, DialogAnswer::cancel};
      break;
    case DialogButtons::retryCancel:
      answers = {DialogAnswer::retry, DialogAnswer::cancel};
      break;
    case DialogButtons::ok:
      answers = {DialogAnswer::ok};
      break;
  }
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < answers.size(); ++i) {
    Uint32 flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (answers[i] == style.closeAnswer) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back({flags, int(answers[i]), buttonLabel(answers[i], m_spanish)});
  }
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  switch (style.icon) {
    case DialogIcon::error:
      flags |= SDL_MESSAGEBOX_ERROR;
      break;
    case DialogIcon::warning:
      flags |= SDL_MESSAGEBOX_WARNING;
      break;
    default:
      flags |= SDL_MESSAGEBOX_INFORMATION;
      break;
  }
  const SDL_MessageBoxData data{flags, nullptr, "Vexra", text.c_str(), int(buttons.size()), buttons.data(), nullptr};
  int pressed = -1;
  // Without a display the box cannot be shown: it counts as closed.
  if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return style.closeAnswer;
  return DialogAnswer(pressed);
}

bool SdlImportDialogs::copyProgressShown() const { return m_progress != nullptr; }

}  // namespace velk::disc
