// The options window in the real vexra program over the demo disc, on a
// private X display: a menu script opens it in the sound section, where a
// pad button raises the focused volume; then the
// player's own key, F2 pressed by xdotool, opens it in each of the other four
// sections, window keys change one setting in each, and every change is
// seen in force: the picture's shape and colours in captures of the game
// window (checked by structure: the window centred, the picture dimmed
// around it, black bars, shifted colours), the HUD key chosen in one section
// cycling the HUD on a real key press, and hosting started from the network
// section taking a TCP connection on the chosen port. Guardar writes every
// change to opciones.ini. A player with only a pad opens and closes the
// window by holding SELECT and START, which the demo receives too. In a window
// as low as 1280 x 720 the whole window fits, with no scroll bar. Commands
// after the script come through the request file, each awaited by its log
// line, so each capture is taken in a known state however slowly the
// machine runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "support/png_file.h"
#include "support/program_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using vexra_test::Png;

// The options window dims the picture around it by 110/255.
constexpr double kDimming = 145.0 / 255.0;

bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A key pressed and released in the program's window, as the player does.
bool pressKey(const std::string& key) {
  return xdotool("search --sync --name 'Vexra demo' windowfocus --sync key " + key);
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A TCP port on loopback that nothing listens on now.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

// The demo's own lines come at their own pace, before or after the menu's.
bool waitAnywhere(vexra_test::ProgramProcess& run, const std::string& text) {
  return vexra_test::waitFor([&] { return run.log().find(text) != std::string::npos; }, 120);
}

bool connects(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

// The median of a channel's ratio between two pictures over a rectangle,
// over the pixels that are bright enough in `reference` for the ratio to be
// exact to a few per cent (the background's blue is 48 to 64). The demo's
// background is a vertical gradient that
// stays; its bouncing sprites and frame counter move between two captures,
// but they cover far less than half of any strip, so the median is the
// background's.
double medianRatio(const Png& picture, const Png& reference, int channel, int x0, int y0, int x1, int y1) {
  std::vector<double> ratios;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const int base = reference.at(x, y)[size_t(channel)];
      if (base >= 40) ratios.push_back(double(picture.at(x, y)[size_t(channel)]) / base);
    }
  if (ratios.empty()) return 0;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  return ratios[ratios.size() / 2];
}

// The median of one channel over a rectangle.
int median(const Png& picture, int channel, int x0, int y0, int x1, int y1) {
  std::vector<int> values;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) values.push_back(picture.at(x, y)[size_t(channel)]);
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The demo's background, a vertical gradient (red 8, green 24, blue 64 at
// the top, red 64, green 16, blue 48 at the bottom), in the strip left of
// the window of a 960 x 720 capture of the 4:3 picture: rows 100 to 139
// (a sixth of the way down) and 600 to 639 (six sevenths), clear of the
// demo's counter and the notices, times `dimming`. Neither the placeholder
// (magenta) nor the movie's last picture (pink and lilac there) looks like
// that.
bool showsTheScene(const Png& picture, double dimming) {
  if (picture.width != 960 || picture.height != 720) return false;
  const double upper[3] = {17, 23, 61}, lower[3] = {56, 17, 50};
  for (int channel = 0; channel < 3; ++channel)
    if (std::abs(median(picture, channel, 0, 100, 100, 140) - upper[channel] * dimming) > 8 ||
        std::abs(median(picture, channel, 0, 600, 100, 640) - lower[channel] * dimming) > 8)
      return false;
  return true;
}

// The window's frame (light blue), where nothing else of the picture has that colour.
bool isBorder(const vexra_test::Rgb& p) { return p[2] > 170 && p[1] > 100 && p[0] > 60 && p[2] > p[0]; }

// The menu's font size as the program last said it settled, when the whole
// window did not fit at the size of the game window's height; 0 when it did.
int fittedFontSize(const std::string& log) {
  const std::string said = ": letra de ";
  const size_t at = log.rfind(said);
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + said.size());
}

