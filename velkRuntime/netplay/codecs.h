#pragma once
// velk_netplay's stream codecs over FFmpeg: sound as Opus (FFmpeg's
// "libopus", else its own "opus") or raw PCM, 48 kHz stereo s16 in and out;
// pictures as H.264 or Motion JPEG, RGBA in and out. Part of netplay.h;
// FFmpeg's types stay behind forward declarations.
//
// Contents, by implementing file:
//   sound_coding.cpp    SoundEncoder, SoundDecoder, soundCodecCandidates,
//                       ffmpegErrorText, sendToDecoder
//   picture_coding.cpp  ImageEncoder, ImageDecoder, imageEncoderCandidates,
//                       imageOutputSize, findH264ParameterSet
//
// Every failure is false with one Spanish text; nothing here logs. Each
// object belongs to one thread.

#include "netplay/payloads.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace velk::netplay {

std::string ffmpegErrorText(int code);
// Copies the bytes into the packet and hands it to the decoder; on failure
// the error is FFmpeg's text alone (no packet) or `failure` and its text.
bool sendToDecoder(AVCodecContext* context, AVPacket* packet, const uint8_t* bytes, size_t length, const char* failure,
                   std::string& error);

// ---------------------------------------------------------------------------
// sound_coding.cpp
// ---------------------------------------------------------------------------

// "auto": opus, then pcm.
std::vector<std::string> soundCodecCandidates(const std::string& setting);

class SoundEncoder {
 public:
  SoundEncoder() = default;
  ~SoundEncoder() { close(); }
  SoundEncoder(const SoundEncoder&) = delete;
  SoundEncoder& operator=(const SoundEncoder&) = delete;

  // name: "opus" or "pcm"; frameSamples 120, 240, 480 or 960 per channel.
  bool open(const std::string& name, uint32_t kbps, uint16_t frameSamples, std::string& error);
  // Exactly frameSamples interleaved stereo frames; may add no packet
  // (encoder delay) or several.
  bool encode(const int16_t* samples, std::vector<std::vector<uint8_t>>& packets, std::string& error);
  void close();

  uint8_t codec() const { return m_codec; }
  uint32_t kbps() const { return m_kbps; }
  const std::string& name() const { return m_name; }
  bool isOpen() const { return m_open; }
  uint16_t frameSamples() const { return m_frameSamples; }

 private:
  bool openOpus(const AVCodec* codec, std::string& error);

  std::string m_name;
  uint8_t m_codec = kAudioPcm;
  uint32_t m_kbps = 0;
  uint16_t m_frameSamples = 480;
  bool m_open = false;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int64_t m_nextPts = 0;
};

class SoundDecoder {
 public:
  SoundDecoder() = default;
  ~SoundDecoder() { close(); }
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  bool open(const NetplayAudioConfig& config, std::string& error);
  // Appends interleaved stereo samples.
  bool decode(const uint8_t* bytes, size_t length, std::vector<int16_t>& samples, std::string& error);
  void close();
  bool isOpen() const { return m_open; }

 private:
  NetplayAudioConfig m_config;
  bool m_open = false;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
};

// ---------------------------------------------------------------------------
// picture_coding.cpp
// ---------------------------------------------------------------------------

// The H.264 encoders in trial order, then Motion JPEG. The hardware ones
// (nvenc, amf, qsv, mf) open only where their driver is; libx264 (ultrafast,
// zero latency, no B-frames) stands before Motion JPEG so that a machine
// without any still streams H.264.
extern const char* const kImageEncoderNames[6];
// "auto": all of kImageEncoderNames; one of them: itself; else none.
std::vector<std::string> imageEncoderCandidates(const std::string& value);

struct ImageEncoderSettings {
  uint16_t width = 960;
  uint16_t height = 540;
  uint16_t imagesPerSecond = 50;
  uint32_t kbps = 8000;
  std::string codec = "auto";
  int32_t keyFrameInterval = 250;
};

struct EncodedPicture {
  std::vector<uint8_t> bytes;
  bool keyFrame = false;
};

struct ImageSize {
  uint16_t width = 0;
  uint16_t height = 0;
};
// The encoded size for a source of sourceHeight rows shown at aspect: even,
// 64..1920 by 64..1080, at most the configured height.
ImageSize imageOutputSize(uint32_t sourceHeight, float aspect, uint32_t configuredHeight);
// A sequence parameter set (NAL type 7) within the first 512 bytes.
bool findH264ParameterSet(const uint8_t* bytes, size_t size);

class ImageEncoder {
 public:
  ImageEncoder() = default;
  ~ImageEncoder() { close(); }
  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  bool open(const ImageEncoderSettings& settings, std::string& error, std::vector<std::string>* failures = nullptr);
  bool encode(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride, bool keyFrame,
              std::vector<EncodedPicture>& out, std::string& error);
  void close();

  bool isOpen() const { return m_context != nullptr; }
  const ImageEncoderSettings& settings() const { return m_settings; }
  const std::string& name() const { return m_name; }
  uint8_t codecKind() const { return m_codecKind; }

 private:
  bool openNamed(const AVCodec* codec, const std::string& name, std::string& error);

  ImageEncoderSettings m_settings;
  std::string m_name;
  uint8_t m_codecKind = kVideoH264;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_scaler = nullptr;
  uint32_t m_sourceWidth = 0, m_sourceHeight = 0;
  int64_t m_nextPts = 0;
};

class ImageDecoder {
 public:
  ImageDecoder() = default;
  ~ImageDecoder() { close(); }
  ImageDecoder(const ImageDecoder&) = delete;
  ImageDecoder& operator=(const ImageDecoder&) = delete;

  bool open(const NetplayVideoConfig& config, std::string& error);
  // pixels: width * height * 4 RGBA bytes of the last picture the packet
  // gave; untouched on failure.
  bool decode(const uint8_t* bytes, size_t length, std::vector<uint8_t>& pixels, bool& gotPicture, std::string& error);
  void close();
  bool isOpen() const { return m_context != nullptr; }
  const NetplayVideoConfig& config() const { return m_config; }

 private:
  NetplayVideoConfig m_config;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_scaler = nullptr;
  int m_scalerFormat = -1, m_scalerWidth = 0, m_scalerHeight = 0;
};

}  // namespace velk::netplay
