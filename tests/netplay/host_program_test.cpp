// The real program as a network host: the bundled demo started with
// --anfitrion (password from VELK_RED_CLAVE) under a display, and a scripted
// guest on loopback. The guest must get the demo's picture (its scene, not
// the movie before it) and sound as streams, its pad must reach the demo's
// port 2, and a frame altered on the way must end the session with BYE 3 and
// give port 2 back.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "netplay/codecs.h"
#include "support/program_process.h"
#include "support/temp_folder.h"
#include "test_guest.h"

namespace fs = std::filesystem;

namespace velk::netplay {
namespace {

using test::TestGuest;
using vexra_test::waitFor;

uint16_t freeLoopbackPort() {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  return ntohs(address.sin_port);
}

// A password given with --clave: the running program's argument block (what
// ps and /proc/<pid>/cmdline show everyone on the machine) no longer holds
// it, and the host still admits a guest with it.
TEST(NetplayHostProgram, APasswordOnTheCommandLineLeavesTheProcessArguments) {
  const test_support::TempFolder folder("vexra-anfitrion-");
  const fs::path& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "portable.txt") << "";
  const std::string password = "grapa caballo correcto";
  const uint16_t port = freeLoopbackPort();
  const std::string portText = std::to_string(port);
  vexra_test::ProgramProcess program(
      dir, VEXRA_PROGRAM, "vexra",
      {VEXRA_DEMO_ISO, "--anfitrion", "--escuchar", "127.0.0.1", "--puerto", portText, "--clave", password,
       "--imagen-codec", "no", "--sonido-codec", "no"},
      {"VELK_LOG=0", "SDL_AUDIODRIVER=dummy", "VEXRA_DIALOGOS=cancelar", "HOME=" + dir.string(),
       "VEXRA_CIERRE_TRAS_PASADAS=1000000"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitFor([&] { return program.log().find("anfitrion escuchando en 127.0.0.1:" + portText) !=
                                   std::string::npos; }, 60))
      << program.log();
  std::ifstream cmdline("/proc/" + std::to_string(program.pid()) + "/cmdline", std::ios::binary);
  const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_NE(arguments.find("--anfitrion"), std::string::npos);
  EXPECT_EQ(arguments.find("caballo"), std::string::npos);
  TestGuest guest;
  ASSERT_TRUE(guest.connectTo(port));
  EXPECT_EQ(guest.handshakeWith(nullptr, password), kHandshakeDone) << guest.handshake.failure << program.log();
}

TEST(NetplayHostProgram, TheDemoStreamsToAGuestAndTakesItsPad) {
  const test_support::TempFolder folder("vexra-anfitrion-");
  const fs::path& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "portable.txt") << "";
  const std::string password = "caballo correcto bateria";
  const uint16_t port = freeLoopbackPort();
  const std::string portText = std::to_string(port);
  vexra_test::ProgramProcess program(
      dir, VEXRA_PROGRAM, "vexra",
      {VEXRA_DEMO_ISO, "--anfitrion", "--escuchar", "127.0.0.1", "--puerto", portText, "--imagen-codec", "libx264"},
      {"VELK_RED_CLAVE=" + password, "VELK_LOG=0", "SDL_AUDIODRIVER=dummy", "VEXRA_DIALOGOS=cancelar",
       "HOME=" + dir.string(), "VEXRA_CIERRE_TRAS_PASADAS=1000000"});
  ASSERT_TRUE(program.started());
  struct Log {
    vexra_test::ProgramProcess& program;
    bool contains(const std::string& text) const { return program.log().find(text) != std::string::npos; }
    std::string all() const { return program.log(); }
  } log{program};

  ASSERT_TRUE(waitFor([&] { return log.contains("anfitrion escuchando en 127.0.0.1:" + portText + " (TCP)"); }, 60))
      << log.all();
  EXPECT_FALSE(log.contains(password)) << "the password must not be logged";
  TestGuest guest;
  ASSERT_TRUE(guest.connectTo(port));
  ASSERT_EQ(guest.handshakeWith(nullptr, password), kHandshakeDone) << guest.handshake.failure << log.all();