// The options window seen in a capture of the 960 x 720 game window, drawn
// with a font of `fontSize` pixels: the window min(32 x fontSize, 0.94 x
// 960) wide, centred; its border is found as far from the left edge as from
// the right one, along a row where only the window's frame has that colour.
void expectWindowCentred(const Png& picture, const std::string& name, int fontSize) {
  ASSERT_EQ(picture.width, 960) << name;
  ASSERT_EQ(picture.height, 720) << name;
  int left = 0, right = picture.width - 1;
  while (left < picture.width && !isBorder(picture.at(left, 360))) ++left;
  while (right > 0 && !isBorder(picture.at(right, 360))) --right;
  EXPECT_NEAR(left + right, picture.width - 1, 6) << name << ": " << left << " " << right;
  EXPECT_NEAR(right - left, std::min(32 * fontSize, 902), 12) << name << ": " << left << " " << right;
  // Inside, the window's own dark blue.
  EXPECT_GT(median(picture, 2, 300, 400, 660, 500), median(picture, 0, 300, 400, 660, 500) + 15) << name;
}

// The window's frame along the middle row: one edge as far from the left
// as the other from the right, `width` apart (the demo's shapes have the
// frame's colour here and there, never in that pattern).
bool windowShown(const Png& picture, int width) {
  int left = 0, right = picture.width - 1;
  while (left < picture.width && !isBorder(picture.at(left, picture.height / 2))) ++left;
  while (right > 0 && !isBorder(picture.at(right, picture.height / 2))) --right;
  return std::abs(left + right - (picture.width - 1)) <= 6 && std::abs(right - left - width) <= 12;
}

// The buttons the demo received on port 1, in the order the pad trace
// (VELK_PAD_DEPURAR) wrote them: one line per change, "botones=" in hex,
// active low.
std::vector<uint16_t> demoPadButtons(const std::string& log) {
  std::vector<uint16_t> held;
  const std::string line = "[pad] botones=";
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
    held.push_back(uint16_t(~std::strtoul(log.c_str() + at + line.size(), nullptr, 16)));
  return held;
}

// One section of the window: the window keys that change its setting once
// F2 opened it with the first row focused, and the line Guardar writes.
struct SectionChange {
  const char* section;  // as the seccion= command names it
  std::vector<const char*> keys;
  const char* saved;
};

class OptionsWindowProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder.path().empty()); }

  Png capture(vexra_test::ProgramProcess& run, const std::string& name) {
    EXPECT_TRUE(run.requestCapture(name, 120)) << run.log();
    return vexra_test::readPng(dir / "capturas" / name);
  }
  // A capture taken once the window shows the demo's scene (dimmed by
  // `dimming` around the options window) and not what the scan-out still
  // held: the demo says it drew its first frame once it flipped to it, but
  // the window shows a guest picture only after the GS has scanned one out
  // and a pass has uploaded it, and until then it shows the placeholder or
  // the movie's last picture. Capture after capture is asked for until one
  // shows the scene; a window that never does fails the test.
  Png sceneCapture(vexra_test::ProgramProcess& run, const std::string& name, double dimming) {
    Png picture;
    const bool shown = vexra_test::waitFor(
        [&] {
          picture = capture(run, name);
          return showsTheScene(picture, dimming) || ::testing::Test::HasFailure();
        },
        120);
    EXPECT_TRUE(shown && showsTheScene(picture, dimming))
        << name << ": the window never showed the demo's scene (dimmed by " << dimming << ")\n"
        << run.log();
    return picture;
  }
  // Runs menu commands through the request file and waits for the last one's line.
  bool request(vexra_test::ProgramProcess& run, const std::string& command) {
    { std::ofstream(dir / "menu.tmp") << command; }
    fs::rename(dir / "menu.tmp", dir / "menu");
    return run.waitForLine("[menu] guion " + command + "\n", 120);
  }

  // The program's environment in the test's folder, a player's own with the
  // demo's dialogs answered and no sound device; `own` adds the test's.
  std::vector<std::string> environment(std::vector<std::string> own) const {
    own.insert(own.begin(), {"HOME=" + dir.string(), "XDG_DATA_HOME=" + (dir / "xdg-data").string(),
                             "VEXRA_DIALOGOS=cancelar", "SDL_AUDIODRIVER=dummy"});
    return own;
  }

  const test_support::TempFolder folder{"vexra-opciones-"};
  const fs::path& dir = folder.path();
};

