// A guest program draws a known picture through the GS; the real program
// shows it letterboxed in its window, and capture requests read it back: the
// window with its bars at several sizes and aspects, and the guest picture
// itself. The program runs as a subprocess under the test's display.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgb at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

Png readPng(const fs::path& path) {
  Png png;
  int channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4);
  if (pixels) {
    png.rgba.assign(pixels, pixels + size_t(png.width) * png.height * 4);
    stbi_image_free(pixels);
  }
  return png;
}

// The program, started in its own folder (development mode: the captures go
// to "capturas" beside it), its output read line by line.
class Program {
 public:
  Program(const fs::path& dir, const std::vector<std::string>& settings) : m_dir(dir) {
    fs::copy_file(VEXRA_PICTURE_PROGRAM, dir / "programa");
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "VELK_", 5) != 0) env.emplace_back(*e);
    env.push_back("VELK_CAPTURA_PETICION=" + (dir / "peticion").string());
    env.push_back("VELK_LOG=0");
    env.push_back("VEXRA_CIERRE_TRAS_PASADAS=100000");  // a bound; the test ends the run itself
    for (const std::string& s : settings) env.push_back(s);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string program = (dir / "programa").string();
    std::string elf = VEXRA_PICTURE_ELF;
    char* argv[] = {const_cast<char*>(program.c_str()), elf.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_output = ::fdopen(out[0], "r");
  }

  ~Program() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output) std::fclose(m_output);
  }

  // Reads output until a line holds `text`; false when the program ended.
  bool waitForLine(const std::string& text) {
    char line[4096];
    while (std::fgets(line, sizeof line, m_output)) {
      m_log += line;
      if (std::strstr(line, text.c_str())) return true;
    }
    return false;
  }

  // Asks for a capture and waits until the program has served it (the
  // request file goes once it is written).
  bool capture(const std::string& name) {
    { std::ofstream(m_dir / "peticion.tmp") << name << "\n"; }
    fs::rename(m_dir / "peticion.tmp", m_dir / "peticion");
    return waitForLine("[captura]");
  }

  // Ends the run as a closed window does; the exit code.
  int stop() {
    ::kill(m_pid, SIGTERM);
    char line[4096];
    while (std::fgets(line, sizeof line, m_output)) m_log += line;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A capture that shows the guest's picture (`expected` at x, y, a point of
  // the last band the GS draws): under a loaded machine the window can still
  // show the placeholder, or a frame buffer the GS has not finished drawing
  // for the first time, when the first request comes; ask again, a bounded
  // number of times.
  Png captureShowing(const std::string& name, int x, int y, Rgb expected) {
    Png png;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!capture(name)) return {};
      png = readPng(m_dir / "capturas" / name);
      if (png.width <= x || png.height <= y || png.at(x, y) == expected) return png;
      fs::remove(m_dir / "capturas" / name);
    }
    return png;
  }

  const std::string& log() const { return m_log; }

 private:
  fs::path m_dir;
  pid_t m_pid = -1;
  FILE* m_output = nullptr;
  std::string m_log;
};

class GuestPicture : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("present-guest-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// The four quadrants inside `picture` (a window rectangle), away from the
// filtered edges, and black bars outside it.
void expectQuadrants(const Png& png, int x, int y, int width, int height) {
  const int qx = width / 4, qy = height / 4;
  EXPECT_EQ(png.at(x + qx, y + qy), kRed);
  EXPECT_EQ(png.at(x + 3 * qx, y + qy), kGreen);
  EXPECT_EQ(png.at(x + qx, y + 3 * qy), kBlue);
  EXPECT_EQ(png.at(x + 3 * qx, y + 3 * qy), kWhite);
  EXPECT_EQ(png.at(x + 3, y + 3), kRed);
  EXPECT_EQ(png.at(x + width - 4, y + height - 4), kWhite);
  if (x > 2) {
    EXPECT_EQ(png.at(x - 3, y + height / 2), kBlack);
  }
  if (y > 2) {
    EXPECT_EQ(png.at(x + width / 2, y - 3), kBlack);
    EXPECT_EQ(png.at(x + width / 2, y + height + 2), kBlack);
  }
}

TEST_F(GuestPicture, ShownLetterboxedAndCapturedAsDrawn) {
  Program program(dir, {"VELK_CAPTURA_VENTANA=1", "VELK_ASPECTO=16:9"});
  ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
  const Png window = program.captureShowing("ventana.png", 720, 585, kWhite);
  ASSERT_EQ(window.width, 960) << program.log();
  ASSERT_EQ(window.height, 720);
  expectQuadrants(window, 0, 90, 960, 540);
  EXPECT_EQ(program.stop(), 0) << program.log();
  EXPECT_FALSE(fs::exists(dir / "peticion"));
}

TEST_F(GuestPicture, TheGuestPictureItself) {
  Program program(dir, {"VELK_FILTRO=cercano"});
  ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
  const Png frame = program.captureShowing("cuadro.png", 639, 447, kWhite);
  ASSERT_EQ(frame.width, 640) << program.log();
  ASSERT_EQ(frame.height, 448);
  // Exact to the pixel: the quadrants meet at 320, 224.
  EXPECT_EQ(frame.at(319, 223), kRed) << program.log();
  EXPECT_EQ(frame.at(320, 223), kGreen);
  EXPECT_EQ(frame.at(319, 224), kBlue);
  EXPECT_EQ(frame.at(320, 224), kWhite);
  EXPECT_EQ(frame.at(0, 0), kRed);
  EXPECT_EQ(frame.at(639, 447), kWhite);
  EXPECT_EQ(program.stop(), 0) << program.log();
}

TEST_F(GuestPicture, WindowSizesAndAspects) {
  struct Case {
    const char* size;
    const char* aspect;  // null: automatic, 4:3 until the game says otherwise
    int x, y, width, height;
  };
  const Case cases[] = {
      {"1280x720", nullptr, 160, 0, 960, 720},
      {"800x600", "pixel", 0, 20, 800, 560},
  };
  for (const Case& c : cases) {
    std::vector<std::string> settings{"VELK_CAPTURA_VENTANA=1", std::string("VELK_TAMANO_VENTANA=") + c.size};
    if (c.aspect) settings.push_back(std::string("VELK_ASPECTO=") + c.aspect);
    fs::remove_all(dir);
    fs::create_directories(dir);
    Program program(dir, settings);
    ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
    const Png window = program.captureShowing("ventana.png", c.x + c.width * 3 / 4, c.y + c.height * 3 / 4, kWhite);
    EXPECT_EQ(std::to_string(window.width) + "x" + std::to_string(window.height), c.size) << program.log();
    if (window.width > 0) {
      expectQuadrants(window, c.x, c.y, c.width, c.height);
    }
    EXPECT_EQ(program.stop(), 0);
  }
}

}  // namespace
