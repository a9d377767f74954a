// A man in the middle on loopback: a proxy between a real host (its own
// threads, real clock) and a scripted guest cuts both byte streams into
// frames and, once the session is keyed, flips a bit of a guest frame,
// delivers one twice, or sends a host frame back to the host. Each time the
// host must find a bad tag (error 5), end the session with BYE 3, and give
// port 2 back to the local controls.

#include <gtest/gtest.h>

#include <thread>

#include "test_guest.h"

namespace velk::netplay {
namespace {

using test::LogLines;
using test::pump;
using test::TestGuest;

enum class Tamper { kBitFlip, kReplay, kReflection };

// Forwards frames both ways; the guest's first PAD after keying is tampered
// with as asked.
class TamperingProxy {
 public:
  TamperingProxy(uint16_t hostPort, Tamper tamper) : m_tamper(tamper) {
    std::string error;
    EXPECT_TRUE(openNetplayListener("127.0.0.1", 0, true, m_listener, error)) << error;
    m_hostPort = hostPort;
    m_thread = std::thread([this] { run(); });
  }
  ~TamperingProxy() {
    m_stop = true;
    m_thread.join();
    closeSocket(m_guest);
    closeSocket(m_host);
    closeSocket(m_listener.socket);
  }
  uint16_t port() const { return m_listener.port; }
  bool tampered() const { return m_tampered.load(); }

 private:
  struct Direction {
    std::vector<uint8_t> buffer;
    int unsignedFrames = 0;  // two handshake frames travel unsigned each way
    // The next whole frame, cut from the front of the buffer.
    bool next(std::vector<uint8_t>& frame) {
      if (buffer.size() < 4) return false;
      const size_t length = size_t(buffer[2] | buffer[3] << 8);
      const size_t size = 4 + length + (unsignedFrames < 2 ? 0 : 16);
      if (buffer.size() < size) return false;
      frame.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(size));
      buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(size));
      ++unsignedFrames;
      return true;
    }
  };

  void run() {
    while (!m_stop && m_guest < 0) {
      m_guest = ::accept(m_listener.socket, nullptr, nullptr);
      if (m_guest < 0) ::usleep(1000);
    }
    if (m_guest < 0) return;
    TestGuest connector;  // only for its connect
    if (!connector.connectTo(m_hostPort)) return;
    std::swap(m_host, connector.socket);
    Direction fromGuest, fromHost;
    std::vector<uint8_t> lastHostFrame;
    while (!m_stop) {
      pollfd sockets[2] = {{m_guest, POLLIN, 0}, {m_host, POLLIN, 0}};
      ::poll(sockets, 2, 5);
      uint8_t bytes[65536];
      for (int side = 0; side < 2; ++side) {
        if (!(sockets[side].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::recv(sockets[side].fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n <= 0) {  // one side closed: close the other too
          ::shutdown(m_guest, SHUT_RDWR);
          ::shutdown(m_host, SHUT_RDWR);
          return;
        }
        (side == 0 ? fromGuest : fromHost)
            .buffer.insert((side == 0 ? fromGuest : fromHost).buffer.end(), bytes, bytes + n);
      }
      std::vector<uint8_t> frame;
      while (fromHost.next(frame)) {
        if (fromHost.unsignedFrames > 2) lastHostFrame = frame;
        forward(m_guest, frame);
      }
      while (fromGuest.next(frame)) {
        if (fromGuest.unsignedFrames > 2 && frame[0] == PAD && !m_tampered) {
          m_tampered = true;
          switch (m_tamper) {
            case Tamper::kBitFlip:
              frame[4 + 5] ^= 0x10;  // a stick byte of the record
              break;
            case Tamper::kReplay:
              forward(m_host, frame);  // once genuine, then once more below
              break;
            case Tamper::kReflection:
              frame = lastHostFrame;  // the host's own signed frame
              break;
          }
        }
        forward(m_host, frame);
      }
    }
  }
  static void forward(int socket, const std::vector<uint8_t>& frame) {
    if (!frame.empty()) ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL);
  }

  Tamper m_tamper;
  NetplayListener m_listener;
  uint16_t m_hostPort = 0;
  int m_guest = -1, m_host = -1;
  std::atomic<bool> m_stop{false}, m_tampered{false};
  std::thread m_thread;
};

struct TamperCase {
  const char* name;
  Tamper tamper;
};

class NetplayTampering : public ::testing::TestWithParam<TamperCase> {};

TEST_P(NetplayTampering, EveryAlteredFrameEndsTheSessionWithBye3) {
  LogLines log;
  NetplayHost host;
  host.setLogObserver(log.observer());
  // AUDIO_CONFIG: a signed host frame right after keying.
  const NetplayHostConfig config = test::loopbackHostConfig("caballo correcto", "no", "pcm");
  std::string error;
  ASSERT_TRUE(host.start(config, error)) << error;
  TamperingProxy proxy(host.port(), GetParam().tamper);
  TestGuest guest;
  ASSERT_TRUE(guest.connectTo(proxy.port()));
  ASSERT_EQ(guest.handshakeWith(nullptr, config.password), kHandshakeDone) << guest.handshake.failure;
  NetplayMessage audioConfig;
  ASSERT_TRUE(guest.waitFor(nullptr, AUDIO_CONFIG, audioConfig));
  ASSERT_TRUE(netplayIsActive());

  NetplayPadRecord record;
  record.buttons = velk::input::kPadCross;
  guest.send(PAD, encodePadMessage(1, record));
  ASSERT_TRUE(guest.waitClosed(nullptr));
  EXPECT_TRUE(proxy.tampered());
  NetplayMessage bye;
  ASSERT_TRUE(guest.take(BYE, bye)) << log.all();
  EXPECT_EQ(bye.payload[0], kByeBadMessage);
  EXPECT_TRUE(log.contains("desconectado (mensaje no valido: firma no valida); el puerto 2 vuelve a [jugador2]"))
      << log.all();
  EXPECT_FALSE(netplayIsActive());
  EXPECT_FALSE(netplayRemotePad(record));
  host.stop();
}

INSTANTIATE_TEST_SUITE_P(Attacks, NetplayTampering,
                         ::testing::Values(TamperCase{"BitFlip", Tamper::kBitFlip},
                                           TamperCase{"Replay", Tamper::kReplay},
                                           TamperCase{"Reflection", Tamper::kReflection}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk::netplay