TEST_F(OptionsWindowProgram, AScriptAndTheF2KeyGoThroughTheFiveSectionsOverTheDemoAndTheirChangesApplyAndAreSaved) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  std::ofstream(dir / "portable.txt") << "";
  const int port = freePort();
  ASSERT_NE(port, 0);
  vexra_test::ProgramProcess run(
      dir, VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO},
      environment({"VELK_CAPTURA_VENTANA=1", "VELK_MENU_PETICION=" + (dir / "menu").string(),
                   "VELK_RED_ESCUCHAR=127.0.0.1", "VELK_MENU_GUION=0.5:volumen=50, 1:seccion=sonido, 1.5:abrir"}));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("[menu] F2 (o SELECT + START en el mando) abre y cierra las opciones\n", 120))
      << run.log();
  ASSERT_TRUE(run.waitForLine("[menu] abierto\n[menu] guion abrir\n", 120)) << run.log();
  // The chord comes through the request file, ten frames or more after the
  // window opened and put its focus on the first row: timed steps all fall
  // due together after a stall of a busy machine, and a press in the frame
  // right after opening may come before the focus. It is held for a second
  // and until the window has read it twice, however slowly its passes come;
  // the test goes on once it has been let go.
  const size_t beforeChord = run.logSize();
  ASSERT_TRUE(request(run, "mando=cruz:1")) << run.log();
  ASSERT_TRUE(run.waitForLineAfter("[pad] guion: botones soltados\n", beforeChord, 120)) << run.log();
  ASSERT_TRUE(request(run, "latencia_audio=alta")) << run.log();
  // The demo's opening movie is over before its scene is drawn.
  ASSERT_TRUE(waitAnywhere(run, "demo: dibujando hasta que se cierre la ventana")) << run.log();
  const Png sound = sceneCapture(run, "sonido.png", kDimming);
  ASSERT_TRUE(request(run, "cerrar")) << run.log();
  const Png closed = sceneCapture(run, "cerrado.png", 1.0);

  // Sound: the window over the picture, and the picture dimmed around it by
  // 110/255 (the strip left of the window against the same strip closed).
  const int fontSize = fittedFontSize(run.log());
  ASSERT_GE(fontSize, 14) << "720 pixels are too low for the window at 23: " << run.log();
  ASSERT_LT(fontSize, 23) << run.log();
  expectWindowCentred(sound, "sonido", fontSize);
  ASSERT_EQ(closed.width, 960);
  EXPECT_NEAR(medianRatio(sound, closed, 2, 0, 0, 100, 720), kDimming, 0.04);

  ASSERT_TRUE(request(run, "red_puerto=" + std::to_string(port))) << run.log();
  const std::vector<SectionChange> sections = {
      // aspecto: auto, 4:3, 16:9.
      {"pantalla", {"tecla=abajo", "tecla=abajo", "tecla=derecha", "tecla=derecha"}, "aspecto = 16:9"},
      {"graficos", {"tecla=abajo", "tecla=abajo", "tecla=abajo", "tecla=derecha"}, "daltonismo = protanopia"},
      {"juego", {"tecla=abajo", "tecla=abajo", "tecla=abajo", "tecla=derecha"}, "tecla_hud = f7"},
      {"red", {"tecla=abajo", "tecla=abajo", "tecla=derecha"}, "red_calidad = alta"},
  };
  std::map<std::string, Png> open;
  for (const SectionChange& change : sections) {
    SCOPED_TRACE(change.section);
    ASSERT_TRUE(request(run, std::string("seccion=") + change.section)) << run.log();
    ASSERT_TRUE(pressKey("F2")) << run.log();
    ASSERT_TRUE(run.waitForLine("[menu] abierto\n", 120)) << run.log();
    for (const char* key : change.keys) {
      ASSERT_TRUE(request(run, key)) << run.log();
    }
    if (std::string(change.section) == "graficos") {
      ASSERT_TRUE(run.waitForLine("[ventana] daltonismo=protanopia", 120)) << run.log();
    }
    if (std::string(change.section) == "red") {
      // Up to the first row, "Juego en red", and cross on it: hosting
      // starts on the port set above and takes a connection.
      ASSERT_TRUE(request(run, "tecla=arriba")) << run.log();
      ASSERT_TRUE(request(run, "tecla=arriba")) << run.log();
      ASSERT_TRUE(request(run, "tecla=aceptar")) << run.log();
      ASSERT_TRUE(run.waitForLine("[red] anfitrion escuchando en 127.0.0.1:" + std::to_string(port), 120)) << run.log();
      EXPECT_TRUE(connects(port));
      ASSERT_TRUE(request(run, "tecla=aceptar")) << run.log();
      ASSERT_TRUE(run.waitForLine("[red] anfitrion parado desde el juego\n", 120)) << run.log();
    }
    open[change.section] = capture(run, std::string(change.section) + ".png");
    expectWindowCentred(open[change.section], change.section, fontSize);
    ASSERT_TRUE(pressKey("F2")) << run.log();
    ASSERT_TRUE(run.waitForLine("[menu] cerrado\n", 120)) << run.log();
  }
  // The HUD key chosen in the game section, pressed while playing.
  ASSERT_TRUE(pressKey("F7")) << run.log();
  ASSERT_TRUE(run.waitForLine("[menu] tecla del HUD: hud = minimo\n", 120)) << run.log();
  ASSERT_TRUE(request(run, "guardar")) << run.log();
  // After the window closed the game gets the pad again. The demo may tell
  // of the press before the menu says it ran the command (another thread):
  // it is looked for from where the output stood before the request.
  const size_t beforeCross = run.logSize();
  ASSERT_TRUE(request(run, "mando=cruz:1")) << run.log();
  ASSERT_TRUE(run.waitForLineAfter("demo: cruz pulsada", beforeCross, 120)) << run.log();
  EXPECT_EQ(run.stop(), 0);
  const std::string output = run.log();

  // The chord pressed while the window was open reached it (the focused
  // volume row went up by 5) and not the game: the demo tells its first
  // cross after the last chord was asked for, and never before.
  EXPECT_GE(output.find("demo: cruz pulsada"), beforeCross) << output;
  const fs::path options = dir / "config" / "opciones.ini";
  EXPECT_NE(output.find("[menu] opciones guardadas en " + options.string()), std::string::npos) << output;
  const std::string saved = readText(options);
  EXPECT_NE(saved.find("\nvolumen = 55\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nlatencia_audio = alta\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nred_puerto = " + std::to_string(port) + "\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nhud = minimo\n"), std::string::npos) << saved;
  for (const SectionChange& change : sections)
    EXPECT_NE(saved.find(std::string("\n") + change.saved + "\n"), std::string::npos) << change.saved << "\n" << saved;

  // Pantalla, 16:9: black bars of 90 rows above and below, where the 4:3
  // picture had its background (left of the window, dimmed or not).
  const Png& wide = open["pantalla"];
  EXPECT_LE(median(wide, 2, 0, 0, 100, 85) + median(wide, 0, 0, 0, 100, 85), 2);
  EXPECT_GT(median(closed, 2, 0, 0, 100, 85), 20);
  // Graficos, protanopia: the red a red-blind eye loses goes into green and
  // blue, so the purple lower part of the background (red 57, green 17, blue
  // 50 at row 560) turns greener and bluer, by about 20 and 27 before the
  // dimming, than the same strip in the capture before (both dimmed, 16:9).
  const Png& filtered = open["graficos"];
  EXPECT_GT(median(filtered, 1, 0, 520, 100, 620), median(wide, 1, 0, 520, 100, 620) + 6);
  EXPECT_GT(median(filtered, 2, 0, 520, 100, 620), median(wide, 2, 0, 520, 100, 620) + 8);
  EXPECT_NEAR(median(filtered, 0, 0, 520, 100, 620), median(wide, 0, 0, 520, 100, 620), 3);
}

