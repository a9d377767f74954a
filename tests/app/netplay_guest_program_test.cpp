// The guest program end to end: the real vexra started with --invitado
// under an X display connects over loopback to a host made of the wire's own
// pieces, passes the handshake, shows the host's Motion JPEG test pattern
// (read back from the capture its script takes), plays the host's PCM tone
// (read from the copy of what its sound device played), sends its pad at
// most sixty times a second, and when its script closes the window says
// BYE 1 and exits with 0; a wrong password ends it with 2.

#include "netplay/codecs.h"
#include "netplay_test_host.h"
#include "support/planted_links.h"
#include "support/program_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velk::netplay {
namespace {

namespace fs = std::filesystem;
using namespace test;

constexpr uint16_t kPictureWidth = 320, kPictureHeight = 240;

vexra_test::ProgramProcess startGuest(const fs::path& dir, uint16_t port, const char* password, const char* script) {
  return vexra_test::ProgramProcess(
      dir, VEXRA_PROGRAM, "vexra", {"--invitado", "127.0.0.1:" + std::to_string(port)},
      {std::string("VELK_RED_CLAVE=") + password, std::string("VELK_INVITADO_GUION=") + script,
       "VELK_INVITADO_CAPTURAS=" + (dir / "captura").string(), "VELK_INVITADO_WAV=" + (dir / "sonido.raw").string(),
       "SDL_AUDIODRIVER=dummy"});
}

TEST(NetplayGuestProgram, ShowsTheHostsPictureAndPlaysItsSoundAndDrivesPortTwo) {
  const test_support::TempFolder folder("vexra-guest-session-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  TestHost host;
  vexra_test::ProgramProcess guest = startGuest(dir, host.port(), kPassword, "conectado+2:captura,conectado+3:cerrar");
  ASSERT_TRUE(guest.started());
  ASSERT_TRUE(host.accept()) << guest.log();
  const auto beforeHandshake = Clock::now();  // no PAD goes before the handshake's end
  ASSERT_EQ(host.handshake(), kHandshakeDone) << guest.log();

  const std::vector<uint8_t> encoded = patternKeyPicture(kPictureWidth, kPictureHeight);
  ASSERT_FALSE(encoded.empty());

  ASSERT_TRUE(host.send(VIDEO_CONFIG, videoConfig(1, kPictureWidth, kPictureHeight)));
  ASSERT_TRUE(host.send(AUDIO_CONFIG, pcmConfig(1)));
  // The host's pace: a sound packet every 10 ms, a picture every 100 ms,
  // until the guest says goodbye.
  const auto start = Clock::now();
  uint32_t packets = 0, pictures = 0;
  std::vector<uint32_t> pads;  // their sequences
  Clock::time_point byeArrived;
  int bye = -1;
  NetplayMessage message;
  while (bye < 0 && !host.closed() && Clock::now() - start < vexra_test::scaled(std::chrono::seconds(60))) {
    const auto elapsed = Clock::now() - start;
    while (std::chrono::milliseconds(10) * packets <= elapsed) host.send(AUDIO_PACKET, tonePacket(packets++));
    if (std::chrono::milliseconds(100) * pictures <= elapsed) {
      NetplayVideoPicture picture;
      picture.number = ++pictures;
      picture.keyframe = true;
      picture.hostTime = uint32_t(netplayNowMs());
      picture.data = encoded;
      for (const auto& chunk : splitVideoChunks(picture, 1)) host.send(VIDEO_CHUNK, chunk);
    }
    while (host.receive(message, std::chrono::milliseconds(2))) {
      uint32_t sequence = 0;
      NetplayPadRecord record;
      if (message.type == PAD && decodePadMessage(message.payload.data(), message.length, sequence, record))
        pads.push_back(sequence);
      if (message.type == BYE) {
        byeArrived = Clock::now();
        bye = message.payload[0];
      }
    }
  }
  EXPECT_EQ(bye, kByeLeft) << guest.log();
  EXPECT_EQ(guest.stop(), 0) << guest.log();
  const std::string log = guest.log();
  EXPECT_NE(log.find("[red] invitado: CONECTADO - Conectado: eres el jugador 2"), std::string::npos) << log;
  EXPECT_NE(log.find("[red] invitado cerrado: DESCONECTADO - Desconectado: cerrado por el invitado"), std::string::npos)
      << log;

  // PAD messages from the connection to the goodbye, in sequence from 1, and
  // never more than one a sixtieth of a second: a loaded machine may make
  // the guest skip some, never send more. (Their cadence on the session's
  // clock: NetplayGuestTest.SendsThePadOnceASixtiethOfASecond.)
  ASSERT_FALSE(pads.empty());
  for (size_t i = 0; i < pads.size(); ++i) ASSERT_EQ(pads[i], i + 1) << "PAD " << i;
  const double periods = std::chrono::duration<double>(byeArrived - beforeHandshake).count() * 1e9 / 16'667'000;
  EXPECT_LE(double(pads.size()), periods + 1);

  // The capture: the 4:3 picture scaled into the 960 x 540 window with black
  // bars at the sides, each quadrant in its colour.
  int width = 0, height = 0, channels = 0;
  unsigned char* shot = stbi_load((dir / "captura-1.png").c_str(), &width, &height, &channels, 4);
  ASSERT_NE(shot, nullptr) << log;
  ASSERT_EQ(width, 960);
  ASSERT_EQ(height, 540);
  auto pixel = [&](int x, int y) { return shot + (size_t(y) * width + x) * 4; };
  for (int c = 0; c < 3; ++c) EXPECT_LE(pixel(40, 270)[c], 8) << "bar";
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const int x = 300 + 360 * (quadrant & 1), y = 135 + 270 * (quadrant >> 1);  // the quadrant's centre
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixel(x, y)[c], kQuadrantColours[quadrant][c], 16) << quadrant << " " << c;
    }
  }
  stbi_image_free(shot);

  // The sound: the device played the tone at its level and pitch.
  std::ifstream raw(dir / "sonido.raw", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u + 4 * 48000u) << "less than a second of sound";
  const auto* frames = reinterpret_cast<const int16_t*>(bytes.data() + 44);
  const size_t count = (bytes.size() - 44) / 4;
  // The loudest tenth of a second is the steady tone.
  double bestEnergy = 0;
  size_t bestStart = 0;
  for (size_t start = 0; start + 4800 <= count; start += 2400) {
    double energy = 0;
    for (size_t i = start; i < start + 4800; ++i) energy += double(frames[2 * i]) * frames[2 * i];
    if (energy > bestEnergy) bestEnergy = energy, bestStart = start;
  }
  EXPECT_NEAR(std::sqrt(bestEnergy / 4800), kToneAmplitude / std::sqrt(2.0), kToneAmplitude * 0.03);
  int crossings = 0;
  for (size_t i = bestStart + 1; i < bestStart + 4800; ++i) {
    if ((frames[2 * i] >= 0) != (frames[2 * i - 2] >= 0)) ++crossings;
  }
  EXPECT_NEAR(crossings, 200, 4);  // 1 kHz: two crossings a millisecond
}

