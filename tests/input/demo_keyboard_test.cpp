// The bundled demo on the test's X display with a real keyboard: the program
// boots the demo disc in its window, xdotool holds the left arrow and X in
// that window (X's test extension, so SDL sees ordinary key events), and the
// guest picture, asked for by capture requests, shows the ship lit at the
// left edge. The program runs as a subprocess in a portable folder.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The ship lit (cross held), as the guest draws it: 0xFF2020FF in the GS's
// little-endian RGBA.
constexpr unsigned char kLit[3] = {0xFF, 0x20, 0x20};
// Where the ship stops when held left: its top-left corner.
constexpr int kShipLeftX = 0, kShipY = 448 - 3 * 24;

class Demo {
 public:
  explicit Demo(const fs::path& dir) : m_dir(dir) {
    fs::copy_file(VEXRA_PROGRAM, dir / "vexra");
    std::ofstream(dir / "portable.txt") << "";
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "VELK_", 5) != 0) env.emplace_back(*e);
    env.push_back("VELK_CAPTURA_PETICION=" + (dir / "peticion").string());
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("VEXRA_DIALOGOS=cancelar");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string program = (dir / "vexra").string();
    std::string iso = VEXRA_DEMO_ISO;
    char* argv[] = {const_cast<char*>(program.c_str()), iso.data(), nullptr};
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
  ~Demo() {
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

  // The guest picture as the program serves a capture request for it.
  bool capture(const std::string& name, std::vector<unsigned char>& rgba, int& width) {
    { std::ofstream(m_dir / "peticion.tmp") << name << "\n"; }
    fs::rename(m_dir / "peticion.tmp", m_dir / "peticion");
    if (!waitForLine("[captura]")) return false;
    int height = 0, channels = 0;
    unsigned char* pixels = stbi_load((m_dir / "capturas" / name).c_str(), &width, &height, &channels, 4);
    if (!pixels) return false;
    rgba.assign(pixels, pixels + size_t(width) * height * 4);
    stbi_image_free(pixels);
    fs::remove(m_dir / "capturas" / name);
    return true;
  }

  int stop() {
    ::kill(m_pid, SIGTERM);
    char line[4096];
    while (std::fgets(line, sizeof line, m_output)) m_log += line;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& log() const { return m_log; }

 private:
  fs::path m_dir;
  pid_t m_pid = -1;
  FILE* m_output = nullptr;
  std::string m_log;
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
  const fs::path dir = fs::temp_directory_path() / ("vexra-demo-keys-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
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
  fs::remove_all(dir);
}

}  // namespace
