// The demo disc under the GPU backend on this machine's Vulkan device: after
// its opening movie the window shows the scene the demo draws, picture after
// picture, rather than staying on the movie's last picture (or on black) while
// the device falls behind the guest. Where the only Vulkan device is the CPU
// itself, the options file's gs = gpu gives the software GS and VELK_GS=gpu
// the device. The program runs as the player starts it, in a portable folder
// of its own under the test's display.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <random>
#include <string>
#include <vector>

#include "support/program_process.h"
#include "support/test_time.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 448;

// The demo's background, a gradient in y alone from the night blue at the top
// to the dusk purple at the bottom (two Gouraud triangles, guest/demo): the
// colour a background pixel of row y has, channel c.
int backgroundChannel(int y, int c) {
  const int top[3] = {0x08, 0x18, 0x40}, bottom[3] = {0x40, 0x10, 0x30};
  return top[c] + (bottom[c] - top[c]) * y / kHeight;
}

// A captured picture: RGBA rows of width pixels.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool operator==(const Picture& other) const = default;
  // Pixel (x, y) of the GS picture (640 x 448): the top-left pixel of its
  // block in a picture at a multiple of that size.
  const uint8_t* at(int x, int y) const {
    const int scale = width / kWidth;
    return &rgba[(size_t(y) * scale * width + size_t(x) * scale) * 4];
  }
};

// Share of the picture that is the scene's background, at the picture's
// size (the GS picture's rows stretched over it); the movie's pictures and
// black have none of it.
double backgroundShare(const Picture& picture) {
  if (picture.width < kWidth || picture.height < kHeight || picture.rgba.empty()) return 0;
  size_t matching = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
      const int row = y * kHeight / picture.height;
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - backgroundChannel(row, c)) <= 4;
      matching += near;
    }
  return double(matching) / (double(picture.width) * picture.height);
}

class DemoRun;
bool showsTheScene(DemoRun& run, Picture& scene);

class DemoRun : public vexra_test::ProgramProcess {
 public:
  DemoRun(const fs::path& dir, const std::vector<std::string>& settings)
      : ProgramProcess(portableFolder(dir), VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO}, environment(dir, settings)),
        m_dir(dir) {}

  // The picture the window shows (RGBA, at the size presented), empty when
  // the program did not serve the capture.
  Picture picture() {
    const std::string name = "cuadro-" + std::to_string(m_captures++) + ".png";
    if (!requestCapture(name, 30)) return {};
    Picture picture;
    int channels = 0;
    unsigned char* pixels =
        stbi_load((m_dir / "capturas" / name).c_str(), &picture.width, &picture.height, &channels, 4);
    if (pixels) picture.rgba.assign(pixels, pixels + size_t(picture.width) * picture.height * 4);
    if (pixels) stbi_image_free(pixels);
    return picture;
  }

 private:
  static const fs::path& portableFolder(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / "portable.txt") << "";
    return dir;
  }
  static std::vector<std::string> environment(const fs::path& dir, const std::vector<std::string>& settings) {
    std::vector<std::string> env{"HOME=" + dir.string(),
                                 "XDG_DATA_HOME=" + (dir / "xdg-data").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "xdg-config").string(),
                                 "XDG_CACHE_HOME=" + (dir / "xdg-cache").string(),
                                 "VEXRA_DIALOGOS=cancelar",
                                 "SDL_AUDIODRIVER=dummy",
                                 "VELK_LOG=0",
                                 "VELK_GS_GPU_CACHE=0",
                                 std::string("VELK_GS_GPU_DLL=") + VANTOR_LIBRARY};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
  }
  fs::path m_dir;
  int m_captures = 0;
};

