// The bundled demo on the test's X display with a real keyboard: the program
// boots the demo disc in its window, xdotool holds the left arrow and X in
// that window (X's test extension, so SDL sees ordinary key events), and the
// guest picture, asked for by capture requests, shows the ship lit at the
// left edge. The program runs as a subprocess in a portable folder.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/program_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The ship lit (cross held), as the guest draws it: 0xFF2020FF in the GS's
// little-endian RGBA.
constexpr unsigned char kLit[3] = {0xFF, 0x20, 0x20};
// Where the ship stops when held left: its top-left corner.
constexpr int kShipLeftX = 0, kShipY = 448 - 3 * 24;

// The demo in a portable folder, booting the demo disc.
class Demo : public vexra_test::ProgramProcess {
 public:
  explicit Demo(const fs::path& dir)
      : ProgramProcess(portable(dir), VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO},
                       {"SDL_AUDIODRIVER=dummy", "VEXRA_DIALOGOS=cancelar"}),
        m_dir(dir) {}

  // The guest picture as the program serves a capture request for it.
  bool capture(const std::string& name, std::vector<unsigned char>& rgba, int& width) {
    if (!requestCapture(name)) return false;
    int height = 0, channels = 0;
    unsigned char* pixels = stbi_load((m_dir / "capturas" / name).c_str(), &width, &height, &channels, 4);
    if (!pixels) return false;
    rgba.assign(pixels, pixels + size_t(width) * height * 4);
    stbi_image_free(pixels);
    fs::remove(m_dir / "capturas" / name);
    return true;
  }

 private:
  // The folder, made portable before the program starts in it.
  static const fs::path& portable(const fs::path& dir) {
    std::ofstream(dir / "portable.txt") << "";
    return dir;
  }
  fs::path m_dir;
};

bool lit(const std::vector<unsigned char>& rgba, int width, int x, int y) {
  const unsigned char* p = &rgba[(size_t(y) * width + x) * 4];
  return p[0] == kLit[0] && p[1] == kLit[1] && p[2] == kLit[2];
}

bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DemoKeyboard, TheLeftArrowTakesTheShipToTheEdgeAndXLightsIt) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  const test_support::TempFolder folder("vexra-demo-keys-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  {
    Demo demo(dir);
    ASSERT_TRUE(demo.waitForLine("demo: dibujando hasta que se cierre la ventana")) << demo.log();
    EXPECT_NE(demo.log().find("demo: mando 1 listo (analogico, con presiones y vibracion)\n"), std::string::npos);
    ASSERT_TRUE(xdotool("search --sync --name 'Vexra demo' windowfocus --sync keydown Left x"));
    EXPECT_TRUE(demo.waitForLine("demo: cruz pulsada: el mando vibra")) << demo.log();
    // The ship needs about 30 frames to reach the edge; each capture is a
    // frame or more later than the last.
    bool atTheEdge = false;
    for (int attempt = 0; attempt < 300 && !atTheEdge; ++attempt) {
      std::vector<unsigned char> rgba;
      int width = 0;
      ASSERT_TRUE(demo.capture("nave.png", rgba, width)) << demo.log();
      ASSERT_EQ(width, 640);
      // The cockpit's middle and the wing's left end.
      atTheEdge = lit(rgba, width, kShipLeftX + 12, kShipY + 4) && lit(rgba, width, kShipLeftX + 2, kShipY + 20);
    }
    EXPECT_TRUE(atTheEdge) << demo.log();
    xdotool("keyup Left x");
    EXPECT_EQ(demo.stop(), 0) << demo.log();
  }
}

}  // namespace
