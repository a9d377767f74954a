#pragma once
// A host made of the wire's own pieces for tests of the guest: a listening
// socket on 127.0.0.1 that takes one guest, the host's handshake steps, and
// signed frames both ways; every call made by the test's thread, every wait
// with a deadline. Also the stream payloads the tests send: a Motion JPEG
// picture configuration, a PCM sound configuration and packets of a tone,
// and a test pattern of four coloured quadrants.

#include "netplay/codecs.h"
#include "netplay/netplay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>

#include "support/test_time.h"

namespace velk::netplay::test {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = vexra_test::scaled(std::chrono::seconds(20));  // only ever reached on failure
inline constexpr const char* kPassword = "clave de prueba larga";

// One guest on a listening socket of 127.0.0.1; every call made by the test
// thread.
class TestHost {
 public:
  TestHost() {
    std::string error;
    EXPECT_TRUE(openNetplayListener("127.0.0.1", 0, false, m_listener, error)) << error;
    m_handshake.password = kPassword;
    m_handshake.channel = &m_channel;
  }
  ~TestHost() {
    closeSocket(m_peer);
    closeSocket(m_listener.socket);
  }
  uint16_t port() const { return m_listener.port; }

  bool accept() {
    const auto deadline = Clock::now() + kPatience;
    while (m_peer < 0 && Clock::now() < deadline) {
      pollfd waiting{m_listener.socket, POLLIN, 0};
      if (::poll(&waiting, 1, 20) > 0) m_peer = ::accept4(m_listener.socket, nullptr, nullptr, SOCK_NONBLOCK);
    }
    return m_peer >= 0;
  }

  // Runs the host's side of the handshake; the result of the last step.
  int handshake() {
    int result = kHandshakeContinue;
    NetplayMessage message;
    while (result == kHandshakeContinue && receive(message)) {
      FrameList replies;
      result = hostHandshakeStep(m_handshake, message, replies);
      for (const auto& reply : replies) sendAllWithTimeout(m_peer, reply.data(), reply.size());
    }
    return result;
  }

  // Signed once the handshake has keyed the channel.
  std::vector<uint8_t> frame(uint8_t type, const std::vector<uint8_t>& payload) {
    return buildNetplayFrame(type, payload.data(), payload.size(), &m_channel);
  }
  bool send(uint8_t type, const std::vector<uint8_t>& payload) { return sendRaw(frame(type, payload)); }
  bool sendRaw(const std::vector<uint8_t>& bytes) {
    return !bytes.empty() && sendAllWithTimeout(m_peer, bytes.data(), bytes.size());
  }

  // The next whole message; false when the guest closed or nothing came
  // within the patience.
  bool receive(NetplayMessage& message, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
      const int next = m_reader.next(message);
      if (next == NetplayFrameReader::kMessage) return true;
      if (next == NetplayFrameReader::kError || m_closed || Clock::now() >= deadline) return false;
      pollfd waiting{m_peer, POLLIN, 0};
      if (::poll(&waiting, 1, 2) <= 0) continue;
      uint8_t bytes[kMaxFrameBytes];
      const ssize_t count = ::recv(m_peer, bytes, sizeof bytes, 0);
      if (count <= 0) {
        m_closed = true;
        continue;
      }
      EXPECT_TRUE(m_reader.append(bytes, size_t(count)));
    }
  }

  // The next whole message among the bytes already on the socket, without
  // waiting for more; false when there is none.
  bool receiveArrived(NetplayMessage& message) {
    for (;;) {
      const int next = m_reader.next(message);
      if (next == NetplayFrameReader::kMessage) return true;
      if (next == NetplayFrameReader::kError || m_closed) return false;
      uint8_t bytes[kMaxFrameBytes];
      const ssize_t count = ::recv(m_peer, bytes, sizeof bytes, MSG_DONTWAIT);
      if (count == 0) m_closed = true;
      if (count <= 0) return false;
      EXPECT_TRUE(m_reader.append(bytes, size_t(count)));
    }
  }

  // Messages until one of the type comes (false when none does).
  bool receiveUntil(uint8_t type, NetplayMessage& message) {
    while (receive(message)) {
      if (message.type == type) return true;
    }
    return false;
  }

  void close() { closeSocket(m_peer); }
  bool closed() const { return m_closed; }

 private:
  NetplayListener m_listener;
  int m_peer = -1;
  bool m_closed = false;
  NetplayChannelKey m_channel;
  NetplayHandshake m_handshake;
  NetplayFrameReader m_reader{m_channel};
};

// Four quadrants: red, green, blue, white.
inline constexpr uint8_t kQuadrantColours[4][3] = {{230, 30, 30}, {30, 220, 40}, {40, 40, 230}, {240, 240, 240}};
inline std::vector<uint8_t> testPattern(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* colour = kQuadrantColours[(y >= height / 2) * 2 + (x >= width / 2)];
      uint8_t* pixel = &pixels[(size_t(y) * width + x) * 4];
      pixel[0] = colour[0], pixel[1] = colour[1], pixel[2] = colour[2], pixel[3] = 255;
    }
  }
  return pixels;
}

// One Motion JPEG key picture of the test pattern; empty (with a failure)
// when it cannot be made.
inline std::vector<uint8_t> patternKeyPicture(uint16_t width, uint16_t height) {
  ImageEncoder encoder;
  ImageEncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.codec = "mjpeg";
  std::string error;
  EXPECT_TRUE(encoder.open(settings, error)) << error;
  const std::vector<uint8_t> pattern = testPattern(width, height);
  std::vector<EncodedPicture> encoded;
  EXPECT_TRUE(encoder.encode(pattern.data(), width, height, width * 4, true, encoded, error)) << error;
  return encoded.empty() ? std::vector<uint8_t>{} : encoded[0].bytes;
}

inline std::vector<uint8_t> videoConfig(uint32_t sequence, uint16_t width = 64, uint16_t height = 64) {
  NetplayVideoConfig config;
  config.codec = kVideoMjpeg;
  config.width = width;
  config.height = height;
  config.picturesPerSecond = 50;
  config.kbps = 8000;
  config.sequence = sequence;
  return encodeVideoConfig(config);
}

inline std::vector<uint8_t> pcmConfig(uint32_t sequence) {
  NetplayAudioConfig config;
  config.codec = kAudioPcm;
  config.channels = 2;
  config.samplesPerChannel = 480;
  config.sampleRate = 48000;
  config.kbps = 1536;
  config.sequence = sequence;
  return encodeAudioConfig(config);
}

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 8000.0;

// Packet n of a 1 kHz tone in 480-frame PCM packets (the same on both sides),
// for the sound configuration of that sequence number.
inline std::vector<uint8_t> tonePacket(uint32_t number, uint32_t configSequence = 1) {
  std::vector<uint8_t> data(480 * 4);
  for (uint32_t i = 0; i < 480; ++i) {
    const double t = (number * 480.0 + i) / 48000.0;
    const auto sample = static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(2 * M_PI * kToneHz * t)));
    for (int channel = 0; channel < 2; ++channel) {
      data[i * 4 + channel * 2] = uint8_t(sample & 0xFF);
      data[i * 4 + channel * 2 + 1] = uint8_t((sample >> 8) & 0xFF);
    }
  }
  return encodeAudioPacket(number, number * 10, data.data(), data.size(), configSequence);
}

}  // namespace velk::netplay::test
