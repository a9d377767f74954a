#pragma once
// velk_netplay's stream and pad payloads: what AUDIO_CONFIG, VIDEO_CONFIG,
// AUDIO_PACKET, VIDEO_CHUNK, PAD, PING/PONG, KEYFRAME_REQUEST and
// VIDEO_TIMING carry, byte by byte, and the guest's receivers that check
// every payload against the stream's current configuration. Part of
// netplay.h; implemented in payloads.cpp (encoders, pad, ping, timing) and
// receivers.cpp (configuration checks, sound packets, picture assembly).

#include "input/input_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::netplay {

using velk::input::NetplayPadRecord;

constexpr size_t kConfigPayloadBytes = 16;
constexpr size_t kAudioPacketHeaderBytes = 12;
constexpr size_t kMaxAudioDataBytes = 3840;
constexpr size_t kMaxOpusPacketBytes = 1275;
constexpr size_t kVideoChunkHeaderBytes = 24;
constexpr size_t kVideoChunkDataBytes = 16384;
constexpr size_t kMaxVideoChunks = 64;
constexpr size_t kMaxPictureBytes = kVideoChunkDataBytes * kMaxVideoChunks;  // 1 MiB
constexpr size_t kPadPayloadBytes = 22;
constexpr size_t kPingPayloadBytes = 8;
constexpr size_t kVideoTimingPayloadBytes = 12;

enum AudioCodec : uint8_t { kAudioOpus = 1, kAudioPcm = 2 };
enum VideoCodec : uint8_t { kVideoH264 = 1, kVideoMjpeg = 2 };
const char* audioCodecName(int codec);
const char* videoCodecName(int codec);

struct NetplayAudioConfig {
  uint8_t codec = 0;
  uint8_t channels = 0;
  uint16_t samplesPerChannel = 0;
  uint32_t sampleRate = 0;
  uint32_t kbps = 0;
  uint32_t sequence = 0;  // 0: none accepted yet
};

struct NetplayVideoConfig {
  uint8_t codec = 0;
  uint8_t reserved = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t picturesPerSecond = 0;
  uint32_t kbps = 0;
  uint32_t sequence = 0;
};

struct NetplayVideoChunkHeader {
  uint16_t streamSequence = 0;
  uint16_t index = 0;
  uint16_t count = 0;
  uint8_t flags = 0;  // bit 0: keyframe
  uint8_t reserved = 0;
  uint32_t pictureNumber = 0;
  uint32_t pictureSize = 0;
  uint32_t hostTime = 0;
  uint16_t encodeMs = 0;
  uint16_t latencyMs = 0;
};

struct NetplayVideoPicture {
  uint32_t number = 0;
  bool keyframe = false;
  uint32_t hostTime = 0;
  uint16_t encodeMs = 0;
  uint16_t latencyMs = 0;
  std::vector<uint8_t> data;
};

// --- payloads.cpp: encoders (host) and the shared small messages -----------
std::vector<uint8_t> encodeAudioConfig(const NetplayAudioConfig& config);
std::vector<uint8_t> encodeVideoConfig(const NetplayVideoConfig& config);
// Empty when the data is empty or longer than 3840 bytes.
std::vector<uint8_t> encodeAudioPacket(uint32_t packetNumber, uint32_t captureTime, const uint8_t* data, size_t length,
                                       uint32_t streamSequence);
std::vector<uint8_t> encodeVideoChunk(const NetplayVideoChunkHeader& header);  // the 24 header bytes
NetplayVideoChunkHeader decodeVideoChunkHeader(const uint8_t* bytes);          // 24 bytes
// Empty when the picture is empty or larger than 1 MiB.
std::vector<std::vector<uint8_t>> splitVideoChunks(const NetplayVideoPicture& picture, uint32_t streamSequence);

std::vector<uint8_t> encodePadMessage(uint32_t sequence, const NetplayPadRecord& record);
bool decodePadMessage(const uint8_t* payload, size_t length, uint32_t& sequence, NetplayPadRecord& record);

// The pad report of a port (cleared bit = pressed) as the record the guest
// sends; a pressure travels only while its button is pressed.
NetplayPadRecord padRecordFromReport(const velk::input::PadReport& report);

std::vector<uint8_t> encodePing(uint32_t number, uint32_t timeMs);
// The round trip of a PONG that answers the last PING this side sent
// (number lastSent); false, and nothing learnt, for any other PONG.
bool pongRoundTrip(const uint8_t* payload, size_t length, uint32_t lastSent, uint32_t nowMs, uint32_t& roundTripMs);

std::vector<uint8_t> encodeVideoTiming(uint32_t pictureNumber, uint32_t hostTime, uint32_t holdMs);
// The host's picture latency from a VIDEO_TIMING: (now - picture's host time)
// - hold - round trip / 2, kept only between 0 and 59999 ms.
bool videoTimingLatency(const uint8_t* payload, size_t length, uint32_t hostNowMs, uint32_t roundTripMs,
                        uint16_t& estimateMs);

// --- receivers.cpp: the guest's checks -------------------------------------
bool checkAudioConfig(const uint8_t* payload, size_t length, NetplayAudioConfig& out, std::string& error);
bool checkVideoConfig(const uint8_t* payload, size_t length, NetplayVideoConfig& out, std::string& error);

struct NetplayAudioReceiver {
  NetplayAudioConfig config;
  bool havePrevious = false;
  uint32_t lastPacket = 0;
  bool gap = false;  // the last accepted packet does not follow its predecessor
  uint64_t lostPackets = 0;
  std::string error;
};

struct NetplayAudioPacket {
  uint32_t number = 0;
  uint32_t captureTime = 0;
  const uint8_t* data = nullptr;  // inside the checked payload
  size_t length = 0;
};

struct NetplayVideoReceiver {
  NetplayVideoConfig config;
  bool assembling = false;
  NetplayVideoChunkHeader current;  // index: the last chunk taken
  std::vector<uint8_t> buffer;
  bool haveStarted = false;
  uint32_t lastStarted = 0;
  bool haveCompleted = false;
  uint32_t lastCompleted = 0;
  bool discontinuity = false;
  uint64_t lostPictures = 0;
  uint64_t lostAtLastCompletion = 0;
  std::string error;
};

bool applyAudioConfig(NetplayAudioReceiver& receiver, const uint8_t* payload, size_t length);
bool applyVideoConfig(NetplayVideoReceiver& receiver, const uint8_t* payload, size_t length);
// 0 accepted, 1 refused (receiver.error set).
int checkAudioPacket(NetplayAudioReceiver& receiver, const uint8_t* payload, size_t length, NetplayAudioPacket& out);
enum VideoChunkResult : int { kChunkTaken = 0, kPictureComplete = 1, kChunkRefused = 2 };
int checkVideoChunk(NetplayVideoReceiver& receiver, const uint8_t* payload, size_t length, NetplayVideoPicture& out);

}  // namespace velk::netplay
