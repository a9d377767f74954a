// A translated guest program drawn by the GPU bridge: the presented picture
// equals the software GS's byte for byte; without the bridge, or with one of
// another interface, one line says so and the software GS draws. The program
// runs as a subprocess under the test's display, in its own folder.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A run of the scene program; its output is read line by line.
class SceneRun {
 public:
  SceneRun(const fs::path& dir, const std::vector<std::string>& settings) : m_dir(dir) {
    fs::create_directories(dir);
    fs::copy_file(VEXRA_SCENE_PROGRAM, dir / "programa");
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "VELK_", 5) != 0) env.emplace_back(*e);
    env.push_back("VELK_CAPTURA_PETICION=" + (dir / "peticion").string());
    env.push_back("VELK_LOG=0");
    env.push_back("VELK_FILTRO=cercano");
    env.push_back("VELK_GS_GPU_CACHE=0");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("VEXRA_CIERRE_TRAS_PASADAS=100000");
    for (const std::string& s : settings) env.push_back(s);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string program = (dir / "programa").string();
    std::string elf = VEXRA_SCENE_ELF;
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
    m_fd = out[0];
  }
  ~SceneRun() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) ::close(m_fd);
  }

  // Reads output until a line holds `text`; false when the program ended or
  // said nothing of the kind in time.
  bool waitForLine(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{m_fd, POLLIN, 0};
      if (::poll(&ready, 1, 1000) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
      if (got <= 0) return false;
      m_pending.append(chunk, size_t(got));
      for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        const std::string line = m_pending.substr(0, end + 1);
        m_pending.erase(0, end + 1);
        m_log += line;
        if (line.find(text) != std::string::npos) return true;
      }
    }
    m_log += "(no \"" + text + "\" in time)\n";
    return false;
  }

  // The guest picture as the presenter shows it (RGBA), empty on failure. A
  // request that comes before the window's first picture can go unanswered:
  // it is made again.
  std::vector<uint8_t> picture() {
    const std::string name = "cuadro-" + std::to_string(m_captures++) + ".png";
    bool served = false;
    for (int attempt = 0; attempt < 6 && !served; ++attempt) {
      { std::ofstream(m_dir / "peticion.tmp") << name << "\n"; }
      fs::rename(m_dir / "peticion.tmp", m_dir / "peticion");
      served = waitForLine("[captura]", std::chrono::seconds(15));
    }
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

  int stop() {
    ::kill(m_pid, SIGTERM);
    char chunk[4096];
    for (ssize_t got; (got = ::read(m_fd, chunk, sizeof chunk)) > 0;) m_log.append(chunk, size_t(got));
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& log() const { return m_log; }

 private:
  fs::path m_dir;
  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_pending, m_log;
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

  SceneRun run(dir / "gpu", {"VELK_GS=gpu", std::string("VELK_GS_GPU_DLL=") + VANTOR_LIBRARY});
  ASSERT_TRUE(run.waitForLine("imagen lista")) << run.log();
  if (run.log().find("[gs:gpu] no se puede usar el GS por GPU: no Vulkan") != std::string::npos)
    GTEST_SKIP() << "no Vulkan device here";
  ASSERT_NE(run.log().find("[gs:gpu] GS por GPU: vantor en "), std::string::npos) << run.log();
  // The GPU picture arrives a few frames late: ask until it is there.
  std::vector<uint8_t> picture;
  for (int attempt = 0; attempt < 30 && picture != expected; ++attempt) picture = run.picture();
  EXPECT_EQ(differingPixels(picture, expected), 0u) << run.log();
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
