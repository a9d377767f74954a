// The FFmpeg side of MPEG-2 decoding: parser, codec, RGBA conversion.

#include "mpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace velk::media {
namespace {

// Process-wide: FFmpeg's log level is set once before the first decoder
// opens, and the two repeated decoding complaints are printed at most 32
// times each for all decoders together (atomics: decoders of any handle).
std::once_flag g_ffmpegLogLevelOnce;
std::atomic<int> g_rejectedPacketMessages{0};
std::atomic<int> g_receiveFailureMessages{0};
constexpr int kRepeatedMessageLimit = 32;

void printError(const char* message, int code) {
  char text[64];
  if (av_strerror(code, text, sizeof(text)) < 0) std::snprintf(text, sizeof(text), "unknown FFmpeg error");
  std::fprintf(stderr, "%s%s\n", message, text);
}

// fetch_add returns the count before the increment, so values 0 to 31 print. Relaxed order is
// enough because nothing else depends on the counter.
void printLimited(std::atomic<int>& counter, const char* message, int code) {
  if (counter.fetch_add(1, std::memory_order_relaxed) < kRepeatedMessageLimit) printError(message, code);
}

// The library marks a missing time with a negative value, FFmpeg with AV_NOPTS_VALUE. 0 is a valid
// time and passes through.
int64_t ffmpegTimestamp(int64_t value) { return value < 0 ? AV_NOPTS_VALUE : value; }

// Sends one packet cut by the parser to the codec and takes what it gives.
bool sendParsedPacket(MpegDecoder& decoder, const uint8_t* data, int size, MpegPictureQueue& pictures) {
  // The packet object is reused. Its old data must be released first, since av_new_packet
  // overwrites the fields without freeing them.
  av_packet_unref(decoder.packet);
  const int allocated = av_new_packet(decoder.packet, size);
  if (allocated < 0) {
    printError("[MPEG] failed to allocate packet: ", allocated);
    return false;
  }
  // The parser's output may lie in its own buffer or in the caller's bytes. The copy gives the
  // codec memory with the zeroed padding that FFmpeg's readers need behind the data.
  std::memcpy(decoder.packet->data, data, static_cast<size_t>(size));
  decoder.packet->pts = decoder.parser->pts;
  decoder.packet->dts = decoder.parser->dts;
  int sent = avcodec_send_packet(decoder.codec, decoder.packet);
  // EAGAIN means the codec holds frames that must be taken before it accepts input, so they are
  // drained and the same packet is sent again.
  if (sent == AVERROR(EAGAIN)) {
    if (!mpegReceiveFrames(decoder, pictures)) {
      av_packet_unref(decoder.packet);
      return false;
    }
    sent = avcodec_send_packet(decoder.codec, decoder.packet);
  }
  av_packet_unref(decoder.packet);
  if (sent >= 0 || sent == AVERROR(EAGAIN)) return mpegReceiveFrames(decoder, pictures);
  // A rejected packet is no failure of the decoder: returning true lets the stream go on with the
  // next picture.
  printLimited(g_rejectedPacketMessages, "[MPEG] decoder rejected packet, dropping: ", sent);
  return true;
}

}  // namespace

MpegDecoder::~MpegDecoder() { mpegCloseDecoder(*this); }

