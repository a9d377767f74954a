// The host audio stream: 48 kHz, signed 16-bit, stereo, 1024-frame callbacks.
// The callback is armed when the device opens and starts, disarmed when the
// runtime closes the device (the device stops its callback before closing).

#include "host_state.h"
#include "ps2_runtime.h"

#include <velkRuntime/host/host.h>

#include <cstdlib>
#include <iostream>

namespace {

// The callback runs on SDL's audio thread.
void hostStreamCallback(int16_t* samples, int frames) {
  countAudioCallback();
  audioStreamCallback(samples, frames);
}

}  // namespace

void PS2Runtime::openAudioStream(bool background) {
  // The device is opened once per runtime: a later initialize keeps it (and
  // its callback running) instead of opening a second stream over it.
  if (!audioDevice) {
    velk::host::AudioFormat format;
    format.sampleRate = 48000;
    format.channels = 2;
    format.bufferFrames = 1024;
    std::string error;
    audioDevice = velk::host::AudioDevice::open(format, &hostStreamCallback, error);
    if (!audioDevice) std::cerr << "[audio] sin dispositivo de sonido: " << error << '\n';
  }
  audioReady = audioDevice != nullptr;
  setHostSoundAudioReady(*soundPlayer, audioReady);
  if (!audioReady) return;
  if (const char* volume = std::getenv("VELK_VOLUMEN")) {
    int percent = std::atoi(volume);
    setMasterVolumePercent(percent < 0 ? 0 : percent > 100 ? 100 : percent);
  }
  markAudioStreamStarted();
  // The sound dump is opened once per process.
  static bool dumpTried = false;
  if (!dumpTried) {
    dumpTried = true;
    if (const char* path = std::getenv("VELK_SALIDA_WAV")) openSoundDump(path);
  }
  const char* sound = std::getenv("VELK_SONIDO");
  audioDevice->setGain(background && !(sound && sound[0] == '1') ? 0.0f : 1.0f);
  audioDevice->resume();
}

void PS2Runtime::closeAudioStream() {
  if (!audioDevice) return;
  audioDevice.reset();  // stops the callback before returning
  audioReady = false;
  if (soundPlayer) setHostSoundAudioReady(*soundPlayer, false);
  closeSoundDump();
}
