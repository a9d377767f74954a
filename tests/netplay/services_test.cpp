// The shared network services: the log line's cut, socket error texts, and
// the bounded write over a real loopback connection whose reader stops
// reading, on an injected clock.

#include "netplay/netplay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velk::netplay {
namespace {

// A connected pair of TCP sockets on 127.0.0.1; the writer non-blocking.
struct LoopbackPair {
  int writer = -1, reader = -1;
  LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    writer = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    EXPECT_EQ(::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    reader = ::accept(listener, nullptr, nullptr);
    ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::close(listener);
    ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
  }
  ~LoopbackPair() {
    ::close(writer);
    ::close(reader);
  }
};

TEST(NetplayServices, LogLineIsCutTo511Bytes) {
  const std::string longText(600, 'x');
  EXPECT_EQ(netLogText("%s", longText.c_str()), std::string(511, 'x'));
  EXPECT_EQ(netLogText("conexion desde %s: esperando la contrasena", "127.0.0.1:5"),
            "conexion desde 127.0.0.1:5: esperando la contrasena");
}

TEST(NetplayServices, SocketErrorTexts) {
  EXPECT_EQ(socketErrorText(99999), "error 99999");
  const std::string refused = socketErrorText(ECONNREFUSED);
  EXPECT_EQ(refused, std::string(std::strerror(ECONNREFUSED)) + " (" + std::to_string(ECONNREFUSED) + ")");
}

TEST(NetplayServices, BoundedWriteOverLoopback) {
  // Nothing to write: true without touching the (invalid) socket.
  EXPECT_TRUE(sendAllWithTimeout(-1, nullptr, 0));

  LoopbackPair pair;
  const uint8_t hello[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(sendAllWithTimeout(pair.writer, hello, sizeof hello));
  uint8_t got[5] = {};
  ASSERT_EQ(::recv(pair.reader, got, sizeof got, MSG_WAITALL), 5);
  EXPECT_EQ(std::memcmp(got, hello, 5), 0);

  // The reader stops reading: the write fills both buffers and gives up once
  // the clock has moved more than 2000 ms. The clock moves 300 ms per look.
  uint64_t fakeNow = 0;
  int looks = 0;
  const NetplayClock clock = [&] {
    ++looks;
    return fakeNow += 300;
  };
  std::vector<uint8_t> big(8 << 20, 0xA5);
  EXPECT_FALSE(sendAllWithTimeout(pair.writer, big.data(), big.size(), clock));
  EXPECT_EQ(looks, 1 + 7);  // the start, then 300 ... 2100 ms
}

}  // namespace
}  // namespace velk::netplay
