// MPEG-2 video decoding for the MPEG library: the movie's elementary stream
// is cut into pictures by FFmpeg's MPEG-video parser, decoded by its MPEG-2
// decoder and converted to RGBA by libswscale, so that handing a picture to
// the game is one copy into guest memory (its 4:2:0 planes are kept too, for
// the calls that want YCbCr). Runs on the game thread under the
// MPEG library's mutex, single-threaded, inside the library call that
// brought the data.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct AVCodecParserContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace velk::media {

// --- mpeg_decoder.cpp ----------------------------------------------------------

// One decoded picture: RGBA rows top to bottom without padding, and the
// decoder's own planes for the RAW8 calls (Y, then Cb and Cr of
// ((width + 1) / 2) x ((height + 1) / 2) samples; empty when the stream's
// chroma is not 4:2:0).
struct MpegPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t repeatCount = 0;  // the frame's repeat_pict, never below 0
  int64_t pts = -1;         // 90 kHz ticks, -1 when the frame has none
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> yuv;
};
using MpegPictureQueue = std::deque<MpegPicture>;

// A handle's FFmpeg state; closes itself when destroyed.
struct MpegDecoder {
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;  // made on the first conversion, kept per source size and format
  int32_t scalerWidth = 0;
  int32_t scalerHeight = 0;
  int32_t scalerFormat = -1;
  bool opened = false;
  bool flushed = false;  // end of stream was sent to the codec

  MpegDecoder() = default;
  MpegDecoder(const MpegDecoder&) = delete;
  MpegDecoder& operator=(const MpegDecoder&) = delete;
  ~MpegDecoder();
};

// Opens the parser and codec once; false (with a message) when FFmpeg lacks
// them or refuses.
bool mpegOpenDecoder(MpegDecoder& decoder);
// Parses and decodes `count` bytes of elementary stream; only the first
// picture cut from them carries `pts`/`dts` (-1: none). Every decoded frame
// is appended to `pictures`. False on a failure after which the decoder must
// be thrown away.
bool mpegFeedVideo(MpegDecoder& decoder, const uint8_t* bytes, uint32_t count, MpegPictureQueue& pictures,
                   int64_t pts, int64_t dts);
// Drains the parser and the codec once at the end of the stream.
bool mpegFlushDecoder(MpegDecoder& decoder, MpegPictureQueue& pictures);
bool mpegReceiveFrames(MpegDecoder& decoder, MpegPictureQueue& pictures);
bool mpegConvertFrame(MpegDecoder& decoder, MpegPictureQueue& pictures);
void mpegCloseDecoder(MpegDecoder& decoder);

// --- mpeg_frame_rate.cpp -------------------------------------------------------

// One vblank period in 32.32 fixed point.
constexpr int64_t kMpegOneVblank = int64_t{1} << 32;

// The display time of one picture in vblank periods (32.32, rounded to
// nearest, at least one vblank) for a sequence header's frame_rate_code and
// its extension's frame_rate_extension_n and _d, at a vblank period of
// `vblankPeriodUs` microseconds; 0 for a code that names no frame rate.
int64_t mpegFrameDuration(int frameRateCode, int extensionN, int extensionD, uint32_t vblankPeriodUs);

// The frame duration named by the last sequence header (and its extension)
// in `window`, or 0 when the window holds no usable sequence header.
int64_t mpegScanFrameDuration(const std::vector<uint8_t>& window, uint32_t vblankPeriodUs);

// Offset of the first sequence header in [bytes, bytes + count) with
// non-zero picture sizes and a frame rate code that names a rate, or -1.
int64_t mpegFindUsableSequenceHeader(const uint8_t* bytes, size_t count);

}  // namespace velk::media
