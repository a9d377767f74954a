#pragma once
// velk_netplay's stream codecs over FFmpeg: sound as Opus (FFmpeg's
// "libopus", else its own "opus") or raw PCM, 48 kHz stereo s16 in and out;
// pictures as H.264 or Motion JPEG, RGBA in and out. Part of netplay.h;
// FFmpeg's types stay behind forward declarations.
//
// Contents, by implementing file:
//   sound_coding.cpp    SoundEncoder, SoundDecoder, soundCodecCandidates,
//                       ffmpegErrorText, sendToDecoder, openDecoder
//   picture_coding.cpp  ImageEncoder, ImageDecoder, PictureScaler,
//                       imageEncoderCandidates, imageOutputSize,
//                       findH264ParameterSet
//   picture_vaapi.cpp   the VAAPI encoder's device, surfaces and upload
//
// Every failure is false with one Spanish text; nothing here logs. Each
// object belongs to one thread.

#include "netplay/payloads.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVBufferRef;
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
// Makes a context, frame and packet for `codec`, lets `setUp` fill in the
// context and opens it. On failure the error is "sin memoria" or FFmpeg's
// text, and what was made stays in the three for the caller's close.
bool openDecoder(const AVCodec* codec, const std::function<void(AVCodecContext*)>& setUp, AVCodecContext*& context,
                 AVFrame*& frame, AVPacket*& packet, std::string& error);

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
// (nvenc, amf, qsv, mf, vaapi) open only where their driver is: vaapi is
// this platform's own interface to Intel and AMD encoders (amf and mf are
// Windows ones), tried after the vendors' own; libx264 (ultrafast, zero
// latency, no B-frames) stands before Motion JPEG so that a machine without
// any still streams H.264.
extern const char* const kImageEncoderNames[7];
// "auto": all of kImageEncoderNames; one of them: itself; else none.
std::vector<std::string> imageEncoderCandidates(const std::string& value);

struct ImageEncoderSettings {
  uint16_t width = 960;
  uint16_t height = 540;
  uint16_t imagesPerSecond = 50;
  uint32_t kbps = 8000;
  std::string codec = "auto";
  int32_t keyFrameInterval = 250;
  // Where h264_vaapi looks for GPUs: the render nodes ("renderD*") of this
  // folder, in name order; the first that opens is used.
  std::string vaapiNodes = "/dev/dri";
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

// RGBA pictures of any size into the planes of an encoder's picture (an
// FFmpeg pixel format, e.g. NV12 or planar 4:2:0), bilinear, with BT.601
// coefficients from a full-range source into limited (H.264) or full
// (Motion JPEG) range. The scaler is kept while sizes and format stay.
class PictureScaler {
 public:
  PictureScaler() = default;
  ~PictureScaler() { reset(); }
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // False when no scaler can be made for these sizes and format.
  bool scale(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride, int outWidth, int outHeight,
             int pixelFormat, bool fullRange, uint8_t* const planes[], const int strides[]);
  void reset();

 private:
  SwsContext* m_context = nullptr;
  uint32_t m_width = 0, m_height = 0;
  int m_outWidth = 0, m_outHeight = 0, m_format = -1;
  bool m_fullRange = false;
};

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
  // The GPU a hardware-surface encoder (h264_vaapi) encodes on, e.g.
  // "/dev/dri/renderD128"; empty for the others.
  const std::string& device() const { return m_device; }

 private:
  bool openNamed(const AVCodec* codec, const std::string& name, std::string& error);
  // picture_vaapi.cpp: a device from the first render node that opens and a
  // pool of NV12 surfaces of the encoder's size, before the codec opens.
  bool attachVaapiSurfaces(std::string& error);
  // The scaled NV12 picture (m_frame) into a surface (m_hardwareFrame).
  bool uploadToSurface(std::string& error);

  ImageEncoderSettings m_settings;
  std::string m_name;
  std::string m_device;
  uint8_t m_codecKind = kVideoH264;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;          // the scaled picture in memory
  AVFrame* m_hardwareFrame = nullptr;  // its GPU surface (h264_vaapi only)
  AVBufferRef* m_surfaces = nullptr;   // the encoder's surface pool (h264_vaapi only)
  AVPacket* m_packet = nullptr;
  PictureScaler m_scaler;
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
