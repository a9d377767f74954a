#pragma once
// Host-facing state shared between the options menu, the game layer's hooks,
// the window side and the audio callback. Each word is atomic or sits under
// the mutex named beside it (in host_state.cpp); no operation holds two of
// these mutexes at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class PS2Runtime;

// --- Game display and sound ---------------------------------------------------
void setGameWidescreen(bool widescreen);
int32_t gameWidescreen();  // -1 until the game reported its option, else 0 or 1
// Factor = percent (clamped 0..100) / start volume; false without a started
// audio stream or with a start volume of 0.
bool setGameVolumePercent(PS2Runtime* runtime, int32_t percent);
bool isHostAudioAudible(PS2Runtime* runtime);
float gameVolumeFactor();
int32_t masterVolumePercent();
void setMasterVolumePercent(int32_t percent);  // from VELK_VOLUMEN at start-up
bool isAudioStreamStarted();
bool markAudioStreamStarted();  // exchange to true; returns the old value

// --- Photos (the key names under the notice and photo-mode mutexes) ------------
void requestPhoto();
bool takePhotoRequest();
void setPhotoKeyName(std::string_view name);
void setPhotoModeKeyName(std::string_view name);
std::string photoKeyFromEnv();       // VELK_TECLA_FOTO, default "f12", on first use
std::string photoModeKeyFromEnv();   // VELK_TECLA_MODO_FOTO, default "f8"
void addPhotoModeLook(int32_t x, int32_t y);
// x in the low 32 bits, y in the high 32 bits; both accumulators then 0.
uint64_t takePhotoModeLookDelta();

// --- Replay and caption (replay mutex, caption mutex) ---------------------------
struct ReplayCommand {
  uint8_t rewindHeld = 0;
  uint8_t forwardHeld = 0;
  int32_t pauseToggles = 0;
};
void setReplayControlState(bool rewindHeld, bool forwardHeld, bool pauseToggled);
ReplayCommand readReplayCommand();
void setReplayActive(bool active);
bool isReplayActive();
double replayEndTime();  // seconds since program start, -1 when none
void setReplayStatus(int32_t status, bool paused);
int32_t replayStatus();
bool isReplayPaused();

struct PhotoCaptionInfo {
  std::string first;
  std::string second;
  int32_t number = 0;
};
void setReplayCarInfo(const PhotoCaptionInfo& info);
// The caption when a new one arrived since the last take.
bool takePhotoCaption(PhotoCaptionInfo& info);

// --- Notices (notice mutex) -----------------------------------------------------
void showNotice(const std::string& text);
void setNotice(const std::string& text);
bool takeNotice(std::string& text);

// ISO-8859-1 text from the game to UTF-8.
std::string latin1ToUtf8(std::string_view text);

// --- Sound dump (VELK_SALIDA_WAV) -------------------------------------------------
// A WAV file of the host stream: 48 kHz, 16-bit, stereo. Its header is written
// when the file opens and its sizes are patched when it closes (and every few
// seconds while it runs, so a killed process leaves a readable file).
bool openSoundDump(const std::string& path);
void appendSoundDumpFrames(const int16_t* samples, uint32_t frames);
void closeSoundDump();
bool isSoundDumpOpen();

// Count of host audio callbacks run since start (frame statistics, tests).
uint64_t audioCallbackCount();
void countAudioCallback();