  // The streams: a decoded picture and a run of sound packets.
  NetplayVideoReceiver video;
  NetplayAudioReceiver audio;
  ImageDecoder decoder;
  std::vector<uint8_t> pixels;
  int pictures = 0, soundPackets = 0;
  uint32_t padSequence = 0;
  NetplayPadRecord pad;
  const auto serve = [&] {
    guest.poll();
    NetplayMessage message;
    while (!guest.received.empty()) {
      message = guest.received.front();
      guest.received.erase(guest.received.begin());
      std::string error;
      if (message.type == VIDEO_CONFIG && applyVideoConfig(video, message.payload.data(), message.length)) {
        decoder.open(video.config, error);
      } else if (message.type == VIDEO_CHUNK) {
        NetplayVideoPicture picture;
        bool got = false;
        if (checkVideoChunk(video, message.payload.data(), message.length, picture) == kPictureComplete &&
            decoder.decode(picture.data.data(), picture.data.size(), pixels, got, error) && got)
          ++pictures;
      } else if (message.type == AUDIO_CONFIG) {
        applyAudioConfig(audio, message.payload.data(), message.length);
      } else if (message.type == AUDIO_PACKET) {
        NetplayAudioPacket packet;
        if (checkAudioPacket(audio, message.payload.data(), message.length, packet) == 0) ++soundPackets;
      } else if (message.type == PING) {
        guest.send(PONG, test::byteVector(message.payload.data(), 8));
      } else if (message.type == BYE) {
        guest.received.insert(guest.received.begin(), message);
        return;
      }
    }
    guest.send(PAD, encodePadMessage(++padSequence, pad));
  };
  // The demo plays its movie before the scene: the pictures counted are
  // those that come once it says it draws the scene (it says so once the
  // scene's first picture is on the display).
  bool drawing = false;
  ASSERT_TRUE(waitFor(
      [&] {
        serve();
        if (!drawing && log.contains("demo: dibujando hasta que se cierre la ventana")) {
          drawing = true;
          pictures = 0;
        }
        return drawing && pictures >= 5 && soundPackets >= 20;
      },
      60))
      << pictures << " pictures, " << soundPackets << " sound packets\n"
      << log.all();
  EXPECT_EQ(video.config.codec, kVideoH264);
  EXPECT_EQ(audio.config.codec, kAudioOpus);
  EXPECT_TRUE(log.contains("imagen: codificador libx264"));
  // The demo's picture, not a blank one: many different colours.
  std::vector<uint32_t> colours;
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4 * 97) {
    uint32_t c;
    std::memcpy(&c, &pixels[i], 4);
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  EXPECT_GT(colours.size(), 20u);

  // The guest's cross reaches the demo's port 2.
  EXPECT_TRUE(log.contains("invitado conectado desde 127.0.0.1:"));
  pad.buttons = velk::input::kPadCross;
  pad.pressures[6] = 0xFF;
  ASSERT_TRUE(waitFor(
      [&] {
        serve();
        return log.contains("demo: jugador 2: cruz pulsada");
      },
      30))
      << log.all();
  EXPECT_TRUE(log.contains("demo: mando 2 presente (jugador 2)"));

  // A frame altered on the way: the host ends the session with BYE 3.
  std::vector<uint8_t> altered = guest.frame(PAD, encodePadMessage(++padSequence, pad));
  altered[6] ^= 0x01;
  guest.sendRaw(altered);
  ASSERT_TRUE(guest.waitClosed(nullptr, 2000));
  NetplayMessage bye;
  ASSERT_TRUE(guest.take(BYE, bye)) << log.all();
  EXPECT_EQ(bye.payload[0], kByeBadMessage);
  EXPECT_TRUE(waitFor(
      [&] {
        return log.contains("desconectado (mensaje no valido: firma no valida); el puerto 2 vuelve a [jugador2]");
      },
      10))
      << log.all();
  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace velk::netplay
