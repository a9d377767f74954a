// The copy progress window drawn with ImGui: the fixed first line, the file
// being copied, a bar, and Cancel. It is drawn at most about 30 times a
// second whatever the copy's pace (the copy reports every 4 MiB), and always
// for the last block; a click on Cancel or closing the window is seen at the
// next drawn frame and answered "cancel" from then on.
#include "import_imgui_window.h"

#include <imgui.h>

namespace velk::disc {
namespace {

constexpr int64_t kFrameNanoseconds = 33'000'000;

}  // namespace

void SdlImportDialogs::showCopyProgress(bool spanish) {
  if (m_progress) return;
  m_progressSpanish = spanish;
  m_progressLine.clear();
  m_lastFrame = 0;
  m_cancelling = false;
  // Without a window the copy runs unseen and cannot be cancelled.
  m_progress = ImGuiWindow::open(dialogTexts(spanish).progressTitle, 520, 170);
}

bool SdlImportDialogs::updateCopyProgress(uint64_t done, uint64_t total, const std::string& text) {
  if (!m_progress) return true;
  m_progressLine = text;
  const int64_t now = host::steadyNanoseconds();
  if (m_lastFrame != 0 && now - m_lastFrame < kFrameNanoseconds && done < total) return !m_cancelling;
  m_lastFrame = now;

  const DialogTexts& texts = dialogTexts(m_progressSpanish);
  if (!m_progress->beginFrame()) m_cancelling = true;
  ImGui::TextUnformatted(m_cancelling ? texts.progressCancelling : texts.progressLine1);
  ImGui::TextUnformatted(m_progressLine.c_str());
  const double fraction = double(done) / double(total == 0 ? 1 : total);
  ImGui::ProgressBar(float(fraction), ImVec2(-1, 0));
  if (ImGui::Button(buttonLabel(DialogAnswer::cancel, m_progressSpanish))) m_cancelling = true;
  DialogFrame frame;
  frame.window = "progreso";
  if (!m_progress->endFrame(m_frameHook, frame)) m_cancelling = true;
  return !m_cancelling;
}

void SdlImportDialogs::closeCopyProgress() {
  m_progress.reset();
  m_progressLine.clear();
}

}  // namespace velk::disc
