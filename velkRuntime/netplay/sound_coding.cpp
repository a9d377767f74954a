// Sound coding for the stream: the host's encoder (Opus through FFmpeg, or
// raw little-endian PCM) and the guest's decoder. Sound is always 48000 Hz
// stereo, interleaved signed 16-bit at both ends.

#include "netplay/codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace velk::netplay {
namespace {

// Turns fixed-size blocks of stereo samples into packets and packets back into samples. Each
// direction has two paths: PCM, handled here byte by byte, and Opus, which runs through an FFmpeg
// context, frame and packet owned by the object. open must succeed before encode or decode, starts
// by closing what was open, and picks the path for the calls that follow. Results are appended to
// the caller's vector, and failures return false with a text in error.
constexpr int kRate = 48000;

// At 48 samples per millisecond these are 2.5, 5, 10 and 20 ms.
bool validFrameSamples(uint16_t samples) {
  return samples == 120 || samples == 240 || samples == 480 || samples == 960;
}

AVSampleFormat chooseSoundSampleFormat(const AVCodec* codec) {
  const AVSampleFormat* list = codec->sample_fmts;
  // An encoder that lists no formats gets planar float; if it refuses that, avcodec_open2 reports
  // it.
  if (list == nullptr || *list == AV_SAMPLE_FMT_NONE) return AV_SAMPLE_FMT_FLTP;
  // Tried in order of preference, whatever the order of the codec's own list. These three are the
  // formats encode can fill, so no match has to end in a failed open.
  for (AVSampleFormat wanted : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16}) {
    for (const AVSampleFormat* format = list; *format != AV_SAMPLE_FMT_NONE; ++format)
      if (*format == wanted) return wanted;
  }
  return AV_SAMPLE_FMT_NONE;
}

