// The window kit program run as the real vexra program under an X display:
// the frame it draws through the packet, DMA and GS libraries and swaps onto
// the display every vblank is the picture in the window, read back from
// captures the test asks for while the program runs.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "../support/temp_folder.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Png {
  int width = 0, height = 0;
  std::string rgba;
  const char* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

Png readPng(const fs::path& path) {
  Png png;
  int channels = 0;
  if (unsigned char* pixels = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4)) {
    png.rgba.assign(reinterpret_cast<const char*>(pixels), static_cast<size_t>(png.width) * png.height * 4);
    stbi_image_free(pixels);
  }
  return png;
}

// The middle of the picture and points well inside it on either side: the
// guest's red, not black (a buffer not drawn yet) nor the placeholder.
std::pair<int, int> probe(const Png& png, int i) {
  if (i == 0) return {png.width / 2, png.height / 2};
  if (i == 1) return {png.width / 4, png.height / 3};
  return {3 * png.width / 4, 2 * png.height / 3};
}
bool showsTheGuestFrame(const Png& png) {
  if (png.width <= 64 || png.height <= 64) return false;
  for (int i = 0; i < 3; ++i) {
    const auto [x, y] = probe(png, i);
    if (std::memcmp(png.at(x, y), "\xff\x00\x00", 3) != 0) return false;
  }
  return true;
}

class WindowProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = temporary.path();
    ASSERT_FALSE(dir.empty());
    fs::copy_file(WINDOW_PROGRAM, dir / "ventana");
    fs::copy_file(WINDOW_ELF, dir / "ventana.elf");
  }

  // Reads the program's output until a line holds `text` (false at its end).
  bool waitForLine(FILE* pipe, const char* text) {
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
      output += line;
      if (std::strstr(line, text)) return true;
    }
    return false;
  }

  // Asks for a capture (the request file appears whole) and waits until the
  // program has written it.
  bool capture(FILE* pipe) {
    { std::ofstream(dir / "peticion.tmp") << "foto.png\n"; }
    fs::rename(dir / "peticion.tmp", dir / "peticion");
    return waitForLine(pipe, "[captura]");
  }

  test_support::TempFolder temporary{"vexra-stubs-window-"};
  fs::path dir;
  std::string output;
};

TEST_F(WindowProgramTest, TheSwappedFrameIsThePictureInTheWindow) {
  const std::string line = "cd '" + dir.string() + "' && env -u VELK_ISO -u VELK_MODS -u VELK_TARJETAS HOME='" +
                           dir.string() + "' XDG_DATA_HOME='" + (dir / "xdg-data").string() +
                           "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_CAPTURA_PETICION='" +
                           (dir / "peticion").string() + "' " + VEXRA_WITH_DISPLAY + " ./ventana ventana.elf 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // Under a loaded machine the first pictures the window shows can come from
  // before the GS drew the guest's first frame (a buffer still black): ask
  // again, a bounded number of times.
  Png png;
  for (int attempt = 0; attempt < 20 && !showsTheGuestFrame(png); ++attempt) {
    fs::remove(dir / "capturas" / "foto.png");
    if (!capture(pipe)) break;
    png = readPng(dir / "capturas" / "foto.png");
  }
  { std::ofstream(dir / "fin") << "\n"; }
  while (waitForLine(pipe, "\n")) {
  }
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[ventana] fin"), std::string::npos) << output;

  ASSERT_GT(png.width, 64) << output;
  ASSERT_GT(png.height, 64) << output;
  for (int i = 0; i < 3; ++i) {
    const auto [x, y] = probe(png, i);
    const char* p = png.at(x, y);
    EXPECT_EQ(std::memcmp(p, "\xff\x00\x00", 3), 0)
        << x << "," << y << ": " << int(uint8_t(p[0])) << " " << int(uint8_t(p[1])) << " " << int(uint8_t(p[2]))
        << "\n"
        << output;
  }
}

}  // namespace
