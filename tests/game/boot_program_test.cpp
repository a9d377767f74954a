// The real program on the game's boot file: a kit program with the game's
// entry point and functions at the game's addresses, copied into "datos" as
// SLES_913.57 beside the program (portable, with its "mods" folder), started
// as a player starts it. The game layer installs itself while the ELF loads:
// a mod script in the mods folder replaces the chunk the game loads, and the
// game's rand and scePadGetState, which the ELF names as the runtime's own
// library functions, keep the layer's hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/program_folder.h"
// Last: Xlib defines macros (None, Status, True) that other headers may use as names.
#include "x11/background_run.h"

namespace fs = std::filesystem;

namespace {

using vexra_test::BackgroundRun;

// A step of a loaded machine (a whole suite run beside other builds) has
// taken a minute and more; only a run that never gets there reaches it.
constexpr int kPatience = 180;

class GameBootProgram : public ProgramFolderTest {
 protected:
  GameBootProgram() : ProgramFolderTest("vexra-game-boot-") {}
  void SetUp() override {
    ProgramFolderTest::SetUp();
    portable();
    fs::create_directories(dir / "datos");
    fs::copy_file(VEXRA_GAME_BOOT_ELF, dir / "datos" / "SLES_913.57");
    std::ofstream(dir / "datos" / "SYSTEM.CNF") << "BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = PAL\r\n";
  }

  // Runs ./vexra, which ends by itself once the program's main returns; the
  // whole output.
  std::string run() {
    BackgroundRun background(dir,
                             "XDG_DATA_HOME='" + (dir / "xdg-data").string() + "' HOME='" + dir.string() +
                                 "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy",
                             "./vexra");
    EXPECT_EQ(background.wait(kPatience), 0) << background.output();
    const std::string output = background.output();
    EXPECT_NE(output.find("juego: fin\n"), std::string::npos) << output;
    return output;
  }
};

TEST_F(GameBootProgram, AModScriptBesideTheProgramReplacesTheGamesChunk) {
  const fs::path mod = dir / "mods" / "Frontend" / "Scripts" / "Options" / "OptionsMenu.LUA";
  fs::create_directories(mod.parent_path());
  std::ofstream(mod, std::ios::binary) << "-- el menu de un mod";
  const std::string output = run();
  EXPECT_NE(output.find("[game_overrides] applying 'Vexra (SLES-91357)'"), std::string::npos) << output;
  EXPECT_NE(output.find("[mods-lua] 1 trozos de Lua en " + (dir / "mods").string() + "\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("[mods-lua] @frontend/scripts/options/optionsmenu.lua -> " + mod.string() + " (20)\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("juego: trozo de 20 bytes: -- el menu de un mod\n"), std::string::npos) << output;
}

// Without a mod the game's own chunk loads (with the layer's options entry
// after it), and nothing says a mod was found.
TEST_F(GameBootProgram, WithoutModsTheGamesChunkIsExtended) {
  const std::string output = run();
  EXPECT_EQ(output.find("[mods-lua]"), std::string::npos) << output;
  EXPECT_NE(output.find("[opciones-juego] @frontend/scripts/options/optionsmenu.lua: "), std::string::npos) << output;
}

// The game's rand at 0x2E00B8 is named rand in the ELF, as the runtime's own
// library function is: the layer's hook still answers, drawing the game's
// own sequence (x * 1103515245 + 12345, the low 31 bits) on the game's state
// word (+88 in the record 0x3F8D64 points to); scePadGetState is the runtime's pad library's, and the layer's call
// log still wraps it (the layer's hooks go over the library's bindings).
TEST_F(GameBootProgram, HooksOnFunctionsTheElfNamesStayTheLayers) {
  const std::string output = run();
  uint32_t state = 1;
  state = state * 1103515245u + 12345u;
  const uint32_t first = state & 0x7FFF'FFFFu;
  state = state * 1103515245u + 12345u;
  const uint32_t second = state & 0x7FFF'FFFFu;
  EXPECT_NE(output.find("juego: rand " + std::to_string(first) + " " + std::to_string(second) + ", estado " +
                        std::to_string(state) + ", llamadas propias 0\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("[vexra:azar] rand() del juego\n"), std::string::npos) << output;
  EXPECT_NE(output.find(", llamadas propias 0\n", output.find("juego: scePadGetState ")), std::string::npos) << output;
  EXPECT_NE(output.find("[vexra:pad] scePadGetState(0,0,"), std::string::npos) << output;
}

}  // namespace
