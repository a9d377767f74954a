#pragma once
// velk_media, its sound half: the SPU2 and the host's sound output. What the
// unit offers, by header:
//   spu2.h          Spu2, the sound processor on the IOP bus (device, DMA, interrupt)
//   spu2_synth.h    Spu2Synth, the engine on its own thread: voices, mixing, reverb (internal)
//   spu2_output.h   the output ring, its resampler and reader (internal)
//   spu2_traces.h   the statistics line, the traces and their switches (internal)
//   wav_file.h      WAV files: the dump and capture writer, the in-memory image
//   sound_player.h  HostSoundPlayer: the game's VAG samples played on the host
// and, here, the process-wide settings, the output ring's ends, the host
// stream callback and the VAG decoder.
//
// Switches (read once, at the place named):
//   VELK_SPU2=0             no engine: the device answers the IOP, makes no sound (device construction)
//   VELK_VOLUMEN            master volume percent 0..100 (device construction; runtime start)
//   VELK_LATENCIA_AUDIO     "auto", "baja" or "alta" (device construction)
//   VELK_AUDIO_MONO=1       mono output (device construction)
//   VELK_SPU2_CONTINUA=1    no DC-blocking filter (device construction)
//   VELK_SPU2_WAV           WAV dump of the mix; after a device reset the next engine writes
//                           a numbered file beside it (name-2.wav, name-3.wav ...)
//   VELK_SPU2_WAV_ENTRADA   0 or 1: the dump records that core's raw input stream
//   VELK_SPU2_SOLO          "ssa=<hex>" or "<core>:<voice>": only those voices are heard
//   VELK_SPU2_VOCES         per-voice lines in the statistics
//   VEXRA_SPU2_EVENTOS      event trace from IOP second N on
//   VEXRA_SPU2_REGS         "<hex address>[:count]": register trace armed by a DMA at that address
//   VEXRA_SPU2_VOZ          "<core>:<voice>": voice trace
//   VEXRA_SPU2_ENTRADA      N: stream-input statistics and the first N input blocks
//   VELK_SALIDA_WAV         WAV capture of what the host stream plays (runtime start)
//   VELK_SONIDO=1           sound stays on with a background window (runtime start)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velk::media {

// A sink of produced frames: interleaved left/right 16-bit frames and their
// count. It runs on the engine's thread and must copy and return.
using AudioTap = void (*)(const int16_t* frames, uint32_t count);

// --- spu2_synth.cpp: engine settings shared by every device -------------------------
// 0..256, 256 = unity; from VELK_VOLUMEN at device construction.
void setSpu2MasterVolume(int32_t volume);
int32_t spu2MasterVolume();
void setSpu2DcFilter(bool on);
// Consecutive output samples no louder than 16 (its maximum until the first
// louder one); the game layer reads it to tell silence.
uint64_t spu2SilentSamples();

// --- spu2_gaussian.cpp --------------------------------------------------------------
// The voices' four-point gaussian interpolation table (512 entries).
const int16_t* spu2GaussianTable();

// --- spu2_output.cpp: the ring's ends and its settings ------------------------------
enum class AudioLatency : int32_t { Auto = 0, Low = 1, High = 2 };
struct LatencyFrames {
  uint32_t minFrames = 2048;
  uint32_t maxFrames = 6144;
  uint32_t nominalFrames = 2048;
};
// "auto", "baja", "alta" in any letter case; nothing else.
std::optional<AudioLatency> parseAudioLatency(std::string_view text);
LatencyFrames latencyPresetFrames(AudioLatency preset);
// Applied by the next audio callback.
void setAudioLatency(AudioLatency preset);
void setAudioMono(bool mono);
// Installs (or, with null, removes) the tap of produced frames.
void setAudioTap(AudioTap tap);
// Fills up to `count` frames from the process's ring; the rest is the caller's.
uint32_t pullSpu2Audio(int16_t* frames, uint32_t count);

// --- sound_stream.cpp: the host stream -------------------------------------------
// Its fill, the background mute and the WAV capture are neighbour functions
// of the core (core/neighbour_services.h): audioStreamCallback,
// setAudioStreamMuted, openAudioCapture, isAudioCaptureOpen, closeSoundFiles.

// --- vag.cpp ------------------------------------------------------------------------
// A VAG file (48-byte header, then 16-byte PS-ADPCM frames of 28 samples) to
// mono PCM. False, outputs untouched, when the buffer is null, shorter than
// 48 bytes or lacks the "VAGp" magic (either byte order); `rate` is
// overwritten once the magic is accepted (0 in the header means 44,100).
bool decodeVag(const uint8_t* data, size_t size, std::vector<int16_t>& samples, uint32_t& rate);

}  // namespace velk::media
