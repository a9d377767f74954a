// Host-facing process-wide state. Lock: the notice mutex (notice, photo key
// name). Single words are atomics. Photo mode, the replay and the caption
// live with the presentation unit (present/photo_mode.cpp,
// replay_controls.cpp, input_help.cpp) under their own mutexes.

#include "host_state.h"

#include "ps2_runtime.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<int32_t> g_gameWidescreen{-1};
std::atomic<int32_t> g_masterVolumePercent{100};
std::atomic<bool> g_audioStreamStarted{false};
// A ratio to the master volume, not a share of full scale, so it can exceed 1: percent 100 over a
// master of 50 gives 2.0.
std::atomic<float> g_gameVolumeFactor{1.0f};
std::atomic<bool> g_photoRequested{false};
std::atomic<uint64_t> g_audioCallbacks{0};

std::mutex g_noticeMutex;
std::string g_photoKeyName;
// Kept apart from the string so that an empty name passed to setPhotoKeyName still counts as set.
bool g_photoKeyNameSet = false;
std::string g_notice;
bool g_noticeNew = false;

}  // namespace

void setGameWidescreen(bool widescreen) { g_gameWidescreen.store(widescreen ? 1 : 0); }
int32_t gameWidescreen() { return g_gameWidescreen.load(); }

bool setGameVolumePercent(PS2Runtime*, int32_t percent) {
  // Read once, so the zero check and the division below see the same value even if another thread
  // changes the master meanwhile. On refusal the old factor stays.
  int32_t master = g_masterVolumePercent.load();
  if (!g_audioStreamStarted.load() || master <= 0) return false;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // With a master of 80, a percent of 40 stores 0.5. A later master change does not recompute
  // this.
  g_gameVolumeFactor.exchange(static_cast<float>(percent) / static_cast<float>(master));
  return true;
}

bool isHostAudioAudible(PS2Runtime*) { return g_audioStreamStarted.load() && g_masterVolumePercent.load() > 0; }
float gameVolumeFactor() { return g_gameVolumeFactor.load(); }
int32_t masterVolumePercent() { return g_masterVolumePercent.load(); }
void setMasterVolumePercent(int32_t percent) { g_masterVolumePercent.store(percent); }
bool isAudioStreamStarted() { return g_audioStreamStarted.load(); }
// Of several racing callers, exactly one gets false back.
bool markAudioStreamStarted() { return g_audioStreamStarted.exchange(true); }

void requestPhoto() { g_photoRequested.store(true, std::memory_order_release); }
// Reads and clears in one step; requests made since the last take collapse into one.
bool takePhotoRequest() { return g_photoRequested.exchange(false); }

void setPhotoKeyName(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  g_photoKeyName = name;
  g_photoKeyNameSet = true;
}

std::string photoKeyFromEnv() {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  // The environment is consulted once at most, and not at all after setPhotoKeyName.
  if (!g_photoKeyNameSet) {
    const char* value = std::getenv("VELK_TECLA_FOTO");
    g_photoKeyName = value && *value ? value : "f12";
    g_photoKeyNameSet = true;
  }
  return g_photoKeyName;
}

void showNotice(const std::string& text) { setNotice(text); }

// A notice not yet taken is replaced, not queued.
void setNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  g_notice = text;
  g_noticeNew = true;
}

bool takeNotice(std::string& text) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  // Without a new notice the caller's text stays untouched.
  if (!g_noticeNew) return false;
  text = g_notice;
  g_noticeNew = false;
  return true;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    // Plain char may be signed; a negative value would pass the ASCII test below.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      // Example: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

uint64_t audioCallbackCount() { return g_audioCallbacks.load(); }
void countAudioCallback() { g_audioCallbacks.fetch_add(1); }
