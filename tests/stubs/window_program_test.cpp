// The window kit program run as the real vexra program under an X display:
// the frame it draws through the packet, DMA and GS libraries and swaps onto
// the display is the picture in the window (read back from the capture the
// program asks for).
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(WindowProgram, TheSwappedFrameIsThePictureInTheWindow) {
  const fs::path dir = fs::temp_directory_path() / ("vexra-stubs-window-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  fs::copy_file(WINDOW_PROGRAM, dir / "ventana");
  fs::copy_file(WINDOW_ELF, dir / "ventana.elf");
  const std::string line = "cd '" + dir.string() + "' && env -u VELK_ISO -u VELK_MODS -u VELK_TARJETAS HOME='" +
                           dir.string() + "' XDG_DATA_HOME='" + (dir / "xdg-data").string() +
                           "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_CAPTURA_PETICION='" +
                           (dir / "peticion").string() + "' " + VEXRA_WITH_DISPLAY + " ./ventana ventana.elf 2>&1";
  std::string output;
  FILE* pipe = popen(line.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[ventana] foto escrita"), std::string::npos) << output;

  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((dir / "capturas" / "foto.png").c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr) << output;
  ASSERT_GT(width, 64);
  ASSERT_GT(height, 64);
  const auto pixel = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * width + x) * 4; };
  // The middle of the window and points well inside the picture on either
  // side of it are the guest's red, not the placeholder's magenta.
  for (auto [x, y] :
       {std::pair{width / 2, height / 2}, std::pair{width / 4, height / 3}, std::pair{3 * width / 4, 2 * height / 3}})
    EXPECT_EQ(std::memcmp(pixel(x, y), "\xff\x00\x00", 3), 0)
        << x << "," << y << ": " << int(pixel(x, y)[0]) << " " << int(pixel(x, y)[1]) << " " << int(pixel(x, y)[2]);
  stbi_image_free(pixels);
  fs::remove_all(dir);
}

}  // namespace
