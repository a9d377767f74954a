// Picture coding for the stream: the host's encoder (H.264 from the first
// encoder that opens, else Motion JPEG) fed with RGBA pictures of any size,
// scaled once to the stream's size; the guest's decoder back to RGBA. Colour
// is BT.601; Motion JPEG carries full range, H.264 limited range.

#include "netplay/codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace velk::netplay {
namespace {

// Carries RGBA pictures through FFmpeg into compressed packets and back. Opening an encoder walks
// a candidate list until openNamed succeeds; encode then scales into one reused frame, uploads it
// to a GPU surface where the encoder needs that, sends it and drains the packets that are ready.
// The decoder first passes its configuration through the wire check, then holds every decoded
// picture to that size before converting it to RGBA. Scaler contexts are kept between pictures and
// rebuilt when a size or format changes. Both open methods begin with close, so an object can be
// opened again.
bool isMjpeg(const std::string& name) { return name == "mjpeg"; }

// The outer loop runs over the wanted formats, so NV12 wins over YUV420P wherever it stands in the
// encoder's own list. AV_PIX_FMT_NONE means neither is offered, and openNamed then gives up on
// this encoder.
AVPixelFormat chooseEncoderPixelFormat(const AVCodec* codec, const std::string& name) {
  if (isMjpeg(name)) return AV_PIX_FMT_YUVJ420P;
  const AVPixelFormat* list = codec->pix_fmts;
  if (list == nullptr || *list == AV_PIX_FMT_NONE) return AV_PIX_FMT_YUV420P;
  for (AVPixelFormat wanted : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
    for (const AVPixelFormat* format = list; *format != AV_PIX_FMT_NONE; ++format)
      if (*format == wanted) return wanted;
  }
  return AV_PIX_FMT_NONE;
}

using OptionList = std::initializer_list<std::pair<const char*, const char*>>;

// Private options per encoder: lowest latency, constant rate, and a forced
// key frame that is a real IDR so a guest can start from it.
OptionList encoderOptions(const std::string& name) {
  // An initializer_list does not own its elements. These are static so that the arrays behind them
  // outlive the call and the returned copy stays valid.
  static const OptionList nvenc = {{"preset", "p2"}, {"tune", "ull"},       {"rc", "cbr"},      {"zerolatency", "1"},
                                   {"delay", "0"},   {"rc-lookahead", "0"}, {"forced-idr", "1"}};
  static const OptionList amf = {{"usage", "ultralowlatency"}, {"rc", "cbr"}, {"forced_idr", "1"}};
  static const OptionList qsv = {
      {"preset", "veryfast"}, {"async_depth", "1"}, {"low_delay_brc", "1"}, {"forced_idr", "1"}};
  static const OptionList mf = {{"scenario", "display_remoting"}, {"rate_control", "cbr"}};
  // Constant rate; one picture in flight (the default keeps two); a picture
  // asked for as intra is always an IDR with this encoder.
  static const OptionList vaapi = {{"rc_mode", "CBR"}, {"async_depth", "1"}};
  static const OptionList x264 = {{"preset", "ultrafast"}, {"tune", "zerolatency"}, {"forced-idr", "1"}};
  if (name == "h264_nvenc") return nvenc;
  if (name == "h264_amf") return amf;
  if (name == "h264_qsv") return qsv;
  if (name == "h264_mf") return mf;
  if (name == "h264_vaapi") return vaapi;
  if (name == "libx264") return x264;
  return {};
}

// One coefficient table serves both sides, so only the range can differ between source and
// destination. Brightness 0 is neutral, and 1 << 16 is 1.0 in 16.16 fixed point for contrast and
// saturation.
void setBt601(SwsContext* scaler, bool sourceFull, bool destinationFull) {
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(scaler, coefficients, sourceFull ? 1 : 0, coefficients, destinationFull ? 1 : 0, 0, 1 << 16,
                           1 << 16);
}

// Clamps first, then clears the lowest bit: 721 becomes 720. An odd `low` could therefore be
// undercut by one; the callers pass 64. Sides must be even because 4:2:0 halves the colour planes.
uint16_t evenClamp(long value, long low, long high) { return uint16_t(std::clamp(value, low, high) & ~1L); }

}  // namespace

