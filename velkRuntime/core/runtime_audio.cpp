// The host audio stream: 48 kHz, signed 16-bit, stereo, 1024-frame callbacks.
// The callback is armed when the device opens and starts, disarmed when the
// runtime closes the device (the device stops its callback before closing).
// Each callback fills the stream from the SPU2 (gain, mutes and capture
// included), then adds the host player's sounds: they stay audible in the
// background and out of the capture, as sounds played beside the stream.

#include "host_state.h"
#include "ps2_runtime.h"

#include <velkRuntime/host/host.h>

#include <cstdlib>
#include <iostream>

void PS2Runtime::openAudioStream(bool background) {
  // The device is opened once per runtime: a later initialize keeps it (and
  // its callback running) instead of opening a second stream over it.
  if (!audioDevice) {
    velk::host::AudioFormat format;
    format.sampleRate = 48000;
    format.channels = 2;
    format.bufferFrames = 1024;
    std::string error;
    // The callback runs on SDL's audio thread; the player outlives the device.
    HostSoundPlayer* player = soundPlayer.get();
    auto fill = [player](int16_t* samples, int frames) {
      countAudioCallback();
      audioStreamCallback(samples, frames);
      if (player) mixHostSounds(*player, samples, frames);
    };
    audioDevice = velk::host::AudioDevice::open(format, fill, error);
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
  openAudioCapture();  // once per process
  const char* sound = std::getenv("VELK_SONIDO");
  setAudioStreamMuted(background && !(sound && sound[0] == '1'));
  audioDevice->resume();
}

void PS2Runtime::closeAudioStream() {
  if (!audioDevice) return;
  audioDevice.reset();  // stops the callback before returning
  audioReady = false;
  if (soundPlayer) setHostSoundAudioReady(*soundPlayer, false);
  closeSoundFiles();
}