// The connection form as the game's menus look without the game's files:
// the light chevrons behind the rows, the selected row's red chevron and
// red arrows beside its value box (whose ends are pointed), the message on
// the plain panel and the footer band, the text in DejaVu Sans. Read from
// the 960 x 540 window's capture: its 4:3 area is 720 x 540 at x 120, so a
// layout unit is 720 / 512 pixels across and 540 / 512 down.
TEST(NetplayGuestProgram, TheFormHasTheLookOfTheGamesMenus) {
  const test_support::TempFolder folder("vexra-guest-look-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  vexra_test::ProgramProcess guest(dir, VEXRA_PROGRAM, "vexra", {"--invitado", "127.0.0.1:50650"},
                                   {"VELK_INVITADO_GUION=formulario+1:captura,formulario+2:cerrar",
                                    "VELK_INVITADO_CAPTURAS=" + (dir / "forma").string(), "SDL_AUDIODRIVER=dummy",
                                    "HOME=" + dir.string()});
  ASSERT_TRUE(guest.waitForLine("[red] guion: captura ")) << guest.log();
  EXPECT_EQ(guest.stop(), 0) << guest.log();
  EXPECT_NE(guest.log().find("letra y graficos del juego de la cache: ninguno (DejaVu Sans)"), std::string::npos)
      << guest.log();
  int width = 0, height = 0, channels = 0;
  unsigned char* shot = stbi_load((dir / "forma-1.png").c_str(), &width, &height, &channels, 4);
  ASSERT_NE(shot, nullptr) << guest.log();
  ASSERT_EQ(width, 960);
  ASSERT_EQ(height, 540);
  const auto unitPixel = [&](float x, float y) {
    const int px = int(120 + x * 720.0f / 512), py = int(y * 540.0f / 512);
    const unsigned char* p = shot + (size_t(py) * 960 + size_t(px)) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto windowPixel = [&](int x, int y) {
    const unsigned char* p = shot + (size_t(y) * 960 + size_t(x)) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) <= 6 && std::abs(a[1] - b[1]) <= 6 && std::abs(a[2] - b[2]) <= 6;
  };
  struct Expected {
    const char* what;
    float x, y;
    std::array<int, 3> colour;
  };
  // The password row (row 2, centred at y 222) is selected: the address came
  // with the command line, the password did not.
  const Expected expected[] = {
      {"inside the big background chevron", 20, 205, {230, 230, 230}},
      {"the page beside the rows", 500, 300, {244, 244, 244}},
      {"the selected row's chevron, above where a bar would be", 23.5f, 215, {252, 1, 1}},
      {"the red arrow right of the value box", 474, 219, {252, 1, 1}},
      {"outside the value box's pointed left end", 281, 216, {244, 244, 244}},
      {"the value box (black: selected)", 440, 226, {0, 0, 0}},
  };
  for (const Expected& e : expected) {
    const auto got = unitPixel(e.x, e.y);
    EXPECT_TRUE(near(got, e.colour)) << e.what << ": " << got[0] << "," << got[1] << "," << got[2];
  }
  // The message panel and the footer, across the whole window (also its margins).
  EXPECT_TRUE(near(windowPixel(5, int(440 * 540.0f / 512)), {14, 14, 14}));
  EXPECT_TRUE(near(windowPixel(5, 530), {12, 20, 36}));
  stbi_image_free(shot);
}

