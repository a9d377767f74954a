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

// --- Photos (the photo key name under the notice mutex) -----------------------
void requestPhoto();
bool takePhotoRequest();
void setPhotoKeyName(std::string_view name);
std::string photoKeyFromEnv();  // VELK_TECLA_FOTO, default "f12", on first use

// --- Photo mode, replay and caption: implemented by the presentation unit -------
// (present/photo_mode.cpp, replay_controls.cpp, input_help.cpp), each under
// its own mutex; the options menu and the game layer call them.
void setPhotoModeKeyName(std::string_view name);
std::string photoModeKeyFromEnv();  // VELK_TECLA_MODO_FOTO, default "f8"
// Photo-mode steps: the car step in the low 32 bits, the camera step in the
// high 32 bits; both counters then 0.
void addPhotoModeSteps(int32_t carDelta, int32_t cameraDelta);
uint64_t takePhotoModeLookDelta();

// The command word as the game layer reads it: byte 0 back held, byte 1
// forward held, the high 32 bits the count of pause presses (never reset).
struct ReplayCommand {
  uint8_t rewindHeld = 0;
  uint8_t forwardHeld = 0;
  int32_t pauseToggles = 0;
};
void setReplayControlState(bool rewindHeld, bool forwardHeld, bool pauseToggled);
ReplayCommand readReplayCommand();
uint64_t replayCommandWord(const ReplayCommand& command);
// The game layer runs a replay; when it stops, isReplayActive stays true 1 s.
void setReplayActive(bool active);
bool isReplayActive();
// -1 winding back, 0 paused, 1 normal, 2 and 4 fast; `held`: paused or winding.
void setReplayStatus(int32_t status, bool held);

struct PhotoCaptionInfo {
  std::string first;   // the car's name (Latin-1, as the game keeps it)
  std::string second;  // its second line (Latin-1)
  int32_t number = 0;
};
void setReplayCarInfo(const PhotoCaptionInfo& info);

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
