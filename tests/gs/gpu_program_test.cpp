// A translated guest program drawn by the GPU bridge, by its CPU GS and by the
// device's rasteriser: the presented picture equals the software GS's byte
// for byte; without the bridge, or with one of
// another interface, one line says so and the software GS draws. The program
// runs as a subprocess under the test's display, in its own folder.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/program_process.h"
#include "support/test_time.h"

namespace fs = std::filesystem;

namespace {

// A run of the scene program in its own folder.
class SceneRun : public vexra_test::ProgramProcess {
 public:
  SceneRun(const fs::path& dir, const std::vector<std::string>& settings)
      : ProgramProcess(made(dir), VEXRA_SCENE_PROGRAM, "programa", {VEXRA_SCENE_ELF}, environment(dir, settings)),
        m_dir(dir) {}

  // The guest picture as the presenter shows it (RGBA), empty on failure;
  // a request that gets no answer in 15 s is made again, a few times.
  std::vector<uint8_t> picture() {
    const std::string name = "cuadro-" + std::to_string(m_captures++) + ".png";
    bool served = false;
    for (int attempt = 0; attempt < 6 && !served; ++attempt) served = requestCapture(name, 15);
    if (!served) return {};
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((m_dir / "capturas" / name).c_str(), &width, &height, &channels, 4);
    std::vector<uint8_t> rgba;
    if (pixels && width == 640 && height == 448) rgba.assign(pixels, pixels + size_t(width) * height * 4);
    if (pixels) stbi_image_free(pixels);
    return rgba;
  }

  // Asks until two pictures in a row agree (the scene is still).
  std::vector<uint8_t> settledPicture() {
    std::vector<uint8_t> last = picture();
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::vector<uint8_t> next = picture();
      if (!next.empty() && next == last) return next;
      last = std::move(next);
    }
    return {};
  }

 private:
  static const fs::path& made(const fs::path& dir) {
    fs::create_directories(dir);
    return dir;
  }
  // The scene's ELF lies in the build folder: its memory cards go to the
  // run's own folder, not beside the ELF where every run would share them.
  static std::vector<std::string> environment(const fs::path& dir, const std::vector<std::string>& settings) {
    std::vector<std::string> env{"VELK_LOG=0", "VELK_FILTRO=cercano", "VELK_GS_GPU_CACHE=0", "SDL_AUDIODRIVER=dummy",
                                 "VEXRA_CIERRE_TRAS_PASADAS=100000", "VELK_TARJETAS=" + (dir / "tarjetas").string()};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
  }
  fs::path m_dir;
  int m_captures = 0;
};

class GpuProgram : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("gs-gpu-program-" + std::to_string(std::random_device{}()));
  }
  void TearDown() override { fs::remove_all(dir); }

  // The software GS's picture of the scene.
  std::vector<uint8_t> softwarePicture() {
    SceneRun run(dir / "cpu", {});
    EXPECT_TRUE(run.waitForLine("imagen lista")) << run.log();
    std::vector<uint8_t> picture = run.settledPicture();
    EXPECT_EQ(run.stop(), 0) << run.log();
    return picture;
  }

  fs::path dir;
};

uint32_t differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return ~0u;
  uint32_t count = 0;
  for (size_t i = 0; i < a.size(); i += 4) count += std::memcmp(&a[i], &b[i], 4) != 0;
  return count;
}