// The order is the order in which "auto" tries them: hardware encoders, then libx264, then Motion
// JPEG as the last resort.
const char* const kImageEncoderNames[7] = {"h264_nvenc", "h264_amf", "h264_qsv", "h264_mf",
                                           "h264_vaapi", "libx264",  "mjpeg"};

// A known name yields only itself, so asking for one encoder never falls back to another. An
// unknown name yields an empty list, which ImageEncoder::open reports as an error.
std::vector<std::string> imageEncoderCandidates(const std::string& value) {
  if (value == "auto") return {std::begin(kImageEncoderNames), std::end(kImageEncoderNames)};
  for (const char* name : kImageEncoderNames)
    if (value == name) return {value};
  return {};
}

// Derives an even stream size from the source height and the aspect. Height 480 at 4:3 with 720
// configured gives 640x480. Height 1080 at aspect 2.0 would need width 2160, so the width is fixed
// at 1920 and the height becomes 960.
ImageSize imageOutputSize(uint32_t sourceHeight, float aspect, uint32_t configuredHeight) {
  // Written as a negated range so that NaN also fails the test and falls back to 4:3.
  if (!(aspect > 0.25f && aspect < 8.0f)) aspect = 4.0f / 3.0f;
  long h = sourceHeight == 0 ? long(configuredHeight) : long(sourceHeight);
  if (h >= long(configuredHeight)) h = long(configuredHeight);
  h = evenClamp(h, 64, 1080);
  // Rounding half the width and doubling it gives the nearest even number: 480 at 16:9 is 853.3,
  // its half rounds to 427, and the width is 854.
  const long w = std::lround(double(h) * double(aspect) * 0.5) * 2;
  if (w <= 1920) return {uint16_t(std::max(w, 64L)), uint16_t(h)};
  return {1920, evenClamp(std::lround(1920.0 / double(aspect) * 0.5) * 2, 64, 1080)};
}

// Looks for an Annex B start code followed by a sequence parameter set, NAL unit type 7. A
// four-byte start code matches too, since it ends in the same three bytes. The search stops after
// 512 bytes to bound the work per key frame.
bool findH264ParameterSet(const uint8_t* bytes, size_t size) {
  const size_t n = std::min<size_t>(size, 512);
  if (n <= 3) return false;
  // `i` stands on the 01 of the start code and the next byte is the NAL header, whose low five
  // bits are the type: 0x67 & 0x1F is 7. The condition i + 1 < n keeps that read in range.
  for (size_t i = 2; i + 1 < n; ++i)
    if (bytes[i - 2] == 0 && bytes[i - 1] == 0 && bytes[i] == 1 && (bytes[i + 1] & 0x1F) == 7) return true;
  return false;
}

// --- scaler -----------------------------------------------------------------

