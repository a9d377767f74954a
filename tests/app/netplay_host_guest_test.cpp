// Network play between two real programs: the bundled demo started with
// --anfitrion on the test's display, and vexra --invitado on a second X
// display of its own, connected over loopback. The guest must show the
// host's picture (its captures checked against the host's own captures of
// the same scene), play the host's sound (the ping the host's own output
// file holds, at its pitch, in the copy of what the guest's sound device
// played; its level is checked without a real-time device in
// tests/netplay/guest_sound_test.cpp), and its pad must reach the
// demo's port 2 (the second ship lights up in the host's picture while X,
// the cross of the guest's pad, is held on its keyboard). Closing the
// guest's window says BYE 1 and exits with 0; a wrong password exits with 2.
// The test presses and releases the keys itself, so each capture waits for
// what it shows, not for a moment in time.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/png_file.h"
#include "support/program_process.h"
#include "support/temp_folder.h"
#include "tone_analysis.h"

namespace fs = std::filesystem;

namespace {

using vexra_test::Png;
using vexra_test::ProgramProcess;
using vexra_test::Rgb;
using vexra_test::waitFor;

constexpr const char* kPassword = "caballo correcto bateria";

// The demo's ships (guest/demo/pad.c, player2.c): 24 pixels, their bars'
// crossing at (x + 12, y + 18). Player 1's stays put without input.
constexpr int kShipY = 448 - 3 * 24;
constexpr int kShip1X = (640 - 24) / 2, kShip2X = kShip1X + 3 * 24;
constexpr Rgb kShip1White{0xF0, 0xF0, 0xF0}, kShip2Green{0x40, 0xC0, 0x40}, kShip2Lit{0xFF, 0xE0, 0x20};

// A second X server for the guest's window, on a display number it picks
// itself; stopped with the test, also when an assertion ends it early.
class SecondDisplay {
 public:
  SecondDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (m_pid > 0 && ::poll(&ready, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) m_name = ":" + number;
  }
  ~SecondDisplay() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  SecondDisplay(const SecondDisplay&) = delete;
  SecondDisplay& operator=(const SecondDisplay&) = delete;

  const std::string& name() const { return m_name; }  // empty when it did not start

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

// The program's output holds `text` anywhere (the two programs' lines come
// in no fixed order), within `seconds`.
bool logHas(const ProgramProcess& program, const std::string& text, int seconds = 60) {
  return waitFor([&] { return program.log().find(text) != std::string::npos; }, seconds);
}

uint16_t freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(a[c] - b[c]) > tolerance) return false;
  return true;
}

// The host's picture of 640 x 448 as the guest's 960 x 540 window shows it:
// the streamed picture (`width` x `height`, the host's 4:3 shape) scaled to
// the window's height and centred.
struct GuestView {
  double left = 0, scaleX = 1, scaleY = 1;
  GuestView(int width, int height) {
    const double scale = std::min(540.0 / height, 960.0 / width);
    left = (960 - width * scale) / 2;
    scaleX = width * scale / 640;
    scaleY = height * scale / 448;
  }
  Rgb at(const Png& shot, int x, int y) const {
    return shot.at(int(left + (x + 0.5) * scaleX), int((y + 0.5) * scaleY));
  }
};

// The median colour of rows y0..y1 of the host's picture, sampled every 4
// pixels across: the demo's background gradient, whatever shapes move over it.
Rgb bandMedian(const std::function<Rgb(int, int)>& pixel, int y0, int y1) {
  std::array<std::vector<int>, 3> values;
  for (int y = y0; y < y1; y += 2)
    for (int x = 2; x < 640; x += 4) {
      const Rgb p = pixel(x, y);
      for (int c = 0; c < 3; ++c) values[c].push_back(p[c]);
    }
  Rgb median{};
  for (int c = 0; c < 3; ++c) {
    std::nth_element(values[c].begin(), values[c].begin() + values[c].size() / 2, values[c].end());
    median[c] = values[c][values[c].size() / 2];
  }
  return median;
}

// The guest's captures go through its request file; the file it wrote is
// named in its log.
std::optional<Png> guestCapture(ProgramProcess& guest, const fs::path& dir, const std::string& name) {
  { std::ofstream(dir / "peticion.tmp") << name << "\n"; }
  fs::rename(dir / "peticion.tmp", dir / "peticion");
  const std::string announced = "[red] captura del invitado guardada: ";
  if (!guest.waitForLine(announced, 15)) return std::nullopt;
  const std::string log = guest.log();
  const size_t start = log.rfind(announced) + announced.size();
  const fs::path path = log.substr(start, log.find('\n', start) - start);
  Png shot = vexra_test::readPng(path);
  fs::remove(path);
  if (shot.width != 960 || shot.height != 540) return std::nullopt;
  return shot;
}

