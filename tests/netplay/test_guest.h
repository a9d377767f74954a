#pragma once
// A scripted guest for the host tests, built from our own framing and
// handshake code: a blocking-with-timeout loopback socket, its channel key
// and frame reader, and the steps of a connection. The host side is either
// driven pass by pass (a host without a network thread, on a test clock) or
// runs its own thread; `pump` covers both.

#include "netplay/host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_time.h"

namespace velk::netplay::test {

// A millisecond clock the test moves by hand.
struct TestClock {
  std::atomic<uint64_t> now{1'000'000};
  NetplayClock function() {
    return [this] { return now.load(); };
  }
  void advance(uint64_t ms) { now += ms; }
};

// Every log line of a host, kept for the test to look at.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> observer() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  bool contains(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  bool hasLine(const std::string& text) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  size_t count(const std::string& text) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }
  std::string all() {
    std::lock_guard lock(mutex);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
};

// Runs the host until the condition holds (at most about `passes` passes of
// 5 ms, or the same time in sleeps when the host runs its own thread; more
// in a slower build, test_time.h).
inline bool pump(NetplayHost* host, const std::function<bool()>& done, int passes = 400) {
  for (int i = 0; i < vexra_test::scaledPasses(passes); ++i) {
    if (done()) return true;
    if (host) {
      host->pass(5);
    } else {
      ::usleep(5000);
    }
  }
  return done();
}

// A host on 127.0.0.1, on a port the system picks, with the streams it is
// asked for ("no" leaves one out).
inline NetplayHostConfig loopbackHostConfig(const std::string& password, const char* imageCodec = "no",
                                            const char* soundCodec = "no") {
  NetplayHostConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.password = password;
  config.imageCodec = imageCodec;
  config.soundCodec = soundCodec;
  return config;
}

inline std::vector<uint8_t> byteVector(const uint8_t* bytes, size_t length) { return {bytes, bytes + length}; }

struct TestGuest {
  int socket = -1;
  NetplayChannelKey channel;
  NetplayFrameReader reader{channel};
  NetplayHandshake handshake;
  std::vector<NetplayMessage> received;

  TestGuest() { handshake.channel = &channel; }
  ~TestGuest() { closeSocket(socket); }

  // Connects to 127.0.0.1:port, from the loopback address `source` when
  // given (each 127.x.y.z is a different peer address to the host).
  bool connectTo(uint16_t port, const char* source = nullptr) {
    socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (source) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      if (::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }

  void sendRaw(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Signed once the channel is keyed.
  std::vector<uint8_t> frame(uint8_t type, const std::vector<uint8_t>& payload) {
    return buildNetplayFrame(type, payload.data(), payload.size(), &channel);
  }
  void send(uint8_t type, const std::vector<uint8_t>& payload) { sendRaw(frame(type, payload)); }

  // Appends what has arrived, without waiting, as far as the reader has
  // room; false once the host closed.
  bool appendAvailable() {
    uint8_t bytes[kMaxFrameBytes];
    for (;;) {
      const size_t room = std::min(sizeof bytes, kFrameReaderCapacity - reader.buffered());
      if (room == 0) return true;
      const ssize_t n = ::recv(socket, bytes, room, MSG_DONTWAIT);
      if (n == 0) {
        closed = true;
        return false;
      }
      if (n < 0) return true;
      if (!reader.append(bytes, size_t(n))) return false;
    }
  }
  // Reads and parses what has arrived, one frame's worth at a time as a real
  // guest does; false once the host closed or the reader failed.
  bool poll() {
    for (;;) {
      const size_t before = reader.buffered();
      const bool open = appendAvailable();
      if (!drain()) return false;
      if (!open) return false;
      if (reader.buffered() == before) return true;  // nothing new arrived
    }
  }
  bool drain() {
    NetplayMessage message;
    int next;
    while ((next = reader.next(message)) == NetplayFrameReader::kMessage) received.push_back(message);
    return next != NetplayFrameReader::kError;
  }
  // The first received message of the type, removed from the list.
  bool take(uint8_t type, NetplayMessage& out) {
    for (auto it = received.begin(); it != received.end(); ++it) {
      if (it->type == type) {
        out = *it;
        received.erase(it);
        return true;
      }
    }
    return false;
  }
  // Answers every PING received so far: a guest that sends nothing is
  // dropped after 5 s.
  void answerPings() {
    NetplayMessage ping;
    while (take(PING, ping)) send(PONG, byteVector(ping.payload.data(), 8));
  }
  bool waitFor(NetplayHost* host, uint8_t type, NetplayMessage& out, int passes = 400) {
    return pump(
        host,
        [&] {
          poll();
          return take(type, out);
        },
        passes);
  }
  bool waitClosed(NetplayHost* host, int passes = 400) {
    return pump(
        host,
        [&] {
          poll();
          return closed;
        },
        passes);
  }

  // HELLO, CHALLENGE, PROOF, ACCEPT; the result of the guest's last step.
  // Messages are parsed one at a time here: what follows ACCEPT is signed,
  // and the channel is keyed only by the step that takes ACCEPT.
  int handshakeWith(NetplayHost* host, const std::string& password) {
    handshake.password = password;
    sendRaw(buildHelloFrame());
    int result = kHandshakeContinue;
    while (result == kHandshakeContinue) {
      NetplayMessage message;
      int next = NetplayFrameReader::kNeedMore;
      const bool got = pump(
          host,
          [&] {
            appendAvailable();
            next = reader.next(message);
            return next != NetplayFrameReader::kNeedMore || closed;
          },
          2000);
      if (!got || next != NetplayFrameReader::kMessage) return -1;
      FrameList frames;
      result = guestHandshakeStep(handshake, message, frames);
      for (const auto& f : frames) sendRaw(f);
    }
    return result;
  }

  bool closed = false;
  int receiveBuffer = 0;  // SO_RCVBUF before connecting, when set
};

}  // namespace velk::netplay::test
