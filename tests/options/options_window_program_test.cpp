// The options window in the real vexra program over the demo disc, under an
// X display: a menu script opens it, a pad chord pressed while it is open
// changes the focused setting and never reaches the game, its changes are
// saved to opciones.ini, and the window is seen in captures of the game
// window (checked by its structure: centred, the picture dimmed around it);
// after it closes, a change of the picture's shape moves the picture and the
// game gets the pad again. Commands after the script come through the
// request file, so each capture is taken in a known state.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <random>

// Last: Xlib defines macros (None, Status, True) that other headers may use as names.
#include "x11/background_run.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  // Mean of one channel over a rectangle.
  double mean(int channel, int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += at(x, y)[channel];
    return sum / double((x1 - x0) * (y1 - y0));
  }
};

Picture loadPicture(const fs::path& path) {
  Picture picture;
  int channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
  if (!pixels) return picture;
  picture.rgba.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height) * 4);
  stbi_image_free(pixels);
  return picture;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OptionsWindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vexra-opciones-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    fs::copy_file(VEXRA_PROGRAM, dir / "vexra");
    fs::permissions(dir / "vexra", fs::perms::owner_all);
    std::ofstream(dir / "portable.txt") << "";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Asks the program for a capture of its window and waits until it is written.
  Picture capture(vexra_test::BackgroundRun& run, const std::string& name) {
    std::ofstream(dir / "captura.tmp") << name << "\n";
    fs::rename(dir / "captura.tmp", dir / "captura");
    // The request goes before the picture is written; the line says it was.
    const fs::path path = dir / "capturas" / name;
    EXPECT_TRUE(run.waitForOutput("[captura] " + path.string() + "\n", 60)) << run.output();
    return loadPicture(path);
  }
  void request(const std::string& commands) {
    std::ofstream(dir / "menu.tmp") << commands;
    fs::rename(dir / "menu.tmp", dir / "menu");
  }

  fs::path dir;
};

TEST_F(OptionsWindowProgram, AScriptOpensTheWindowOverTheDemoAndItsChangesApplyAndAreSaved) {
  const std::string env =
      "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "xdg-data").string() +
      "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_CAPTURA_VENTANA=1 VELK_CAPTURA_PETICION='" +
      (dir / "captura").string() + "' VELK_MENU_PETICION='" + (dir / "menu").string() +
      "' VELK_MENU_GUION='0.5:volumen=50, 1:seccion=sonido, 1.5:abrir, 3:mando=cruz:0.4, 4:latencia_audio=alta, "
      "4.5:guardar'";
  vexra_test::BackgroundRun run(dir, env, "./vexra " VEXRA_DEMO_ISO);
  ASSERT_TRUE(run.waitForOutput("[menu] guion guardar", 120)) << run.output();
  // The demo's opening movie is over before its scene is drawn.
  ASSERT_TRUE(run.waitForOutput("demo: dibujando hasta que se cierre la ventana", 120)) << run.output();
  const Picture open = capture(run, "abierto.png");
  request("cerrar");
  ASSERT_TRUE(run.waitForOutput("[menu] guion cerrar", 60)) << run.output();
  const Picture closed = capture(run, "cerrado.png");
  request("mando=cruz:0.6, aspecto=16:9");
  ASSERT_TRUE(run.waitForOutput("[menu] guion aspecto=16:9", 60)) << run.output();
  ASSERT_TRUE(run.waitForOutput("demo: cruz pulsada", 60)) << run.output();
  const Picture wide = capture(run, "ancho.png");

  Display* display = run.display();
  ASSERT_NE(display, nullptr) << run.output();
  const Window window = vexra_test::findTitledWindow(display, DefaultRootWindow(display));
  ASSERT_NE(window, 0u) << run.output();
  vexra_test::sendDeleteWindow(display, window);
  run.closeDisplay();
  ASSERT_EQ(run.wait(60), 0) << run.output();
  const std::string output = run.output();

  // The script's steps, once each; the chord pressed while the window was
  // open reached it (the focused volume row went up by 5) and not the game.
  EXPECT_NE(output.find("[menu] abierto\n[menu] guion abrir\n"), std::string::npos) << output;
  EXPECT_NE(output.find("[menu] guion mando=cruz:0.4\n"), std::string::npos) << output;
  EXPECT_LT(output.find("[menu] cerrado"), output.find("demo: cruz pulsada")) << output;
  const fs::path options = dir / "config" / "opciones.ini";
  EXPECT_NE(output.find("[menu] opciones guardadas en " + options.string()), std::string::npos) << output;
  const std::string saved = readText(options);
  EXPECT_NE(saved.find("\nvolumen = 55\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nlatencia_audio = alta\n"), std::string::npos) << saved;

  // 960 x 720 at 4:3: the menu's font is 720 / 32 = 22.5, so 23, and the
  // window min(32 x 23, 0.94 x 960) = 736 wide, centred: its border (light
  // blue) is found as far from the left edge as from the right one.
  ASSERT_EQ(open.width, 960);
  ASSERT_EQ(open.height, 720);
  const auto border = [&](int x) {
    const unsigned char* p = open.at(x, 360);
    return p[2] > 170 && p[1] > 100 && p[0] > 60 && p[2] > p[0];
  };
  int left = 0, right = open.width - 1;
  while (left < open.width && !border(left)) ++left;
  while (right > 0 && !border(right)) --right;
  EXPECT_NEAR(left + right, open.width - 1, 6) << left << " " << right;
  EXPECT_NEAR(right - left, 736, 12) << left << " " << right;
  // Inside, the window's own dark blue; outside it, the picture dimmed by
  // 110/255 (the strip left of the window against the same strip closed).
  EXPECT_GT(open.mean(2, 200, 400, 760, 500), open.mean(0, 200, 400, 760, 500) + 15);
  const double ratio = open.mean(2, 0, 0, 100, 720) / closed.mean(2, 0, 0, 100, 720);
  EXPECT_GT(ratio, 0.35);  // 110/255 taken off, give or take the moving sprites
  EXPECT_LT(ratio, 0.8);

  // 16:9 moves the picture: black bars of 90 rows above and below, where
  // the 4:3 picture had its background.
  ASSERT_EQ(wide.width, 960);
  EXPECT_LT(wide.mean(2, 0, 0, 960, 85) + wide.mean(0, 0, 0, 960, 85), 2.0);
  EXPECT_GT(closed.mean(2, 0, 0, 960, 85), 20.0);
}

}  // namespace