TEST(NetplayGuestProgram, AWrongPasswordEndsWithExitCodeTwo) {
  const test_support::TempFolder folder("vexra-guest-rejected-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  TestHost host;
  // A capture request names a file of the captures folder only: a path
  // that climbs out of it is refused, and the request still goes. The
  // request is there before the guest starts, so its first frame serves it;
  // the script's close can only come in a later frame (after the refusal).
  { std::ofstream(dir / "peticion") << "../fuera.png\n"; }
  vexra_test::ProgramProcess guest = startGuest(dir, host.port(), "otra clave", "rechazado+0.5:cerrar");
  ASSERT_TRUE(host.accept()) << guest.log();
  EXPECT_EQ(host.handshake(), kHandshakeRejected);
  ASSERT_TRUE(guest.waitForLine("[red] invitado cerrado: RECHAZADO")) << guest.log();
  EXPECT_EQ(guest.stop(), 2) << guest.log();
  const std::string log = guest.log();
  EXPECT_NE(log.find("[red] invitado: RECHAZADO"), std::string::npos) << log;
  EXPECT_NE(log.find("nombre no valido (solo un nombre de archivo en la carpeta de capturas): ../fuera.png"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(dir / "peticion"));
  EXPECT_FALSE(fs::exists(dir.parent_path() / "fuera.png"));
}

// Links left under the names of the guest's captures and of their
// temporaries, for a capture of its script and for one asked through the
// request file: each capture is a file of its own in the link's place, and
// what the links point to (files beside the captures) stays whole.
TEST(NetplayGuestProgram, CapturesReplaceLinksPlantedUnderTheirNames) {
  const test_support::TempFolder folder("vexra-guest-links-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  std::ofstream(dir / "portable.txt") << "";
  const fs::path captures = dir / "capturas";
  fs::create_directories(captures);
  const fs::path scripted = dir / "guion-1.png", requested = captures / "pedida.png";
  vexra_test::PlantedLinks links(dir);
  for (const fs::path& written : {scripted, requested}) {
    links.plant(written);
    links.plant(written.string() + ".tmp");
  }
  vexra_test::ProgramProcess guest(
      dir, VEXRA_PROGRAM, "vexra", {"--invitado", "127.0.0.1:50650"},
      {"VELK_INVITADO_GUION=formulario+1:captura", "VELK_INVITADO_CAPTURAS=" + (dir / "guion").string(),
       "SDL_AUDIODRIVER=dummy", "HOME=" + dir.string()});
  ASSERT_TRUE(guest.waitForLine("[red] guion: captura guardada: " + scripted.string())) << guest.log();
  { std::ofstream(dir / "peticion.tmp") << "pedida.png\n"; }
  fs::rename(dir / "peticion.tmp", dir / "peticion");
  ASSERT_TRUE(guest.waitForLine("[red] captura del invitado guardada: " + requested.string())) << guest.log();
  EXPECT_EQ(guest.stop(), 0) << guest.log();

  for (const fs::path& written : {scripted, requested}) {
    SCOPED_TRACE(written);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
    int width = 0, height = 0, channels = 0;
    unsigned char* shot = stbi_load(written.c_str(), &width, &height, &channels, 4);
    EXPECT_NE(shot, nullptr);
    stbi_image_free(shot);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 540);
    EXPECT_FALSE(fs::exists(fs::symlink_status(written.string() + ".tmp")));
  }
  EXPECT_EQ(links.followed(), std::vector<fs::path>{}) << "links whose targets were written";
}

bool xdotool(const std::string& arguments) {
  return std::system(("timeout 30 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The configuration folder the program says it uses.
fs::path configFolderOf(const std::string& log) {
  const size_t at = log.find(" config=");
  if (at == std::string::npos) return {};
  const size_t start = at + 8;
  return log.substr(start, log.find(' ', start) - start);
}

// The form as a player fills it: the address from the command line, the
// password typed, a click on "Conectar". red.ini then holds the host's
// address and port (never the password), and the next start without an
// address opens the form with them, which cross on the pad submits.
TEST(NetplayGuestProgram, TheFormRemembersTheHostButNeverThePassword) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  const test_support::TempFolder folder("vexra-guest-form-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  TestHost host;
  const std::string port = std::to_string(host.port());
  fs::path ini;
  {
    vexra_test::ProgramProcess guest(dir, VEXRA_PROGRAM, "vexra", {"--invitado", "127.0.0.1:" + port},
                                     {"VELK_INVITADO_GUION=conectado+0.5:cerrar", "SDL_AUDIODRIVER=dummy",
                                      "HOME=" + dir.string()});
    ASSERT_TRUE(guest.waitForLine("[red] invitado: formulario de conexion\n")) << guest.log();
    // The password's row is selected (the address came with the command).
    ASSERT_TRUE(xdotool(std::string("search --sync --name 'Vexra - invitado' windowfocus --sync type --delay 30 '") +
                        kPassword + "'"));
    // "Conectar", the fourth row, at the middle of the 960 x 540 window's 4:3 area.
    ASSERT_TRUE(xdotool("search --sync --name 'Vexra - invitado' mousemove --window %1 480 272 click 1"));
    ASSERT_TRUE(host.accept()) << guest.log();
    EXPECT_EQ(host.handshake(), kHandshakeDone) << guest.log();
    EXPECT_TRUE(guest.waitForLine("[red] invitado: conectando a 127.0.0.1 puerto " + port)) << guest.log();
    EXPECT_EQ(guest.stop(), 0) << guest.log();
    ini = configFolderOf(guest.log()) / "red.ini";
  }
  std::ifstream in(ini, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("\ndireccion = 127.0.0.1\npuerto = " + port + "\n"), std::string::npos) << ini << ":\n" << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;

  // No address: the form comes with red.ini's; cross connects there (the
  // test host's listener takes the connection; the script closes the window
  // while the password is being checked).
  vexra_test::ProgramProcess again(dir, VEXRA_PROGRAM, "vexra", {"--invitado"},
                                   {std::string("VELK_RED_CLAVE=") + kPassword,
                                    "VELK_INVITADO_GUION=formulario+1:cruz:0.3,contrasena+0.5:cerrar",
                                    "SDL_AUDIODRIVER=dummy", "HOME=" + dir.string()});
  EXPECT_TRUE(again.waitForLine("[red] invitado: formulario de conexion (direccion y puerto de red.ini)")) << again.log();
  EXPECT_TRUE(again.waitForLine("[red] invitado: conectando a 127.0.0.1 puerto " + port)) << again.log();
  EXPECT_TRUE(again.waitForLine("[red] invitado cerrado: ")) << again.log();
  EXPECT_EQ(again.stop(), 0) << again.log();
}

}  // namespace
}  // namespace velk::netplay