// Parts are allocated only where the pointer is still null. A failure from the codec context
// onwards closes everything again, so a later call starts afresh.
bool mpegOpenDecoder(MpegDecoder& decoder) {
  if (decoder.opened) return true;
  std::call_once(g_ffmpegLogLevelOnce, [] { av_log_set_level(AV_LOG_ERROR); });
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (codec == nullptr) {
    std::fprintf(stderr, "[MPEG] FFmpeg MPEG-2 decoder not found.\n");
    return false;
  }
  if (decoder.parser == nullptr) decoder.parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  if (decoder.parser == nullptr) {
    std::fprintf(stderr, "[MPEG] FFmpeg MPEG-video parser not found.\n");
    return false;
  }
  if (decoder.codec == nullptr) decoder.codec = avcodec_alloc_context3(codec);
  if (decoder.frame == nullptr) decoder.frame = av_frame_alloc();
  if (decoder.packet == nullptr) decoder.packet = av_packet_alloc();
  if (decoder.codec == nullptr || decoder.frame == nullptr || decoder.packet == nullptr) {
    std::fprintf(stderr, "[MPEG] failed to allocate FFmpeg decoder state.\n");
    // Some of the parts may exist and others not; closing copes with null pointers.
    mpegCloseDecoder(decoder);
    return false;
  }
  decoder.codec->thread_count = 1;
  // Packet times are in 90 kHz ticks: 3003 of them are one frame at 29.97 Hz.
  decoder.codec->pkt_timebase = AVRational{1, 90000};
  decoder.codec->skip_frame = AVDISCARD_DEFAULT;
  // No extra error detection is requested, so the codec is not made stricter about damaged
  // streams.
  decoder.codec->err_recognition = 0;
  const int opened = avcodec_open2(decoder.codec, codec, nullptr);
  if (opened < 0) {
    printError("[MPEG] failed to open MPEG decoder: ", opened);
    mpegCloseDecoder(decoder);
    return false;
  }
  decoder.opened = true;
  decoder.flushed = false;
  return true;
}

