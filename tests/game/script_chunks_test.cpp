// lua_load and the chunk reader on synthetic guest memory: a stub lua_load
// that reads its chunk through the reader it is given, as the game's does,
// and a stub in-memory reader that hands out the data record once.

#include "game_fixture.h"

#include <velkRuntime/storage/storage_paths.h>
#include "../support/temp_folder.h"

#include <filesystem>
#include <fstream>

namespace velk::game::testing {
namespace {

namespace fs = std::filesystem;

// Drives script loads through the hooked loader and checks the bytes that come out. load() places
// a name, the game's bytes and a two-word record in guest memory, then calls kLuaLoad. stubLuaLoad
// pulls pieces from the reader until one is empty, leaving the sizes in g_pieces and the text in
// g_loaded, while the printed log is returned. Mods and the dump folder are set up before
// install(), and the stubs are already in place by then.
constexpr uint32_t kLuaLoad = 0x29'E030, kGetenv = 0x2A'F258;
constexpr uint32_t kName = 0x30'0000, kData = 0x30'1000, kGameChunk = 0x30'2000, kSizeOut = 0x30'3000;

// What the stub lua_load read, piece by piece.
std::vector<uint32_t> g_pieces;
std::string g_loaded;
// load() must clear this, or the next load would see an empty chunk at once.
bool g_gameReaderDone = false;

// The record holds the chunk's address, then its size. The first call returns the address in v0
// and writes the size where a2 points; later calls give zero for both, which ends the load.
void gameReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t data = ctx->gpr[kRegA1].u32[0];
  const uint32_t size = g_gameReaderDone ? 0 : guestRead32(rdram, data + 4);
  guestWrite32(rdram, ctx->gpr[kRegA2].u32[0], size);
  ctx->gpr[kRegV0].u64[0] = g_gameReaderDone ? 0 : guestRead32(rdram, data);
  g_gameReaderDone = true;
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

// Plays the game's loader: a1 is the reader and a2 its data record. The name in a3 is not read
// here, so only the layer above can act on it.
void stubLuaLoad(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t reader = ctx->gpr[kRegA1].u32[0], data = ctx->gpr[kRegA2].u32[0];
  // The reader runs on a copy of the registers, so the caller's ra survives for the return at the
  // end.
  R5900Context call = *ctx;
  // The bound stops a reader that never reports the end from hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    call.gpr[kRegA1].u64[0] = data;
    call.gpr[kRegA2].u64[0] = kSizeOut;
    call.gpr[kRegRa].u64[0] = 0x29'E100;
    call.pc = reader;
    // Looked up by address on each pass, so whatever is registered for the reader at that moment
    // is what runs.
    runtime->lookupGuestFunction(reader)(rdram, &call, runtime);
    const uint32_t buffer = call.gpr[kRegV0].u32[0], size = guestRead32(rdram, kSizeOut);
    // Recorded before the end check, so the closing zero shows too: a 2048-byte chunk gives {2048,
    // 0}.
    g_pieces.push_back(size);
    if (buffer == 0 || size == 0) break;
    g_loaded.append(reinterpret_cast<const char*>(rdram + buffer), size);
  }
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

class ScriptChunks : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    runtime.replaceGuestFunction(kLuaLoad, stubLuaLoad);
    runtime.replaceGuestFunction(kChunkReader, gameReader);
    runtime.replaceGuestFunction(kGetenv, gameFunction);
    root = temporary.path();
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override {
    ::unsetenv("VEXRA_LUA_VOLCAR");
    GameTest::TearDown();
  }
  // The game loads `name` from the bytes `game` through its own reader.
  std::string load(std::string_view name, std::string_view game, uint32_t reader = kChunkReader) {
    g_pieces.clear();
    g_loaded.clear();
    g_gameReaderDone = false;
    putText(kName, name);
    // No terminator is copied; the length travels in the record's second word.
    std::memcpy(rdram + kGameChunk, game.data(), game.size());
    putWord(kData, kGameChunk);
    putWord(kData + 4, static_cast<uint32_t>(game.size()));
    GuestLua lua(rdram);
    ::testing::internal::CaptureStdout();
    callGuest(kLuaLoad, {GuestLua::kState, reader, kData, kName});
    return ::testing::internal::GetCapturedStdout();
  }
  void writeFile(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // scan reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  // As the program starts: the storage unit publishes the mods folder, then
  // the layer installs and finds the mods in it; what the scan printed.
  std::string installWithMods() {
    storage::StoragePaths paths;
    paths.modsFolder = root / "mods";
    storage::publishStoragePaths(paths);
    const std::string log = install();
    // Published paths outlast the call, so they are emptied here to keep this mods folder out of
    // later installs.
    storage::publishStoragePaths({});
    return log;
  }
  test_support::TempFolder temporary{"vexra-game-"};
  fs::path root;
};

TEST_F(ScriptChunks, AModReplacesTheChunkWholeWithoutThePatch) {
  // The case on disk differs from the name loaded below, so the match has to ignore case.
  writeFile(root / "mods/Frontend/Scripts/Options/OptionsMenu.LUA", "print('mod')");
  EXPECT_NE(installWithMods().find("[mods-lua] 1 trozos de Lua en " + (root / "mods").string() + "\n"),
            std::string::npos);
  const std::string log = load("@frontend/scripts/options/optionsmenu.lua", "GAME");
  // Exact equality shows that neither the game's bytes nor the PC options were added to the mod's
  // text.
  EXPECT_EQ(g_loaded, "print('mod')");
  EXPECT_NE(log.find("[mods-lua] @frontend/scripts/options/optionsmenu.lua -> "), std::string::npos) << log;
  EXPECT_TRUE(isModChunkName("@frontend/scripts/options/optionsmenu.lua"));
  // A script no mod names loads as the game's.
  load("@frontend/scripts/other.lua", "GAME");
  EXPECT_EQ(g_loaded, "GAME");
}

TEST_F(ScriptChunks, HostChunksReachTheGameIn2048BytePieces) {
  writeFile(root / "mods/a.lua", std::string(2048, 'a'));
  // One byte over the piece size: 2049 splits into 2048 and 1, then the closing zero.
  writeFile(root / "mods/b.lua", std::string(2049, 'b'));
  installWithMods();
  load("@a.lua", "GAME");
  EXPECT_EQ(g_pieces, (std::vector<uint32_t>{2048, 0}));
  load("@B.LUA", "GAME");
  EXPECT_EQ(g_pieces, (std::vector<uint32_t>{2048, 1, 0}));
  EXPECT_EQ(g_loaded, std::string(2049, 'b'));
}

TEST_F(ScriptChunks, TheWrapperFindsItsOriginal) {
  install();
  // The escape byte plus the 12 characters of "Lua original" make the 13 bytes the log reports.
  const std::string log = load("@frontend/scripts/options/displaysettings.lua", "\x1bLua original");
  EXPECT_TRUE(
      g_loaded.starts_with("-- Vexra (PC): @frontend/scripts/options/displaysettings.lua del juego y las "
                           "opciones del PC\nlocal velk_original = loadstring(\"\", "
                           "\"=velk:@frontend/scripts/options/displaysettings.lua\")\n"))
      << g_loaded.substr(0, 200);
  EXPECT_NE(log.find(": original de 13 bytes y extension ("), std::string::npos) << log;
  // The wrapper's loadstring: an empty text under the original's name.
  load("=velk:@frontend/scripts/options/displaysettings.lua", "");
  EXPECT_EQ(g_loaded, "\x1bLua original");
  // A second load saves the new original over the first.
  load("@Frontend\\Scripts\\Options\\DisplaySettings.lua", "second");
  load("=velk:@frontend/scripts/options/displaysettings.lua", "");
  EXPECT_EQ(g_loaded, "second");
  const std::string missing = load("=velk:@frontend/scripts/never.lua", "");
  EXPECT_NE(missing.find("=velk:@frontend/scripts/never.lua: no se guardo el original"), std::string::npos);
}

TEST_F(ScriptChunks, AQuoteInTheNameIsEscapedAndTheOriginalStillFound) {
  // The quote and backslash are escaped only inside the Lua string; the comment line keeps the raw
  // name. If loadstring gives nil, the original is skipped and the patch "P" still runs.
  EXPECT_EQ(wrapChunkWithPatch("@a\"b\\c.lua", "P"),
            "-- Vexra (PC): @a\"b\\c.lua del juego y las opciones del PC\n"
            "local velk_original = loadstring(\"\", \"=velk:@a\\\"b\\\\c.lua\")\n"
            "if velk_original then setfenv(velk_original, getfenv(1)) velk_original() end\n"
            "velk_original = nil\nP");
}

TEST_F(ScriptChunks, PagesAreServedAndUnknownReadersLeftAlone) {
  install();
  const std::string log = load("=velk:opciones-pc", "");
  EXPECT_EQ(g_loaded, std::string(embeddedLuaText("opciones_pc")));
  EXPECT_NE(log.find("[opciones-juego] =velk:opciones-pc: pagina OPCIONES PC ("), std::string::npos);
  runtime.replaceGuestFunction(0x2B'0000, gameReader);
  // This script does have a patch, as the next test shows, so the unfamiliar reader address alone
  // explains why "GAME" arrives unchanged.
  const std::string unknown = load("@frontend/scripts/options/raceoptions.lua", "GAME", 0x2B'0000);
  EXPECT_EQ(g_loaded, "GAME");
  EXPECT_NE(unknown.find(": lector 0x2b0000 desconocido; se carga sin las opciones del PC"), std::string::npos);
}

TEST_F(ScriptChunks, WhichScriptsGetAPatch) {
  EXPECT_TRUE(luaPatchForScript("frontend/scripts/options/raceoptions.lua"));
  EXPECT_FALSE(luaPatchForScript("frontend/scripts/pausemenu/pausemenu.lua")) << "exactly 41 characters";
  EXPECT_TRUE(luaPatchForScript("frontend/scripts/pausemenu/x/pausemenu.lua"));
  EXPECT_FALSE(luaPatchForScript("frontend/scripts/offline/prerace.lua")) << "no race set-up asked for";
  // The leading @ and slashes go, backslashes turn into slashes and letters become lowercase.
  EXPECT_EQ(normalizeScriptName("@/\\Frontend\\X.LUA"), "frontend/x.lua");
}

TEST_F(ScriptChunks, EveryDifferentChunkIsDumpedOnce) {
  ::setenv("VEXRA_LUA_VOLCAR", (root / "volcado").c_str(), 1);
  install();
  // The fourth text repeats the first, so content decides: three files result, with ~2 and ~3
  // marking the later versions.
  for (const char* text : {"one", "two", "three", "one"}) load("@Menus\\Main Menu.lua", text);
  const fs::path folder = root / "volcado";
  EXPECT_TRUE(fs::exists(folder / "_Menus/Main_Menu.lua"));
  EXPECT_TRUE(fs::exists(folder / "_Menus/Main_Menu.lua~2"));
  EXPECT_TRUE(fs::exists(folder / "_Menus/Main_Menu.lua~3"));
  EXPECT_FALSE(fs::exists(folder / "_Menus/Main_Menu.lua~4"));
  std::ifstream index(folder / "indice.txt");
  std::string header, line;
  std::getline(index, header);
  EXPECT_EQ(header, "# nombre\ttamano\tformato\tarchivo\tprimeros bytes");
  std::getline(index, line);
  // The index keeps the raw chunk name beside the cleaned file name, so a dump can be traced back
  // to its script.
  EXPECT_EQ(line, "@Menus\\Main Menu.lua\t3\ttexto\t_Menus/Main_Menu.lua\tone");
}

TEST(DumpNames, DiscNamesBecomeSafeRelativePaths) {
  // Separators split the name, empty, "." and ".." parts are dropped, and characters such as @, =,
  // : and spaces become underscores. In the second case "=velk:.." turns into the plain name
  // "_velk_..", while the ".." after it disappears. A name with nothing left becomes
  // "_sin_nombre".
  const std::pair<const char*, const char*> cases[] = {
      {"@frontend\\scripts\\a b.lua", "_frontend/scripts/a_b.lua"},
      {"=velk:../../etc/passwd", "_velk_../etc/passwd"},
      {"../..", "_sin_nombre"},
      {"", "_sin_nombre"},
      {"a//./b\\\\c", "a/b/c"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(sanitizeDumpName(name), file) << name;
  // Fonts keep only the last path part, whereas pictures join their folders into one flat name
  // with underscores.
  EXPECT_EQ(fontDumpFileName("cdrom0:\\FRONTEND\\FONTS\\BIG.BFT;1"), "BIG.BFT_1");
  EXPECT_EQ(pictureDumpFileName("frontend\\pics/a.pct"), "frontend_pics_a.pct");
  EXPECT_EQ(pictureDumpFileName("..\\..\\x.pct"), "x.pct");
}

}  // namespace
}  // namespace velk::game::testing