// A player with only a pad: SELECT and START held together for a second
// open the window over the demo and close it again; the demo receives both
// buttons at once all the same (the pad trace lists every change of what the
// demo's reads got), and a short SELECT+START is the demo's alone. The pad is
// held by the mando= command, which presses player 1's pad buttons as a
// controller does.
TEST_F(OptionsWindowProgram, SelectWithStartHeldOnThePadOpensAndClosesTheWindowAndTheDemoSeesThemToo) {
  std::ofstream(dir / "portable.txt") << "";
  vexra_test::ProgramProcess run(
      dir, VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO},
      environment({"VELK_CAPTURA_VENTANA=1", "VELK_MENU_PETICION=" + (dir / "menu").string(), "VELK_PAD_DEPURAR=1"}));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(waitAnywhere(run, "demo: dibujando hasta que se cierre la ventana")) << run.log();
  ASSERT_TRUE(waitAnywhere(run, "[menu] F2 (o SELECT + START en el mando) abre y cierra las opciones")) << run.log();
  const Png before = sceneCapture(run, "antes.png", 1.0);

  // A short SELECT+START reaches the demo and leaves the window shut.
  const size_t beforeShort = run.logSize();
  ASSERT_TRUE(request(run, "mando=select+start:0.3")) << run.log();
  ASSERT_TRUE(run.waitForLineAfter("[pad] botones=fff6 ", beforeShort, 120)) << run.log();
  ASSERT_TRUE(request(run, "mando=l2:0.05")) << run.log();
  const size_t afterShort = run.logSize();
  EXPECT_EQ(run.log().find("[menu] abierto", beforeShort), std::string::npos) << run.log();

  ASSERT_TRUE(request(run, "mando=select+start:1.5")) << run.log();
  ASSERT_TRUE(run.waitForLineAfter("[menu] abierto\n", afterShort, 120)) << run.log();
  // Let go of both (another button, which the window does not use, takes
  // their place), then the chord again.
  ASSERT_TRUE(request(run, "mando=l2:0.05")) << run.log();
  const Png open = sceneCapture(run, "abierto.png", kDimming);
  ASSERT_TRUE(request(run, "mando=select+start:1.5")) << run.log();
  ASSERT_TRUE(run.waitForLine("[menu] cerrado\n", 120)) << run.log();
  ASSERT_TRUE(request(run, "mando=l2:0.05")) << run.log();
  const Png closed = sceneCapture(run, "cerrado.png", 1.0);
  // SELECT alone, which the demo's thread may tell of before the menu says
  // it ran the command: what the demo received is split where the output
  // stood before the request.
  const size_t beforeSelect = run.logSize();
  ASSERT_TRUE(request(run, "mando=select:0.2")) << run.log();
  ASSERT_TRUE(run.waitForLineAfter("[pad] botones=fffe ", beforeSelect, 120)) << run.log();
  EXPECT_EQ(run.stop(), 0);

  int fontSize = fittedFontSize(run.log());
  if (fontSize == 0) fontSize = 23;
  expectWindowCentred(open, "abierto", fontSize);
  EXPECT_FALSE(windowShown(before, 32 * fontSize));
  EXPECT_FALSE(windowShown(closed, 32 * fontSize));
  // Open, the picture around the window is dimmed; closed, it is as before.
  ASSERT_EQ(before.width, 960);
  ASSERT_EQ(closed.width, 960);
  EXPECT_NEAR(medianRatio(open, before, 2, 0, 0, 100, 720), kDimming, 0.04);
  EXPECT_NEAR(medianRatio(closed, before, 2, 0, 0, 100, 720), 1.0, 0.04);
  const std::string log = run.log();
  const std::vector<uint16_t> held = demoPadButtons(log.substr(afterShort, beforeSelect - afterShort));
  EXPECT_NE(std::find(held.begin(), held.end(), uint16_t(0x0009)), held.end())
      << "the demo gets SELECT and START while they are held for the window: " << log;
  const std::vector<uint16_t> after = demoPadButtons(log.substr(beforeSelect));
  EXPECT_NE(std::find(after.begin(), after.end(), uint16_t(0x0001)), after.end()) << "SELECT alone reaches it";
  for (const uint16_t buttons : after) EXPECT_EQ(buttons & 0x0008, 0) << std::hex << buttons << "\n" << log;
}

