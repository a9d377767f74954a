// The guest's receivers. Every configuration, sound packet and picture chunk
// is checked against the stream's current configuration before anything of
// it is used: a refused configuration keeps the previous one, a refused sound
// packet changes nothing, a refused chunk drops the picture being assembled.
// Pictures are rebuilt from their chunks in order; lost sound packets and
// pictures are counted from the gaps in their numbers.

#include "netplay/netplay.h"
#include "netplay/wire_bytes.h"

#include <cstring>

namespace velk::netplay {
namespace {

using detail::get16;
using detail::get32;

// Validates the guest's incoming messages and keeps the stream state in the two receiver structs.
// A configuration is parsed into a local copy, checked, and applied only if its sequence number
// rises; sound packets and picture chunks must then carry the low 16 bits of that number. A sound
// packet is handed out at once as a pointer into its payload, while a picture grows in the
// receiver's buffer over several calls until its last chunk. Sequence 0 stands for no
// configuration yet, so a configuration has to come first.
std::string number(uint64_t value) { return std::to_string(value); }

// Always returns false, so a check can store its text and leave in one statement.
bool refuse(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// The dropped picture is not counted as lost here; checkVideoChunk finds it from the gap in the
// numbers when a later picture completes. lastStarted stays as it is, so the remaining chunks of
// the dropped picture are refused too.
int refuseChunk(NetplayVideoReceiver& receiver, std::string text) {
  receiver.error = std::move(text);
  receiver.assembling = false;
  receiver.buffer.clear();
  return kChunkRefused;
}

// Division rounded up: a size of exactly one full chunk gives 1, and one byte more gives 2.
size_t chunkCountFor(uint32_t size) { return (size_t(size) + kVideoChunkDataBytes - 1) / kVideoChunkDataBytes; }

}  // namespace

// The length is tested before any field is read at its fixed offset. `out` is written only after
// the last check, so a refusal leaves the caller's configuration untouched.
bool checkAudioConfig(const uint8_t* payload, size_t length, NetplayAudioConfig& out, std::string& error) {
  if (length != kConfigPayloadBytes) return refuse(error, "configuracion de sonido de tamano no valido");
  NetplayAudioConfig config;
  config.codec = payload[0];
  config.channels = payload[1];
  config.samplesPerChannel = get16(payload + 2);
  config.sampleRate = get32(payload + 4);
  config.kbps = get32(payload + 8);
  config.sequence = get32(payload + 12);
  if (config.codec != kAudioOpus && config.codec != kAudioPcm) {
    return refuse(error, "codec de sonido desconocido (" + number(config.codec) + ")");
  }
  if (config.channels != 2) return refuse(error, "canales de sonido no validos: " + number(config.channels));
  if (config.sampleRate != 48000) return refuse(error, "frecuencia de sonido no valida: " + number(config.sampleRate));
  const uint16_t samples = config.samplesPerChannel;
  // At 48000 Hz these are frames of 2.5, 5, 10 and 20 ms.
  if (samples != 120 && samples != 240 && samples != 480 && samples != 960) {
    return refuse(error, "tamano de trama de sonido no valido: " + number(samples));
  }
  if (config.codec == kAudioOpus && (config.kbps < 16 || config.kbps > 510)) {
    return refuse(error, "tasa de bits de sonido no valida: " + number(config.kbps));
  }
  // PCM has just one possible rate: 48000 samples x 2 channels x 16 bits is 1536 kbps.
  if (config.codec == kAudioPcm && config.kbps != 1536) {
    return refuse(error, "tasa de bits de PCM no valida: " + number(config.kbps));
  }
  // Zero is refused because the receivers read it as "not configured".
  if (config.sequence == 0) return refuse(error, "numero de secuencia de sonido 0");
  out = config;
  return true;
}

// Also used by ImageDecoder::open, so a change to these limits affects both receiving and
// decoding.
bool checkVideoConfig(const uint8_t* payload, size_t length, NetplayVideoConfig& out, std::string& error) {
  if (length != kConfigPayloadBytes) return refuse(error, "configuracion de imagen de tamano no valido");
  NetplayVideoConfig config;
  config.codec = payload[0];
  config.reserved = payload[1];
  config.width = get16(payload + 2);
  config.height = get16(payload + 4);
  config.picturesPerSecond = get16(payload + 6);
  config.kbps = get32(payload + 8);
  config.sequence = get32(payload + 12);
  if (config.codec != kVideoH264 && config.codec != kVideoMjpeg) {
    return refuse(error, "codec de imagen desconocido (" + number(config.codec) + ")");
  }
  if (config.reserved != 0) return refuse(error, "byte reservado de la configuracion de imagen");
  if (config.width < 64 || config.width > 1920 || config.height < 64 || config.height > 1080 || (config.width & 1) ||
      (config.height & 1)) {
    return refuse(error, "tamano de imagen no valido: " + number(config.width) + "x" + number(config.height));
  }
  if (config.picturesPerSecond < 1 || config.picturesPerSecond > 120) {
    return refuse(error, "imagenes por segundo no validas: " + number(config.picturesPerSecond));
  }
  if (config.kbps < 100 || config.kbps > 100000) return refuse(error, "tasa de bits no valida: " + number(config.kbps));
  if (config.sequence == 0) return refuse(error, "numero de secuencia de imagen 0");
  out = config;
  return true;
}

bool applyAudioConfig(NetplayAudioReceiver& receiver, const uint8_t* payload, size_t length) {
  NetplayAudioConfig config;
  if (!checkAudioConfig(payload, length, config, receiver.error)) return false;
  // Equal numbers are refused as well, so a repeated configuration does not restart the stream.
  if (config.sequence <= receiver.config.sequence) {
    return refuse(receiver.error, "la secuencia de sonido no avanza (" + number(config.sequence) + ")");
  }
  receiver.config = config;
  // Packet numbers may start anywhere under a new configuration; the jump is not counted as loss,
  // but the first packet is still marked as following a gap.
  receiver.havePrevious = false;
  return true;
}

bool applyVideoConfig(NetplayVideoReceiver& receiver, const uint8_t* payload, size_t length) {
  NetplayVideoConfig config;
  if (!checkVideoConfig(payload, length, config, receiver.error)) return false;
  if (config.sequence <= receiver.config.sequence) {
    return refuse(receiver.error, "la secuencia de imagen no avanza (" + number(config.sequence) + ")");
  }
  receiver.config = config;
  // A picture begun under the old configuration can't be finished, because its later chunks carry
  // the old sequence. It is counted as lost here. lastStarted is kept, so picture numbers must go
  // on rising across configurations, unlike sound packet numbers.
  if (receiver.assembling) {
    ++receiver.lostPictures;
    receiver.assembling = false;
    receiver.buffer.clear();
  }
  return true;
}

// Returns 0 for an accepted packet and 1 for a refused one. out.data points into `payload` and is
// valid only as long as that memory is.
int checkAudioPacket(NetplayAudioReceiver& receiver, const uint8_t* payload, size_t length, NetplayAudioPacket& out) {
  auto refused = [&](std::string text) {
    receiver.error = std::move(text);
    return 1;
  };
  if (receiver.config.sequence == 0) return refused("paquete de sonido antes de su configuracion");
  if (length < kAudioPacketHeaderBytes + 1 || length > kAudioPacketHeaderBytes + kMaxAudioDataBytes) {
    return refused("paquete de sonido de tamano no valido");
  }
  // The packet carries only 16 bits of the sequence: configuration 65538 is matched by 2.
  if (get16(payload) != (receiver.config.sequence & 0xFFFF)) return refused("paquete de otra secuencia de sonido");
  if (get16(payload + 2) != 0) return refused("banderas del paquete de sonido no validas");
  const size_t dataLength = length - kAudioPacketHeaderBytes;
  // PCM has an exact length, 4 bytes per stereo sample, so 480 samples need 1920 bytes. Opus
  // packets vary in size and have only an upper limit.
  const bool fits = receiver.config.codec == kAudioPcm ? dataLength == size_t(receiver.config.samplesPerChannel) * 4
                                                       : dataLength <= kMaxOpusPacketBytes;
  if (!fits) {
    return refused("paquete de sonido de longitud no valida para " +
                   std::string(audioCodecName(receiver.config.codec)) + ": " + number(dataLength));
  }
  const uint32_t packet = get32(payload + 4);
  // Duplicates and late packets end here, before any counter changes.
  if (receiver.havePrevious && packet <= receiver.lastPacket)
    return refused("numero de paquete de sonido que no avanza");
  receiver.gap = !(receiver.havePrevious && packet == receiver.lastPacket + 1);
  // With 7 as the last packet, packet 10 adds 2. The check above guarantees a larger number, so
  // the subtraction can't wrap.
  if (receiver.havePrevious) receiver.lostPackets += packet - receiver.lastPacket - 1;
  receiver.havePrevious = true;
  receiver.lastPacket = packet;
  out.number = packet;
  out.captureTime = get32(payload + 8);
  out.data = payload + kAudioPacketHeaderBytes;
  out.length = dataLength;
  return 0;
}

// Checks the chunk on its own first, then against the picture in progress, and only then appends
// it. The result tells whether it was refused, taken, or completed a picture; `out` is filled only
// in the last case.
int checkVideoChunk(NetplayVideoReceiver& receiver, const uint8_t* payload, size_t length, NetplayVideoPicture& out) {
  if (receiver.config.sequence == 0) return refuseChunk(receiver, "trozo de imagen antes de su configuracion");
  if (length < kVideoChunkHeaderBytes + 1 || length > kVideoChunkHeaderBytes + kVideoChunkDataBytes) {
    return refuseChunk(receiver, "trozo de imagen de tamano no valido");
  }
  const NetplayVideoChunkHeader header = decodeVideoChunkHeader(payload);
  if (header.streamSequence != (receiver.config.sequence & 0xFFFF)) {
    return refuseChunk(receiver, "trozo de otra secuencia de imagen");
  }
  if (header.flags > 1 || header.reserved != 0) return refuseChunk(receiver, "banderas del trozo de imagen no validas");
  if (header.pictureSize == 0 || header.pictureSize > kMaxPictureBytes) {
    return refuseChunk(receiver, "imagen de tamano no valido: " + number(header.pictureSize));
  }
  if (header.count == 0 || header.count > kMaxVideoChunks || header.count != chunkCountFor(header.pictureSize) ||
      header.index >= header.count) {
    return refuseChunk(receiver, "numero de trozos no valido");
  }
  const bool last = header.index + 1 == header.count;
  // Every chunk but the last must be full, and the last holds the remainder: five bytes beyond two
  // full chunks make a count of 3 and a last chunk of 5. The finished buffer therefore has exactly
  // pictureSize bytes.
  const size_t expected =
      last ? header.pictureSize - size_t(header.count - 1) * kVideoChunkDataBytes : kVideoChunkDataBytes;
  if (length != kVideoChunkHeaderBytes + expected)
    return refuseChunk(receiver, "trozo de imagen de longitud no valida");

  if (header.index > 0) {
    const NetplayVideoChunkHeader& current = receiver.current;
    // Bytes 20 to 23 (encode time, latency) are not compared.
    if (!receiver.assembling || header.pictureNumber != current.pictureNumber || header.count != current.count ||
        header.pictureSize != current.pictureSize || header.flags != current.flags ||
        header.hostTime != current.hostTime || header.index != current.index + 1) {
      return refuseChunk(receiver, "trozo de imagen fuera de orden");
    }
    // Only the index moves on; the other fields stay those of the first chunk, which all later
    // ones are compared with.
    receiver.current.index = header.index;
  } else {
    // Compared with the last picture started, not the last completed, so a dropped picture can't
    // begin again.
    if (receiver.haveStarted && header.pictureNumber <= receiver.lastStarted) {
      return refuseChunk(receiver, "numero de imagen que no avanza");
    }
    if (receiver.assembling) ++receiver.lostPictures;
    receiver.assembling = true;
    receiver.current = header;
    receiver.buffer.clear();
    // pictureSize was bounded above, so this reservation is limited, and the appends that follow
    // need no reallocation.
    receiver.buffer.reserve(header.pictureSize);
    receiver.haveStarted = true;
    receiver.lastStarted = header.pictureNumber;
  }
  receiver.buffer.insert(receiver.buffer.end(), payload + kVideoChunkHeaderBytes, payload + length);
  if (!last) return kChunkTaken;

  const uint32_t picture = header.pictureNumber;
  if (receiver.haveCompleted) {
    // The numbers skipped since the last completed picture are all lost, but
    // a picture dropped half-assembled since then was counted already: count
    // each missing picture once.
    const uint64_t missing = picture - receiver.lastCompleted - 1;
    // Say 10 was completed, 11 was cut short by the start of 12, 12 was dropped by a refused
    // chunk, and 14 completes now. Three are missing and one is already counted, so two are added.
    const uint64_t counted = receiver.lostPictures - receiver.lostAtLastCompletion;
    if (missing > counted) receiver.lostPictures += missing - counted;
    receiver.discontinuity =
        !(picture == receiver.lastCompleted + 1 && receiver.lostPictures == receiver.lostAtLastCompletion);
  } else {
    // Before the first completed picture there is no number to measure a gap from, so a stream may
    // begin at any number. Only pictures already counted as lost set the flag.
    receiver.discontinuity = receiver.lostPictures != receiver.lostAtLastCompletion;
  }
  receiver.haveCompleted = true;
  // Has to follow the correction above, so that the next completion counts only new losses.
  receiver.lostAtLastCompletion = receiver.lostPictures;
  receiver.lastCompleted = picture;
  receiver.assembling = false;
  out.number = picture;
  out.keyframe = (header.flags & 1) != 0;
  out.hostTime = header.hostTime;
  // These two times come from the last chunk's header, since they may differ between the chunks of
  // one picture.
  out.encodeMs = header.encodeMs;
  out.latencyMs = header.latencyMs;
  out.data = std::move(receiver.buffer);
  // A moved-from vector has an unspecified content, so it is emptied explicitly.
  receiver.buffer.clear();
  return kPictureComplete;
}

}  // namespace velk::netplay