TEST_F(GpuProgram, TheBridgeDrawsTheSoftwareGsPicture) {
  const std::vector<uint8_t> expected = softwarePicture();
  ASSERT_EQ(expected.size(), size_t(640) * 448 * 4);
  // The bridge's GS drawing on the CPU, then (VELK_GS_GPU_DIBUJO=1) its
  // sprites and triangles drawn by the device's compute rasteriser.
  for (const bool onDevice : {false, true}) {
    std::vector<std::string> settings{"VELK_GS=gpu", std::string("VELK_GS_GPU_DLL=") + VANTOR_LIBRARY};
    if (onDevice) settings.push_back("VELK_GS_GPU_DIBUJO=1");
    SceneRun run(dir / (onDevice ? "gpu-drawing" : "gpu"), settings);
    ASSERT_TRUE(run.waitForLine("imagen lista")) << run.log();
    if (run.log().find("[gs:gpu] no se puede usar el GS por GPU: no Vulkan") != std::string::npos)
      GTEST_SKIP() << "no Vulkan device here";
    ASSERT_NE(run.log().find("[gs:gpu] GS por GPU: vantor en "), std::string::npos) << run.log();
    const bool drawing = run.log().find("[gs:gpu] dibujo en ") != std::string::npos;
    EXPECT_EQ(drawing, onDevice) << run.log();
    // The GPU picture arrives a few frames late (drawn on a CPU Vulkan device,
    // many frames late, and later still on a loaded machine): ask until it is
    // there, for as long as the machine needs rather than a number of tries.
    std::vector<uint8_t> picture;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(vexra_test::scaledSeconds(onDevice ? 150 : 45));
    while (picture != expected && std::chrono::steady_clock::now() < deadline) picture = run.picture();
    EXPECT_EQ(differingPixels(picture, expected), 0u) << "on the device: " << onDevice << "\n" << run.log();
    EXPECT_EQ(run.log().find("[gs:gpu] dibujo: primer lote en el dispositivo") != std::string::npos, onDevice)
        << run.log();
    EXPECT_EQ(run.stop(), 0) << run.log();
  }
}

// A device that hangs after 30 scan-outs (VEXRA_GS_GPU_COLGAR; its waits
// give up after 2 s): the bridge gives it up as lost, one line says the
// software GS takes over, and the window goes on showing the scene, drawn
// by the software GS.
TEST_F(GpuProgram, AfterALostDeviceTheSoftwareGsDraws) {
  const std::vector<uint8_t> expected = softwarePicture();
  ASSERT_EQ(expected.size(), size_t(640) * 448 * 4);
  SceneRun run(dir / "lost",
               {"VELK_GS=gpu", std::string("VELK_GS_GPU_DLL=") + VANTOR_LIBRARY, "VEXRA_GS_GPU_COLGAR=30"});
  ASSERT_TRUE(run.waitForLine("imagen lista")) << run.log();
  if (run.log().find("[gs:gpu] no se puede usar el GS por GPU: no Vulkan") != std::string::npos)
    GTEST_SKIP() << "no Vulkan device here";
  const std::string line = "el GS de CPU dibuja desde el siguiente fotograma";
  ASSERT_TRUE(run.waitForLine(line)) << run.log();
  EXPECT_NE(run.log().find("[gs:gpu] el dispositivo no termina en 2 s: se da por perdido"), std::string::npos)
      << run.log();
  EXPECT_EQ(differingPixels(run.settledPicture(), expected), 0u) << run.log();
  const std::string log = run.log();
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one line\n" << log;
  EXPECT_EQ(run.stop(), 0) << run.log();
}

TEST_F(GpuProgram, WithoutABridgeTheSoftwareGsDraws) {
  const std::vector<uint8_t> expected = softwarePicture();
  ASSERT_EQ(expected.size(), size_t(640) * 448 * 4);
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    std::string reason;
  } cases[] = {
      {"no library beside the program",
       {"VELK_GS=gpu"},
       "no se puede cargar " + (dir / "none" / "libvantor.so").string()},
      {"interface version 4",
       {"VELK_GS=gpu", std::string("VELK_GS_GPU_DLL=") + FAKE_BRIDGE_V4},
       std::string(FAKE_BRIDGE_V4) + " no tiene la API esperada (version 5)"},
  };
  for (const Case& c : cases) {
    SceneRun run(c.what == cases[0].what ? dir / "none" : dir / "v4", c.settings);
    ASSERT_TRUE(run.waitForLine("imagen lista")) << run.log();
    EXPECT_NE(run.log().find("[gs:gpu] no se puede usar el GS por GPU: " + c.reason), std::string::npos)
        << c.what << "\n"
        << run.log();
    EXPECT_NE(run.log().find("; se usa el GS de CPU"), std::string::npos) << run.log();
    EXPECT_EQ(differingPixels(run.settledPicture(), expected), 0u) << c.what;
    EXPECT_EQ(run.stop(), 0) << run.log();
  }
}

}  // namespace