// In a 1280 x 720 game window the menu's font would be 23 pixels and the
// window taller than the 691 pixels it may take: the program draws it
// smaller, so that it fits whole with the longest description shown (car
// detail, in the graphics section): its frame lies inside the picture,
// centred, and it has no scroll bar.
TEST_F(OptionsWindowProgram, InA1280By720WindowTheWholeWindowFitsWithoutScrolling) {
  std::ofstream(dir / "portable.txt") << "";
  fs::create_directories(dir / "config");
  std::ofstream(dir / "config" / "opciones.ini") << "tamano_ventana = 1280x720\n";
  vexra_test::ProgramProcess run(dir, VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO},
                                 environment({"VELK_CAPTURA_VENTANA=1", "VELK_MENU_PETICION=" + (dir / "menu").string(),
                                              "VELK_MENU_GUION=0.5:seccion=graficos, 1:abrir"}));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("[menu] guion abrir\n", 120)) << run.log();
  ASSERT_TRUE(run.waitForLine("[menu] la ventana de opciones no cabe en 720 px de alto con letra de 23 px", 120))
      << run.log();
  // Down to "Detalle de los coches", the sixth row.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(request(run, "tecla=abajo")) << run.log();
  ASSERT_TRUE(waitAnywhere(run, "demo: dibujando hasta que se cierre la ventana")) << run.log();
  const Png shot = capture(run, "720.png");
  EXPECT_EQ(run.stop(), 0);
  ASSERT_EQ(shot.width, 1280);
  ASSERT_EQ(shot.height, 720);
  const int fontSize = fittedFontSize(run.log());
  EXPECT_GE(fontSize, 14) << run.log();
  EXPECT_LT(fontSize, 23) << run.log();

  // The frame: top and bottom edges down the middle column, left and right
  // along the middle row.
  int top = 0, bottom = shot.height - 1, left = 0, right = shot.width - 1;
  while (top < shot.height && !isBorder(shot.at(640, top))) ++top;
  while (bottom > 0 && !isBorder(shot.at(640, bottom))) --bottom;
  while (left < shot.width && !isBorder(shot.at(left, 360))) ++left;
  while (right > 0 && !isBorder(shot.at(right, 360))) --right;
  EXPECT_GT(top, 0);
  EXPECT_LT(bottom, shot.height - 1);
  EXPECT_LE(bottom - top, 692) << top << " " << bottom;
  EXPECT_NEAR(top + bottom, shot.height - 1, 6) << top << " " << bottom;
  EXPECT_NEAR(left + right, shot.width - 1, 6) << left << " " << right;
  EXPECT_NEAR(right - left, 32 * fontSize, 12) << left << " " << right;
  // A scroll bar would run down the inside of the right edge, its grab in
  // grey; the window's own colours there are blue.
  int grey = 0;
  for (int y = top + 4; y < bottom - 4; ++y)
    for (int x = right - 20; x < right - 2; ++x) {
      const vexra_test::Rgb p = shot.at(x, y);
      if (p[0] > 50 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12) ++grey;
    }
  EXPECT_EQ(grey, 0) << "a scroll bar inside the window's right edge";
}

}  // namespace

