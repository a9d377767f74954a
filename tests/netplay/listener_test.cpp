// The host's listening socket over loopback: a numeric address, the wildcard
// listener that takes IPv4 peers as mapped addresses (and keys them as plain
// IPv4), a name refused without lookup, a port already taken, and the
// address texts.

#include "netplay/netplay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velk::netplay {
namespace {

// Connects a blocking IPv4 client to 127.0.0.1:port and accepts it.
struct Accepted {
  int client = -1, server = -1;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  Accepted(int listener, uint16_t port) {
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    for (int tries = 0; tries < 1000 && server < 0; ++tries) {  // the listener is non-blocking
      server = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (server < 0) ::usleep(1000);
    }
    EXPECT_GE(server, 0);
  }
  ~Accepted() {
    closeSocket(client);
    closeSocket(server);
  }
  uint16_t clientPort() const {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length);
    return ntohs(own.sin_port);
  }
};

TEST(NetplayListener, NumericAddressAndPeerTexts) {
  NetplayListener listener;
  std::string error;
  ASSERT_TRUE(openNetplayListener("127.0.0.1", 0, false, listener, error)) << error;
  EXPECT_NE(listener.port, 0);
  EXPECT_EQ(listener.logLine, "anfitrion escuchando en 127.0.0.1:" + std::to_string(listener.port) +
                                  " (TCP); solo acepta direcciones locales, privadas y de VPN");
  Accepted connection(listener.socket, listener.port);
  EXPECT_EQ(formatSocketAddress(&connection.peer, connection.peerLength, true),
            "127.0.0.1:" + std::to_string(connection.clientPort()));
  uint8_t bytes[16];
  ASSERT_EQ(socketAddressBytes(&connection.peer, connection.peerLength, bytes), 4u);
  EXPECT_TRUE(isPrivateAddress(bytes, 4));

  // The same port again is refused with the system's text.
  NetplayListener second;
  EXPECT_FALSE(openNetplayListener("127.0.0.1", listener.port, false, second, error));
  EXPECT_EQ(error, socketErrorText(EADDRINUSE));
  EXPECT_EQ(second.socket, -1);
  closeSocket(listener.socket);
}

TEST(NetplayListener, WildcardTakesIpv4PeersAsMappedAddresses) {
  NetplayListener listener;
  std::string error;
  ASSERT_TRUE(openNetplayListener("", 0, true, listener, error)) << error;
  EXPECT_EQ(listener.logLine.rfind("anfitrion escuchando en el puerto TCP " + std::to_string(listener.port) +
                                       " de todas las interfaces; direcciones de este PC: ",
                                   0),
            0u)
      << listener.logLine;
  Accepted connection(listener.socket, listener.port);
  uint8_t bytes[16];
  const size_t length = socketAddressBytes(&connection.peer, connection.peerLength, bytes);
  if (length == 16) {  // IPv6 present: the peer arrived as ::ffff:127.0.0.1
    EXPECT_EQ(bytes[10], 0xFF);
  }
  // Either way it shows, and is keyed, as the plain IPv4 address.
  EXPECT_EQ(formatSocketAddress(&connection.peer, connection.peerLength, false), "127.0.0.1");
  EXPECT_EQ(netplayAddressText(bytes, length), "127.0.0.1");
  closeSocket(listener.socket);
}

TEST(NetplayListener, NamesAreNotLookedUp) {
  NetplayListener listener;
  std::string error;
  EXPECT_FALSE(openNetplayListener("localhost", 0, false, listener, error));
  EXPECT_EQ(error, "direccion para escuchar no valida: localhost");
}

TEST(NetplayListener, AddressTexts) {
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(50650);
  six.sin6_addr = in6addr_loopback;
  EXPECT_EQ(formatSocketAddress(&six, sizeof six, true), "[::1]:50650");
  EXPECT_EQ(formatSocketAddress(&six, sizeof six, false), "::1");
  EXPECT_EQ(formatSocketAddress(nullptr, 0, true), "?");
  for (const std::string& text : listLocalAddresses()) {
    EXPECT_NE(text.rfind("127.", 0), 0u) << text;
    EXPECT_NE(text.rfind("169.254.", 0), 0u) << text;
  }
  EXPECT_NE(localAddressText(), "");
}

}  // namespace
}  // namespace velk::netplay