int16_t floatToSample(float value) {
  // 0.5 gives 16384 and -1.0 gives -32768, but 1.0 gives 32768, one more than int16_t holds, hence
  // the clamp to 32767.
  const double scaled = std::round(double(value) * 32768.0);  // halves away from zero
  return int16_t(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

std::string ffmpegErrorText(int code) {
  char text[64];
  av_strerror(code, text, sizeof text);
  return text;
}

bool sendToDecoder(AVCodecContext* context, AVPacket* packet, const uint8_t* bytes, size_t length, const char* failure,
                   std::string& error) {
  // The bytes are copied into a packet of FFmpeg's own because decoders may read a little past the
  // end, and av_new_packet adds the padding for that.
  if (const int result = av_new_packet(packet, int(length)); result < 0) {
    error = ffmpegErrorText(result);
    return false;
  }
  std::memcpy(packet->data, bytes, length);
  const int sent = avcodec_send_packet(context, packet);
  // Released whether or not the send worked: the decoder keeps its own reference if it needs one,
  // and the packet is empty for the next call.
  av_packet_unref(packet);
  if (sent < 0) {
    error = failure + ffmpegErrorText(sent);
    return false;
  }
  return true;
}

// On failure the three pointers may already be set and nothing is freed here: the caller must
// release them, as SoundDecoder::open does through close.
bool openDecoder(const AVCodec* codec, const std::function<void(AVCodecContext*)>& setUp, AVCodecContext*& context,
                 AVFrame*& frame, AVPacket*& packet, std::string& error) {
  context = avcodec_alloc_context3(codec);
  frame = av_frame_alloc();
  packet = av_packet_alloc();
  if (context == nullptr || frame == nullptr || packet == nullptr) {
    error = "sin memoria";
    return false;
  }
  // Has to come before avcodec_open2, which reads these fields when it initialises the codec.
  setUp(context);
  if (const int result = avcodec_open2(context, codec, nullptr); result < 0) {
    error = ffmpegErrorText(result);
    return false;
  }
  return true;
}

// The names come in the order to try them; an unknown setting gives an empty list.
std::vector<std::string> soundCodecCandidates(const std::string& setting) {
  if (setting == "auto") return {"opus", "pcm"};
  if (setting == "opus" || setting == "pcm") return {setting};
  return {};
}

// --- encoder ----------------------------------------------------------------

bool SoundEncoder::open(const std::string& name, uint32_t kbps, uint16_t frameSamples, std::string& error) {
  close();
  if (!validFrameSamples(frameSamples)) {
    error = "tamano de trama de sonido no valido: " + std::to_string(frameSamples);
    return false;
  }
  m_frameSamples = frameSamples;
  if (name == "pcm") {
    m_codec = kAudioPcm;
    // 48000 samples x 2 channels x 16 bits = 1536 kbit/s; the requested rate plays no part for
    // PCM.
    m_kbps = 1536;
    m_name = "pcm";
    m_open = true;
    return true;
  }
  if (name != "opus") {
    error = "codificador de sonido desconocido: " + name;
    return false;
  }
  m_codec = kAudioOpus;
  // A request for 8 becomes 16 and one for 600 becomes 510, so an odd setting does not stop the
  // encoder from opening.
  m_kbps = std::clamp<uint32_t>(kbps, 16, 510);
  std::string failures;
  // The libopus wrapper goes first and FFmpeg's built-in encoder is the fallback. The reason of
  // each failure is collected, so that the final error explains both.
  for (const char* encoder : {"libopus", "opus"}) {
    std::string why;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (codec == nullptr) {
      why = "no esta en esta version de FFmpeg";
    } else if (openOpus(codec, why)) {
      m_name = encoder;
      m_open = true;
      return true;
    }
    failures += (failures.empty() ? "" : "; ") + std::string(encoder) + ": " + why;
  }
  error = "Opus no abre (" + failures + ")";
  return false;
}

bool SoundEncoder::openOpus(const AVCodec* codec, std::string& error) {
  // Frees all three objects and leaves their pointers null, so the next candidate starts from
  // nothing.
  const auto fail = [&](std::string text) {
    error = std::move(text);
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    return false;
  };
  m_context = avcodec_alloc_context3(codec);
  if (m_context == nullptr) return fail("sin memoria");
  m_context->sample_rate = kRate;
  av_channel_layout_default(&m_context->ch_layout, 2);
  m_context->sample_fmt = chooseSoundSampleFormat(codec);
  if (m_context->sample_fmt == AV_SAMPLE_FMT_NONE) return fail("sin formato de muestras compatible");
  m_context->bit_rate = int64_t(m_kbps) * 1000;
  // FFmpeg marks its built-in Opus encoder as experimental and refuses to open it without this.
  m_context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // The option is in milliseconds. 120 / 48 would be cut to 2 in integers, so 2.5 is spelled out;
  // 240 gives 5 and 960 gives 20.
  const std::string duration = m_frameSamples == 120 ? "2.5" : std::to_string(m_frameSamples / 48);
  if (std::strcmp(codec->name, "libopus") == 0) {
    av_opt_set(m_context->priv_data, "frame_duration", duration.c_str(), 0);
    av_opt_set(m_context->priv_data, "application", "lowdelay", 0);
  } else {
    av_opt_set(m_context->priv_data, "opus_delay", duration.c_str(), 0);
  }
  if (const int result = avcodec_open2(m_context, codec, nullptr); result < 0) return fail(ffmpegErrorText(result));
  const int frameSize = m_context->frame_size;
  // The encoder has the last word on its frame size. Smaller frames are fine if they divide the
  // block evenly: 480 samples with a frame size of 120 make four frames in encode. The test for
  // less than 1 comes first and prevents a division by zero.
  if (frameSize < 1 || m_frameSamples % frameSize != 0)
    return fail("toma tramas de " + std::to_string(frameSize) + " muestras, no divide " +
                std::to_string(m_frameSamples));
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (m_frame == nullptr || m_packet == nullptr) return fail("sin memoria");
  m_frame->format = m_context->sample_fmt;
  m_frame->nb_samples = frameSize;
  m_frame->sample_rate = kRate;
  av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout);
  // Allocates from the format, sample count and channel layout, so those must be set before it.
  if (const int result = av_frame_get_buffer(m_frame, 0); result < 0) return fail(ffmpegErrorText(result));
  return true;
}

// The input must hold m_frameSamples x 2 values, left and right in turn. One call may append
// several packets, or none while an Opus encoder is still holding samples back.
bool SoundEncoder::encode(const int16_t* samples, std::vector<std::vector<uint8_t>>& packets, std::string& error) {
  if (!m_open || samples == nullptr) {
    error = "codificador de sonido cerrado";
    return false;
  }
  if (m_codec == kAudioPcm) {
    std::vector<uint8_t> packet(size_t(m_frameSamples) * 4);
    for (size_t i = 0; i < size_t(m_frameSamples) * 2; ++i) {
      // Low byte first whatever the CPU's own order: -2 is 0xFFFE and goes out as FE FF.
      packet[2 * i] = uint8_t(uint16_t(samples[i]));
      packet[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    packets.push_back(std::move(packet));
    return true;
  }
  const int frameSize = m_context->frame_size;
  for (int block = 0; block < m_frameSamples / frameSize; ++block) {
    // Two values per sample: with a frame size of 120, block 1 starts at value 240.
    const int16_t* input = samples + size_t(block) * frameSize * 2;
    // The encoder may still hold a reference to the buffer of the last frame; this replaces a
    // shared buffer, so that writing does not change sound already handed over.
    if (const int result = av_frame_make_writable(m_frame); result < 0) {
      error = ffmpegErrorText(result);
      return false;
    }
    switch (m_context->sample_fmt) {
      case AV_SAMPLE_FMT_FLT: {
        float* out = reinterpret_cast<float*>(m_frame->data[0]);
        for (int i = 0; i < frameSize * 2; ++i) out[i] = float(input[i]) / 32768.0f;
        break;
      }
      case AV_SAMPLE_FMT_FLTP: {
        float* left = reinterpret_cast<float*>(m_frame->data[0]);
        float* right = reinterpret_cast<float*>(m_frame->data[1]);
        for (int i = 0; i < frameSize; ++i) {
          left[i] = float(input[2 * i]) / 32768.0f;
          right[i] = float(input[2 * i + 1]) / 32768.0f;
        }
        break;
      }
      // Only interleaved 16-bit is left here, which has the layout of the input: 4 bytes per
      // stereo sample.
      default:
        std::memcpy(m_frame->data[0], input, size_t(frameSize) * 4);
        break;
    }
    // Time stamps count samples and run on across calls; only close sets them back to 0.
    m_frame->pts = m_nextPts;
    m_nextPts += frameSize;
    if (const int result = avcodec_send_frame(m_context, m_frame); result < 0) {
      error = "el codificador de sonido falla: " + ffmpegErrorText(result);
      return false;
    }
    // A frame may yield no packet, one or several, so the encoder is emptied before the next frame
    // goes in. EAGAIN means that it wants more input and is not a failure.
    for (;;) {
      const int result = avcodec_receive_packet(m_context, m_packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
      if (result < 0) {
        error = "el codificador de sonido falla: " + ffmpegErrorText(result);
        return false;
      }
      if (m_packet->size > 0) packets.emplace_back(m_packet->data, m_packet->data + m_packet->size);
      av_packet_unref(m_packet);
    }
  }
  return true;
}

// The FFmpeg free functions accept null and reset the pointers, so this may run on an encoder that
// never opened, or twice.
void SoundEncoder::close() {
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
  m_nextPts = 0;
  m_name.clear();
  m_open = false;
}

// --- decoder ----------------------------------------------------------------

bool SoundDecoder::open(const NetplayAudioConfig& config, std::string& error) {
  close();
  // The configuration is put in wire form and checked as bytes, and only the checked copy is kept.
  const std::vector<uint8_t> wire = encodeAudioConfig(config);
  NetplayAudioConfig checked;
  if (!checkAudioConfig(wire.data(), wire.size(), checked, error)) return false;
  m_config = checked;
  if (checked.codec == kAudioPcm) {
    m_open = true;
    return true;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_OPUS);
  if (codec == nullptr) {
    error = "no hay decodificador opus";
    return false;
  }
  const auto setUp = [](AVCodecContext* context) {
    context->sample_rate = kRate;
    av_channel_layout_default(&context->ch_layout, 2);
    context->thread_count = 1;
  };
  if (!openDecoder(codec, setUp, m_context, m_frame, m_packet, error)) {
    // Releases whatever openDecoder had allocated before it failed.
    close();
    return false;
  }
  m_open = true;
  return true;
}

bool SoundDecoder::decode(const uint8_t* bytes, size_t length, std::vector<int16_t>& samples, std::string& error) {
  if (!m_open) {
    error = "decodificador de sonido cerrado";
    return false;
  }
  // The upper bound also keeps the length small before sendToDecoder casts it to int.
  if (bytes == nullptr || length == 0 || length > kMaxAudioDataBytes) {
    error = "paquete de sonido de tamano no valido";
    return false;
  }
  if (m_config.codec == kAudioPcm) {
    // PCM packets have one exact size, for example 960 bytes for 240 samples. That it is a
    // multiple of 4 also keeps bytes[i + 1] below within the packet.
    if (length != size_t(m_config.samplesPerChannel) * 4) {
      error = "paquete PCM de longitud no valida: " + std::to_string(length);
      return false;
    }
    for (size_t i = 0; i < length; i += 2) samples.push_back(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8)));
    return true;
  }
  if (!sendToDecoder(m_context, m_packet, bytes, length, "paquete de sonido que no se puede decodificar: ", error))
    return false;
  // One packet may decode to several frames. The normal way out is EAGAIN, when the decoder has no
  // more to give; samples from earlier frames stay in the vector if a later one fails.
  for (;;) {
    const int result = avcodec_receive_frame(m_context, m_frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) {
      error = "paquete de sonido que no se puede decodificar: " + ffmpegErrorText(result);
      return false;
    }
    const int count = m_frame->nb_samples;
    // 5760 samples are 120 ms, the longest an Opus packet can last. The channel check must come
    // before the planar case, which reads a second plane.
    if (m_frame->ch_layout.nb_channels != 2 || m_frame->sample_rate != kRate || count < 1 || count > 5760) {
      av_frame_unref(m_frame);
      error = "sonido decodificado de formato inesperado";
      return false;
    }
    const size_t before = samples.size();
    switch (m_frame->format) {
      case AV_SAMPLE_FMT_S16: {
        const int16_t* in = reinterpret_cast<const int16_t*>(m_frame->data[0]);
        samples.insert(samples.end(), in, in + size_t(count) * 2);
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        const float* in = reinterpret_cast<const float*>(m_frame->data[0]);
        for (int i = 0; i < count * 2; ++i) samples.push_back(floatToSample(in[i]));
        break;
      }
      case AV_SAMPLE_FMT_FLTP: {
        const float* left = reinterpret_cast<const float*>(m_frame->data[0]);
        const float* right = reinterpret_cast<const float*>(m_frame->data[1]);
        for (int i = 0; i < count; ++i) {
          samples.push_back(floatToSample(left[i]));
          samples.push_back(floatToSample(right[i]));
        }
        break;
      }
      default:
        samples.resize(before);
        av_frame_unref(m_frame);
        error = "formato de muestras decodificadas no soportado";
        return false;
    }
    av_frame_unref(m_frame);
  }
}

void SoundDecoder::close() {
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
  m_open = false;
}

}  // namespace velk::netplay