bool PictureScaler::scale(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride, int outWidth,
                          int outHeight, int pixelFormat, bool fullRange, uint8_t* const planes[],
                          const int strides[]) {
  // Everything the context was built from is compared here. The stride is left out because it is
  // passed to sws_scale on each call.
  if (m_context == nullptr || width != m_width || height != m_height || outWidth != m_outWidth ||
      outHeight != m_outHeight || pixelFormat != m_format || fullRange != m_fullRange) {
    reset();
    m_context = sws_getContext(int(width), int(height), AV_PIX_FMT_RGBA, outWidth, outHeight,
                               AVPixelFormat(pixelFormat), SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The fields are still in their reset state here, and the null context makes the next call try
    // again.
    if (m_context == nullptr) return false;
    m_width = width;
    m_height = height;
    m_outWidth = outWidth;
    m_outHeight = outHeight;
    m_format = pixelFormat;
    m_fullRange = fullRange;
    setBt601(m_context, true, fullRange);
  }
  const uint8_t* sourcePlanes[1] = {rgba};
  const int sourceStrides[1] = {int(stride)};
  sws_scale(m_context, sourcePlanes, sourceStrides, 0, int(height), planes, strides);
  return true;
}

// sws_freeContext accepts null, so this can run at any time. m_fullRange may keep its old value
// because a null context forces a rebuild anyway.
void PictureScaler::reset() {
  sws_freeContext(m_context);
  m_context = nullptr;
  m_width = m_height = 0;
  m_outWidth = m_outHeight = 0;
  m_format = -1;
}

// --- encoder ----------------------------------------------------------------

bool ImageEncoder::open(const ImageEncoderSettings& settings, std::string& error, std::vector<std::string>* failures) {
  // The previous encoder is gone even if the new settings are refused below.
  close();
  // These are the limits checkVideoConfig applies to a configuration, so a size accepted here also
  // passes there.
  if (settings.width < 64 || settings.width > 1920 || settings.height < 64 || settings.height > 1080 ||
      (settings.width & 1) || (settings.height & 1)) {
    error = "tamano de imagen no valido: " + std::to_string(settings.width) + "x" + std::to_string(settings.height);
    return false;
  }
  // Must be stored before the loop: openNamed and attachVaapiSurfaces read their parameters from
  // m_settings.
  m_settings = settings;
  const std::vector<std::string> candidates = imageEncoderCandidates(settings.codec);
  if (candidates.empty()) {
    error = "codificador desconocido: " + settings.codec;
    return false;
  }
  std::string list;
  for (const std::string& name : candidates) {
    std::string why;
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) {
      why = "no esta en esta version de FFmpeg";
    } else if (openNamed(codec, name, why)) {
      return true;
    }
    // Filled even when a later candidate opens, so the caller can learn why the earlier ones were
    // passed over.
    if (failures) failures->push_back(name + ": " + why);
    list += (list.empty() ? "" : "; ") + name + ": " + why;
  }
  error = "ningun codificador abre (" + list + ")";
  return false;
}

// Builds one encoder completely or not at all. Each failure leaves through `fail`, which stores
// the text and closes whatever exists so far, so the next candidate starts from nothing.
bool ImageEncoder::openNamed(const AVCodec* codec, const std::string& name, std::string& error) {
  const auto fail = [&](std::string text) {
    error = std::move(text);
    close();
    return false;
  };
  m_context = avcodec_alloc_context3(codec);
  if (m_context == nullptr) return fail("sin memoria");
  // A rate of 0 is raised to 1, since it is used as a denominator in the time base and as a
  // divisor below.
  const int rate = std::max<int>(m_settings.imagesPerSecond, 1);
  m_context->width = m_settings.width;
  m_context->height = m_settings.height;
  // One tick is one picture period, which is why encode advances the timestamp by one per picture.
  m_context->time_base = AVRational{1, rate};
  m_context->framerate = AVRational{rate, 1};
  // h264_vaapi takes GPU surfaces only; pictures are scaled to NV12 and
  // uploaded.
  const bool surfaces = name == "h264_vaapi";
  m_context->pix_fmt = surfaces ? AV_PIX_FMT_VAAPI : chooseEncoderPixelFormat(codec, name);
  if (m_context->pix_fmt == AV_PIX_FMT_NONE) return fail("sin formato de entrada compatible");
  const int64_t bitRate = int64_t(m_settings.kbps) * 1000;
  m_context->bit_rate = bitRate;
  if (!isMjpeg(name)) {
    m_context->rc_max_rate = bitRate;
    // The rate buffer holds two pictures' worth of bits: 6000 kbps at 60 pictures per second gives
    // 200000 bits. A small buffer limits how large a single picture can grow, and so how long it
    // takes to send.
    m_context->rc_buffer_size = int(bitRate * 2 / rate);
  }
  m_context->gop_size = m_settings.keyFrameInterval > 1 ? m_settings.keyFrameInterval : 1;
  // B-frames refer to later pictures and would delay the output. The single thread below likewise
  // avoids the delay of frame threading.
  m_context->max_b_frames = 0;
  m_context->thread_count = 1;
  m_context->color_range = isMjpeg(name) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  m_context->colorspace = AVCOL_SPC_SMPTE170M;
  // The result of av_opt_set is not examined, so an option this encoder does not know is skipped
  // and opening goes on. Private options have to be set before avcodec_open2.
  for (const auto& [key, value] : encoderOptions(name)) av_opt_set(m_context->priv_data, key, value, 0);
  // The surface pool takes its size from the context fields set above, and the encoder needs the
  // pool attached before it is opened.
  if (surfaces) {
    std::string why;
    if (!attachVaapiSurfaces(why)) return fail(why);
  }
  if (const int result = avcodec_open2(m_context, codec, nullptr); result < 0) return fail(ffmpegErrorText(result));
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (surfaces) m_hardwareFrame = av_frame_alloc();
  if (m_frame == nullptr || m_packet == nullptr || (surfaces && m_hardwareFrame == nullptr)) return fail("sin memoria");
  m_frame->format = surfaces ? AV_PIX_FMT_NV12 : m_context->pix_fmt;
  m_frame->width = m_context->width;
  m_frame->height = m_context->height;
  m_frame->color_range = m_context->color_range;
  m_frame->colorspace = m_context->colorspace;
  // av_frame_get_buffer allocates from the format, width and height, so those must be set first.
  if (const int result = av_frame_get_buffer(m_frame, 0); result < 0) return fail(ffmpegErrorText(result));
  m_name = name;
  m_codecKind = isMjpeg(name) ? kVideoMjpeg : kVideoH264;
  return true;
}

