// controles.ini on the program's own start: the real program boots the demo
// disc in a portable folder, as the player starts it, on the test's X
// display. A start stopped while it writes the built-in file leaves no
// controles.ini behind, and the next start writes it whole; a link planted
// under the name is neither followed nor replaced. Each run then plays on the
// built-in controls: X held in the window (xdotool) is cross, and the demo
// says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kEnvironment{"SDL_AUDIODRIVER=dummy", "VEXRA_DIALOGOS=cancelar"};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The built-in file as its documentation gives it.
std::string builtInText() { return readFile(VEXRA_INPUT_DATA "/controles_default.ini"); }

// A portable folder of the test's own: the program keeps controles.ini in
// its config folder.
class ControlsOnTheStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "portable.txt") << "";
  }

  // Holds X in the demo's window until the demo reports cross, lets go and
  // ends the run; whether cross came and the run ended with 0.
  static bool playsOnTheBuiltInControls(vexra_test::ProgramProcess& demo) {
    if (!demo.waitForLine("demo: dibujando hasta que se cierre la ventana")) return false;
    const bool held = xdotool("search --sync --name 'Vexra demo' windowfocus --sync keydown x");
    const bool cross = held && demo.waitForLine("demo: cruz pulsada: el mando vibra");
    xdotool("keyup x");
    return demo.stop() == 0 && cross;
  }

  // The names in the config folder that start with controles.ini.
  std::vector<std::string> controlsNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(config, error))
      if (entry.path().filename().string().rfind("controles.ini", 0) == 0)
        names.push_back(entry.path().filename().string());
    return names;
  }

  const test_support::TempFolder folder{"vexra-controls-"};
  const fs::path dir = folder.path();
  const fs::path config = dir / "config";
  const fs::path file = config / "controles.ini";
};

// A file size limit of `cut` bytes cuts the program's write of the built-in
// file: with SIGXFSZ as it comes, the write past the limit ends the program,
// as a kill or a power cut would in the middle of it; with SIGXFSZ ignored
// the write fails (EFBIG) and the program goes on, as on a full disk. The cut
// falls inside the cross line of the built-in text: a cut file taken for the
// player's would leave cross on nothing. Of the files the start writes, only
// the controls file is that long (the options file is the player's already).
TEST_F(ControlsOnTheStart, ACutWriteOfTheBuiltInFileLeavesNoFileBehind) {
  const std::string text = builtInText();
  const size_t cross = text.find("\ncruz = ");
  ASSERT_NE(cross, std::string::npos);
  const size_t cut = cross + 8;
  fs::copy_file(VEXRA_PROGRAM, dir / "vexra");
  const struct {
    const char* what;
    bool stops;
  } ways[] = {{"the write stops the program", true}, {"the write fails, as on a full disk", false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    fs::remove_all(config);
    fs::create_directories(config);
    std::ofstream(config / "opciones.ini") << "";
    {
      // The program itself, started through a script that sets the limit.
      const fs::path limited = dir / "limite" / "corte.sh";
      fs::create_directories(limited.parent_path());
      std::ofstream(limited) << "#!/bin/sh\n"
                             << (way.stops ? "" : "trap '' XFSZ\n") << "exec prlimit --fsize=" << cut
                             << " --core=0 ./vexra \"$@\"\n";
      fs::permissions(limited, fs::perms::owner_all);
      vexra_test::ProgramProcess first(dir, limited, "corte.sh", {VEXRA_DEMO_ISO}, kEnvironment);
      ASSERT_TRUE(first.started());
      if (way.stops) {
        const int status = first.waitForEnd();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status << "\n" << first.log();
        // The stop came in the middle of the built-in text: its first `cut`
        // bytes are in the folder, never under the name.
        bool cutText = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(config))
          cutText = cutText || readFile(entry.path()) == text.substr(0, cut);
        EXPECT_TRUE(cutText) << first.log();
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "a cut file under the name";
      } else {
        EXPECT_TRUE(playsOnTheBuiltInControls(first)) << first.log();
        EXPECT_NE(first.log().find("[pad] controles: " + file.string() + " no se pudo crear ("), std::string::npos)
            << first.log();
        EXPECT_EQ(controlsNames(), std::vector<std::string>{}) << "a cut file, or the cut write's";
      }
    }
    vexra_test::ProgramProcess next(dir, VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO}, kEnvironment);
    EXPECT_TRUE(playsOnTheBuiltInControls(next)) << next.log();
    EXPECT_NE(next.log().find("[pad] controles: " + file.string() + " creado con los valores por defecto\n"),
              std::string::npos)
        << next.log();
    EXPECT_EQ(readFile(file), text);
    EXPECT_EQ(controlsNames(), std::vector<std::string>{"controles.ini"}) << "the cut start's leftovers stay";
  }
}

// A link under the name, to a file elsewhere that binds cross to Z alone or
// to a name where nothing is: it is reported and kept, what it points to is
// neither read nor written, and the run plays on the built-in controls.
TEST_F(ControlsOnTheStart, ALinkUnderTheNameIsNeitherFollowedNorReplaced) {
  const fs::path elsewhere = dir / "otra" / "mis_controles.ini";
  const std::string theirs = "cruz = tecla:Z\n";
  for (const bool targetThere : {true, false}) {
    SCOPED_TRACE(targetThere ? "a link to a file elsewhere" : "a link to nothing");
    fs::remove_all(config);
    fs::remove_all(elsewhere.parent_path());
    fs::create_directories(config);
    fs::create_directories(elsewhere.parent_path());
    if (targetThere) std::ofstream(elsewhere, std::ios::binary) << theirs;
    fs::create_symlink(elsewhere, file);
    vexra_test::ProgramProcess demo(dir, VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO}, kEnvironment);
    EXPECT_TRUE(playsOnTheBuiltInControls(demo)) << demo.log();
    EXPECT_NE(demo.log().find("[pad] controles: " + file.string() +
                              " es un enlace simbolico: no se sigue ni se toca; valores por defecto\n"),
              std::string::npos)
        << demo.log();
    ASSERT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), elsewhere);
    EXPECT_EQ(fs::exists(elsewhere), targetThere);
    if (targetThere) {
      EXPECT_EQ(readFile(elsewhere), theirs);
    }
    EXPECT_EQ(controlsNames(), std::vector<std::string>{"controles.ini"});
  }
}

}  // namespace