// Pictures arrive a few frames late: asks until the scene is there, for as
// long as the machine needs.
bool showsTheScene(DemoRun& run, Picture& scene) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vexra_test::scaledSeconds(90));
  for (;;) {
    scene = run.picture();
    if (backgroundShare(scene) >= 0.3) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// The scene goes on: it moves (its counter, its shapes), so a later picture
// is another one, still of the scene.
void expectTheSceneMoves(DemoRun& run, const Picture& scene) {
  Picture later;
  const auto moving = std::chrono::steady_clock::now() + std::chrono::seconds(vexra_test::scaledSeconds(60));
  while ((later.rgba.empty() || later == scene) && std::chrono::steady_clock::now() < moving) later = run.picture();
  EXPECT_FALSE(later.rgba.empty());
  EXPECT_TRUE(later != scene) << "the window stays on one picture\n" << run.log();
  EXPECT_GE(backgroundShare(later), 0.3);
}

struct Form {
  std::string name;
  std::vector<std::string> settings;
};

class GpuDemoRun : public testing::Test {
 protected:
  void SetUp() override { dir = fs::temp_directory_path() / ("gs-gpu-demo-" + std::to_string(std::random_device{}())); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

class GpuDemo : public GpuDemoRun, public testing::WithParamInterface<Form> {};

TEST_P(GpuDemo, TheSceneFollowsTheMovie) {
  DemoRun run(dir, GetParam().settings);
  // The movie plays first; on a CPU Vulkan device drawing on the device, at
  // a picture or so a second.
  ASSERT_TRUE(run.waitForLine("demo: dibujando hasta que se cierre la ventana", 240)) << run.log();
  if (run.log().find("[gs:gpu] no se puede usar el GS por GPU: no Vulkan") != std::string::npos)
    GTEST_SKIP() << "no Vulkan device here";
  ASSERT_NE(run.log().find("[gs:gpu] GS por GPU: vantor en "), std::string::npos) << run.log();

  Picture scene;
  ASSERT_TRUE(showsTheScene(run, scene)) << "the window does not show the scene\n" << run.log();
  EXPECT_EQ(scene.width, kWidth);
  EXPECT_EQ(scene.height, kHeight);

  expectTheSceneMoves(run, scene);
  EXPECT_EQ(run.stop(), 0) << run.log();
}

// A device that hangs a hundred scan-outs into the run (VEXRA_GS_GPU_COLGAR;
// its waits give up after 2 s): the bridge gives it up as lost, one line
// says the software GS takes over, and the window goes on: the scene, and
// picture after picture of it.
TEST_F(GpuDemoRun, LostDeviceMidRun) {
  DemoRun run(dir, {"VELK_GS=gpu", "VELK_GS_SSAA=1", "VELK_GS_ALTA_RES=0", "VEXRA_GS_GPU_COLGAR=100"});
  const std::string line = "el GS de CPU dibuja desde el siguiente fotograma";
  ASSERT_TRUE(run.waitForLine("[gs:gpu] ", 120)) << run.log();
  if (run.log().find("[gs:gpu] no se puede usar el GS por GPU: no Vulkan") != std::string::npos)
    GTEST_SKIP() << "no Vulkan device here";
  ASSERT_TRUE(run.waitForLine(line, 240)) << run.log();
  // The movie may end before or after the loss.
  ASSERT_TRUE(run.waitForLineAfter("demo: dibujando hasta que se cierre la ventana", 0, 240)) << run.log();
  Picture scene;
  ASSERT_TRUE(showsTheScene(run, scene)) << "the window does not show the scene\n" << run.log();
  expectTheSceneMoves(run, scene);
  const std::string log = run.log();
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one line\n" << log;
  EXPECT_EQ(run.stop(), 0) << run.log();
}

// The bridge's GS drawing on the CPU at the GS resolution; the options
// file's own defaults (super-sampling 4, double resolution); and the
// device's rasteriser drawing.
const Form kForms[] = {
    {"CpuDrawing", {"VELK_GS=gpu", "VELK_GS_SSAA=1", "VELK_GS_ALTA_RES=0"}},
    {"OptionsDefaults", {"VELK_GS=gpu"}},
    {"DeviceDrawing", {"VELK_GS=gpu", "VELK_GS_SSAA=1", "VELK_GS_ALTA_RES=0", "VELK_GS_GPU_DIBUJO=1"}},
};
INSTANTIATE_TEST_SUITE_P(Forms, GpuDemo, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form>& info) { return info.param.name; });

// Mesa's software Vulkan driver, the CPU itself as a device; empty when it is
// not installed.
std::string cpuVulkanDriver() {
  glob_t found{};
  std::string file;
  if (::glob("/usr/share/vulkan/icd.d/lvp_icd.*.json", 0, nullptr, &found) == 0) file = found.gl_pathv[0];
  globfree(&found);
  return file;
}

TEST_F(GpuDemoRun, OnlyTheCpuAsVulkanDeviceAndTheOptionsFileDrawsWithTheSoftwareGs) {
  const std::string driver = cpuVulkanDriver();
  if (driver.empty()) GTEST_SKIP() << "no software Vulkan driver here";
  const std::vector<std::string> onlyTheCpu{"VK_ICD_FILENAMES=" + driver, "VK_DRIVER_FILES=" + driver,
                                            "VELK_GS_SSAA=1", "VELK_GS_ALTA_RES=0"};
  // Asked for in the environment, the device is taken all the same.
  std::vector<std::string> explicitly = onlyTheCpu;
  explicitly.push_back("VELK_GS=gpu");
  std::string device;
  {
    DemoRun run(dir / "environment", explicitly);
    ASSERT_TRUE(run.waitForLine("[gs:gpu] GS por GPU: vantor en ", 120)) << run.log();
    const std::string log = run.log();
    const size_t at = log.find("[gs:gpu] GS por GPU: vantor en ") + 31;
    device = log.substr(at, log.find(" (" + std::string(VANTOR_LIBRARY), at) - at);
    Picture scene;
    EXPECT_TRUE(showsTheScene(run, scene)) << run.log();
    EXPECT_EQ(run.stop(), 0) << run.log();
  }
  // The options file's gs = gpu (its default) means the graphics card.
  DemoRun run(dir / "options", onlyTheCpu);
  ASSERT_TRUE(run.waitForLine("demo: dibujando hasta que se cierre la ventana", 120)) << run.log();
  EXPECT_NE(run.log().find("[gs:gpu] el unico dispositivo Vulkan es la propia CPU (" + device +
                           "), sin tarjeta grafica: se usa el GS de CPU, mas rapido en este equipo (VELK_GS=gpu en el "
                           "entorno usa el GS por GPU igualmente)\n"),
            std::string::npos)
      << run.log();
  EXPECT_EQ(run.log().find("[gs:gpu] GS por GPU"), std::string::npos) << run.log();
  EXPECT_EQ(run.log().find("no se puede usar el GS por GPU"), std::string::npos) << run.log();
  Picture scene;
  EXPECT_TRUE(showsTheScene(run, scene)) << run.log();
  EXPECT_EQ(run.stop(), 0) << run.log();
}

// The device drawing at 4 samples a pixel, textures super-sampled too, and
// the picture at double resolution (1280 x 896): the scene's background
// gradient, and the frame counter drawn last over everything, in its place
// (guest/demo: a dark panel from (16, 12) to (158, 56), six digits of
// seven segments, 16 x 28 pixels each, 22 apart from (24, 20); every digit
// lights its segment b or c, at x + 14 and y + 7 or y + 21).
TEST_F(GpuDemoRun, SuperSampledAtDoubleResolution) {
  DemoRun run(dir, {"VELK_GS=gpu", "VELK_GS_SSAA=4", "VELK_GS_ALTA_RES=1", "VELK_GS_SSAA_TEXTURAS=1",
                    "VELK_GS_GPU_DIBUJO=1"});
  ASSERT_TRUE(run.waitForLine("demo: dibujando hasta que se cierre la ventana", 400)) << run.log();
  if (run.log().find("[gs:gpu] no se puede usar el GS por GPU: no Vulkan") != std::string::npos)
    GTEST_SKIP() << "no Vulkan device here";
  ASSERT_NE(run.log().find("supersampling x4 (pedido x4), alta_resolucion=1, texturas_supersampling=1"),
            std::string::npos)
      << run.log();
  Picture scene;
  ASSERT_TRUE(showsTheScene(run, scene)) << "the window does not show the scene\n" << run.log();
  ASSERT_EQ(scene.width, 2 * kWidth);
  ASSERT_EQ(scene.height, 2 * kHeight);
  auto is = [&](int x, int y, uint32_t rgb) {
    const uint8_t* p = scene.at(x, y);
    return p[0] == (rgb & 255) && p[1] == ((rgb >> 8) & 255) && p[2] == ((rgb >> 16) & 255);
  };
  const uint32_t panel = 0x101010, digit = 0x40E0FF;
  for (const auto& [x, y] : {std::pair{18, 14}, {156, 54}, {42, 30}, {20, 52}})
    EXPECT_TRUE(is(x, y, panel)) << "the counter's panel at " << x << "," << y;
  for (int i = 0; i < 6; ++i) {
    const int x = 24 + 22 * i + 14;
    EXPECT_TRUE(is(x, 27, digit) || is(x, 41, digit)) << "digit " << i;
  }
  // Each 2 x 2 block over a pixel the panel covers whole is the panel's colour.
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      const uint8_t* p = &scene.rgba[(size_t(2 * 14 + dy) * scene.width + 2 * 18 + dx) * 4];
      EXPECT_EQ(p[0], 0x10) << dx << "," << dy;
    }
  EXPECT_EQ(run.stop(), 0) << run.log();
}

}  // namespace