// Appends to `out` without clearing it. Success with no new packet is possible when the encoder
// wants more input first.
bool ImageEncoder::encode(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride, bool keyFrame,
                          std::vector<EncodedPicture>& out, std::string& error) {
  if (!isOpen()) {
    error = "codificador cerrado";
    return false;
  }
  // The upper limit on the stride is the largest int, because the scaler casts it to int for
  // swscale.
  if (pixels == nullptr || width == 0 || width > 4096 || height == 0 || height > 4096 || stride < size_t(width) * 4 ||
      stride > 2147483647) {
    error = "imagen de origen no valida";
    return false;
  }
  // The encoder may still hold a reference to the buffer of the previous picture. This call then
  // gives the frame a buffer of its own; without it, scaling would overwrite a picture still in
  // use.
  if (const int result = av_frame_make_writable(m_frame); result < 0) {
    error = ffmpegErrorText(result);
    return false;
  }
  if (!m_scaler.scale(pixels, width, height, stride, m_frame->width, m_frame->height, m_frame->format,
                      m_codecKind == kVideoMjpeg, m_frame->data, m_frame->linesize)) {
    error = "no se puede escalar la imagen";
    return false;
  }
  const auto failed = [&](int result) {
    error = "el codificador " + m_name + " falla: " + ffmpegErrorText(result);
    return false;
  };
  AVFrame* input = m_frame;
  if (m_surfaces != nullptr) {
    std::string why;
    if (!uploadToSurface(why)) {
      error = "el codificador " + m_name + " falla: " + why;
      return false;
    }
    input = m_hardwareFrame;
  }
  input->pts = m_nextPts++;
  // Set on each call, not only for key frames: the software frame is reused, and an earlier key
  // request would otherwise stay in force.
  input->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  input->key_frame = keyFrame ? 1 : 0;
  const int sent = avcodec_send_frame(m_context, input);
  if (input == m_hardwareFrame) av_frame_unref(m_hardwareFrame);  // the encoder keeps its own reference
  if (sent < 0) return failed(sent);
  for (;;) {
    const int result = avcodec_receive_packet(m_context, m_packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return failed(result);
    EncodedPicture picture;
    picture.keyFrame = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    // An encoder that keeps its parameter sets only in the extradata gets
    // them in front of each key frame: a guest may start at any of them.
    if (picture.keyFrame && m_codecKind == kVideoH264 && m_context->extradata_size > 0 &&
        !findH264ParameterSet(m_packet->data, size_t(m_packet->size))) {
      picture.bytes.assign(m_context->extradata, m_context->extradata + m_context->extradata_size);
    }
    picture.bytes.insert(picture.bytes.end(), m_packet->data, m_packet->data + m_packet->size);
    av_packet_unref(m_packet);
    out.push_back(std::move(picture));
  }
}

// The FFmpeg free functions accept null and clear the pointer, so this also serves an encoder that
// was only half built, and repeated calls.
void ImageEncoder::close() {
  m_scaler.reset();
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  av_frame_free(&m_hardwareFrame);
  avcodec_free_context(&m_context);  // also its reference to the surfaces and the device
  av_buffer_unref(&m_surfaces);
  m_name.clear();
  m_device.clear();
  m_nextPts = 0;
}

// --- decoder ----------------------------------------------------------------

bool ImageDecoder::open(const NetplayVideoConfig& config, std::string& error) {
  close();
  // Encoding the configuration and parsing it again applies the same rules as for one received
  // from the host. Only the checked copy is used from here on.
  const std::vector<uint8_t> wire = encodeVideoConfig(config);
  NetplayVideoConfig checked;
  if (!checkVideoConfig(wire.data(), wire.size(), checked, error)) return false;
  const AVCodec* codec = avcodec_find_decoder(checked.codec == kVideoMjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_H264);
  if (codec == nullptr) {
    error = std::string("no hay decodificador ") + videoCodecName(checked.codec);
    return false;
  }
  const auto setUp = [&checked](AVCodecContext* context) {
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_count = 1;
    // Bounds the memory a stream can make the decoder allocate. It limits the area only; decode
    // compares the exact width and height.
    context->max_pixels = 1920 * 1080;
    context->width = checked.width;
    context->height = checked.height;
  };
  if (!openDecoder(codec, setUp, m_context, m_frame, m_packet, error)) {
    close();
    return false;
  }
  m_config = checked;
  return true;
}

// Returning true with gotPicture false means the data was taken but no picture is ready. If one
// call yields several pictures, the last one is left in `pixels`.
bool ImageDecoder::decode(const uint8_t* bytes, size_t length, std::vector<uint8_t>& pixels, bool& gotPicture,
                          std::string& error) {
  gotPicture = false;
  if (!isOpen()) {
    error = "decodificador cerrado";
    return false;
  }
  if (bytes == nullptr || length == 0 || length > kMaxPictureBytes) {
    error = "imagen codificada de tamano no valido";
    return false;
  }
  if (!sendToDecoder(m_context, m_packet, bytes, length, "imagen que no se puede decodificar: ", error)) return false;
  for (;;) {
    const int result = avcodec_receive_frame(m_context, m_frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) {
      error = "imagen que no se puede decodificar: " + ffmpegErrorText(result);
      return false;
    }
    const int width = m_frame->width, height = m_frame->height;
    if (width != m_config.width || height != m_config.height) {
      error = "imagen de " + std::to_string(width) + "x" + std::to_string(height) + " en una secuencia de " +
              std::to_string(m_config.width) + "x" + std::to_string(m_config.height);
      av_frame_unref(m_frame);
      return false;
    }
    // The pixel format is known only once a picture has been decoded, so the scaler is created
    // here and not in open.
    if (m_scaler == nullptr || m_scalerFormat != m_frame->format || m_scalerWidth != width ||
        m_scalerHeight != height) {
      sws_freeContext(m_scaler);
      m_scaler = sws_getContext(width, height, AVPixelFormat(m_frame->format), width, height, AV_PIX_FMT_RGBA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
      m_scalerFormat = m_scaler ? m_frame->format : -1;
      m_scalerWidth = width;
      m_scalerHeight = height;
    }
    if (m_scaler == nullptr) {
      error = "formato de imagen decodificada no valido";
      av_frame_unref(m_frame);
      return false;
    }
    // YUVJ420P means full range by its format alone, even when the frame's range field does not
    // say so.
    const bool fullRange = m_frame->color_range == AVCOL_RANGE_JPEG || m_frame->format == AV_PIX_FMT_YUVJ420P;
    // Applied to every picture because the range can change while the size and format compared
    // above stay the same.
    setBt601(m_scaler, fullRange, true);
    pixels.resize(size_t(width) * height * 4);
    uint8_t* destination[1] = {pixels.data()};
    const int destinationStride[1] = {width * 4};
    sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, height, destination, destinationStride);
    av_frame_unref(m_frame);
    gotPicture = true;
  }
}

void ImageDecoder::close() {
  sws_freeContext(m_scaler);
  m_scaler = nullptr;
  m_scalerFormat = -1;
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
}

}  // namespace velk::netplay
