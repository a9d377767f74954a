// The host message line: any thread sets a text (setNotice, in the core's
// host state under its notice mutex) and the main thread shows it for three
// seconds at the bottom centre, above the help bar. Beside it the small
// signals that steer the help overlay: the input device the player used
// last, the help event that opens the bar and the L3 request to pin or hide
// it.

#include "present.h"

#include <core/host_state.h>

#include <cstdlib>
#include <cstring>

namespace velk {
namespace {

// Main thread only.
struct NoticeDisplay {
  std::string text;
  double start = -1;  // window seconds
};
NoticeDisplay g_notice;
LastInputDevice g_lastDevice;
bool g_helpInputChanged = false;
std::optional<std::string> g_helpInputStyle;  // VELK_AYUDA_ENTRADA, read once

// Posted from the main thread or the game thread (photo mode's entry from
// the pause menu), taken by the help overlay.
std::atomic<int32_t> g_helpEvent{0};

constexpr double kNoticeSeconds = 3.0;

}  // namespace

std::atomic<bool> helpToggleRequested{false};

void drawCurrentNotice() {
  const double now = overlaySeconds();
  std::string text;
  if (takeNotice(text)) {
    g_notice.start = noticeStartTime(now, g_notice.start, kNoticeSeconds);
    g_notice.text = std::move(text);
  }
  if (g_notice.text.empty() || g_notice.start < 0) return;
  const float opacity = noticeFadeAlpha(now - g_notice.start, kNoticeSeconds);
  if (opacity > 0) drawHostNotice(g_notice.text, HostOverlayPlace::BottomCentre, opacity, {252, 1, 1, 255}, size_t(-1));
}

bool helpShowsKeyboard() {
  if (!g_helpInputStyle) {
    const char* value = std::getenv("VELK_AYUDA_ENTRADA");
    g_helpInputStyle = value ? value : "";
  }
  if (*g_helpInputStyle == "mando") return false;
  if (*g_helpInputStyle == "teclado") return true;
  return preferKeyboardHelp(g_lastDevice, overlayPadConnected());
}

void noteLastInputDevice(bool keyboardUsed, bool padUsed) {
  if (!keyboardUsed && !padUsed) return;
  const bool before = helpShowsKeyboard();
  g_lastDevice = {true, !padUsed};  // a pad wins when both were used in one pass
  if (helpShowsKeyboard() != before) g_helpInputChanged = true;
}

bool takeHelpInputChanged() { return std::exchange(g_helpInputChanged, false); }

void postHelpEvent(HelpEvent event) { g_helpEvent.store(int32_t(event), std::memory_order_release); }

HelpEvent takeHelpEvent() { return HelpEvent(g_helpEvent.exchange(0, std::memory_order_acq_rel)); }

void resetHostNoticesForTests() {
  g_notice = {};
  g_lastDevice = {};
  g_helpInputChanged = false;
  g_helpInputStyle.reset();
  g_helpEvent.store(0);
  helpToggleRequested.store(false);
}

}  // namespace velk