#ifdef VANTOR_LIBRARY
// With the GPU renderer running (the bridge library over any Vulkan driver;
// Mesa's software one where there is no GPU, which only VELK_GS in the
// environment takes),
// the menu knows it: a change of supersampling reaches the running renderer
// at once instead of waiting for a restart.
TEST_F(OptionsWindowProgram, WithTheGpuRendererRunningItsQualityChangesLive) {
  std::ofstream(dir / "portable.txt") << "";
  fs::create_directories(dir / "config");
  // The release defaults (x4 and double resolution) are slow on a software
  // Vulkan driver.
  std::ofstream(dir / "config" / "opciones.ini") << "gs = gpu\nsupersampling = 1\nalta_resolucion = 0\n";
  vexra_test::ProgramProcess run(dir, VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO},
                                 environment({"VELK_GS=gpu", "VELK_GS_GPU_CACHE=0",
                                              std::string("VELK_GS_GPU_DLL=") + VANTOR_LIBRARY,
                                              "VELK_MENU_GUION=1:seccion=graficos, 1.5:abrir, 2:supersampling=2"}));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("[menu] guion supersampling=2\n", 120)) << run.log();
  // The renderer says what it asked the bridge for (the factor it got is
  // the driver's to choose) before the menu logs the command.
  const std::string log = run.log();
  EXPECT_NE(log.find("[gs:gpu] calidad: supersampling x"), std::string::npos) << log;
  EXPECT_NE(log.find(" (pedido x2), alta_resolucion=0"), std::string::npos) << log;
  EXPECT_EQ(run.stop(), 0);
}
#endif
