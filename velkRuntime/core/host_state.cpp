// Host-facing process-wide state. Locks: the notice mutex (notice, photo key
// name), the photo-mode mutex (photo-mode key name, look deltas), the replay
// mutex (command, end time, status), the caption mutex (caption). Single words
// are atomics.

#include "host_state.h"

#include "ps2_runtime.h"

#include <velkRuntime/host/host.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<int32_t> g_gameWidescreen{-1};
std::atomic<int32_t> g_masterVolumePercent{100};
std::atomic<bool> g_audioStreamStarted{false};
std::atomic<float> g_gameVolumeFactor{1.0f};
std::atomic<bool> g_photoRequested{false};
std::atomic<uint64_t> g_audioCallbacks{0};

std::mutex g_noticeMutex;
std::string g_photoKeyName;
bool g_photoKeyNameSet = false;
std::string g_notice;
bool g_noticeNew = false;

std::mutex g_photoModeMutex;
std::string g_photoModeKeyName;
bool g_photoModeKeyNameSet = false;
int32_t g_lookX = 0, g_lookY = 0;

std::mutex g_replayMutex;
ReplayCommand g_replayCommand;
double g_replayEndTime = -1.0;
int32_t g_replayStatus = 1;
std::atomic<bool> g_replayActive{false};
std::atomic<bool> g_replayPaused{false};

std::mutex g_captionMutex;
PhotoCaptionInfo g_caption;
bool g_captionNew = false;

double g_programStart = velk::host::steadySeconds();

}  // namespace

void setGameWidescreen(bool widescreen) { g_gameWidescreen.store(widescreen ? 1 : 0); }
int32_t gameWidescreen() { return g_gameWidescreen.load(); }

bool setGameVolumePercent(PS2Runtime*, int32_t percent) {
  int32_t master = g_masterVolumePercent.load();
  if (!g_audioStreamStarted.load() || master <= 0) return false;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  g_gameVolumeFactor.exchange(static_cast<float>(percent) / static_cast<float>(master));
  return true;
}

bool isHostAudioAudible(PS2Runtime*) { return g_audioStreamStarted.load() && g_masterVolumePercent.load() > 0; }
float gameVolumeFactor() { return g_gameVolumeFactor.load(); }
int32_t masterVolumePercent() { return g_masterVolumePercent.load(); }
void setMasterVolumePercent(int32_t percent) { g_masterVolumePercent.store(percent); }
bool isAudioStreamStarted() { return g_audioStreamStarted.load(); }
bool markAudioStreamStarted() { return g_audioStreamStarted.exchange(true); }

void requestPhoto() { g_photoRequested.store(true, std::memory_order_release); }
bool takePhotoRequest() { return g_photoRequested.exchange(false); }

void setPhotoKeyName(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  g_photoKeyName = name;
  g_photoKeyNameSet = true;
}

void setPhotoModeKeyName(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_photoModeMutex);
  g_photoModeKeyName = name;
  g_photoModeKeyNameSet = true;
}

std::string photoKeyFromEnv() {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  if (!g_photoKeyNameSet) {
    const char* value = std::getenv("VELK_TECLA_FOTO");
    g_photoKeyName = value && *value ? value : "f12";
    g_photoKeyNameSet = true;
  }
  return g_photoKeyName;
}

std::string photoModeKeyFromEnv() {
  std::lock_guard<std::mutex> lock(g_photoModeMutex);
  if (!g_photoModeKeyNameSet) {
    const char* value = std::getenv("VELK_TECLA_MODO_FOTO");
    g_photoModeKeyName = value && *value ? value : "f8";
    g_photoModeKeyNameSet = true;
  }
  return g_photoModeKeyName;
}

void addPhotoModeLook(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(g_photoModeMutex);
  g_lookX += x;
  g_lookY += y;
}

uint64_t takePhotoModeLookDelta() {
  std::lock_guard<std::mutex> lock(g_photoModeMutex);
  uint64_t packed = static_cast<uint32_t>(g_lookX) | (static_cast<uint64_t>(static_cast<uint32_t>(g_lookY)) << 32);
  g_lookX = g_lookY = 0;
  return packed;
}

void setReplayControlState(bool rewindHeld, bool forwardHeld, bool pauseToggled) {
  std::lock_guard<std::mutex> lock(g_replayMutex);
  g_replayCommand.rewindHeld = rewindHeld ? 1 : 0;
  g_replayCommand.forwardHeld = forwardHeld ? 1 : 0;
  if (pauseToggled) ++g_replayCommand.pauseToggles;
}

ReplayCommand readReplayCommand() {
  std::lock_guard<std::mutex> lock(g_replayMutex);
  return g_replayCommand;
}

void setReplayActive(bool active) {
  if (!active && g_replayActive.load()) {
    std::lock_guard<std::mutex> lock(g_replayMutex);
    g_replayEndTime = velk::host::steadySeconds() - g_programStart;
  }
  g_replayActive.store(active);
}

bool isReplayActive() { return g_replayActive.load(); }

double replayEndTime() {
  std::lock_guard<std::mutex> lock(g_replayMutex);
  return g_replayEndTime;
}

void setReplayStatus(int32_t status, bool paused) {
  {
    std::lock_guard<std::mutex> lock(g_replayMutex);
    g_replayStatus = status;
  }
  g_replayPaused.store(paused);
}

int32_t replayStatus() {
  std::lock_guard<std::mutex> lock(g_replayMutex);
  return g_replayStatus;
}

bool isReplayPaused() { return g_replayPaused.load(); }

void setReplayCarInfo(const PhotoCaptionInfo& info) {
  std::lock_guard<std::mutex> lock(g_captionMutex);
  g_caption = info;
  g_captionNew = true;
}

bool takePhotoCaption(PhotoCaptionInfo& info) {
  std::lock_guard<std::mutex> lock(g_captionMutex);
  if (!g_captionNew) return false;
  info = g_caption;
  g_captionNew = false;
  return true;
}

void showNotice(const std::string& text) { setNotice(text); }

void setNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  g_notice = text;
  g_noticeNew = true;
}

bool takeNotice(std::string& text) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  if (!g_noticeNew) return false;
  text = g_notice;
  g_noticeNew = false;
  return true;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

uint64_t audioCallbackCount() { return g_audioCallbacks.load(); }
void countAudioCallback() { g_audioCallbacks.fetch_add(1); }
