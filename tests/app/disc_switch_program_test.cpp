// Files dropped onto the running game's window, as a file manager drops
// them (the X server's drag-and-drop protocol, into the program's real SDL
// event queue): the real vexra program plays the demo disc, a dropped note
// is refused over the game and a dropped copy of the release asks first
// (both photographed through capture requests); "keep playing" goes on, and
// "switch disc" ends the run, copies the disc into "datos" and starts the
// program again on it. The prompts answer the keyboard and the pad. The
// dropped names carry what a shell would expand.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_import/iso_fixture.h"
#include "app/program_folder.h"
// Last: Xlib defines macros (None, Status, True) that other headers may use as names.
#include "x11/background_run.h"

#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using vexra_test::BackgroundRun;

// How long any one step may take (scaled by the helpers): a drop answered,
// a prompt drawn, a pad press let go, the copy made, the demo booted (from
// the disc without its opening movie, which this test does not look at). On an idle machine a step takes a second or
// less and a boot some seconds, but each waits behind everything else the
// machine runs, and on a machine loaded many times over (a whole suite run
// beside other builds) a step's 20 s and a boot's 60 s, as they were, left
// little to spare. Only a step that never comes reaches the deadline, and
// ctest's limit still ends a test that hangs.
constexpr int kPatience = 120;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool near(int x, int y, uint8_t r, uint8_t g, uint8_t b) const {
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
  }
  size_t count(uint8_t r, uint8_t g, uint8_t b) const {
    size_t n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += near(x, y, r, g, b);
    return n;
  }
};

// The options window's colours, which the prompt's panel wears opaque: its
// background, a button and the highlighted button.
constexpr uint8_t kPanel[3] = {8, 18, 51};
constexpr uint8_t kButton[3] = {26, 64, 148};
constexpr uint8_t kHighlighted[3] = {66, 122, 235};