// The parser returns a picture once it has found its end, normally at the start of the next one.
// The last picture of a payload can therefore wait inside the parser for the next call or for
// mpegFlushDecoder.
bool mpegFeedVideo(MpegDecoder& decoder, const uint8_t* bytes, uint32_t count, MpegPictureQueue& pictures, int64_t pts,
                   int64_t dts) {
  // Empty input succeeds without opening the decoder.
  if (bytes == nullptr || count == 0) return true;
  if (!mpegOpenDecoder(decoder)) return false;
  int64_t nextPts = ffmpegTimestamp(pts);
  int64_t nextDts = ffmpegTimestamp(dts);
  for (;;) {
    uint8_t* out = nullptr;
    int outSize = 0;
    // The parser takes an int length, so a larger count is clipped here and the loop feeds the
    // remainder.
    const int chunk = static_cast<int>(std::min<uint32_t>(count, 0x7FFF'FFFF));
    const int used = av_parser_parse2(decoder.parser, decoder.codec, &out, &outSize, bytes, chunk, nextPts, nextDts, 0);
    if (used < 0) {
      printError("[MPEG] parser failed: ", used);
      return false;
    }
    // Nothing consumed and nothing produced: another round would repeat the same call for ever.
    if (used == 0 && outSize == 0) return true;
    // Cleared only once bytes were consumed; a round that just hands out an earlier picture keeps
    // the times for the bytes still to come.
    if (used > 0) nextPts = nextDts = AV_NOPTS_VALUE;  // only the payload's start carries its timestamps
    if (outSize > 0 && !sendParsedPacket(decoder, out, outSize, pictures)) return false;
    bytes += used;
    count -= static_cast<uint32_t>(used);
    if (count == 0) return true;
  }
}

// The order matters: the parser gives up its last picture first, because the codec accepts no more
// packets after the null packet that starts its draining.
bool mpegFlushDecoder(MpegDecoder& decoder, MpegPictureQueue& pictures) {
  // A decoder that was never opened holds nothing, and one already flushed is not drained twice.
  if (!decoder.opened || decoder.flushed) return true;
  uint8_t* out = nullptr;
  int outSize = 0;
  // Zero-length input tells the parser that the stream has ended.
  av_parser_parse2(decoder.parser, decoder.codec, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (outSize > 0 && !sendParsedPacket(decoder, out, outSize, pictures)) return false;
  const int sent = avcodec_send_packet(decoder.codec, nullptr);
  // AVERROR_EOF means the codec was already draining; frames it still holds are collected all the
  // same.
  if (sent >= 0 || sent == AVERROR_EOF) {
    const bool received = mpegReceiveFrames(decoder, pictures);
    // Set even if a conversion failed. Only closing the decoder, or opening it anew, clears it.
    decoder.flushed = true;
    return received;
  }
  printError("[MPEG] decoder flush failed: ", sent);
  return false;
}

// Loops because a packet can yield no frame or several: pictures are decoded in another order than
// they are shown. False comes only from a failed conversion.
bool mpegReceiveFrames(MpegDecoder& decoder, MpegPictureQueue& pictures) {
  for (;;) {
    const int received = avcodec_receive_frame(decoder.codec, decoder.frame);
    // The two normal ends: the codec wants more input, or it is fully drained.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) {
      printLimited(g_receiveFailureMessages, "[MPEG] decoder receive failed, dropping: ", received);
      return true;
    }
    const bool converted = mpegConvertFrame(decoder, pictures);
    // Released before the result is tested, so the frame's buffers are let go on both paths.
    av_frame_unref(decoder.frame);
    if (!converted) return false;
  }
}

bool mpegConvertFrame(MpegDecoder& decoder, MpegPictureQueue& pictures) {
  const AVFrame& frame = *decoder.frame;
  // False here travels up through mpegReceiveFrames to the feeding or flushing call.
  if (frame.width <= 0 || frame.height <= 0 || frame.format == AV_PIX_FMT_NONE) return false;
  // The scaler fits one size and pixel format; a stream that changes either gets a new one.
  if (decoder.scaler == nullptr || decoder.scalerWidth != frame.width || decoder.scalerHeight != frame.height ||
      decoder.scalerFormat != frame.format) {
    sws_freeContext(decoder.scaler);
    decoder.scaler = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                                    frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Cleared before the null check, so a failed creation leaves no size on record for a scaler
    // that does not exist.
    decoder.scalerWidth = decoder.scalerHeight = 0;
    decoder.scalerFormat = -1;
    if (decoder.scaler == nullptr) {
      std::fprintf(stderr, "[MPEG] failed to create FFmpeg scaler.\n");
      return false;
    }
    decoder.scalerWidth = frame.width;
    decoder.scalerHeight = frame.height;
    decoder.scalerFormat = frame.format;
  }
  MpegPicture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.repeatCount = std::max(frame.repeat_pict, 0);
  // FFmpeg's best estimate, which can rest on the decoding times when the frame has no
  // presentation time of its own.
  picture.pts = frame.best_effort_timestamp == AV_NOPTS_VALUE ? -1 : frame.best_effort_timestamp;
  // Widened before multiplying so the product is not formed in int. A 640 x 448 picture takes
  // 1,146,880 bytes.
  picture.pixels.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4, 0);
  // RGBA is a packed format, so only the first plane is used, and the scaler writes straight into
  // the picture's buffer.
  uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {frame.width * 4, 0, 0, 0};
  const int rows = sws_scale(decoder.scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
  if (rows <= 0) {
    std::fprintf(stderr, "[MPEG] FFmpeg scaler produced no rows.\n");
    return false;
  }
  // Both formats share the three-plane 4:2:0 layout and differ in sample range only. For any other
  // format `yuv` stays empty.
  if (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) {
    // Rounded up, so an odd width of 5 has 3 chroma samples and the last column keeps its colour.
    const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    // For 640 x 448 that is 286,720 luma bytes and twice 71,680 chroma bytes, 430,080 in all.
    picture.yuv.resize(static_cast<size_t>(frame.width) * frame.height +
                       2 * static_cast<size_t>(chromaWidth) * chromaHeight);
    uint8_t* out = picture.yuv.data();
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane == 0 ? frame.width : chromaWidth, h = plane == 0 ? frame.height : chromaHeight;
      // Row by row, because FFmpeg's rows may be padded (linesize above the width) while the
      // stored planes are tight and follow one another.
      for (int y = 0; y < h; ++y, out += w) std::memcpy(out, frame.data[plane] + y * frame.linesize[plane], w);
    }
  }
  // Appended only when complete, so a failed conversion leaves the queue as it was.
  pictures.push_back(std::move(picture));
  return true;
}

// May be called on a partly opened decoder and more than once, as the destructor does after an
// explicit close. The functions given a pointer's address null it themselves; the scaler and the
// parser are passed by value and need it done by hand.
void mpegCloseDecoder(MpegDecoder& decoder) {
  sws_freeContext(decoder.scaler);
  decoder.scaler = nullptr;
  av_frame_free(&decoder.frame);
  av_packet_free(&decoder.packet);
  avcodec_free_context(&decoder.codec);
  if (decoder.parser != nullptr) av_parser_close(decoder.parser);
  decoder.parser = nullptr;
  decoder.scalerWidth = decoder.scalerHeight = 0;
  decoder.scalerFormat = -1;
  decoder.opened = decoder.flushed = false;
}

}  // namespace velk::media