std::optional<Png> hostCapture(ProgramProcess& host, const fs::path& dir, const std::string& name) {
  if (!host.requestCapture(name, 30)) return std::nullopt;
  Png shot = vexra_test::readPng(dir / "capturas" / name);
  fs::remove(dir / "capturas" / name);
  if (shot.width != 640 || shot.height != 448) return std::nullopt;
  return shot;
}

// The left channel of raw stereo 16-bit frames from `offset` bytes on.
std::vector<int16_t> leftChannel(const fs::path& path, size_t offset) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<int16_t> left;
  for (size_t i = offset; i + 4 <= bytes.size(); i += 4)
    left.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return left;
}

// The demo's ping (circle on pad 1): 880 Hz. The stretches at its pitch in
// a recording; endedPings only once the last of them has ended.
constexpr double kPingHz = 2103.0 * 48'000 / (4096 * 28);
std::vector<tone_test::Tone> pings(const std::vector<int16_t>& left) {
  std::vector<tone_test::Tone> found;
  for (const tone_test::Tone& t : tone_test::findTones(left))
    if (std::abs(t.frequency - kPingHz) <= 0.01 * kPingHz) found.push_back(t);
  return found;
}
std::vector<tone_test::Tone> endedPings(const std::vector<int16_t>& left) {
  std::vector<tone_test::Tone> found = pings(left);
  if (found.empty() || found.back().end + 12'000 > left.size()) return {};
  return found;
}

// xdotool on the test's display, or on `display` when one is named.
bool xdotool(const std::string& arguments, const std::string& display = "") {
  const std::string on = display.empty() ? "" : "DISPLAY=" + display + " ";
  return std::system((on + "timeout 30 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

ProgramProcess startGuest(const fs::path& dir, const std::string& display, uint16_t port, const std::string& password,
                          const std::string& script) {
  return ProgramProcess(dir, VEXRA_PROGRAM, "vexra", {"--invitado", "127.0.0.1:" + std::to_string(port)},
                        {"DISPLAY=" + display, "VELK_RED_CLAVE=" + password, "VELK_INVITADO_GUION=" + script,
                         "VELK_INVITADO_WAV=" + (dir / "sonido.raw").string(), "SDL_AUDIODRIVER=dummy",
                         "HOME=" + dir.string()});
}

TEST(NetplayHostAndGuest, TheGuestSeesHearsAndDrivesTheHostsDemo) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  const test_support::TempFolder folder("vexra-red-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path hostDir = folder.path() / "anfitrion", guestDir = folder.path() / "invitado";
  fs::create_directories(hostDir);
  fs::create_directories(guestDir);
  std::ofstream(hostDir / "portable.txt") << "";
  std::ofstream(guestDir / "portable.txt") << "";
  const SecondDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no second X display";

  const uint16_t port = freeLoopbackPort();
  ProgramProcess host(hostDir, VEXRA_PROGRAM, "vexra",
                      {VEXRA_DEMO_ISO, "--anfitrion", "--escuchar", "127.0.0.1", "--puerto", std::to_string(port)},
                      {"VELK_RED_CLAVE=" + std::string(kPassword), "SDL_AUDIODRIVER=dummy", "VEXRA_DIALOGOS=cancelar",
                       "HOME=" + hostDir.string(), "VELK_SALIDA_WAV=" + (hostDir / "salida.wav").string()});
  ASSERT_TRUE(host.waitForLine("[red] anfitrion escuchando en 127.0.0.1:" + std::to_string(port))) << host.log();
  ASSERT_TRUE(host.waitForLine("demo: dibujando hasta que se cierre la ventana")) << host.log();

  ProgramProcess guest = startGuest(guestDir, display.name(), port, kPassword, "");
  ASSERT_TRUE(logHas(guest, "[red] invitado: CONECTADO - Conectado: eres el jugador 2")) << guest.log();
  ASSERT_TRUE(logHas(host, "demo: mando 2 presente (jugador 2)")) << host.log();
  ASSERT_TRUE(logHas(guest, "[red] imagen: h264 ")) << guest.log();
  int width = 0, height = 0;
  {
    const std::string log = guest.log();
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("[red] imagen: h264 "), "[red] imagen: h264 %dx%d", &width, &height),
              2);
  }
  const GuestView view(width, height);
  const auto ship = [](const auto& pixel, int x) { return pixel(x + 12, kShipY + 18); };

  // Before the press: both pictures show the two ships unlit and the same
  // background (the guest's first captures may come before its first
  // picture, or before the first that has the second ship).
  std::optional<Png> guestShot;
  ASSERT_TRUE(waitFor(
      [&] {
        guestShot = guestCapture(guest, guestDir, "antes.png");
        if (!guestShot) return false;
        const auto pixel = [&](int x, int y) { return view.at(*guestShot, x, y); };
        return near(ship(pixel, kShip1X), kShip1White, 40) && near(ship(pixel, kShip2X), kShip2Green, 40);
      },
      60))
      << guest.log();
  const std::optional<Png> hostShot = hostCapture(host, hostDir, "antes.png");
  ASSERT_TRUE(hostShot) << host.log();
  const auto hostPixel = [&](int x, int y) { return hostShot->at(x, y); };
  const auto guestPixel = [&](int x, int y) { return view.at(*guestShot, x, y); };
  EXPECT_TRUE(near(ship(hostPixel, kShip1X), kShip1White, 16));
  EXPECT_TRUE(near(ship(hostPixel, kShip2X), kShip2Green, 16));
  EXPECT_TRUE(near(ship(guestPixel, kShip2X), kShip2Green, 40));
  // The background in bands below the guest's statistics lines. The two
  // captures are a few frames apart, and the demo's big triangles may cover
  // most of a middle band in one of them: most bands must match.
  int matching = 0;
  std::string bands;
  for (int band = 1; band < 14; ++band) {
    const Rgb h = bandMedian(hostPixel, 32 * band, 32 * band + 32), g = bandMedian(guestPixel, 32 * band, 32 * band + 32);
    matching += near(h, g, 16);
    bands += " " + std::to_string(band) + ": " + std::to_string(h[0]) + "," + std::to_string(h[1]) + "," +
             std::to_string(h[2]) + " / " + std::to_string(g[0]) + "," + std::to_string(g[1]) + "," +
             std::to_string(g[2]);
  }
  EXPECT_GE(matching, 10) << "host / guest band medians:" << bands;
  // A black bar at each side of the guest's window.
  EXPECT_TRUE(near(guestShot->at(20, 270), {0, 0, 0}, 8));
  EXPECT_TRUE(near(guestShot->at(940, 270), {0, 0, 0}, 8));

  // The guest's cross reaches port 2: the ship lights up on the host, and
  // the guest sees it lit, for as long as X is held.
  ASSERT_TRUE(xdotool("search --sync --name 'Vexra - invitado' windowfocus --sync keydown x", display.name()));
  ASSERT_TRUE(logHas(host, "demo: jugador 2: cruz pulsada", 30)) << host.log();
  std::optional<Png> litHost;
  ASSERT_TRUE(waitFor(
      [&] {
        litHost = hostCapture(host, hostDir, "cruz.png");
        return litHost && near(ship([&](int x, int y) { return litHost->at(x, y); }, kShip2X), kShip2Lit, 16);
      },
      30))
      << host.log();
  std::optional<Png> litGuest;
  EXPECT_TRUE(waitFor(
      [&] {
        litGuest = guestCapture(guest, guestDir, "cruz.png");
        return litGuest && near(ship([&](int x, int y) { return view.at(*litGuest, x, y); }, kShip2X), kShip2Lit, 40);
      },
      30))
      << guest.log();
  ASSERT_TRUE(xdotool("keyup x", display.name()));

  // The sound: the host's player 1 presses circle (C on the host's window)
  // and the demo pings; the guest plays the ping at its pitch.
  std::vector<tone_test::Tone> hostPings;
  ASSERT_TRUE(xdotool("search --sync --name 'Vexra demo' windowfocus --sync keydown c"));
  EXPECT_TRUE(logHas(host, "demo: circulo: 880 Hz en la SPU2", 30)) << host.log();
  xdotool("keyup c");
  EXPECT_TRUE(waitFor([&] { return !(hostPings = endedPings(leftChannel(hostDir / "salida.wav", 44))).empty(); }, 30));
  // The guest's copy of what it played holds the whole ping before it closes.
  EXPECT_TRUE(waitFor([&] { return !endedPings(leftChannel(guestDir / "sonido.raw", 44)).empty(); }, 30))
      << "the guest played no ping";

  // Closing the guest's window: BYE 1, which the host names, and exit code 0.
  EXPECT_EQ(guest.stop(), 0) << guest.log();
  EXPECT_NE(guest.log().find("[red] invitado cerrado: DESCONECTADO - Desconectado: cerrado por el invitado"),
            std::string::npos)
      << guest.log();
  EXPECT_TRUE(logHas(host, "desconectado (el invitado se fue: salio)", 10)) << host.log();

  if (!hostPings.empty()) {
    // Whole pings were there before the close; a late piece may end the copy.
    const std::vector<tone_test::Tone> played = pings(leftChannel(guestDir / "sonido.raw", 44));
    ASSERT_FALSE(played.empty()) << "the guest played no ping";
    // A loaded machine may cut either side's sound (an underrun fades it
    // out and in again), so the level played on a real-time device says
    // more about the machine than about the program: it is checked where
    // the test is the device (NetplayGuestSound.ThePingPlaysAtTheLevelTheHostSent).
    // Here, the loudest piece has the ping's pitch.
    const tone_test::Tone loudest =
        *std::max_element(played.begin(), played.end(), [](const auto& a, const auto& b) { return a.peak < b.peak; });
    EXPECT_NEAR(loudest.frequency, kPingHz, 0.01 * kPingHz);
  }

  // A wrong password: the host refuses, the guest exits with 2.
  ProgramProcess refused = startGuest(guestDir, display.name(), port, "otra clave", "rechazado+0.5:cerrar");
  EXPECT_TRUE(logHas(refused, "[red] invitado cerrado: RECHAZADO", 30)) << refused.log();
  EXPECT_EQ(refused.stop(), 2) << refused.log();

  EXPECT_EQ(host.log().find(kPassword), std::string::npos) << "the password must not be logged";
  EXPECT_EQ(guest.log().find(kPassword), std::string::npos) << "the password must not be logged";
  EXPECT_EQ(host.stop(), 0) << host.log();
}

// Pixels of one colour (within 12 per channel) in a part of a capture.
int countColour(const Png& shot, const Rgb& colour, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < std::min(y1, shot.height); ++y)
    for (int x = x0; x < std::min(x1, shot.width); ++x) count += near(shot.at(x, y), colour, 12);
  return count;
}

// Hosting switched on in the options window's network section with an empty
// password field: hosting draws a password, which only the panel shows (the
// log says a new one was drawn; the banner over the game leaves it out).
// The banner's eight seconds run from the status change, also while the
// window is open: the menu's clock counts frames here and its script takes
// both captures, so they come at known points of the banner's time however
// slowly the machine draws.
TEST(NetplayHostAndGuest, HostingFromTheOptionsPanelDrawsAPasswordThatOnlyThePanelShows) {
  const test_support::TempFolder folder("vexra-red-panel-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  std::ofstream(dir / "portable.txt") << "";
  const uint16_t port = freeLoopbackPort();
  ProgramProcess host(
      dir, VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO},
      {"SDL_AUDIODRIVER=dummy", "VEXRA_DIALOGOS=cancelar", "HOME=" + dir.string(), "VELK_RED_ESCUCHAR=127.0.0.1",
       "VELK_RED_PUERTO=" + std::to_string(port), "VELK_MENU_RELOJ=fotogramas",
       "VELK_MENU_GUION=0.5:seccion=red, 0.75:abrir, 1:red_anfitrion=1, 1.5:captura=panel.png, "
       "1.75:cerrar, 2.25:captura=banner.png"});
  const std::string started = "[red] anfitrion desde el juego: puerto " + std::to_string(port) +
                              ", calidad media, solo en 127.0.0.1, contrasena nueva\n";
  ASSERT_TRUE(logHas(host, started, 90)) << host.log();
  // A scripted capture, once the program has announced it: a "[captura] "
  // line whose path ends in the name.
  const auto capture = [&](const std::string& name) {
    const std::string announced = "[captura] ", ending = "/" + name + "\n";
    const auto written = [&] {
      const std::string log = host.log();
      for (size_t at = log.find(announced); at != std::string::npos; at = log.find(announced, at + 1)) {
        const size_t next = log.find('\n', at) + 1;
        if (next > 0 && next >= at + announced.size() + ending.size() &&
            log.compare(next - ending.size(), ending.size(), ending) == 0)
          return true;
      }
      return false;
    };
    return waitFor(written, 90) ? vexra_test::readPng(dir / "capturas" / name) : Png{};
  };

  // The panel half a second after the start: "Esperando al invitado..." in
  // its yellow, the password in the bold font below it, and no banner over
  // the window (its time runs, but it waits for the window to close).
  const Png panel = capture("panel.png");
  ASSERT_GT(panel.width, 0) << host.log();
  EXPECT_GT(countColour(panel, {255, 217, 89}, 0, 0, panel.width, panel.height), 100) << "the waiting line";
  EXPECT_LE(countColour(panel, {252, 1, 1}, 0, 0, panel.width / 2, panel.height / 3), 20) << "a banner over the window";

  // Half a second after the window closed, a second and a quarter into the
  // banner: at the top left, with the host's red mark.
  const Png banner = capture("banner.png");
  ASSERT_GT(banner.width, 0) << host.log();
  EXPECT_NE(host.log().find("[menu] guion cerrar\n"), std::string::npos) << host.log();
  EXPECT_GT(countColour(banner, {252, 1, 1}, 0, 0, banner.width / 2, banner.height / 3), 20)
      << "no hosting banner at the top left";

  // Nothing logged names a password of the alphabet hosting draws from.
  const std::string log = host.log();
  const size_t line = log.find("[red] anfitrion desde el juego");
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(log.find("clave", line), std::string::npos) << log;
  EXPECT_EQ(host.stop(), 0) << host.log();
}

}  // namespace