// The panel's extent on the window's middle row: its first and last pixel
// of the panel colour.
std::pair<int, int> panelRow(const Picture& picture) {
  const int y = picture.height / 2;
  int first = -1, last = -1;
  for (int x = 0; x < picture.width; ++x) {
    if (!picture.near(x, y, kPanel[0], kPanel[1], kPanel[2])) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

class DiscSwitchProgramTest : public ProgramFolderTest {
 protected:
  DiscSwitchProgramTest() : ProgramFolderTest("vexra-prog-drop-") {}
  void SetUp() override {
    ProgramFolderTest::SetUp();
    portable();
  }

  // The demo's disc laid out as the release's: its boot file under the
  // release's name, made into an image by xorriso.
  fs::path releaseImageOfTheDemo(const std::string& name) {
    const fs::path stage = dir / "stage";
    fs::copy(VEXRA_DEMO_DATOS_NO_MOVIE, stage, fs::copy_options::recursive);
    fs::rename(stage / "VXRA_000.01", stage / "SLES_913.57");
    vexra_test::writeFile(stage / "SYSTEM.CNF", vexra_test::systemCnfText());
    const fs::path image = dir / name;
    EXPECT_TRUE(vexra_test::makeIsoWithXorriso(stage, image, "VEXRA")) << "xorriso";
    fs::remove_all(stage);
    return image;
  }

  // The window with its overlays, through a capture request (written
  // whole, then renamed into place); the file is whole once the program
  // says it saved it.
  Picture capture(BackgroundRun& run, const std::string& name) {
    const fs::path file = dir / "capturas" / name;
    const std::string saved = "[captura] " + file.string() + "\n";
    const size_t before = run.occurrences(saved);
    { std::ofstream(dir / "peticion.tmp") << name << "\n"; }
    fs::rename(dir / "peticion.tmp", dir / "peticion");
    Picture picture;
    if (!run.waitForCount(saved, before + 1, kPatience)) {
      ADD_FAILURE() << "the program never said it saved the capture " << name << "\n" << run.output();
      return picture;
    }
    int channels = 0;
    unsigned char* pixels = stbi_load(file.c_str(), &picture.width, &picture.height, &channels, 4);
    if (!pixels) {
      ADD_FAILURE() << "the capture " << name << " does not read as a picture\n" << run.output();
      return picture;
    }
    picture.rgba.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height) * 4);
    stbi_image_free(pixels);
    return picture;
  }

  // The program's window (under a display without a window manager, the one
  // window with a title), within the patience of a step.
  static Window gameWindow(Display* display) {
    for (int i = 0; i < vexra_test::scaledPasses(kPatience * 20); ++i) {
      if (const Window window = vexra_test::findTitledWindow(display, DefaultRootWindow(display))) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // A pad button held through the menu's request file (written whole, then
  // renamed into place) for 0.3 s and two reads of the prompt; back once the
  // program says it let the button go, so that the next press of a button
  // is a new one.
  void padPress(BackgroundRun& run, const std::string& button) {
    const std::string command = "mando=" + button + ":0.3";
    const std::string released = "[pad] guion: botones soltados\n";
    const size_t before = run.occurrences("[menu] guion " + command + "\n");
    const size_t releasedBefore = run.occurrences(released);
    { std::ofstream(dir / "menu.tmp") << command << "\n"; }
    fs::rename(dir / "menu.tmp", dir / "menu");
    EXPECT_TRUE(run.waitForCount("[menu] guion " + command + "\n", before + 1, kPatience))
        << "the program never ran " << command << "\n"
        << run.output();
    EXPECT_TRUE(run.waitForCount(released, releasedBefore + 1, kPatience))
        << "the program never let go of " << command << "\n"
        << run.output();
  }
};

TEST_F(DiscSwitchProgramTest, DroppedFilesAreCheckedAndADiscSwitchRestartsOnIt) {
  const fs::path note = dir / "notas $(touch PWNED); 'x'.txt";
  vexra_test::writeFile(note, "no es un disco");
  const fs::path image = releaseImageOfTheDemo("mi copia $(touch PWNED) & 'x'.iso");
  ASSERT_TRUE(fs::exists(image));
  const std::string imageBytes = vexra_test::readFile(image);

  BackgroundRun run(dir,
                    "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "xdg-data").string() +
                        "' SDL_AUDIODRIVER=dummy VELK_CAPTURA_VENTANA=1 VELK_CAPTURA_PETICION='" +
                        (dir / "peticion").string() + "' VELK_MENU_PETICION='" + (dir / "menu").string() + "'",
                    "./vexra '" VEXRA_DEMO_ISO_NO_MOVIE "'");
  Display* display = run.display();
  ASSERT_NE(display, nullptr) << run.output();
  // The pointer away from the window: no button is under it.
  XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
  XFlush(display);
  Window window = gameWindow(display);
  ASSERT_NE(window, 0u) << run.output();
  ASSERT_TRUE(run.waitForOutput("demo: dibujando hasta que se cierre la ventana", kPatience)) << run.output();
  const Picture before = capture(run, "antes.png");
  EXPECT_EQ(panelRow(before).first, -1) << "a panel before any drop";

  // A note: refused over the game, one highlighted button; Esc closes it.
  ASSERT_TRUE(vexra_test::dropFiles(display, window, {note.string()}, kPatience)) << run.output();
  ASSERT_TRUE(run.waitForOutput("[disco] no vale: ", kPatience)) << run.output();
  EXPECT_NE(run.output().find("[disco] soltado sobre el juego " + note.string() + ": 0 archivos"), std::string::npos)
      << run.output();
  const Picture refusal = capture(run, "rechazo.png");
  const auto [left, right] = panelRow(refusal);
  EXPECT_GT(right - left, refusal.width / 3) << left << " " << right;
  EXPECT_NEAR(left + right, refusal.width, 12) << "centred";
  EXPECT_GT(refusal.count(kHighlighted[0], kHighlighted[1], kHighlighted[2]), 300u);
  EXPECT_LT(refusal.count(kButton[0], kButton[1], kButton[2]), 30u);
  vexra_test::sendKey(display, window, XK_Escape, true, true);
  ASSERT_TRUE(run.waitForOutput("[disco] aviso cerrado: el juego sigue", kPatience)) << run.output();

  // The copy of the release: asked first, two buttons; Esc keeps playing.
  ASSERT_TRUE(vexra_test::dropFiles(display, window, {image.string()}, kPatience)) << run.output();
  ASSERT_TRUE(run.waitForOutput("[disco] se pregunta si cambiar al disco " + image.string(), kPatience))
      << run.output();
  const Picture question = capture(run, "pregunta.png");
  const auto [qLeft, qRight] = panelRow(question);
  EXPECT_GT(qRight - qLeft, question.width / 3) << qLeft << " " << qRight;
  EXPECT_GT(question.count(kHighlighted[0], kHighlighted[1], kHighlighted[2]), 300u);
  EXPECT_GT(question.count(kButton[0], kButton[1], kButton[2]), 300u);
  vexra_test::sendKey(display, window, XK_Escape, true, true);
  ASSERT_TRUE(run.waitForOutput("[disco] seguir jugando: no se cambia de disco", kPatience)) << run.output();
  EXPECT_FALSE(fs::exists(dir / "datos"));
  EXPECT_FALSE(run.ended()) << run.output();
  EXPECT_EQ(run.occurrences("Game thread returned"), 0u) << run.output();

  // On the pad (pressed through the menu's request file, as the options
  // window's test presses it): cross closes a refusal; the arrow to "switch
  // disc", then circle keeps playing.
  ASSERT_TRUE(vexra_test::dropFiles(display, window, {note.string()}, kPatience)) << run.output();
  ASSERT_TRUE(run.waitForCount("[disco] no vale: ", 2, kPatience)) << "the second note was not refused\n"
                                                                   << run.output();
  padPress(run, "cruz");
  ASSERT_TRUE(run.waitForCount("[disco] aviso cerrado: el juego sigue", 2, kPatience))
      << "cross on the pad did not close the refusal\n"
      << run.output();
  ASSERT_TRUE(vexra_test::dropFiles(display, window, {image.string()}, kPatience)) << run.output();
  ASSERT_TRUE(run.waitForCount("[disco] se pregunta si cambiar al disco", 2, kPatience))
      << "the second drop of the copy was not asked about\n"
      << run.output();
  padPress(run, "derecha");
  padPress(run, "circulo");
  ASSERT_TRUE(run.waitForCount("[disco] seguir jugando: no se cambia de disco", 2, kPatience))
      << "circle on the pad did not keep playing\n"
      << run.output();
  EXPECT_EQ(run.occurrences("[disco] seguir jugando: no se cambia de disco"), 2u) << run.output();
  EXPECT_EQ(run.occurrences("[disco] cambio de disco"), 0u) << run.output();

  // Dropped again and switched: the arrow to "switch disc", then Enter (a
  // pass that sees both moves the focus before it takes the Enter).
  ASSERT_TRUE(vexra_test::dropFiles(display, window, {image.string()}, kPatience)) << run.output();
  ASSERT_TRUE(run.waitForCount("[disco] se pregunta si cambiar al disco", 3, kPatience))
      << "the third drop of the copy was not asked about\n"
      << run.output();
  vexra_test::sendKey(display, window, XK_Right, true, true);
  vexra_test::sendKey(display, window, XK_Return, true, true);
  ASSERT_TRUE(run.waitForOutput("[disco] cambio de disco a " + image.string() + ": el juego se cierra", kPatience))
      << run.output();
  ASSERT_TRUE(run.waitForOutput("[disco] copia en " + (dir / "datos").string() + ": lista", kPatience)) << run.output();
  ASSERT_TRUE(
      run.waitForOutput("[disco] se arranca otra vez con el disco nuevo: " + (dir / "vexra").string(), kPatience))
      << run.output();
  ASSERT_TRUE(
      run.waitForOutput("[arranque] carpeta datos: " + (dir / "datos").string() + " (ELF SLES_913.57)", kPatience))
      << run.output();
  ASSERT_TRUE(run.waitForCount("demo: dibujando hasta que se cierre la ventana", 2, kPatience))
      << "the new run never drew\n"
      << run.output();
  ASSERT_EQ(run.occurrences("demo: dibujando hasta que se cierre la ventana"), 2u) << run.output();

  // The new run's window closes as usual.
  window = gameWindow(display);
  ASSERT_NE(window, 0u) << run.output();
  vexra_test::sendDeleteWindow(display, window);
  run.closeDisplay();
  EXPECT_EQ(run.wait(kPatience), 0) << run.output();
  EXPECT_EQ(run.output().find("[arranque] ISO del argumento", run.output().find("[disco] se arranca otra vez")),
            std::string::npos)
      << "the new run took the old disc from the arguments\n"
      << run.output();
  EXPECT_TRUE(fs::exists(dir / "datos" / "Vexra-disco.txt"));
  EXPECT_FALSE(fs::exists(dir / "datos.extrayendo"));
  EXPECT_EQ(vexra_test::readFile(image), imageBytes);
  EXPECT_EQ(vexra_test::readFile(note), "no es un disco");
  EXPECT_FALSE(fs::exists(dir / "PWNED"));
}

}  // namespace
